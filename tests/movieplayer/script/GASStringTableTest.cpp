/*
 * Tests GASStringTable, which interns texts so that equal bytes share one node. Each node carries
 * a case-blind hash and can have a lowercase twin, and null or empty text maps to one shared empty
 * node. When the last reference goes, the node and its twin are freed, which GetLiveCount readings
 * before and after show. InitBuiltins interns the built-in names under fixed numbers and
 * ReleaseBuiltins lets them go. A table destroyed while nodes are still held writes a leak report
 * to the log given by SetLogInfo.
 */
#include "movieplayer/script/GASStringTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/kernel/KernelTestSupport.h"

namespace {

using loadtest::RecordingLog;

class StringTableTest : public kerneltest::KernelTest {};

// A text built at run time finds the literal's node. A text that differs only in letter case gets
// its own node, with the same hash and the same lowercase twin.
TEST_F(StringTableTest, InterningGivesOneNodePerText) {
    GASStringTable table(Global());
    GASInternedString a = table.Intern("gotoAndPlay");
    GASInternedString b = table.Intern(std::string("gotoAndPlay").c_str());
    GASInternedString upper = table.Intern("GOTOANDPLAY");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, upper);
    EXPECT_EQ(a.GetHash(), upper.GetHash());
    EXPECT_EQ(a.GetLowercase(), upper.GetLowercase());
    EXPECT_TRUE(a.EqualsIgnoreCase(upper));
    EXPECT_STREQ(a.GetLowercase().ToCStr(), "gotoandplay");
}

// Null and empty text both give the empty node, which is its own twin.
TEST_F(StringTableTest, EmptyTextIsTheTablesEmptyNode) {
    GASStringTable table(Global());
    EXPECT_EQ(table.CreateString(""), table.GetEmptyNode());
    EXPECT_EQ(table.CreateString(nullptr), table.GetEmptyNode());
    EXPECT_EQ(table.GetEmptyNode()->twin, table.GetEmptyNode());
}

TEST_F(StringTableTest, ShortAndLongTextsKeepTheirBytes) {
    GASStringTable table(Global());
    // 11 bytes fit a small buffer, 12 do not.
    for (const char* text : {"abcdefghijk", "abcdefghijkl", "x", "a much longer member name than any buffer"}) {
        GASInternedString s = table.Intern(text);
        EXPECT_STREQ(s.ToCStr(), text);
        EXPECT_EQ(s.GetSize(), std::strlen(text));
        // Interning the same text again returns the same node, whatever its length.
        EXPECT_EQ(table.Intern(text), s);
    }
}

TEST_F(StringTableTest, TextsOfEveryLengthFindTheirOwnNode) {
    GASStringTable table(Global());
    const size_t before = table.GetLiveCount();
    // Every length up to past two 16-byte blocks, and for each one the texts that differ from
    // it only in the first, middle or last byte, so that no part of a text goes unread.
    std::vector<std::string> texts;
    for (size_t length = 1; length <= 40; ++length) {
        std::string base;
        for (size_t i = 0; i < length; ++i) base += char('a' + i % 26);
        texts.push_back(base);
        for (size_t at : {size_t(0), length / 2, length - 1}) {
            std::string other = base;
            other[at] = '#';
            // The find skips texts already listed. For length 1 the first, middle and last
            // positions are all 0, so only one '#' text is added.
            if (std::find(texts.begin(), texts.end(), other) == texts.end()) texts.push_back(other);
        }
    }
    std::vector<GASInternedString> kept;
    for (const std::string& t : texts) kept.push_back(table.Intern(t.data(), t.size()));
    // Each distinct text added exactly one node.
    EXPECT_EQ(table.GetLiveCount(), before + texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        EXPECT_EQ(table.Intern(t.data(), t.size()), kept[i]) << t;
        EXPECT_EQ(std::string(kept[i].ToCStr(), kept[i].GetSize()), t);
        // The member tables' case-blind hash is the node's, whatever the table finds it by.
        EXPECT_EQ(kept[i].GetHash(), GASStringTable::HashText(t.data(), t.size())) << t;
    }
    // Releasing every other text leaves the rest found, and the released ones come back afresh.
    for (size_t i = 0; i < kept.size(); i += 2) kept[i] = GASInternedString();
    for (size_t i = 1; i < kept.size(); i += 2)
        EXPECT_EQ(table.Intern(texts[i].data(), texts[i].size()), kept[i]) << texts[i];
    for (size_t i = 0; i < kept.size(); i += 2) {
        kept[i] = table.Intern(texts[i].data(), texts[i].size());
        EXPECT_EQ(std::string(kept[i].ToCStr(), kept[i].GetSize()), texts[i]);
    }
    // The count is back to one node per text, so no text ends up with two nodes after it is
    // released and interned again.
    EXPECT_EQ(table.GetLiveCount(), before + texts.size());
}

// ResolveLowercase makes the twin, so two nodes are live. When s leaves the scope, its release
// frees both of them.
TEST_F(StringTableTest, ReleasingTheLastCountFreesTheNodeAndItsTwin) {
    GASStringTable table(Global());
    const size_t before = table.GetLiveCount();
    {
        GASInternedString s = table.Intern("MixedCase");
        s.ResolveLowercase();
        EXPECT_EQ(table.GetLiveCount(), before + 2);
    }
    EXPECT_EQ(table.GetLiveCount(), before);
    // The text can be interned again afresh.
    EXPECT_STREQ(table.Intern("MixedCase").ToCStr(), "MixedCase");
}

// Each number is a fixed position in the built-in list, and number 0 is the table's empty node.
// ReleaseBuiltins is called before the table is destroyed.
TEST_F(StringTableTest, BuiltinsKeepTheirNumbersIncludingTheDateNames) {
    GASStringTable table(Global());
    table.InitBuiltins();
    const std::pair<int, const char*> cases[] = {
        {0, ""},       {1, "Object"},    {44, "<unknown>"}, {75, "__proto__"}, {77, "__constructor__"},
        {99, "onEnterFrame"}, {146, "length"}, {147, "Sun"}, {153, "Sat"}, {154, "Jan"}, {165, "Dec"},
    };
    for (const auto& [number, text] : cases) EXPECT_STREQ(table.GetBuiltin(number).ToCStr(), text) << number;
    EXPECT_EQ(table.GetBuiltin(0).GetNode(), table.GetEmptyNode());
    // Interning a built-in name finds the built-in node, marked and with its twin.
    GASInternedString object = table.Intern("Object");
    EXPECT_EQ(object, table.GetBuiltin(1));
    EXPECT_NE(object.GetNode()->hashFlags & GASInternedStringNode::Mark_Builtin, 0u);
    EXPECT_EQ(object.GetNode()->twin, table.GetBuiltin(57).GetNode());  // "object"
    table.ReleaseBuiltins();
}

// GetSize counts bytes (6) and GetLength counts characters (5). GetCharAt decodes one code point
// and gives 0 past the end. Substring takes a start and an end in characters, so (1, 3) gives e
// acute and l, and (2, 2) gives the empty node.
TEST_F(StringTableTest, CharactersCountUtf8) {
    GASStringTable table(Global());
    GASInternedString s = table.Intern("h\xC3\xA9llo");  // "héllo"
    EXPECT_EQ(s.GetSize(), 6u);
    EXPECT_EQ(s.GetLength(), 5u);
    EXPECT_EQ(s.GetCharAt(1), 0xE9u);
    EXPECT_EQ(s.GetCharAt(4), uint32_t('o'));
    EXPECT_EQ(s.GetCharAt(5), 0u);
    EXPECT_STREQ(s.Substring(1, 3).ToCStr(), "\xC3\xA9l");
    EXPECT_EQ(s.Substring(2, 2).GetNode(), table.GetEmptyNode());
    EXPECT_STREQ(s.AppendChar('!').ToCStr(), "h\xC3\xA9llo!");
    EXPECT_STREQ(table.Intern("ab").Concat(table.Intern("cd")).ToCStr(), "abcd");
    EXPECT_STREQ(table.Intern("Stage").ToUpperCase().ToCStr(), "STAGE");
}

// The second argument of CompareWide makes the comparison ignore letter case, so APPLE matches
// only with true.
TEST_F(StringTableTest, ComparisonsOrderBytesAndWideText) {
    GASStringTable table(Global());
    GASInternedString apple = table.Intern("apple");
    GASInternedString banana = table.Intern("banana");
    EXPECT_TRUE(apple.LessThan(banana));
    EXPECT_FALSE(banana.LessThan(apple));
    EXPECT_EQ(apple.CompareBytes(table.Intern("apple")), 0);
    EXPECT_LT(table.Intern("app").CompareBytes(apple), 0);
    EXPECT_TRUE(apple.EqualsCStr("apple"));
    EXPECT_NE(apple.CompareWide("APPLE", false), 0);
    EXPECT_EQ(apple.CompareWide("APPLE", true), 0);
}

// The table is destroyed with 20 nodes still held by the extra AddRef. It logs one script error
// that counts all 20, then one list message. 32 quotes in that list means 16 texts, each quoted on
// both sides.
TEST_F(StringTableTest, LeakReportCountsAllAndListsSixteen) {
    RecordingLog* sink = new RecordingLog;
    {
        GASStringTable table(Global());
        table.SetLogInfo(sink, "menu.swf");
        for (int i = 0; i < 20; ++i) table.CreateString(("leak" + std::to_string(i)).c_str())->AddRef();
    }
    ASSERT_EQ(sink->messages.size(), 2u) << sink->All();
    EXPECT_EQ(sink->messages[0].kind, LogKind_ScriptError);
    EXPECT_EQ(sink->messages[0].text, "ActionScript Memory leaks in movie 'menu.swf', including 20 string nodes\n");
    const std::string& list = sink->messages[1].text;
    ASSERT_EQ(list.rfind("Leaked string content: '", 0), 0u) << list;
    size_t quotes = 0;
    for (char c : list) quotes += c == '\'';
    EXPECT_EQ(quotes, 32u) << list;
    sink->Release();
}

// kept is declared after the table, so it is released first. The built-ins, left without
// ReleaseBuiltins, are not reported either.
TEST_F(StringTableTest, NoReportWithoutLeaks) {
    RecordingLog* sink = new RecordingLog;
    {
        GASStringTable table(Global());
        table.SetLogInfo(sink, "menu.swf");
        table.InitBuiltins();
        GASInternedString kept = table.Intern("kept only for a while");
    }
    EXPECT_TRUE(sink->messages.empty()) << sink->All();
    sink->Release();
}

}  // namespace
