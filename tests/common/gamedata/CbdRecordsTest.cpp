/*
 * Tests the speech-line, text-table and zone records. Setting a language text also sets that
 * index's flag when the text holds "%s". Indexes of ten or more are dropped. The table helpers
 * answer empty or zero for absent keys and null entries. Zone lists one to six keep append order
 * until FreeLists empties them.
 */
#include "common/gamedata/CbdRecords.h"

#include <gtest/gtest.h>

namespace {

// One input text and the flag HasFormat is expected to report once that text is set.
struct PlaceholderCase {
    std::u16string text;
    uint8_t flag;
};
// The flag follows the two characters "%s" side by side: "%%s" still holds them and gives 1, while
// "100% s" and "% s" have a space between and give 0, as do "%d gold" and the empty text.
const PlaceholderCase kPlaceholderCases[] = {
    {u"Welcome, %s.", 1},
    {u"%s", 1},
    {u"100% s", 0},
    {u"% s", 0},
    {u"%d gold", 0},
    {u"", 0},
    {u"%%s", 1},
};

TEST(CbdSpeechLine, FlagsATextThatHoldsPercentS) {
    for (const auto& c : kPlaceholderCases) {
        CbdSpeechLine line;
        line.SetText(3, c.text);
        EXPECT_EQ(line.HasFormat(3), c.flag);
        EXPECT_EQ(line.GetText(3), c.text);
        // Only index 3 was set, so index 2 keeps flag 0: each index has its own flag.
        EXPECT_EQ(line.HasFormat(2), 0);
    }
}

// Index 9 is the last one kept; the set at index 10 leaves neither a text nor a flag.
TEST(CbdSpeechLine, AnIndexOfTenOrMoreHasNoTextAndNoPlaceholder) {
    CbdSpeechLine line;
    line.SetText(9, u"%s");
    line.SetText(10, u"%s ignored");
    EXPECT_EQ(line.GetText(10), u"");
    EXPECT_EQ(line.HasFormat(10), 0);
    EXPECT_EQ(line.HasFormat(9), 1);
    // SetFormatFlag overrides the flag that SetText worked out, here clearing it to 0.
    line.SetFormatFlag(9, 0);
    EXPECT_EQ(line.HasFormat(9), 0);
}

TEST(CbdTextTable, LookupsAnswerEmptyOrZeroForMissingKeysAndNullEntries) {
    CbdTextTable table;
    auto entry = std::make_unique<CbdSpeechLine>();
    entry->SetDefaultText(u"Guard");
    entry->SetText(2, u"Hello %s");
    table[7] = std::move(entry);
    // Key 8 holds a null entry, while key 9 is never added; the loop below expects the same empty
    // and zero answers for both.
    table[8] = nullptr;

    // CbdGetText gives the default text, not any language text.
    EXPECT_EQ(CbdGetText(table, 7), u"Guard");
    EXPECT_EQ(CbdGetLanguageText(table, 7, 2), u"Hello %s");
    EXPECT_EQ(CbdHasFormat(table, 7, 2), 1);
    // Index 10 is past the languages: no text, so no placeholder either.
    EXPECT_EQ(CbdHasFormat(table, 7, 10), 0);
    EXPECT_EQ(CbdGetLanguageText(table, 7, 10), u"");
    for (uint16_t key : {uint16_t(8), uint16_t(9)}) {
        EXPECT_EQ(CbdGetText(table, key), u"");
        EXPECT_EQ(CbdGetLanguageText(table, key, 2), u"");
        EXPECT_EQ(CbdHasFormat(table, key, 2), 0);
    }
}

TEST(CbdZoneRecord, ListsOneToSixKeepTheirEntriesInOrder) {
    CbdZoneRecord zone(12);
    EXPECT_TRUE(zone.Append(2, std::make_unique<CbdTextList>(1)));
    EXPECT_TRUE(zone.Append(2, std::make_unique<CbdTextList>(2)));
    EXPECT_TRUE(zone.Append(6, std::make_unique<CbdTextList>(3)));
    // Indexes 0 and 7 fall outside one to six, so Append refuses them and returns false.
    EXPECT_FALSE(zone.Append(0, std::make_unique<CbdTextList>(4)));
    EXPECT_FALSE(zone.Append(7, std::make_unique<CbdTextList>(5)));
    ASSERT_EQ(zone.List(2).size(), 2u);
    EXPECT_EQ(zone.List(2)[0]->Key(), 1u);
    EXPECT_EQ(zone.List(2)[1]->Key(), 2u);
    EXPECT_EQ(zone.List(6).size(), 1u);
    EXPECT_TRUE(zone.List(7).empty());
    // FreeLists empties every list but leaves the zone's key of 12.
    zone.FreeLists();
    EXPECT_TRUE(zone.List(2).empty());
    EXPECT_EQ(zone.Key(), 12u);

    CbdTextList list(5);
    list.Append(u"a");
    list.Append(u"b");
    EXPECT_EQ(list.Texts(), (MoStringVector{u"a", u"b"}));
    // Clear resets the key to 0 as well as dropping the texts.
    list.Clear();
    EXPECT_EQ(list.Key(), 0u);
    EXPECT_TRUE(list.Texts().empty());
}

}  // namespace
