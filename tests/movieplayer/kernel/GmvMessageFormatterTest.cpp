/*
 * Tests GmvMessageFormatter by parsing a template, binding values in order and calling Finalize,
 * whose return must equal the number of characters written. FormatWith does this for tables of
 * cases covering width, sign, base, grouping, precision, switch choices and escapes. Other tests
 * call GmvIntArgFormatter directly, supply locale signs and sub-texts through provider objects,
 * and write to a GString, a GGrowString that already holds text, and a fixed char buffer. A random
 * run checks that the fixed buffer always holds a terminated prefix of the growable result.
 */
#include "movieplayer/kernel/GmvMessageFormatter.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GString.h"

namespace {

using kerneltest::KernelTest;

// One bound value: kind picks the Bind call, i holds integers and booleans as 0 or 1, d holds
// doubles, s holds text.
struct Arg {
    enum Kind { Int, UInt, Int64, Double, Bool, Text } kind;
    int64_t i = 0;
    double d = 0;
    const char* s = nullptr;
};
Arg I(int64_t v) { return {Arg::Int, v}; }
Arg L(int64_t v) { return {Arg::Int64, v}; }
Arg D(double v) { return {Arg::Double, 0, v}; }
// The bool widens into i, so Bool reads it back as a != 0.
Arg B(bool v) { return {Arg::Bool, v}; }
Arg S(const char* v) { return {Arg::Text, 0, 0, v}; }

// Bind order sets the argument index: the first Bind is {0}, the next {1}, and so on, as the "{1}
// {0}" case shows.
std::string FormatWith(const char* format, std::initializer_list<Arg> args) {
    GString out;
    GmvMessageFormatter f(&out);
    f.Parse(format);
    for (const Arg& a : args) {
        switch (a.kind) {
        // Int narrows to int32_t, so only values that fit are passed as I.
        case Arg::Int: f.BindInt(int32_t(a.i)); break;
        case Arg::UInt: f.BindUInt(uint32_t(a.i)); break;
        case Arg::Int64: f.BindInt64(a.i); break;
        case Arg::Double: f.BindDouble(a.d); break;
        case Arg::Bool: f.BindBool(a.i != 0); break;
        case Arg::Text: f.BindString(a.s); break;
        }
    }
    // Finalize returns the length of the formatted text, which must match what reached the
    // GString.
    const size_t n = f.Finalize();
    EXPECT_EQ(n, out.GetSize()) << format;
    return out.ToCStr();
}

TEST_F(KernelTest, FormatterExamples) {
    struct Case {
        const char* format;
        std::initializer_list<Arg> args;
        const char* expected;
    };
    // "#" works as a separate option ("{0:x:#}" gives 0xff) but "{0:#x}" prints plain decimal. "%"
    // escapes the next character and a trailing "%" stays. Non-numeric, unterminated or unbound
    // placeholders print nothing.
    const Case cases[] = {
        {"{3:02}", {I(0), I(0), I(0), I(7)}, "07"},
        {"{0:02}", {I(0)}, "00"},
        {"{0:02}", {I(12)}, "12"},
        {"{0:2}", {I(7)}, " 7"},
        {"{0:+03}", {I(9)}, "+09"},
        {"{0:+03}", {I(-9)}, "-09"},
        {"{0:03}", {I(-5)}, "-005"},
        {"{0:X:.6}", {I(255)}, "0000FF"},
        {"0x{0:x}", {I(255)}, "0xff"},
        {"{0:x:#}", {I(255)}, "0xff"},
        {"{0:X:#}", {I(255)}, "0XFF"},
        {"{0:#x}", {I(255)}, "255"},
        {"{0:o:#}", {I(8)}, "010"},
        {"{0:x}", {I(-1)}, "1"},  // bases 8 and 16 show the magnitude, never a sign
        {"{0:sep:,}", {I(1234567)}, "1,234,567"},
        {"{0}", {I(1234567)}, "1234567"},
        {"{0:-5}|", {I(42)}, "42   |"},
        {"{0: }", {I(42)}, " 42"},
        {"{0:.0}", {I(0)}, " "},  // no digits, padded to the width of 1
        {"{0:4.4}", {D(1.5)}, "1.5000"},
        {"{0}", {D(1.5)}, "1.500000"},
        {"{0:.2}", {D(3.14159)}, "3.14"},
        {"{0:08.2}", {D(3.14159)}, "00003.14"},
        {"{0:e:.2}", {D(12345.0)}, "1.23e+04"},
        {"{0:G}", {D(0.5)}, "0.5"},
        {"{0:sw:1:one:2:two:many}", {I(2)}, "two"},
        {"{0:sw:1:one:2:two:many}", {I(5)}, "many"},
        {"{0:sw:1:one}", {I(5)}, ""},
        {"{0:sw:2:two:x}", {D(1.5)}, "two"},  // rounded half away from zero
        {"{0}/{1}", {B(true), B(false)}, "true/false"},
        {"{0:sw:1:0}", {B(true)}, "1"},
        {"{0:sw:1:0}", {B(false)}, "0"},
        {"[{0:sw:,:}]", {B(true)}, "[,]"},
        {"[{0:sw:,:}]", {B(false)}, "[]"},
        {"a%{b}", {I(1)}, "a{b}"},
        {"100%% {0}", {S("x")}, "100% x"},
        {"end%", {}, "end%"},
        {"{1} {0}", {S("x"), S("y")}, "y x"},
        {"{0}{0}", {S("ab")}, "abab"},
        {"{name} and {}", {I(3)}, " and "},
        {"ab{0", {I(3)}, "ab"},
        {"{ 0 }", {S("spaced")}, "spaced"},
        {"{999}x", {I(1)}, "x"},
        {"{0} {1}", {S("only one")}, "only one "},
        {"instance{0}", {I(7)}, "instance7"},
        {"_level{0}", {I(0)}, "_level0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatWith(c.format, c.args), c.expected) << c.format;
    // A null template yields empty output even with arguments bound.
    EXPECT_EQ(FormatWith(nullptr, {I(1)}), "");
}

TEST_F(KernelTest, DigitsForEveryBaseAndTheLongestNumber) {
    // INT64_MIN in base 2 needs all 64 digits, so the digit space must hold that many. A negative
    // in base 2 shows only its magnitude, so -1 gives "1".
    EXPECT_EQ(FormatWith("{0:base:2}", {L(INT64_MIN)}), "1" + std::string(63, '0')) << "64 digits, none cut";
    EXPECT_EQ(FormatWith("{0:base:2}", {L(-1)}), "1");
    EXPECT_EQ(FormatWith("{0:base:16}", {L(INT64_MIN)}), "8000000000000000");
    EXPECT_EQ(FormatWith("{0:sep:,}", {L(INT64_MIN)}), "-9,223,372,036,854,775,808");
    EXPECT_EQ(FormatWith("{0:base:7}", {I(49)}), "100");
    // Bases 1 and 17 make no digits: only the precision's zero is left.
    EXPECT_EQ(FormatWith("{0:base:17}", {I(255)}), "0");
    EXPECT_EQ(FormatWith("{0:base:1}", {I(255)}), "0");
    // Without an output, GetLength still counts the padding: base 17 with precision 0 makes no
    // digits, leaving one pad character.
    GmvIntArgFormatter alone(nullptr, int32_t(255));
    alone.SetBase(17);
    alone.SetPrecision(0);
    EXPECT_EQ(alone.GetLength(), 1u) << "no digit at all: only the padding to the width of 1";
    GmvIntArgFormatter hex(nullptr, int32_t(255));
    hex.SetBase(16);
    hex.SetUpperCase(false);
    const char* text;
    size_t n;
    // GetResult gives a pointer and length, not a terminated string. The copy array is zeroed
    // beforehand, so CopyText of 2 characters leaves it terminated.
    hex.GetResult(&text, &n);
    EXPECT_EQ(std::string(text, n), "ff");
    char copy[4] = {};
    hex.CopyText(copy, 2);
    EXPECT_STREQ(copy, "ff");
    GmvIntArgFormatter grouped(nullptr, int32_t(1234567));
    grouped.SetSeparator(',');
    grouped.GetResult(&text, &n);
    EXPECT_EQ(std::string(text, n), "1,234,567");
}

// GetSigns returns the plus sign, used only with the "+" option, then the minus sign, used for
// negative values. Both are written as UTF-8.
class MinusSign : public GmvLocaleSignProvider {
public:
    Signs GetSigns() const override { return {0x2295, 0x2212}; }
};

TEST_F(KernelTest, SignsComeFromTheLocaleProvider) {
    MinusSign signs;
    GString out;
    GmvMessageFormatter f(&out);
    f.SetSignProvider(&signs);
    f.Parse("{0} {1} {2:+}");
    f.BindInt(-5);
    f.BindInt(5);
    f.BindInt(5);
    f.Finalize();
    // {0} is negative, {1} is positive without "+" and gets no sign, and {2:+} gets the provider's
    // plus sign.
    EXPECT_STREQ(out.ToCStr(), "\xE2\x88\x92" "5 5 \xE2\x8A\x95" "5");
}

TEST_F(KernelTest, TheThreeOutputs) {
    // The growable string already holds "before ". The formatter appends after it, and Finalize
    // counts only the 3 characters it added.
    GGrowString grow;
    grow.AppendString("before ");
    {
        GmvMessageFormatter f(&grow);
        f.Parse("{0}+{1}");
        f.BindInt(1);
        f.BindInt(2);
        EXPECT_EQ(f.Finalize(), 3u);
    }
    EXPECT_STREQ(grow.ToCStr(), "before 1+2");
    char small[6];
    {
        // The 6-byte buffer gets 5 characters and a terminator, yet Finalize still returns the
        // full 12-character length.
        GmvMessageFormatter f(small, sizeof small);
        f.Parse("{0} is long");
        f.BindString("this");
        EXPECT_EQ(f.Finalize(), 12u);
    }
    EXPECT_STREQ(small, "this ");
    // More pieces than the formatter holds inline, and more arguments than its scratch area.
    std::string format;
    std::string want;
    // Width 4 with precision 1 pads 0 to 9 to " 0.0" but 10 to 19 fill the width exactly. With 20
    // pieces and 20 arguments, storage must grow past the inline capacity.
    for (int i = 0; i < 20; ++i) {
        format += "<{" + std::to_string(i) + ":4.1}>";
        want += "<" + std::string(i < 10 ? " " : "") + std::to_string(i) + ".0>";
    }
    GString out;
    GmvMessageFormatter f(&out);
    f.Parse(format.c_str());
    for (int i = 0; i < 20; ++i) f.BindDouble(i);
    f.Finalize();
    EXPECT_EQ(std::string(out.ToCStr()), want);
}

// Gives "text N" for the indexes it knows and the default text for the others.
class NumberedTexts : public GmvSubTextProvider {
public:
    // Records every index asked for, so the test can count how often each placeholder asks.
    void GetSubText(GString* out, unsigned index, const char* defaultText) override {
        asked.push_back(index);
        if (index < 5)
            out->AssignCStr(("text " + std::to_string(index)).c_str());
        else
            out->AssignCStr(defaultText);
    }
    std::vector<unsigned> asked;
};

TEST_F(KernelTest, SubArgumentsTakeTheirTextFromTheProvider) {
    NumberedTexts texts;
    GString out;
    {
        GmvMessageFormatter f(&out);
        f.Parse("[{0}] [{1}] [{2}] {0}");
        f.BindSubArg(&texts, 1);        // text 4
        f.BindSubArg(&texts, 7);        // unknown: the empty default
        f.BindSubArg(nullptr, 0);       // no provider: nothing
        // "[text 4] [] [] text 4" is 21 characters. The null provider and the unknown index both
        // add nothing.
        EXPECT_EQ(f.Finalize(), 21u);
    }
    EXPECT_STREQ(out.ToCStr(), "[text 4] [] [] text 4");
    // Bound values 1 and 7 reach the provider as 4 and 10. {0} appears twice, so 4 is asked twice.
    EXPECT_EQ(texts.asked, (std::vector<unsigned>{4, 10, 4})) << "each placeholder asks once";
}

// Feeds the same random template and arguments to a growable formatter and a 64-byte one. The
// fixed buffer must end within its size and equal the first 63 characters of the full result.
TEST_F(KernelTest, RandomTemplatesAndOptionsStayBounded) {
    std::mt19937 rng(5150);
    const char alphabet[] = "{}%:0123456789.#+- xXosepbaswfgeEGnm,";
    for (int round = 0; round < 3000; ++round) {
        std::string format;
        const size_t n = rng() % 40;
        for (size_t i = 0; i < n; ++i) format += alphabet[rng() % (sizeof alphabet - 1)];
        GString out;
        char buffer[64];
        GmvMessageFormatter f(&out);
        GmvMessageFormatter g(buffer, sizeof buffer);
        f.Parse(format.c_str());
        g.Parse(format.c_str());
        for (int a = 0; a < 4; ++a) {
            // Mixes a 32-bit value with a large negative multiple, so both signs and lengths up to
            // about 16 digits occur.
            const int64_t v = int64_t(rng()) - int64_t(rng()) * 1000003;
            switch (rng() % 4) {
            case 0: f.BindInt64(v), g.BindInt64(v); break;
            case 1: f.BindDouble(double(v) / 7), g.BindDouble(double(v) / 7); break;
            case 2: f.BindBool(v & 1), g.BindBool(v & 1); break;
            default: f.BindString("text"), g.BindString("text"); break;
            }
        }
        const size_t total = f.Finalize();
        g.Finalize();
        ASSERT_EQ(total, out.GetSize()) << format;
        ASSERT_LT(std::strlen(buffer), sizeof buffer);
        ASSERT_EQ(std::string(buffer), std::string(out.ToCStr()).substr(0, sizeof buffer - 1)) << format;
    }
}

TEST(GmvFormatHelpers, WhiteSpaceAndTheBoundedPrintf) {
    // The length is in bytes: two ASCII blanks plus a 3-byte UTF-8 space make 5. An embedded NUL
    // is not white space, and an empty range counts as all white space.
    EXPECT_TRUE(IsAllWhiteSpace("\t \xE3\x80\x80", 5));
    EXPECT_FALSE(IsAllWhiteSpace("a", 1));
    EXPECT_TRUE(IsAllWhiteSpace("", 0));
    EXPECT_FALSE(IsAllWhiteSpace(" \0 ", 3));
    EXPECT_TRUE(IsAllWhiteSpace("\xC2\xA0\xE2\x80\xAF\xE1\x9A\x80", 8));
    char buffer[8];
    const auto args = plat::MakeFormatArgs(5, 2.5);
    // FormatV returns the length written, 5 for "5:2.5".
    EXPECT_EQ(FormatV(buffer, sizeof buffer, "%d:%.1f", args), 5);
    EXPECT_STREQ(buffer, "5:2.5");
    const auto many = plat::MakeFormatArgs(123456789);
    // Nine digits do not fit in 8 bytes: 7 characters and a terminator are kept.
    FormatV(buffer, sizeof buffer, "%d", many);
    EXPECT_EQ(std::strlen(buffer), 7u) << "cut to the buffer and ended";
}

}  // namespace
