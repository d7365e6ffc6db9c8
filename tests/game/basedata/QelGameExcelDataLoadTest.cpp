/*
 * Turns base data images into the client's tables and checks what was kept: cbdw writers build a
 * chunked byte image, the fixture's LoadBytes hands it to LoadCBD with text language 2 unless a
 * test changes it, and the accessors show which records made it in. The load tests cover
 * per-language columns, duplicate keys, orphan and unknown chunks, oversize texts, damaged sizes,
 * cut files and version mismatches, each judged by the tables and by the log lines. The help tests
 * pack key numbers and picture shapes into an index, and the report tests compare the loaded
 * tables with a loose CBD.CBD. ExcelDataInit runs the same path through InitCBD and a Data\cbd.mvd
 * archive, and two randomised loops feed damaged images to the loader and to the report.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/vdisk/MoDataFile.h"
#include "common/vdisk/MoVDFile.h"
#include "game/basedata/CbdTestSupport.h"
#include "imagefixtures/ImageFixtures.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/fs/Utf16TextFile.h"

namespace {

using namespace cbdtest;
using cbdw::CbdImageWriter;

class ExcelDataLoad : public BaseDataTest {};

// Fills tables beyond the demo data so that one load reaches every reader; group 4 gets a second
// entry with key 1.
TEST_F(ExcelDataLoad, ReadsEveryTableOfAFile) {
    cbdw::CbdData file = cbdw::DemoCbdData();
    file.groups = {{4, {{1, u"first"}, {1, u"second"}, {2, u"third"}}}};
    file.lists = {{{u"a", u"b"}, 77}};
    file.triples = {{9, 1, 2, 3}};
    file.cardLinks = {{5, 6, 7, {8, 9}, {u"x"}}};
    file.textSets = {{3, 4, {u"y", u"z"}}};
    file.npcNamesAll = {Name(u"\uAC80\uC740 \uB291\uB300", u"Dire Wolf")};
    const QelGameExcelData& d = Load(file);

    // fields[0] holds the single column kept for the fixture's language 2.
    EXPECT_EQ(d.GameMessages().at(u"IDS_GAME_DISCONNECT").fields[0], u"The connection was lost.");
    EXPECT_EQ(d.Defines().at(u"ID_EF_MESH_SKYDOME"), u"skydome_01");
    EXPECT_EQ(d.FlashTexts().at(u"inventory").fields[0], u"Inventory (I)");
    EXPECT_EQ(d.ToolTips().at(u"IDS_SKILLDESC_1").fields[0], u"A basic attack.");
    EXPECT_EQ(d.NpcNames().at(u"\uB291\uB300").fields[0], u"Wolf");
    EXPECT_EQ(d.NpcNamesAll().at(u"\uAC80\uC740 \uB291\uB300").fields[0], u"Dire Wolf");
    EXPECT_EQ(d.TextLines().at(1)[1], u"Line two");

    const CbdZoneRecord& zone = d.Zones().at(1);
    ASSERT_EQ(zone.List(2).size(), 2u);
    EXPECT_EQ(zone.List(2)[1]->Texts(), MoStringVector{u"if_map_loading_bg_002.png"});
    EXPECT_EQ(zone.List(3)[0]->Texts(), MoStringVector{u"zone_001.ogg"});
    EXPECT_EQ(zone.List(6)[0]->Texts().size(), 5u);

    // The first entry of a key wins everywhere.
    ASSERT_EQ(d.Groups().at(4).entries.size(), 2u);
    // Of the two entries keyed 1, "first" came before "second", so the group holds 2 of its 3
    // entries and key 1 reads "first".
    EXPECT_EQ(d.Groups().at(4).entries.at(1)->Texts(), MoStringVector{u"first"});

    ASSERT_EQ(d.ValueList().size(), 1u);
    EXPECT_EQ(d.ValueList()[0].value, 77u);
    EXPECT_EQ(d.ValueList()[0].texts, (MoStringVector{u"a", u"b"}));

    ASSERT_EQ(d.GuideTips().size(), 2u);
    EXPECT_EQ(d.GuideTips()[1]->flags, 0x200u);
    EXPECT_EQ(d.GuideTips()[1]->texts[2], u"Rest to recover faster.");

    const CbdContentsCard& card = d.Cards().at(1);
    EXPECT_EQ(card.order, 1);
    EXPECT_EQ(card.mask, 0xFFFF0006u);
    EXPECT_EQ(card.title, u"Welcome");
    EXPECT_EQ(card.values, std::vector<uint32_t>{1});

    EXPECT_EQ(d.CameraEffects().at(1).points[0][2], -200.0f);
    EXPECT_EQ(d.Triples().at(9).c, 3u);
    EXPECT_EQ(d.CardLinks().at(5).values, (std::vector<uint32_t>{8, 9}));
    EXPECT_EQ(d.TextSets().at(3).texts, (MoStringVector{u"y", u"z"}));

    const CbdSpeechLine& line = *d.Speech().at(1).at(1);
    EXPECT_EQ(line.GetSpeakerName(), u"Guard");
    EXPECT_EQ(line.GetText(2), u"Welcome, %s.");
    EXPECT_EQ(line.HasFormat(2), 1);
    // A well-formed file leaves the log empty, so any line here means a reader took a path meant
    // for damaged input.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines();
}

TEST_F(ExcelDataLoad, AnotherVersionOrFormatCheckStopsTheLoad) {
    // Each pair puts one unexpected value in front of the load, first the version and then the
    // format check, and LoadBytes is told to expect a failed load.
    for (const auto& [version, check] : {std::pair<uint32_t, uint32_t>{521, 1}, {520, 2}}) {
        CbdImageWriter w;
        w.U32Chunk(cbd::kTagZone, 3);  // read before the check: it stays
        w.U32Chunk(cbd::kTagVersion, version);
        w.U32Chunk(cbd::kTagFormatCheck, check);
        // Zone 4 and the flash text follow the failed check, so neither is read.
        w.U32Chunk(cbd::kTagZone, 4);
        w.Begin(cbd::kTagFlashText);
        w.StringChunk(cbd::kTagFlashTextId, u"helpcate1");
        w.Empty(cbd::kTagFlashTextEnd);
        w.End();
        const QelGameExcelData& d = LoadBytes(w.Take(), false);
        EXPECT_EQ(d.Zones().size(), 1u);
        EXPECT_TRUE(d.Zones().count(3));
        EXPECT_TRUE(d.FlashTexts().empty());
    }
}

TEST_F(ExcelDataLoad, TextTablesKeepOnlyTheChosenLanguagesColumn) {
    cbdw::CbdData file;
    file.gameMessages = {Keyed(u"IDS_A", u"a")};
    file.gameMessages[0].texts[0].clear();
    file.toolTips = {Keyed(u"IDS_B", u"b")};
    // Keyed fills column i with "text/i", so with language 5 the tooltip reads "b/5"; the
    // message's column 0 was cleared, so language 0 shows that the column index is the language
    // number itself.
    for (const int32_t language : {0, 2, 5, 9}) {
        SetLanguage(language);
        const QelGameExcelData& d = Load(file);
        const std::u16string suffix = u"/" + std::u16string(1, char16_t(u'0' + language));
        EXPECT_EQ(d.GameMessages().at(u"IDS_A").fields[0], language == 0 ? u"" : u"a" + suffix) << language;
        EXPECT_EQ(d.ToolTips().at(u"IDS_B").fields[0], u"b" + suffix);
        // Only the chosen column is kept, so field 1 stays empty.
        EXPECT_EQ(d.ToolTips().at(u"IDS_B").fields[1], u"");
    }
}

TEST_F(ExcelDataLoad, FlashTextKeysBeginningWithHashAreNotEntered) {
    cbdw::CbdData file;
    // A key beginning with '#' is dropped from the flash texts only; the tooltip with the same key
    // is still entered.
    file.flashTexts = {Keyed(u"#hidden", u"h"), Keyed(u"shown", u"s")};
    file.toolTips = {Keyed(u"#hidden", u"t")};
    const QelGameExcelData& d = Load(file);
    EXPECT_FALSE(d.FlashTexts().count(u"#hidden"));
    EXPECT_TRUE(d.FlashTexts().count(u"shown"));
    EXPECT_TRUE(d.ToolTips().count(u"#hidden"));
}

TEST_F(ExcelDataLoad, NpcNamesKeepTheNonEmptyFieldsOfTheLanguagesGroupUnderATrimmedKey) {
    cbdw::NameEntry entry;
    // Leading spaces and the trailing carriage return are trimmed from the key, so the lookup
    // below uses the bare key.
    entry.key = u"  \uB291\uB300\r";
    entry.form = 3;
    entry.groups[1] = {u"Wolf", u"", u"Wolves", u"", u"", u"wolf's"};  // group 2
    entry.groups[4] = {u"Wolf (de)", u"", u"", u"", u"", u""};         // group 5
    cbdw::CbdData file;
    file.npcNames = {entry};
    // Language n reads the group stored at groups[n - 1]; language 0 has no group and gets six
    // empty fields, while the form selector is kept whatever the language.
    for (const int32_t language : {0, 2, 5}) {
        SetLanguage(language);
        const CbdTextColumns& value = Load(file).NpcNames().at(u"\uB291\uB300");
        EXPECT_EQ(value.formSelector, 3u);
        const std::array<MoString, 6> expected =
            language == 2 ? entry.groups[1] : language == 5 ? entry.groups[4] : std::array<MoString, 6>{};
        EXPECT_EQ(value.fields, expected) << language;
    }
}

TEST_F(ExcelDataLoad, ATextLineEndsAtACarriageReturnAndTheLineFeedBeginsTheNext) {
    CbdImageWriter w;
    w.Begin(cbd::kTagGameMessage);
    w.StringChunk(cbd::kTagGameMessageId, u"IDS_CRLF");
    w.Begin(cbd::kTagGameMessageText);
    w.Line(u"A", 13);      // column 0
    w.Line(u"\nB", 0);     // column 1
    w.Line(u"C", 0xFFFF);  // column 2
    // Seven more lines complete the ten columns of a message text.
    for (int i = 3; i < 10; ++i) w.Line(u"x");
    w.End();
    w.Empty(cbd::kTagGameMessageEnd);
    w.End();
    const std::vector<uint8_t> bytes = w.Take();
    const std::u16string expected[] = {u"A", u"\nB", u"C"};
    // After the first line's carriage return, the line feed belongs to the next line, so column 1
    // reads "\nB"; languages 0 to 2 pick columns 0 to 2.
    for (int32_t language = 0; language < 3; ++language) {
        SetLanguage(language);
        EXPECT_EQ(LoadBytes(bytes).GameMessages().at(u"IDS_CRLF").fields[0], expected[language]);
    }
}

TEST_F(ExcelDataLoad, MessagesWithoutTheirIdOrIdsWithoutTheirMessageAreLogged) {
    CbdImageWriter w;
    // Four cases in one section: a first record, a second record with the same key, a text with no
    // id before it, and an id followed directly by the end chunk.
    w.Begin(cbd::kTagGameMessage);
    w.StringChunk(cbd::kTagGameMessageId, u"IDS_FIRST");
    w.Begin(cbd::kTagGameMessageText);
    for (int i = 0; i < 10; ++i) w.Line(u"first");
    w.End();
    // The repeated key loses to the first record, so IDS_FIRST keeps "first".
    w.StringChunk(cbd::kTagGameMessageId, u"IDS_FIRST");
    w.Begin(cbd::kTagGameMessageText);
    for (int i = 0; i < 10; ++i) w.Line(u"second");
    w.End();
    w.Begin(cbd::kTagGameMessageText);  // no id before it
    for (int i = 0; i < 10; ++i) w.Line(u"orphan");
    w.End();
    w.StringChunk(cbd::kTagGameMessageId, u"IDS_PENDING");
    w.Empty(cbd::kTagGameMessageEnd);
    w.End();
    const QelGameExcelData& d = LoadBytes(w.Take());
    EXPECT_EQ(d.GameMessages().at(u"IDS_FIRST").fields[0], u"first");
    // Besides being logged, the text read without an id is entered under the empty key.
    EXPECT_EQ(d.GameMessages().at(u"").fields[0], u"orphan");
    // An id with no text before the end chunk enters nothing and is logged.
    EXPECT_FALSE(d.GameMessages().count(u"IDS_PENDING"));
    EXPECT_TRUE(log.Has("[QelGameExcelData::__LoadGameMessage] CBD_DEF_GAMEMSG_MESSAGE_ID\xEB\xA5\xBC \xEC\x9D\xBD\xEC\xA7\x80 "
                        "\xEC\x95\x8A\xEB\x8A\x94 \xEC\x83\x81\xED\x83\x9C\xEC\x97\x90\xEC\x84\x9C "
                        "CBD_DEF_GAMEMSG_MESSAGE()\xEC\x9D\x84 \xEC\x9D\xBD\xEC\x97\x88\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4"))
        << log.Lines();
    EXPECT_TRUE(log.Has("CBD_DEF_GAMEMSG_MESSAGE_ID(IDS_PENDING) \xEC\x9D\xBD\xEC\x9D\x80 \xED\x9B\x84\xEC\x97\x90 "
                        "\xEB\xB0\x94\xEB\xA1\x9C CBD_DEF_GAMEMSG_END\xEA\xB0\x80 \xEC\x99\x94\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4"));
}

TEST_F(ExcelDataLoad, NameRecordsWithoutTheirIdAreLoggedAndEnteredUnderTheEmptyKey) {
    CbdImageWriter w;
    w.Begin(cbd::kTagNpcName);
    w.Begin(cbd::kTagNpcNameText);
    w.Out().U32(0);
    // Nine groups of six lines make 54; with language 2 the group starts at line (2 - 1) × 6 = 6,
    // so "nameless" is field 0 of the name that is read.
    for (int i = 0; i < 54; ++i) w.Line(i == 6 ? u"nameless" : u"");
    w.End();
    w.StringChunk(cbd::kTagNpcNameId, u"pending");
    w.Empty(cbd::kTagNpcNameEnd);
    w.End();
    const QelGameExcelData& d = LoadBytes(w.Take());
    EXPECT_EQ(d.NpcNames().at(u"").fields[0], u"nameless");
    // The text without an id logs the id failure and is still entered under the empty key; the
    // pending id closed by the end chunk logs a line of its own.
    EXPECT_TRUE(log.Has("CBD ID Failed"));
    EXPECT_TRUE(log.Has("error CBD_DEF_NPCNAME_END:"));
}

TEST_F(ExcelDataLoad, PayloadChunksBeforeTheirRecordAreSkippedWithALogLine) {
    // Each pair opens a section and writes one of its payload chunks before any record has
    // started, so the loader has nothing to attach it to.
    const uint32_t orphanSections[][2] = {
        {cbd::kTagTextLine, cbd::kTagTextLine0 + 1}, {cbd::kTagList, cbd::kTagListTexts},
        {cbd::kTagList, cbd::kTagListValue},         {cbd::kTagGuideTip, cbd::kTagGuideTipValues},
        {cbd::kTagGuideTip, cbd::kTagGuideTipTexts}, {cbd::kTagCard, cbd::kTagCardValues},
        {cbd::kTagCard, cbd::kTagCardTexts},         {cbd::kTagCamera, cbd::kTagCameraPoint0},
        {cbd::kTagCamera, cbd::kTagCameraValue2},    {cbd::kTagCardLink, cbd::kTagCardLinkTexts},
        {cbd::kTagTextSet, cbd::kTagTextSetTexts},   {cbd::kTagSpeech, cbd::kTagSpeechLines},
    };
    const uint32_t sectionEnds[] = {cbd::kTagTextLineEnd, cbd::kTagListEnd,     cbd::kTagGuideTipEnd,
                                    cbd::kTagCardEnd,     cbd::kTagCameraEnd,   cbd::kTagCardLinkEnd,
                                    cbd::kTagTextSetEnd,  cbd::kTagSpeechEnd};
    // Picks the end tag whose value masked with 0xFFF0 equals the section's tag, or 0 when none
    // does.
    auto endOf = [&](uint32_t section) {
        for (uint32_t end : sectionEnds)
            if ((end & 0xFFF0) == section) return end;
        return 0u;
    };
    for (const auto& [section, tag] : orphanSections) {
        log.Reset();
        CbdImageWriter w;
        w.Begin(cbd::kTagZoneList1);  // before any zone
        w.Out().U32(1);
        w.String(u"lost");
        w.End();
        w.Begin(cbd::kTagGroupEntry);  // before any group
        w.Out().U32(1);
        w.String(u"lost");
        w.End();
        w.Begin(section);
        w.Begin(tag);
        w.Out().U32(0xFFFFFFFF);
        w.Line(u"payload");
        w.End();
        w.Empty(endOf(section));
        w.End();
        // Zone 8, after the damaged section, shows that the load goes on past every orphan.
        w.U32Chunk(cbd::kTagZone, 8);
        const QelGameExcelData& d = LoadBytes(w.Take());
        EXPECT_TRUE(d.Zones().count(8)) << std::hex << tag;
        // The zone-list and group entries written before any zone or group are dropped as well, so
        // no group appears.
        EXPECT_TRUE(d.Groups().empty());
        EXPECT_TRUE(d.TextLines().empty() && d.ValueList().empty() && d.GuideTips().empty() && d.Cards().empty() &&
                    d.CameraEffects().empty() && d.CardLinks().empty() && d.TextSets().empty() && d.Speech().empty());
        EXPECT_TRUE(log.Has("comes before the record it belongs to")) << std::hex << tag;
    }
}

TEST_F(ExcelDataLoad, ATextLongerThanTheFilesLimitKeepsItsFirst4095Units) {
    cbdw::CbdData file;
    // 5000 units exceed the 4095 limit: the first 4095 are kept, and reading "NEXT" shows that the
    // reader skipped the remaining 905 units instead of stopping.
    file.defines = {{u"LONG", std::u16string(5000, u'x')}, {u"NEXT", u"read"}};
    const QelGameExcelData& d = Load(file);
    EXPECT_EQ(d.Defines().at(u"LONG"), std::u16string(4095, u'x'));
    EXPECT_EQ(d.Defines().at(u"NEXT"), u"read");
    EXPECT_TRUE(log.Has("longer than 4095 units"));
}

TEST_F(ExcelDataLoad, DamagedChunkSizesEndTheLoadAndKeepWhatWasRead) {
    // A U32 chunk takes 12 bytes (tag, size, value), so the unknown chunk starts at offset 12;
    // sizes 0 and 7 are shorter than its 8-byte header and 1000 runs past the 36-byte image, so
    // each ends the load before zone 2.
    for (const uint32_t size : {0u, 7u, 1000u}) {
        log.Reset();
        CbdImageWriter w;
        w.U32Chunk(cbd::kTagZone, 1);
        w.Out().U32(0x7777);  // an unknown chunk to be skipped by its size
        w.Out().U32(size);
        w.Out().U32(0);
        w.U32Chunk(cbd::kTagZone, 2);
        const QelGameExcelData& d = LoadBytes(w.Take());
        EXPECT_EQ(d.Zones().size(), 1u) << size;
        EXPECT_TRUE(log.Has("chunk 0x00007777 at offset 12 has size " + std::to_string(size))) << log.Lines();
    }
}

// A file cut short inside the message section: a section's own size is not used, so every
// record read before the cut is kept, the record the cut falls into is left out, and the cut
// is logged.
TEST_F(ExcelDataLoad, AFileCutInsideTheMessageSectionKeepsItsCompleteRecords) {
    CbdImageWriter w;
    w.U32Chunk(cbd::kTagVersion, cbd::kVersion);
    w.Begin(cbd::kTagGameMessage);
    // keyAt and textAt record where each key chunk and text chunk begins, so every cut below lands
    // at a known point of the third record.
    std::vector<size_t> keyAt, textAt;
    for (const char16_t* key : {u"IDS_A", u"IDS_B", u"IDS_C"}) {
        keyAt.push_back(w.Out().Size());
        w.StringChunk(cbd::kTagGameMessageId, key);
        textAt.push_back(w.Out().Size());
        w.Begin(cbd::kTagGameMessageText);
        for (int i = 0; i < 10; ++i) w.Line(std::u16string(key) + u"/" + char16_t(u'0' + i));
        w.End();
    }
    const size_t endAt = w.Out().Size();
    w.Empty(cbd::kTagGameMessageEnd);
    w.End();
    w.U32Chunk(cbd::kTagZone, 7);  // never reached in a cut file
    const std::vector<uint8_t> whole = w.Take();

    struct Case {
        const char* what;
        size_t size;
        std::vector<std::u16string> keys;
        const char* log;
    };
    // A cut 5 bytes in falls inside the 8-byte header, 12 bytes in falls inside the key's string,
    // and the odd offset 41 splits a UTF-16 unit; only the cut at endAt leaves the third record
    // whole, so only that case keeps IDS_C.
    const Case cases[] = {
        {"before the third key", keyAt[2], {u"IDS_A", u"IDS_B"}, "the data ends before the end chunk 0x1003"},
        {"inside the third key's header", keyAt[2] + 5, {u"IDS_A", u"IDS_B"}, "truncated chunk header"},
        {"inside the third key", keyAt[2] + 12, {u"IDS_A", u"IDS_B"}, "runs past the end of the data"},
        {"inside the third record's lines", textAt[2] + 40, {u"IDS_A", u"IDS_B"}, "the data ends inside chunk 0x1002"},
        {"in the middle of a unit", textAt[2] + 41, {u"IDS_A", u"IDS_B"}, "the data ends inside chunk 0x1002"},
        {"before the end chunk", endAt, {u"IDS_A", u"IDS_B", u"IDS_C"}, "the data ends before the end chunk 0x1003"},
    };
    for (const Case& c : cases) {
        log.Reset();
        // Each round loads a prefix of the whole image; "IDS_B/2" is column 2 of record B, the
        // fixture's language.
        const QelGameExcelData& d = LoadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + long(c.size)));
        std::vector<std::u16string> keys;
        for (const auto& [key, columns] : d.GameMessages()) keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_EQ(d.GameMessages().at(u"IDS_B").fields[0], u"IDS_B/2") << c.what;
        EXPECT_TRUE(log.Has(c.log)) << c.what << ": " << log.Lines();
    }

    // Whole, with a section size that fits nothing: the size is not used.
    std::vector<uint8_t> wrongSize = whole;
    const uint32_t huge = 0xFFFFFFF0u;
    // The version chunk takes the first 12 bytes, so the message section's header starts at 12 and
    // its size field at 16.
    std::memcpy(wrongSize.data() + 12 + 4, &huge, 4);
    log.Reset();
    const QelGameExcelData& d = LoadBytes(wrongSize);
    EXPECT_EQ(d.GameMessages().size(), 3u);
    EXPECT_EQ(d.GameMessages().at(u"IDS_C").fields[0], u"IDS_C/2");
    EXPECT_EQ(d.Zones().size(), 1u) << "what follows the section is read too";
    EXPECT_FALSE(log.Has("[QelGameExcelData::InitCBD]")) << log.Lines();
}

TEST_F(ExcelDataLoad, UnknownChunksAreSkippedBySize) {
    CbdImageWriter w;
    w.Begin(0x4242);
    w.Out().U32(cbd::kTagZone);  // looks like a header inside the body: never read as one
    w.Out().U32(12);
    w.Out().U32(99);
    w.End();
    w.Begin(cbd::kTagToolTip);
    // An unknown chunk inside a section is skipped too, and the tooltip record after it is still
    // read.
    w.Begin(0x5019);
    w.Out().U32(0);
    w.End();
    w.StringChunk(cbd::kTagToolTipId, u"key");
    w.Begin(cbd::kTagToolTipText);
    for (int i = 0; i < 10; ++i) w.Line(u"text");
    w.End();
    w.Empty(cbd::kTagToolTipEnd);
    w.End();
    const QelGameExcelData& d = LoadBytes(w.Take());
    EXPECT_TRUE(d.Zones().empty());
    EXPECT_EQ(d.ToolTips().at(u"key").fields[0], u"text");
}

TEST_F(ExcelDataLoad, ALaterSpeechCategoryOfTheSameNumberKeepsTheFirstLines) {
    cbdw::CbdData file;
    cbdw::SpeechCategory first{4, {{1, u"A", {}}}};
    first.rows[0].texts[2] = u"first";
    // Category 4 appears twice: the second one, with two rows, is dropped whole, so category 4
    // keeps a single row.
    cbdw::SpeechCategory second{4, {{1, u"B", {}}, {2, u"C", {}}}};
    cbdw::SpeechCategory empty{5, {}};
    // The lookups ask with a byte: the table keeps the category's low byte.
    cbdw::SpeechCategory wide{0x0105, {{3, u"D", {}}}};
    // 0x0206 keeps its low byte 6, so asking for category 6, row 3 finds speaker "E"; 0x0105 maps
    // to 5, which the empty category already holds.
    cbdw::SpeechCategory high{0x0206, {{3, u"E", {}}}};
    file.speech = {first, second, empty, wide, high};
    QelGameExcelData& d = Load(file);
    ASSERT_EQ(d.Speech().at(4).size(), 1u);
    EXPECT_EQ(d.Speech().at(4).at(1)->GetText(2), u"first");
    EXPECT_TRUE(d.Speech().at(5).empty());  // category 0x0105 came after it
    uint8_t flag = 9;
    MoString speaker;
    d.GetSpeechText(6, 3, 2, flag, speaker);
    EXPECT_EQ(speaker, u"E");
}

TEST_F(ExcelDataLoad, TheHelpIndexTakesThePageLayoutFromItsPicture) {
    cbdw::CbdData file;
    // Keys are "helpcont" followed by three numbers and an optional '#' title; the title comes
    // from the key, not the text, and "helpcont5-1" with only two numbers is not entered, nor is
    // the key with a null unit before its numbers.
    file.flashTexts = {Keyed(u"helpcate1", u"Help"),         Keyed(u"helpcont3-2-1#Intro", u"ignored"),
                       Keyed(u"helpcont1-1-2#Tall", u"t"),    Keyed(u"helpcont4-0-9", u"no text"),
                       Keyed(u"helpcont5-1", u"too short"),   Keyed(u"helpcontx-2-3#Bad", u"b"),
                       Keyed(u"helpcont\u00001", u"before")};
    QelGameExcelData& d = Load(file);
    std::vector<MoString> asked;
    // The probe reports sizes for two paths only: 800 by 600 and 300 by 300.
    d.SetHelpImageProbe([&](const MoString& path, uint32_t& width, uint32_t& height) {
        asked.push_back(path);
        if (path == u"help\\ger\\helpimage3-2-1.png") {
            width = 800;
            height = 600;
            return true;
        }
        if (path == u"help\\ger\\helpimage1-1-2.png") {
            width = 300;
            height = 300;
            return true;
        }
        return false;
    });
    d.BuildHelpIndex();
    // Each key packs the three numbers from the high byte down, with a layout in the low byte:
    // 3-2-1 gives 0x030201, and its 800 by 600 picture, wider than high, gives layout 2; the
    // square 1-1-2 picture gives 1, a missing picture gives 3, and the non-numeric "x" reads as 0.
    const std::map<uint32_t, MoString> expected = {
        {0x01010201, u"Tall"}, {0x03020102, u"Intro"}, {0x04000903, u""}, {0x00020303, u"Bad"}};
    EXPECT_EQ(d.HelpIndex(), expected);
    // GetHelpBookFlag takes a key whose low byte is zero and returns the stored layout; a page
    // missing from the index (7-7-7) gets 1.
    EXPECT_EQ(d.GetHelpBookFlag(0x03020100), 2);
    EXPECT_EQ(d.GetHelpBookFlag(0x01010200), 1);
    EXPECT_EQ(d.GetHelpBookFlag(0x04000900), 3);
    EXPECT_EQ(d.GetHelpBookFlag(0x07070700), 1);
    // Only the four entered keys reach the probe.
    EXPECT_EQ(asked.size(), 4u);

    // Without "helpcate1" the index stays empty.
    file.flashTexts.erase(file.flashTexts.begin());
    Load(file).BuildHelpIndex();
    EXPECT_TRUE(data->HelpIndex().empty());
}

TEST_F(ExcelDataLoad, TooManyChunksEndTheLoopWithALogLine) {
    CbdImageWriter w;
    // kMaxTopLevelChunks empty chunks use up the loop's budget, so the zone chunk after them is
    // never reached.
    for (uint32_t i = 0; i < QelGameExcelData::kMaxTopLevelChunks; ++i) w.Empty(0x7000);
    w.U32Chunk(cbd::kTagZone, 1);
    const QelGameExcelData& d = LoadBytes(w.Take());
    EXPECT_TRUE(d.Zones().empty());
    EXPECT_TRUE(log.Has("[QelGameExcelData::InitCBD] too large loop count, maybe infinite loop"));
}

TEST_F(ExcelDataLoad, TheComparisonReportListsTheKeysTheLooseFileAndTheLoadedTablesDoNotShare) {
    cbdw::CbdData loaded;
    loaded.gameMessages = {Keyed(u"IDS_BOTH", u"b"), Keyed(u"IDS_LOADED", u"l")};
    loaded.npcNames = {Name(u"\uB291\uB300", u"Wolf")};
    Load(loaded);
    cbdw::CbdData loose;
    loose.gameMessages = {Keyed(u"IDS_BOTH", u"b"), Keyed(u"IDS_LOOSE", u"x")};
    // Once trimmed, the spaced loose key matches the loaded NPC name, so only the second key is
    // listed; "#hash" is listed as loose-only even though the loader does not enter '#' flash
    // keys.
    loose.npcNames = {Name(u" \uB291\uB300 ", u"Wolf"), Name(u"\uC232", u"Forest")};
    loose.flashTexts = {Keyed(u"#hash", u"h")};

    fstest::TempDir folder;
    const MoString dataPath = folder.Game() + u"\\";
    data->WriteCompareReport(dataPath);
    EXPECT_FALSE(folder.Exists("CBDCompare.txt"));  // no loose file, no report

    const std::vector<uint8_t> bytes = cbdw::WriteCbdImage(loose);
    folder.MakeFile("CBD.CBD", std::string(bytes.begin(), bytes.end()));
    data->WriteCompareReport(dataPath);
    const std::optional<std::u16string> report = plat::ReadUtf16TextFile(dataPath + u"CBDCompare.txt");
    ASSERT_TRUE(report);
    // Each table's part lists first the keys found only in the loose CBD.CBD, then those found
    // only in the loaded tables; IDS_BOTH appears in neither list.
    const std::u16string expected =
        u"===============GAMEMESSAGE===============\n"
        u"=CBD.CBD(0),  CBD.MVD(X)=\nINDEX : IDS_LOOSE\n"
        u"\n=CBD.CBD(X).. CBD.MVD(0)=\nINDEX : IDS_LOADED\n"
        u"\n\n===============NPCNAME===================\n"
        u"=CBD.CBD(0),  CBD.MVD(X)=\nINDEX : \uC232\n"
        u"\n=CBD.CBD(X).. CBD.MVD(0)=\n"
        u"\n\n================TOOLTIP==================\n"
        u"=CBD.CBD(0),  CBD.MVD(X)=\n"
        u"\n=CBD.CBD(X).. CBD.MVD(0)=\n"
        u"\n\n===============FLASHTEXT=================\n"
        u"=CBD.CBD(0),  CBD.MVD(X)=\nINDEX : #hash\n"
        u"\n=CBD.CBD(X).. CBD.MVD(0)=\n"
        u"\n\n=================NPCNAMEALL=============\n"
        u"=CBD.CBD(0),  CBD.MVD(X)=\n"
        u"\n=CBD.CBD(X).. CBD.MVD(0)=\n";
    EXPECT_EQ(*report, expected);
}

// A client folder whose "Data\\cbd.mvd" holds a base data file, as the installer leaves it.
class ExcelDataInit : public BaseDataTest {
protected:
    // baseFolder points the client at the temporary folder, whose Data folder receives cbd.mvd.
    ExcelDataInit() {
        properties.baseFolder = folder.Game() + u"\\";
        folder.MakeDir("Data");
    }
    // Packs the image under the entry path InitCBD reads by default; the missing-entry test passes
    // another path.
    void WriteArchive(const cbdw::CbdData& file, std::u16string entryPath = u"cltexcel\\cbd.cbd") {
        mvd::PackEntry entry;
        entry.path = std::move(entryPath);
        entry.bytes = cbdw::WriteCbdImage(file);
        std::vector<uint8_t> archive;
        std::string error;
        ASSERT_TRUE(mvd::BuildArchive({entry}, archive, error)) << error;
        folder.MakeFile("Data/cbd.mvd", std::string(archive.begin(), archive.end()));
    }
    static cbdw::CbdData HelpFile() {
        cbdw::CbdData file;
        file.gameMessages = {Keyed(u"IDS_A", u"a")};
        file.flashTexts = {Keyed(u"helpcate1", u"Help"), Keyed(u"helpcont3-2-1#Intro", u"i")};
        return file;
    }

    fstest::TempDir folder;
};

TEST_F(ExcelDataInit, LoadsTheArchiveEntryAndBuildsTheHelpIndex) {
    WriteArchive(HelpFile());
    QelGameExcelData d;
    d.InitCBD();
    // "a/2" is column 2 of the message, the fixture's language.
    EXPECT_EQ(d.GetGameMessage(u"IDS_A"), u"a/2");
    // No archive holds the picture, so the page has no picture.
    EXPECT_EQ(d.HelpIndex(), (std::map<uint32_t, MoString>{{0x03020103, u"Intro"}}));
    // Without developer mode, no comparison report is written.
    EXPECT_FALSE(folder.Exists("Data/CBDCompare.txt"));
}

TEST_F(ExcelDataInit, AMissingArchiveOrEntryChangesNothing) {
    {
        QelGameExcelData d;
        d.InitCBD();
        EXPECT_TRUE(d.GameMessages().empty());
    }
    WriteArchive(HelpFile(), u"cltexcel\\other.cbd");
    QelGameExcelData d;
    d.InitCBD();
    EXPECT_TRUE(d.GameMessages().empty());
    EXPECT_TRUE(d.HelpIndex().empty());
}

TEST_F(ExcelDataInit, AnotherVersionKeepsWhatCameBeforeButBuildsNoHelpIndex) {
    cbdw::CbdData file = HelpFile();
    file.version = 521;
    WriteArchive(file);
    GetProgramSwitches().developerMode = true;
    const std::vector<uint8_t> loose = cbdw::WriteCbdImage(HelpFile());
    folder.MakeFile("Data/CBD.CBD", std::string(loose.begin(), loose.end()));
    QelGameExcelData d;
    d.InitCBD();
    EXPECT_TRUE(d.GameMessages().empty());  // the version chunk comes first
    EXPECT_TRUE(d.HelpIndex().empty());
    // The failed load also skips the comparison, even in developer mode with a loose file present.
    EXPECT_FALSE(folder.Exists("Data/CBDCompare.txt"));
}

TEST_F(ExcelDataInit, DeveloperModeComparesWithTheLooseFile) {
    WriteArchive(HelpFile());
    GetProgramSwitches().developerMode = true;
    cbdw::CbdData looseFile = HelpFile();
    looseFile.gameMessages.push_back(Keyed(u"IDS_NEW", u"n"));
    const std::vector<uint8_t> loose = cbdw::WriteCbdImage(looseFile);
    folder.MakeFile("Data/CBD.CBD", std::string(loose.begin(), loose.end()));
    QelGameExcelData d;
    d.InitCBD();
    const std::optional<std::u16string> report = plat::ReadUtf16TextFile(folder.Game(u"Data\\CBDCompare.txt"));
    ASSERT_TRUE(report);
    // IDS_NEW is only in the loose file, so it is listed under the loose-only heading.
    EXPECT_NE(report->find(u"=CBD.CBD(0),  CBD.MVD(X)=\nINDEX : IDS_NEW\n"), std::u16string::npos);
}

TEST_F(ExcelDataInit, HelpPicturesAreMeasuredInTheRegisteredArchives) {
    std::vector<mvd::PackEntry> images(2);
    // The archive is named after the first folder of the path, which the lookup skips.
    images[0].path = u"ger\\helpimage3-2-1.png";
    // An 8 by 4 picture is wider than high and a 4 by 8 one is taller, which gives layouts 2 and 1
    // in the index below.
    images[0].bytes = fixtures::MakePng(fixtures::Gradient(8, 4));
    images[1].path = u"ger\\helpimage3-2-2.png";
    images[1].bytes = fixtures::MakePng(fixtures::Gradient(4, 8));
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(mvd::BuildArchive(images, image, error)) << error;
    folder.MakeFile("Data/help.mvd", std::string(image.begin(), image.end()));
    auto archive = std::make_shared<MoVDFile>();
    ASSERT_TRUE(archive->Open(folder.Game(u"Data\\help.mvd")));
    // Registering makes the archive visible to the static size lookup and to InitCBD; it is
    // unregistered again before the index check.
    ASSERT_TRUE(RegisterVDisk(archive));

    uint32_t width = 0, height = 0;
    EXPECT_TRUE(QelGameExcelData::ReadArchiveImageSize(u"help\\ger\\helpimage3-2-1.png", width, height));
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 4u);
    // A picture the archive lacks makes the lookup return false.
    EXPECT_FALSE(QelGameExcelData::ReadArchiveImageSize(u"help\\ger\\helpimage9-9-9.png", width, height));

    cbdw::CbdData file = HelpFile();
    file.flashTexts.push_back(Keyed(u"helpcont3-2-2#Tall", u"t"));
    WriteArchive(file);
    QelGameExcelData d;
    d.InitCBD();
    UnregisterVDisk(archive.get());
    EXPECT_EQ(d.HelpIndex(), (std::map<uint32_t, MoString>{{0x03020102, u"Intro"}, {0x03020201, u"Tall"}}));
}

// Damaged copies of a complete file: cut short, then bits flipped.
TEST_F(ExcelDataLoad, TruncatedAndBitFlippedFilesNeverCrashTheLoader) {
    cbdw::CbdData file = cbdw::DemoCbdData();
    file.npcNamesAll = {Name(u"\uAC80\uC740 \uB291\uB300", u"Dire Wolf")};
    file.lists = {{{u"a", u"b"}, 77}};
    file.cardLinks = {{5, 6, 7, {8, 9}, {u"x"}}};
    file.textSets = {{3, 4, {u"y", u"z"}}};
    file.triples = {{9, 1, 2, 3}};
    const std::vector<uint8_t> good = cbdw::WriteCbdImage(file);
    // A fixed seed makes the 600 rounds the same on every run.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 600; ++round) {
        // Taking the modulo of size + 1 gives cuts from 0 bytes up to the whole image; every third
        // round takes the whole image instead, so bit flips alone are tried as well.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + rng() % (good.size() + 1));
        if (round % 3 == 0) bytes = good;
        // Zero to seven single-bit flips; the empty check keeps the modulo away from a zero size.
        for (int flips = int(rng() % 8); flips > 0 && !bytes.empty(); --flips)
            bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        QelGameExcelData d;
        d.SetHelpImageProbe(nullptr);
        d.LoadCBD(bytes);
        // After each load, the help index and a few lookups run on whatever was kept; the test
        // passes as long as nothing crashes.
        d.BuildHelpIndex();
        d.TranslateText(u"\uAC80\uC740 \uB291\uB300 12", 2);
        uint8_t first = 0, last = 0;
        d.GetCardRange(0, first, last);
        d.GetZoneMapAreaNames(1);
    }
}

// The loose file of the comparison report is outside input too: damaged copies of it end the
// key walk without a crash, and the report is still written.
TEST_F(ExcelDataLoad, DamagedLooseFilesNeverCrashTheComparisonReport) {
    Load(cbdw::DemoCbdData());
    const std::vector<uint8_t> good = cbdw::WriteCbdImage(cbdw::DemoCbdData());
    fstest::TempDir folder;
    const MoString dataPath = folder.Game() + u"\\";
    std::mt19937 rng(7031);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + rng() % (good.size() + 1));
        for (int flips = int(rng() % 8); flips > 0 && !bytes.empty(); --flips)
            bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        folder.MakeFile("CBD.CBD", std::string(bytes.begin(), bytes.end()));
        // Removing the previous report first means the check below reflects only this round.
        std::filesystem::remove(folder.Native("CBDCompare.txt"));
        data->WriteCompareReport(dataPath);
        // An empty loose file is loaded with no check on the report.
        if (!bytes.empty()) {
            EXPECT_TRUE(folder.Exists("CBDCompare.txt")) << round;
        }
    }
}

}  // namespace
