/*
 * Tests UTF-16 string helpers: exact and case-blind comparison, C-locale collation, integer
 * parsing with clamping, bounded copy and append, length and search, Unicode and ASCII case
 * mapping, base-ten parsing with an end pointer, and character classes. Each group loops a table
 * of inputs and expected results through the functions. Comparison results are reduced with Sign,
 * so only their sign is checked. Several rows pass null, which the comparison, length, parse and
 * copy helpers treat as empty text.
 */
#include "platform/text/WideString.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/text/CaseMapping.h"
#include "platform/text/Unicode.h"

namespace {

// Reduces a comparison result to -1, 0 or 1 without branching: 7 gives 1 - 0 = 1.
int Sign(int v) { return (v > 0) - (v < 0); }

struct CompareCase {
    const char16_t* a;
    const char16_t* b;
    int exact;  // sign of u16cmp
    int blind;  // sign of u16icmp
};
// Null compares equal to "" and below "a".
const CompareCase kCompareCases[] = {
    {u"abc", u"abc", 0, 0},
    {u"abc", u"ABC", 1, 0},
    {u"Data\\Model", u"data\\MODEL", -1, 0},
    {u"a", u"B", 1, -1},
    {u"ab", u"abc", -1, -1},
    // Folding goes to lower case, so '_' (0x5F) sorts before 'a' (0x61) but after 'A'.
    {u"_", u"A", 1, -1},
    // Only ASCII folds in the "C" locale.
    {u"\u00e9", u"\u00c9", 1, 1},
    // Units compare unsigned: a Hangul syllable is above every ASCII unit.
    {u"\ud55c", u"z", 1, 1},
    {nullptr, u"", 0, 0},
    {nullptr, u"a", -1, -1},
};

TEST(WideString, CompareExactAndCaseBlind) {
    for (const auto& c : kCompareCases) {
        EXPECT_EQ(Sign(plat::u16cmp(c.a, c.b)), c.exact);
        EXPECT_EQ(Sign(plat::u16icmp(c.a, c.b)), c.blind);
        // Swapping the operands must negate the sign, so every row also checks antisymmetry.
        EXPECT_EQ(Sign(plat::u16cmp(c.b, c.a)), -c.exact);
        EXPECT_EQ(Sign(plat::u16icmp(c.b, c.a)), -c.blind);
        // Skipped for the null rows, because a string_view cannot be built from a null pointer.
        if (c.a) {
            EXPECT_EQ(Sign(plat::u16icmp(std::u16string_view(c.a), std::u16string_view(c.b))), c.blind);
        }
    }
    // The n-forms compare at most n units: with 3, the differing fourth unit is ignored; with 4,
    // 'x' sorts before 'y' after folding.
    EXPECT_EQ(plat::u16ncmp(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(plat::u16nicmp(u"ABCx", u"abcy", 3), 0);
    EXPECT_LT(plat::u16nicmp(u"ABCx", u"abcy", 4), 0);
    // Counted strings compare embedded zeros and lengths.
    EXPECT_LT(plat::u16cmp(std::u16string_view(u"a\0b", 3), std::u16string_view(u"a\0c", 3)), 0);
}

struct ParseCase {
    const char16_t* text;
    int64_t value32;
    int64_t value64;
};
// Leading tab, CR, LF and spaces are skipped, and parsing stops at the first non-digit. A sign
// must be followed directly by a digit, otherwise the result is 0. Out-of-range values clamp to
// the type's limit: "2147483648" gives INT32_MAX for the 32-bit parse but the exact value for the
// 64-bit one, while twenty nines clamp both.
const ParseCase kParseCases[] = {
    {u"42", 42, 42},
    {u"  42x7", 42, 42},
    {u"\t\r\n-17", -17, -17},
    {u"+5", 5, 5},
    {u"abc", 0, 0},
    {u"", 0, 0},
    {nullptr, 0, 0},
    {u"- 5", 0, 0},
    {u"--5", 0, 0},
    {u"2147483647", INT32_MAX, 2147483647},
    {u"2147483648", INT32_MAX, 2147483648},
    {u"-2147483648", INT32_MIN, -2147483648LL},
    {u"-2147483649", INT32_MIN, -2147483649LL},
    {u"9223372036854775807", INT32_MAX, INT64_MAX},
    {u"-9223372036854775808", INT32_MIN, INT64_MIN},
    {u"99999999999999999999", INT32_MAX, INT64_MAX},
    {u"-99999999999999999999", INT32_MIN, INT64_MIN},
    {u"\uff11", 0, 0},  // full-width digits are not digits here
};

// The process keeps the "C" locale: collation is the code unit order, whatever the
// machine's locale settings say.
TEST(WideString, CollationIsTheCLocaleOrder) {
    // In exact order 'A' (0x41) sorts below 'a' (0x61), so "Z" < "a". Case-blind folding turns "Z"
    // into 'z', which then sorts after "a".
    const struct {
        std::u16string_view a, b;
        int exact, caseBlind;
    } cases[] = {
        {u"apple", u"apple", 0, 0},
        {u"Apple", u"apple", -1, 0},
        {u"b", u"A", 1, 1},
        {u"Z", u"a", -1, 1},
        {u"\u00e9", u"z", 1, 1},
        {u"\u00c9", u"\u00e9", -1, -1},  // only ASCII letters fold
        {u"ab", u"abc", -1, -1},
        {u"", u"", 0, 0},
    };
    for (const auto& c : cases) {
        const int exact = plat::u16coll(c.a, c.b);
        const int blind = plat::u16icoll(c.a, c.b);
        EXPECT_EQ((exact > 0) - (exact < 0), c.exact);
        EXPECT_EQ((blind > 0) - (blind < 0), c.caseBlind);
    }
}

TEST(WideString, ParsesIntegersLikeTheRuntime) {
    for (const auto& c : kParseCases) {
        // A null text is shown as "(null)" in the failure message only; the parse still receives
        // null.
        const std::u16string shown = c.text ? c.text : u"(null)";
        EXPECT_EQ(plat::u16toi(c.text), c.value32) << std::string(shown.begin(), shown.end());
        EXPECT_EQ(plat::u16toi64(c.text), c.value64) << std::string(shown.begin(), shown.end());
    }
}

TEST(WideString, BoundedCopyAlwaysTerminates) {
    char16_t buf[6];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // A 4-unit size keeps "abc" plus a zero and returns false because the source was cut; buf[4]
    // stays untouched.
    EXPECT_FALSE(plat::u16lcpy(buf, 4, u"abcdef"));
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(buf[4], u'#');
    EXPECT_TRUE(plat::u16lcpy(buf, 4, u"abc"));
    EXPECT_EQ(std::u16string(buf), u"abc");
    // A null source yields empty text and counts as a complete copy.
    EXPECT_TRUE(plat::u16lcpy(buf, 6, nullptr));
    EXPECT_EQ(buf[0], 0);
    EXPECT_FALSE(plat::u16lcpy(buf, 0, u"a"));
    EXPECT_TRUE(plat::u16lcpy(buf, 6, u"ab"));
    // u16lcat appends within the total size: "abcd" plus a zero fits in 6 units. "ef" then fits
    // only as 'e', and the call returns false.
    EXPECT_TRUE(plat::u16lcat(buf, 6, u"cd"));
    EXPECT_EQ(std::u16string(buf), u"abcd");
    EXPECT_FALSE(plat::u16lcat(buf, 6, u"ef"));
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_TRUE(plat::u16lcpy(buf, 6, std::u16string_view(u"xy")));
    EXPECT_EQ(std::u16string(buf), u"xy");
}

TEST(WideString, LengthsAndSearch) {
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    // u16nlen stops at the bound when there is no terminator; u16len counts code units, and null
    // has length 0.
    EXPECT_EQ(plat::u16nlen(unterminated, 3), 3u);
    EXPECT_EQ(plat::u16nlen(u"ab", 10), 2u);
    EXPECT_EQ(plat::u16len(u"\ud55c\uae00"), 2u);
    EXPECT_EQ(plat::u16len(nullptr), 0u);

    const char16_t* path = u"vdisk root\\model\\x.mmf";
    // "vdisk root" is 10 units, so the first backslash is at 10, "model" starts at 11 and the last
    // backslash is at 16.
    EXPECT_EQ(plat::u16chr(path, u'\\'), path + 10);
    EXPECT_EQ(plat::u16rchr(path, u'\\'), path + 16);
    EXPECT_EQ(plat::u16chr(path, u'/'), nullptr);
    // Searching for zero finds the terminator. An empty needle matches at the start. "ab" in "aab"
    // is found at 1, after the partial match at 0.
    EXPECT_EQ(plat::u16chr(path, 0), path + plat::u16len(path));
    EXPECT_EQ(plat::u16str(path, u"model"), path + 11);
    EXPECT_EQ(plat::u16str(path, u"mmf!"), nullptr);
    EXPECT_EQ(plat::u16str(path, u""), path);
    EXPECT_EQ(plat::u16str(u"aab", u"ab"), static_cast<const char16_t*>(u"aab") + 1);
}

struct CaseCase {
    char16_t lower;
    char16_t upper;
};
// Pairs that Unicode's simple mappings take both ways.
const CaseCase kCasePairs[] = {
    {u'a', u'A'},
    {u'\u00e9', u'\u00c9'},  // Latin-1 e acute
    {u'\u00fe', u'\u00de'},  // thorn
    {u'\u0101', u'\u0100'},  // Latin Extended-A a macron
    {u'\u0159', u'\u0158'},  // r caron
    {u'\u01c6', u'\u01c4'},  // dz caron (Latin Extended-B)
    {u'\u03b1', u'\u0391'},  // Greek alpha
    {u'\u03c9', u'\u03a9'},  // omega
    {u'\u0430', u'\u0410'},  // Cyrillic a
    {u'\u044f', u'\u042f'},  // ya
    {u'\u0451', u'\u0401'},  // yo
    {u'\u0461', u'\u0460'},  // omega (Cyrillic extension)
    {u'\u1e01', u'\u1e00'},  // Latin Extended Additional
    {u'\uff41', u'\uff21'},  // full-width a
    {u'\uff5a', u'\uff3a'},  // full-width z
};

// Each pair maps both ways, and mapping a character already in the target case leaves it
// unchanged. The single checks that follow cover one-way mappings and units without a case,
// including a lone surrogate.
TEST(CaseMapping, UnicodeSimpleMappings) {
    for (const auto& c : kCasePairs) {
        EXPECT_EQ(plat::ToUpperUnicode(c.lower), c.upper) << int(c.lower);
        EXPECT_EQ(plat::ToLowerUnicode(c.upper), c.lower) << int(c.upper);
        EXPECT_EQ(plat::ToUpperUnicode(c.upper), c.upper) << int(c.upper);
        EXPECT_EQ(plat::ToLowerUnicode(c.lower), c.lower) << int(c.lower);
    }
    // One-way mappings and characters without a simple mapping.
    EXPECT_EQ(plat::ToUpperUnicode(u'\u00ff'), u'\u0178');  // y diaeresis
    EXPECT_EQ(plat::ToUpperUnicode(u'\u03c2'), u'\u03a3');  // final sigma
    EXPECT_EQ(plat::ToUpperUnicode(u'\u0131'), u'I');       // dotless i
    EXPECT_EQ(plat::ToLowerUnicode(u'\u0130'), u'i');       // capital I with dot
    EXPECT_EQ(plat::ToUpperUnicode(u'\u00df'), u'\u00df');  // sharp s has no single upper case
    EXPECT_EQ(plat::ToUpperUnicode(u'\ud55c'), u'\ud55c');  // Hangul has no case
    EXPECT_EQ(plat::ToUpperUnicode(char16_t(0xD800)), char16_t(0xD800));
    EXPECT_EQ(plat::ToUpperUnicode(u'1'), u'1');
}

TEST(CaseMapping, AsciiMappingLeavesOtherLettersAlone) {
    // The ASCII forms change only a-z and A-Z, while the Unicode string forms also map Latin-1,
    // Cyrillic and full-width letters. The char overload leaves a byte above 0x7F as it is.
    EXPECT_EQ(plat::ToUpperAscii(u"abz\u00e9\u0430\uff41"), u"ABZ\u00e9\u0430\uff41");
    EXPECT_EQ(plat::ToLowerAscii(u"ABZ\u00c9\u0410[@"), u"abz\u00c9\u0410[@");
    EXPECT_EQ(plat::ToUpperUnicode(u"abz\u00e9\u0430\uff41"), u"ABZ\u00c9\u0410\uff21");
    EXPECT_EQ(plat::ToLowerUnicode(u"ABZ\u00c9\u0410\uff21"), u"abz\u00e9\u0430\uff41");
    EXPECT_EQ(plat::ToUpperAscii('q'), 'Q');
    EXPECT_EQ(plat::ToLowerAscii('\xc9'), '\xc9');
}

}  // namespace

namespace {

// end points at the first unparsed unit. Without digits it is the text's start, even after skipped
// spaces and a sign, as in "  -". On overflow the value clamps while end still passes every digit:
// 20 for twenty nines. U+00A0 counts as leading space.
TEST(WideLong, ParsesAsBaseTenWcstol) {
    struct Case {
        const char16_t* text;
        int32_t value;
        size_t endAt;
    } const cases[] = {
        {u"12", 12, 2},
        {u"0012abc", 12, 4},
        {u"70000", 70000, 5},
        {u"  \t-45x", -45, 6},
        {u"+7", 7, 2},
        {u"", 0, 0},
        {u"abc", 0, 0},
        {u"  -", 0, 0},
        {u"- 5", 0, 0},
        {u"2147483647", 2147483647, 10},
        {u"2147483648", 2147483647, 10},
        {u"99999999999999999999z", 2147483647, 20},
        {u"-2147483648", -2147483647 - 1, 11},
        {u"-99999999999999999999", -2147483647 - 1, 21},
        {u"\u00a05", 5, 2},
        {u"\u0661", 0, 0},  // digits of other scripts are no digits here
    };
    for (const Case& c : cases) {
        const char16_t* end = nullptr;
        EXPECT_EQ(plat::u16tol10(c.text, &end), c.value) << plat::Utf16ToUtf8Lossy(c.text);
        EXPECT_EQ(size_t(end - c.text), c.endAt) << plat::Utf16ToUtf8Lossy(c.text);
    }
    // Null parses as 0 when no end pointer is passed.
    EXPECT_EQ(plat::u16tol10(nullptr), 0);
}

// Spaces are the ASCII whitespace plus 0xA0, 0x2003, 0x2028 and 0x3000, but not 0x85. Punctuation
// includes symbols such as '$', '~', 0xD7, 0xF7 and 0x20AC. Letters, digits, controls, surrogates,
// Hangul and CJK are neither.
TEST(WideClass, SpaceAndPunctuationAsTheRuntimeAnswers) {
    struct Case {
        char16_t c;
        bool space, punct;
    } const cases[] = {
        {u' ', true, false},      {u'\t', true, false},     {u'\r', true, false},     {u'\n', true, false},
        {u'\v', true, false},     {u'\f', true, false},     {u'a', false, false},     {u'Z', false, false},
        {u'5', false, false},     {u'.', false, true},      {u',', false, true},      {u'!', false, true},
        {u'_', false, true},      {u'{', false, true},      {u'~', false, true},      {u'$', false, true},
        {0, false, false},        {0x7F, false, false},     {0x85, false, false},     {0xA0, true, false},
        {0xA1, false, true},      {0xAA, false, false},     {0xB5, false, false},     {0xBF, false, true},
        {0xD7, false, true},      {0xE4, false, false},     {0xDF, false, false},     {0xF7, false, true},
        {0x3000, true, false},    {0x2003, true, false},    {0x2028, true, false},    {0x3001, false, true},
        {0x2014, false, true},    {0x20AC, false, true},    {0xFF0C, false, true},    {0xD55C, false, false},
        {0x4E00, false, false},   {0xD800, false, false},   {0xDC00, false, false},   {0x0430, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::u16isspace(c.c), c.space) << std::hex << int(c.c);
        EXPECT_EQ(plat::u16ispunct(c.c), c.punct) << std::hex << int(c.c);
    }
}

}  // namespace
