#pragma once
// The fields of a quest record ("QuestInfo", 224 bytes kept as stored) that the quest code
// reads, by their offsets; little-endian, unaligned.
#include <cstdint>
#include <cstring>

#include "common/text/QuestInfo.h"

namespace questrec {

constexpr uint32_t kKey = 0;                 // u32
constexpr uint32_t kNameId = 8;              // u32, a StringTable id
constexpr uint32_t kDescriptionId = 12;      // u32, a StringTable id
constexpr uint32_t kKindFlag = 16;           // u8
constexpr uint32_t kRelated = 120;           // 8 x u32
constexpr uint32_t kLevel = 152;             // u8
constexpr uint32_t kSecondLevel = 153;       // u8
constexpr uint32_t kStartType = 172;         // u32: 0 item, 1 NPC, 2 prayer
constexpr uint32_t kStartTarget = 176;       // u16
constexpr uint32_t kCompletionType = 180;    // u32: 0 item, 1 NPC placement, 2 prayer, 3 mask area
constexpr uint32_t kCompletionTarget = 184;  // u16
constexpr uint32_t kConditionKind = 188;     // u32; 0xFFFFFFFF: no condition
constexpr uint32_t kConditionTarget = 192;   // u16
constexpr uint32_t kRequiredCount = 194;     // u16
constexpr uint32_t kSecondTarget = 204;      // u16
constexpr uint32_t kReward1 = 206;           // u16
constexpr uint32_t kReward2 = 208;           // u16
constexpr uint32_t kTimeLimit = 216;         // u32, 0 for none

template <class T>
T Read(const QuestInfo::Record& record, uint32_t offset) {
    T value{};
    std::memcpy(&value, record.data() + offset, sizeof(T));
    return value;
}
inline uint8_t U8(const QuestInfo::Record& r, uint32_t offset) { return r[offset]; }
inline uint16_t U16(const QuestInfo::Record& r, uint32_t offset) { return Read<uint16_t>(r, offset); }
inline uint32_t U32(const QuestInfo::Record& r, uint32_t offset) { return Read<uint32_t>(r, offset); }

}  // namespace questrec
