/*
 * Tests the word filter, which folds full-width forms and case before matching. Filter and
 * ContainsWord find the longest added word at each position and mask it with one star per unit.
 * Separators inside a match are masked too, while a space ends a word. IsAllowed refuses names
 * holding a separator or a word. FilterToBuffer, and FilterText over the shared Instance, cut
 * output to a fixed buffer and terminate it. The fixture adds BAD, AB, ABCD and GM, so that
 * overlapping words show which one wins.
 */
#include "common/filter/JlStringFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/Unicode.h"

namespace {

// Turns test text into UTF-8 for failure messages.
std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8Lossy(s); }

// "bad" in full-width letters.
const std::u16string kFullWidthBad = u"\uFF42\uFF41\uFF44";

struct FilterCase {
    std::u16string text;
    std::u16string expected;
};

// Each case gives the input and the expected masked output. An output equal to the input means no
// word was found.
const FilterCase kFilterCases[] = {
    {u"bad", u"***"},
    {u"b.a.d", u"*****"},
    {u"b-a_d!", u"*****!"},       // the separator after the last letter stays
    {u"b a d", u"b a d"},          // a space ends a word
    {kFullWidthBad, u"***"},
    {u"\uFF42.a\uFF0Ed", u"*****"},  // full-width full stop is a separator too
    {u"so bad!", u"so ***!"},
    {u"badbad", u"******"},
    {u"abcd", u"****"},            // the longest word wins
    {u"abc", u"**c"},
    {u"ab", u"**"},
    {u".bad", u".***"},            // no match at a separator, one just after it
    {u"ba", u"ba"},
    {u"", u""},
    {u"\uD55C\uAE00bad", u"\uD55C\uAE00***"},
};

class JlStringFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        filter.AddWord(u"BAD");
        filter.AddWord(u"AB");
        filter.AddWord(u"ABCD");
        filter.AddWord(u"GM");
    }
    JlStringFilter filter;
};

TEST_F(JlStringFilterTest, MasksTheLongestWordAtEachPosition) {
    for (const FilterCase& c : kFilterCases) {
        std::u16string out = u"junk";
        // Filter returns whether anything was masked. It replaces out wholly, so the empty case
        // must clear the "junk".
        EXPECT_EQ(filter.Filter(c.text, out), c.text != c.expected) << U8(c.text);
        EXPECT_EQ(out, c.expected) << U8(c.text);
        EXPECT_EQ(filter.ContainsWord(c.text), c.text != c.expected) << U8(c.text);
    }
}

TEST_F(JlStringFilterTest, MatchAtCountsSeparatorsInsideAWordOnly) {
    // The match runs "b.a.d" for 5 units. The separators after the last letter are not counted.
    EXPECT_EQ(filter.MatchAt(u"b.a.d..x"), 5u);
    // "a..b" matches AB over 4 units. The "..c" after it is not part of any word.
    EXPECT_EQ(filter.MatchAt(u"a..b..c"), 4u);
    EXPECT_EQ(filter.MatchAt(u".bad"), 0u);
    // The full-width full stop is a separator, and a match never begins at a separator.
    EXPECT_EQ(filter.MatchAt(u"\uFF0Ebad"), 0u);
    EXPECT_EQ(filter.MatchAt(u""), 0u);
}

TEST_F(JlStringFilterTest, NamesWithSeparatorsOrWordsAreRefused) {
    struct NameCase { std::u16string name; bool allowed; };
    const NameCase cases[] = {
        {u"Hero", true},
        {u"Hero Two", true},          // the space is no separator
        {u"my_name", false},
        {u"my\uFF3Fname", false},     // a full-width underscore, after folding
        {u"xGMx", false},
        {u"\uFF47\uFF4D", false},     // "gm" in full-width letters
        {u"g.m", false},
        {u"\uD55C\uAE00", true},
    };
    for (const NameCase& c : cases) EXPECT_EQ(filter.IsAllowed(c.name), c.allowed) << U8(c.name);

    JlStringFilter empty;
    // The filter has no words, yet the underscore alone is enough to refuse the name.
    EXPECT_FALSE(empty.IsAllowed(u"a_b")) << "a separator alone refuses a name";
    EXPECT_TRUE(empty.IsAllowed(u"ab"));
}

TEST_F(JlStringFilterTest, WordsWithSeparatorsOrTooLongAreIgnored) {
    JlStringFilter f;
    f.AddWord(u"X-Y");
    f.AddWord(std::u16string(257, u'Z'));
    f.AddWord(std::u16string(256, u'Q'));
    // A word holding a separator is never added, so neither spelling matches.
    EXPECT_FALSE(f.ContainsWord(u"x-y"));
    EXPECT_FALSE(f.ContainsWord(u"xy"));
    EXPECT_FALSE(f.ContainsWord(std::u16string(257, u'z')));
    // 256 units is the longest word kept. The 257-unit word was dropped.
    EXPECT_TRUE(f.ContainsWord(std::u16string(256, u'q')));
}

TEST(JlStringFilterFold, FoldsFullWidthFormsAndUpperCasesWithoutTheLocale) {
    EXPECT_EQ(JlStringFilter::Fold(0xFF21), u'A');
    EXPECT_EQ(JlStringFilter::Fold(0xFF41), u'A');
    EXPECT_EQ(JlStringFilter::Fold(0xFF01), u'!');
    EXPECT_EQ(JlStringFilter::Fold(0xFF5E), u'~');
    // Full-width forms 0xFF01 to 0xFF5E map to ASCII by subtracting 0xFEE0, so 0xFF01 gives '!',
    // and 0xFF5F lies just outside that range.
    EXPECT_EQ(JlStringFilter::Fold(0xFF5F), char16_t(0xFF5F));
    EXPECT_EQ(JlStringFilter::Fold(u'i'), u'I');
    EXPECT_EQ(JlStringFilter::Fold(0x00E9), char16_t(0x00C9));  // e acute
    EXPECT_EQ(JlStringFilter::Fold(0x0431), char16_t(0x0411));  // Cyrillic be
    // The 95 printable ASCII characters from 0x20 to 0x7E, less 62 letters and digits and the
    // space, leave 32, matching the loop below.
    EXPECT_EQ(kFilterSeparators.size(), 32u);
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        EXPECT_EQ(JlStringFilter::IsSeparator(c), !alnum && c != u' ') << int(c);
    }
}

TEST_F(JlStringFilterTest, BuffersAreCutAndTerminated) {
    char16_t buffer[JlStringFilter::kBufferUnits];
    const std::u16string longText = u"bad" + std::u16string(300, u'x');
    EXPECT_TRUE(filter.FilterToBuffer(longText, buffer));
    // The 303-unit text is cut to 255 units plus the terminator: 3 stars and 252 of the 300 x.
    EXPECT_EQ(std::u16string(buffer), u"***" + std::u16string(252, u'x'));

    // FilterText reads the shared Instance, not the fixture's filter, so WORST is added there and
    // stays for the rest of the run.
    JlStringFilter::Instance().AddWord(u"WORST");
    char16_t small[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_FALSE(FilterText(u"0123456789", small, 4));
    // A 4-unit buffer holds 3 units and the terminator. Nothing was masked, so the call returns
    // false.
    EXPECT_EQ(std::u16string(small), u"012");
    EXPECT_TRUE(FilterText(u"worst", small, 4));
    // "worst" becomes 5 stars, which the 4-unit buffer cuts to 3.
    EXPECT_EQ(std::u16string(small), u"***");
    char16_t roomy[16];
    EXPECT_TRUE(FilterText(u"the worst", roomy, 16));
    EXPECT_EQ(std::u16string(roomy), u"the *****");
}

TEST_F(JlStringFilterTest, ThreadsShareOneFilter) {
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &hits] {
            for (int i = 0; i < 500; ++i) {
                std::u16string out;
                // Each of the 4 threads filters the same text 500 times on one filter, and every
                // result must match, so 500 hits per thread.
                if (filter.Filter(u"a b.a.d day", out) && out == u"a ***** day") ++hits[size_t(t)];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int h : hits) EXPECT_EQ(h, 500);
}

}  // namespace
