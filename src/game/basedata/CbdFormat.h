#pragma once
// The client base data file ("cltexcel\\cbd.cbd" in "cbd.mvd"): chunks of [u32 tag][u32 size
// of the whole chunk], little endian, UTF-16 texts. Leaf chunks hold their fields; a section
// chunk is followed by its own chunks up to the section's end tag. The loader reads leaf
// fields one after the other and walks sections by their end tags, so it never needs a
// section's size; it skips the chunks it does not know by their size.
#include <cstdint>

#include "common/gamedata/CbdRecords.h"

namespace cbd {

constexpr uint32_t kVersion = 520;
constexpr uint32_t kFormatCheck = 1;
// Texts of the file are at most this many units long.
constexpr uint32_t kMaxTextUnits = 4095;
// Each text record holds one text per language.
constexpr uint32_t kLanguageCount = kCbdLanguageCount;
// NPC name records hold six fields for each of the language groups 1 to 9.
constexpr uint32_t kNameGroups = 9;
constexpr uint32_t kNameFields = 6;

enum Tag : uint32_t {
    kTagVersion = 0x0327,
    kTagFormatCheck = 0x0328,
    kTagComment = 0x0329,

    kTagZone = 0x0001,  // u32 zone key
    kTagZoneList1 = 0x0002,  // 0x0002 to 0x0006: u32 key, one string, lists 1 to 5
    kTagZoneList5 = 0x0006,
    kTagZoneMapArea = 0x0007,  // u32 key, five strings, list 6
    kTagGroup = 0x0100,
    kTagGroupEntry = 0x0101,

    kTagGameMessage = 0x1000,
    kTagGameMessageId = 0x1001,
    kTagGameMessageText = 0x1002,
    kTagGameMessageEnd = 0x1003,

    kTagDefine = 0x2000,
    kTagDefineId = 0x2001,
    kTagDefineText = 0x2002,
    kTagDefineEnd = 0x2003,

    kTagNpcName = 0x5000,
    kTagNpcNameId = 0x5001,
    kTagNpcNameText = 0x5002,
    kTagNpcNameEnd = 0x5003,

    kTagToolTip = 0x5010,
    kTagToolTipId = 0x5011,
    kTagToolTipText = 0x5012,
    kTagToolTipEnd = 0x5013,

    kTagFlashText = 0x5020,
    kTagFlashTextId = 0x5021,
    kTagFlashTextText = 0x5022,
    kTagFlashTextEnd = 0x5023,

    kTagTextLine = 0x5030,
    kTagTextLineKey = 0x5031,
    kTagTextLine0 = 0x5032,  // 0x5032 to 0x5037: lines 0 to 5
    kTagTextLine5 = 0x5037,
    kTagTextLineEnd = 0x5038,

    kTagList = 0x5040,
    kTagListCount = 0x5041,
    kTagListTexts = 0x5042,
    kTagListValue = 0x5043,
    kTagListEnd = 0x5044,

    kTagGuideTip = 0x5050,
    kTagGuideTipHead = 0x5051,
    kTagGuideTipValues = 0x5052,
    kTagGuideTipTexts = 0x5053,
    kTagGuideTipEnd = 0x5054,

    kTagSpeech = 0x5060,
    kTagSpeechCategory = 0x5061,
    kTagSpeechCount = 0x5062,
    kTagSpeechLines = 0x5063,
    kTagSpeechEnd = 0x5064,

    kTagCard = 0x5070,
    kTagCardHead = 0x5071,
    kTagCardValues = 0x5073,
    kTagCardTexts = 0x5074,
    kTagCardEnd = 0x5075,

    kTagCamera = 0x5080,
    kTagCameraKey = 0x5081,
    kTagCameraValue1 = 0x5082,
    kTagCameraPoint0 = 0x5083,  // 0x5083 to 0x5086: points 0 to 3
    kTagCameraPoint3 = 0x5086,
    kTagCameraValue2 = 0x5087,
    kTagCameraEnd = 0x5088,

    kTagTriple = 0x5090,
    kTagTripleRecord = 0x5091,
    kTagTripleEnd = 0x5095,

    kTagNpcNameAll = 0x5100,
    kTagNpcNameAllId = 0x5101,
    kTagNpcNameAllText = 0x5102,
    kTagNpcNameAllEnd = 0x5103,
    kTagNpcNameAllMark = 0x5104,  // a header without payload

    kTagCardLink = 0x5110,
    kTagCardLinkHead = 0x5111,
    kTagCardLinkValues = 0x5112,
    kTagCardLinkTexts = 0x5113,
    kTagCardLinkEnd = 0x5114,

    kTagTextSet = 0x5120,
    kTagTextSetHead = 0x5121,
    kTagTextSetTexts = 0x5122,
    kTagTextSetEnd = 0x5123,
};

}  // namespace cbd
