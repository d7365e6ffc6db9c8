/*
 * Exercises the printf-style formatter in its wide and narrow forms by running tables of pattern,
 * packed arguments and expected text through each entry point. Each case goes through both the
 * string-returning form and the buffer-filling form, so the two must agree on the text and on the
 * returned length. The Format fixture fixes the ANSI code page at 949, clears the set of
 * already-reported patterns and routes debug output into reports_. This lets fault cases count
 * "[plat::Format]" report lines, and lets the other cases require that nothing was reported.
 * Further tests cover truncation at the buffer end, the build-time text width check, the bound on
 * remembered patterns and seeded random patterns.
 */
#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/process/Process.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"

namespace {

// Wraps each argument with MakeFormatArg in one pack expansion, so a table row can hold arguments
// of mixed types in a single vector.
template <class... A>
std::vector<plat::FormatArg> Args(const A&... a) {
    return {plat::MakeFormatArg(a)...};
}

// Converts wide text to UTF-8 for gtest messages; the lossy form keeps a message printable even
// when a pattern holds an unpaired surrogate.
std::string Show(const std::u16string& s) { return plat::Utf16ToUtf8Lossy(s); }

// Captures debugger output and fixes the ANSI code page the cases assume.
class Format : public ::testing::Test {
protected:
    // ASSERT aborts the test if the code page cannot be set, since the expected narrow bytes
    // depend on it. Forgetting reported patterns first means a pattern already reported by an
    // earlier test is reported again here. The previous sink is kept for TearDown.
    void SetUp() override {
        ASSERT_TRUE(plat::SetAnsiCodePage(plat::kCp949));
        plat::ForgetReportedFormatPatterns();
        old_ = plat::SetDebugOutputSink([this](std::string_view s) { reports_ += s; });
    }
    void TearDown() override {
        plat::SetDebugOutputSink(old_);
        plat::SetAnsiCodePage(plat::kCp949);
    }
    // Counts occurrences of the report tag, resuming each search one unit past the previous hit.
    size_t ReportCount() const {
        size_t n = 0;
        for (size_t at = reports_.find("[plat::Format]"); at != std::string::npos;
             at = reports_.find("[plat::Format]", at + 1))
            ++n;
        return n;
    }

    // Accumulates everything sent to the debug sink; tests clear it to measure a single step.
    std::string reports_;
    plat::DebugSink old_;
};

// kRed and Mode::kOn check that enums format as their numeric value; 200 in an unsigned 8-bit base
// must print as 200 under %u, not as a negative number.
enum Color : int16_t { kRed = 3 };
enum class Mode : uint8_t { kOn = 200 };
// Feed the rows that expect inf, INF, nan and NAN text.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct WideCase {
    const char16_t* fmt;
    std::vector<plat::FormatArg> args;
    std::u16string expected;
};

// Worked rows: %hd of 65535 keeps 16 bits and prints -1, and %hu of 65537 prints 1. %.0d of 0
// prints nothing, and %5.0d pads that empty text to five spaces. In the '*' row, width -3
// left-justifies in three columns ("1  "), and precision -1 counts as no precision, so "abc"
// prints whole. A null text argument prints "(null)", and precision cuts it too (%.3s gives
// "(nu").
const WideCase kWideCases[] = {
    // Text: %s and %ls are wide, %S and %hs narrow, in a wide pattern.
    {u"[%s|%ls|%S|%hs]", Args(u"a", std::u16string_view(u"b"), "c", std::string_view("d")), u"[a|b|c|d]"},
    {u"%S\ub2d8", Args("\xc7\xd1\xb1\xdb"), u"\ud55c\uae00\ub2d8"},  // narrow text is ANSI (949)
    {u"%.2s|%.0s|%.9s", Args(u"abcdef", u"abc", u"xy"), u"ab||xy"},
    {u"%5.1s|%-4s|%4s|%05s", Args(u"xyz", u"ab", u"ab", u"ab"), u"    x|ab  |  ab|000ab"},
    {u"%.1S", Args("\xc7\xd1\xb1\xdb"), u"\ud55c"},
    {u"%s|%S|%s|%.3s", Args(static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr), nullptr,
                            static_cast<const char16_t*>(nullptr)),
     u"(null)|(null)|(null)|(nu"},
    {u"%s", Args(std::u16string_view(u"view")), u"view"},
    // Characters.
    {u"%c%C%lc%hc%wc", Args(u'a', 'b', u'c', 'd', u'e'), u"abcde"},
    {u"%c|%3c|%-3c|", Args(0xAC00, u'x', u'y'), u"\uac00|  x|y  |"},
    {u"%C", Args(0x41), u"A"},
    // Integers, sizes and flags.
    {u"%d %i %u", Args(42, -42, 42u), u"42 -42 42"},
    {u"%5d|%-5d|%05d|%-05d", Args(42, 42, 42, 42), u"   42|42   |00042|42   "},
    {u"%+d|% d|%+d|% 5d|%+05d", Args(5, 5, -5, 5, 5), u"+5| 5|-5|    5|+0005"},
    {u"%.3d|%08.3d|%.0d|%.0d|%5.0d|", Args(7, 7, 0, 1, 0), u"007|     007||1|     |"},
    {u"%x %X %#x %#X %o %#o %#x %#o", Args(255, 255, 255, 255, 8, 8, 0, 0), u"ff FF 0xff 0XFF 10 010 0 0"},
    {u"%#08x|%-#6x|", Args(26, 26), u"0x00001a|0x1a  |"},
    {u"%u|%x", Args(-1, -1), u"4294967295|ffffffff"},
    {u"%hd|%hu|%hhd|%hhu", Args(65535, 65537, 255, 257), u"-1|1|-1|1"},
    {u"%ld|%lu", Args(int64_t(0x100000001), int64_t(-1)), u"1|4294967295"},
    {u"%d", Args(INT64_MAX), u"-1"},  // taken at 32 bits, as the runtime would
    {u"%I64d|%I64d", Args(INT64_MIN, INT64_MAX), u"-9223372036854775808|9223372036854775807"},
    {u"%I64u|%I64x|%I64X", Args(UINT64_MAX, int64_t(-1), uint64_t(0xABCDEF0123ull)),
     u"18446744073709551615|ffffffffffffffff|ABCDEF0123"},
    {u"%lld|%llu|%I64d|%I64u", Args(INT64_MIN, UINT64_MAX, int32_t(-5), int32_t(-1)),
     u"-9223372036854775808|18446744073709551615|-5|18446744073709551615"},
    {u"%I32d|%Id|%zu|%jd|%td", Args(int64_t(-1), int64_t(1) << 40, size_t(7), int64_t(-8), int64_t(9)),
     u"-1|1099511627776|7|-8|9"},
    {u"%25I64d|%-22I64u|", Args(INT64_MIN, uint64_t(1)), u"     -9223372036854775808|1                     |"},
    {u"%d|%d|%u|%d|%d", Args(true, kRed, Mode::kOn, 'A', u'\uac00'), u"1|3|200|65|44032"},
    {u"%d|%d", Args(static_cast<int8_t>(-3), static_cast<uint16_t>(65535)), u"-3|65535"},
    // Pointers: 16 upper-case digits; width applies.
    {u"%p|0x%08p|%20p|%-18p|", Args(reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0xbeef),
                                    reinterpret_cast<void*>(0x1a), reinterpret_cast<void*>(0x1a)),
     u"0000000000001234|0x000000000000BEEF|    000000000000001A|000000000000001A  |"},
    {u"%p", Args(nullptr), u"0000000000000000"},
    // Percent.
    {u"100%% %d%%", Args(5), u"100% 5%"},
    // Floating point: locale-independent, two-digit exponents.
    {u"%f|%.2f|%.0f|%#.0f|%.1f", Args(1.5, 3.14159, 2.5, 2.0, 0.25), u"1.500000|3.14|2|2.|0.2"},
    {u"%e|%E|%.0e|%#.0e|%e", Args(12345.678, 0.000123, 5e10, 5e10, 0.0), u"1.234568e+04|1.230000E-04|5e+10|5.e+10|0.000000e+00"},
    {u"%e|%.3e", Args(1e-300, 1e300), u"1.000000e-300|1.000e+300"},
    {u"%g|%g|%g|%g|%g|%g", Args(0.0001, 0.00001, 123456.0, 1234567.0, 100.0, 0.0),
     u"0.0001|1e-05|123456|1.23457e+06|100|0"},
    {u"%.14g|%.14g|%.3g|%.0g|%G", Args(0.1, 1.0 / 3.0, 1e100, 15.0, 1e-10),
     u"0.1|0.33333333333333|1e+100|2e+01|1E-10"},
    {u"%#g|%#.3g|%#g", Args(1.0, 1e5, 1e-5), u"1.00000|1.00e+05|1.00000e-05"},
    {u"%+.1f|%08.2f|%-8.2f|% .1f|%+08.1e", Args(2.26, -3.5, -3.5, 1.0, 12.5), u"+2.3|-0003.50|-3.50   | 1.0|+1.2e+01"},
    {u"%f|%F|%5.1f|%010f|%-6f|%+f|%E", Args(kInf, kInf, -kInf, kInf, kNan, kInf, kNan),
     u"inf|INF| -inf|       inf|nan   |+inf|NAN"},
    {u"%f|%.1f|%hf|%lf|%Lf", Args(-0.0, 0.5f, 1.0, 2.0, 3.0), u"-0.000000|0.5|1.000000|2.000000|3.000000"},
    {u"%a|%.1a|%A|%a|%.0a|%#.0a", Args(1.0, 1.5, 1.0, -0.0, 3.0, 1.0),
     u"0x1.0000000000000p+0|0x1.8p+0|0X1.0000000000000P+0|-0x0.0000000000000p+0|0x2p+1|0x1.p+0"},
    {u"%.3f", Args(1e20), u"100000000000000000000.000"},
    // '*' takes width and precision from int arguments.
    {u"%*d|%-*d|%.*f|%*d|%.*s|%*.*s|", Args(5, 42, 4, 7, 2, 3.14159, -3, 1, -1, u"abc", 4, 2, u"xyz"),
     u"   42|7   |3.14|1  |abc|  xy|"},
};

// Every row must come out the same from both entry points. The returned count excludes the
// terminator. None of these rows may produce a report, including the null-text ones.
TEST_F(Format, WidePatterns) {
    for (const auto& c : kWideCases) {
        EXPECT_EQ(Show(plat::VFormatToStringW(c.fmt, c.args)), Show(c.expected)) << Show(c.fmt);
        char16_t buf[256];
        // 256 units hold every expected output in the table, so no row is truncated here.
        const int n = plat::VFormatW(buf, 256, c.fmt, c.args);
        EXPECT_EQ(n, int(c.expected.size())) << Show(c.fmt);
        EXPECT_EQ(std::u16string(buf), c.expected) << Show(c.fmt);
    }
    EXPECT_EQ(reports_, "");
}

struct NarrowCase {
    const char* fmt;
    std::vector<plat::FormatArg> args;
    std::string expected;
};

// %.NS counts output bytes and keeps only characters that fit whole. For the four-byte conversion,
// .3 keeps two bytes, .4 keeps all four and .1 keeps none. %05.1f of 2.5 pads with zeros to
// "002.5".
const NarrowCase kNarrowCases[] = {
    // In a narrow pattern %s and %hs are narrow, %S and %ls wide (converted to ANSI).
    {"[%s|%hs|%S|%ls]", Args("a", std::string_view("b"), u"c", std::u16string_view(u"d")), "[a|b|c|d]"},
    {"%S!", Args(u"\ud55c\uae00"), "\xc7\xd1\xb1\xdb!"},
    {"%.3S|%.4S|%.1S", Args(u"\ud55c\uae00", u"\ud55c\uae00", u"\ud55c"), "\xc7\xd1|\xc7\xd1\xb1\xdb|"},
    {"%c%C%hc%lc", Args('a', u'b', 'c', u'd'), "abcd"},
    {"%C|%c", Args(u'\ud55c', 0x141), "\xc7\xd1|A"},  // an int for %c is taken as a byte
    {"%s %d %I64d %05.1f %x", Args("n", -1, INT64_MIN, 2.5, 255u), "n -1 -9223372036854775808 002.5 ff"},
    {"%s|%.2s|%-3s|", Args(static_cast<const char*>(nullptr), "abc", "x"), "(null)|ab|x  |"},
    {"%p", Args(reinterpret_cast<void*>(0xABC)), "0000000000000ABC"},
};

// Narrow counterpart of WidePatterns: the same two entry points must agree, and nothing may be
// reported.
TEST_F(Format, NarrowPatterns) {
    for (const auto& c : kNarrowCases) {
        EXPECT_EQ(plat::VFormatToStringA(c.fmt, c.args), c.expected) << c.fmt;
        char buf[256];
        EXPECT_EQ(plat::VFormatA(buf, 256, c.fmt, c.args), int(c.expected.size())) << c.fmt;
        EXPECT_EQ(std::string(buf), c.expected) << c.fmt;
    }
    EXPECT_EQ(reports_, "");
}

// The variadic forms take arguments directly. SnFormat returns the count without the terminator: 4
// for "0012" and 7 for "no args".
TEST_F(Format, VariadicFrontEnds) {
    EXPECT_EQ(plat::FormatW(u"%s has %d items (%S)", std::u16string(u"Bag"), 3, "ok"), u"Bag has 3 items (ok)");
    EXPECT_EQ(plat::FormatA("%s=%u", "k", 7u), "k=7");
    char16_t buf[16];
    EXPECT_EQ(plat::SnFormatW(buf, 16, u"%04d", 12), 4);
    EXPECT_EQ(std::u16string(buf), u"0012");
    char nbuf[16];
    EXPECT_EQ(plat::SnFormatA(nbuf, 16, "no args"), 7);
    EXPECT_EQ(std::string(nbuf), "no args");
    // Text of unbounded length.
    const std::u16string longText(3000, u'x');
    // Outputs far longer than the 256-unit buffers used above still come back whole from the
    // string forms: 3002 units here and a 1000-column field below.
    EXPECT_EQ(plat::FormatW(u"<%s>", longText), u"<" + longText + u">");
    EXPECT_EQ(plat::FormatA("%1000d", 1).size(), 1000u);
}

// An array argument is bounded by both its size and its first zero. char[4] without a terminator
// yields exactly "abcd", while field[8] stops at the zero after "ab".
TEST_F(Format, ArraysAreReadNoFurtherThanTheirSize) {
    const char narrow[4] = {'a', 'b', 'c', 'd'};  // no terminator
    const char16_t wide[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(plat::FormatA("%s|%S", narrow, wide), "abcd|xyz");
    EXPECT_EQ(plat::FormatW(u"%S|%s", narrow, wide), u"abcd|xyz");
    char16_t field[8] = u"ab";  // terminated inside the array
    EXPECT_EQ(plat::FormatW(u"%s.", field), u"ab.");
}

// result is the return value (-1 when the output does not fit), stored is what was written and
// terminated says whether a zero follows.
struct TruncationCase {
    size_t count;
    int result;
    std::u16string stored;  // the buffer's first units afterwards
    bool terminated;
};
// The output "12345" is five units. A count of 6 or 8 stores it with a terminator. A count of 5
// stores all five units and returns 5 with no terminator. A count of 4 or less stores only that
// many units and returns -1.
const TruncationCase kTruncations[] = {
    {8, 5, u"12345", true},
    {6, 5, u"12345", true},
    {5, 5, u"12345", false},  // exactly full: no room for the terminator
    {4, -1, u"1234", false},
    {1, -1, u"1", false},
    {0, -1, u"", false},
};

TEST_F(Format, TruncationAtTheBufferEnd) {
    for (const auto& c : kTruncations) {
        char16_t buf[10];
        // '#' marks units the call must leave untouched.
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(plat::SnFormatW(buf, c.count, u"%d", 12345), c.result) << c.count;
        EXPECT_EQ(std::u16string(buf, c.stored.size()), c.stored) << c.count;
        // The unit just after the stored text: zero when terminated, otherwise still '#'. For a
        // count of 5 this is index 5, outside the count.
        EXPECT_EQ(buf[c.stored.size()], c.terminated ? u'\0' : u'#') << c.count;
        for (size_t i = c.count; i < 10; ++i) {
            // Index stored.size() was already checked above; for counts 0, 1, 4 and 5 it falls at
            // or past the count.
            if (i != c.stored.size()) {
                EXPECT_EQ(buf[i], u'#') << c.count << " at " << i;
            }
        }

        char nbuf[10];
        std::fill(std::begin(nbuf), std::end(nbuf), '#');
        // The narrow path must truncate the same way; only the stored prefix and the terminator
        // position are compared.
        EXPECT_EQ(plat::SnFormatA(nbuf, c.count, "%s", "12345"), c.result) << c.count;
        EXPECT_EQ(std::string(nbuf, c.stored.size()), std::string(c.stored.begin(), c.stored.end()));
        EXPECT_EQ(nbuf[c.stored.size()], c.terminated ? '\0' : '#') << c.count;
    }
    // Without a buffer the call measures.
    EXPECT_EQ(plat::SnFormatW(nullptr, 0, u"%d-%s", 12, u"abc"), 6);
    // Width padding is cut like any other output.
    char16_t buf[4];
    // %100d into four units fills all four with padding spaces, writes no terminator and returns
    // -1.
    EXPECT_EQ(plat::SnFormatW(buf, 4, u"%100d", 1), -1);
    EXPECT_EQ(std::u16string(buf, 4), u"    ");
}

struct FaultCase {
    const char16_t* fmt;
    std::vector<plat::FormatArg> args;
    std::u16string expected;
    // A substring the report must contain.
    const char* reason;
};

// A faulty conversion prints nothing, yet formatting continues. In "%d|%s", the integer conversion
// still consumes "text", so %s receives "next". %n and the unknown %y consume no argument, which
// is why 7 reaches the later %d. An oversized width still consumes its argument, so 2 reaches the
// second %d. A trailing lone '%' is dropped.
const FaultCase kFaults[] = {
    {u"%d and %d!", Args(1), u"1 and !", "missing argument"},
    {u"%s%s%s%d%p%c%f%S", Args(), u"", "missing argument"},
    {u"%d|%s", Args(u"text", u"next"), u"|next", "argument is not an integer"},
    {u"[%s]", Args(5), u"[]", "argument is not text"},
    {u"[%f]", Args(5), u"[]", "argument is not a floating-point number"},
    {u"[%d]", Args(2.5), u"[]", "argument is not an integer"},
    {u"[%c]", Args(u"s"), u"[]", "argument is not a character"},
    {u"[%p]", Args(1.0), u"[]", "argument is not a pointer"},
    {u"[%n]%d", Args(7), u"[]7", "%n is not supported"},
    {u"[%y]%d", Args(7), u"[]7", "unknown conversion"},
    {u"50%", Args(), u"50", "incomplete conversion"},
    {u"[%*d]", Args(u"w", 5), u"[]", "argument for '*' is not an integer"},
    {u"(%*d)", Args(), u"()", "missing argument for '*'"},
    {u"[%99999999d]%d", Args(1, 2), u"[]2", "width or precision too large"},
    {u"[%.70000f]", Args(1.0), u"[]", "width or precision too large"},
    {u"[%S]", Args("\xc7"), u"[]", "text has no mapping from the ANSI code page"},
    // Text of the other width still prints, but the pattern is reported.
    {u"<%s>", Args("narrow"), u"<narrow>", "narrow text for a wide text conversion"},
};

// Every pattern in kFaults is distinct, so each is reported exactly once, even though the
// remembered set carries over between rows while reports_ is cleared.
TEST_F(Format, FaultyPatternsPrintNothingForTheConversionAndAreReportedOnce) {
    for (const auto& c : kFaults) {
        reports_.clear();
        EXPECT_EQ(Show(plat::VFormatToStringW(c.fmt, c.args)), Show(c.expected)) << Show(c.fmt);
        EXPECT_NE(reports_.find(c.reason), std::string::npos) << Show(c.fmt) << ": " << reports_;
        // The report quotes the pattern itself, shown here as UTF-8.
        EXPECT_NE(reports_.find(Show(c.fmt)), std::string::npos) << reports_;
        EXPECT_EQ(ReportCount(), 1u) << Show(c.fmt);
        // The same pattern again is not reported again.
        char16_t buf[64];
        // The buffer form with a remembered pattern must add no report line.
        plat::VFormatW(buf, 64, c.fmt, c.args);
        EXPECT_EQ(ReportCount(), 1u) << Show(c.fmt);
    }
    reports_.clear();
    // The narrow direction reports an unmappable wide character with its own wording.
    EXPECT_EQ(plat::FormatA("[%S]", u"\U0001F600"), "[]");  // no emoji in 949
    EXPECT_NE(reports_.find("no mapping in the ANSI code page"), std::string::npos);
    // Text of the other width is converted and reported (a pattern written in the code is
    // refused when the program is built; one from data meets it only here).
    EXPECT_EQ(plat::FormatA(plat::RuntimeFormat("[%ls]"), "narrow"), "[narrow]");
    EXPECT_NE(reports_.find("narrow text for a wide text conversion"), std::string::npos);
    // A null pattern formats as empty.
    char16_t buf[4] = {u'#'};
    // A null pattern returns 0, still writes a terminator at buf[0] and is reported as "null
    // pattern".
    EXPECT_EQ(plat::VFormatW(buf, 4, nullptr, {}), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_NE(reports_.find("null pattern"), std::string::npos);
}

// A pattern written in the code is checked while the program is built: a %s or %S conversion
// that meets text of the other width stops the build. The check, run here on a table:
using plat::format_detail::TextWidth;
// One pattern written in both forms, the width of each argument in order, and whether each form
// passes the check.
struct WidthCase {
    const char16_t* wide;  // the pattern in its wide form...
    const char* narrow;    // ...and in its narrow form
    std::vector<TextWidth> args;
    bool wideMatches, narrowMatches;
};
// %s expects the pattern's own width in each form, while %hs, %ls and %ws are fixed in both forms.
// kAny matches either. '*' arguments take a slot of their own, so in %-*.*s the third entry is the
// text. %%, %n and %y take no slot, since the lone %s pairs with the first entry. A %s without an
// argument, or a trailing '%', does not fail the check.
const WidthCase kWidthCases[] = {
    {u"%s", "%s", {TextWidth::kWide}, true, false},
    {u"%s", "%s", {TextWidth::kNarrow}, false, true},
    {u"%S", "%S", {TextWidth::kNarrow}, true, false},
    {u"%hs %ls", "%hs %ls", {TextWidth::kNarrow, TextWidth::kWide}, true, true},
    {u"%ws", "%ws", {TextWidth::kWide}, true, true},
    {u"%s", "%s", {TextWidth::kAny}, true, true},
    {u"%-*.*s", "%-*.*s", {TextWidth::kNone, TextWidth::kNone, TextWidth::kNarrow}, false, true},
    {u"%d %I64x %5.2f %c %s", "%d %I64x %5.2f %c %s",
     {TextWidth::kNone, TextWidth::kNone, TextWidth::kNone, TextWidth::kNone, TextWidth::kNarrow}, false, true},
    {u"%% %n %y %s", "%% %n %y %s", {TextWidth::kWide}, true, false},
    {u"%s %s", "%s %s", {TextWidth::kWide}, true, false},  // a missing argument is the formatter's to report
    {u"100%", "100%", {TextWidth::kNarrow}, true, true},
};

// TextWidthsMatch is called here at run time on both forms. The static_asserts show that
// TextWidthOf is usable at compile time, classifies strings, arrays, views and pointers, and gives
// kNone to non-text types and kAny to nullptr.
TEST(FormatPattern, TextOfTheOtherWidthIsFoundBeforeTheProgramRuns) {
    for (const WidthCase& c : kWidthCases) {
        EXPECT_EQ(plat::format_detail::TextWidthsMatch(c.wide, c.args.data(), c.args.size()), c.wideMatches)
            << c.narrow;
        EXPECT_EQ(plat::format_detail::TextWidthsMatch(c.narrow, c.args.data(), c.args.size()), c.narrowMatches)
            << c.narrow;
    }
    static_assert(plat::format_detail::TextWidthOf<std::string>() == TextWidth::kNarrow);
    static_assert(plat::format_detail::TextWidthOf<char[4]>() == TextWidth::kNarrow);
    static_assert(plat::format_detail::TextWidthOf<std::u16string_view>() == TextWidth::kWide);
    static_assert(plat::format_detail::TextWidthOf<const char16_t*>() == TextWidth::kWide);
    static_assert(plat::format_detail::TextWidthOf<int>() == TextWidth::kNone);
    static_assert(plat::format_detail::TextWidthOf<std::nullptr_t>() == TextWidth::kAny);
    // The patterns of the code go through unchanged; one from data is taken at run time.
    EXPECT_EQ(plat::FormatW(u"%s=%hs", std::u16string(u"a"), std::string("b")), u"a=b");
    const char16_t* fromData = u"%s";
    // RuntimeFormat wraps a pattern that is not a literal, so its widths are checked only while
    // formatting.
    EXPECT_EQ(plat::FormatW(plat::RuntimeFormat(fromData), u"c"), u"c");
}

// Each of the 700 distinct patterns "%d N" lacks its argument and is therefore a fault. 512 are
// reported and remembered, then one line says further ones are not reported: 513 in all. After
// that, even the new "%d another" adds nothing until ForgetReportedFormatPatterns empties the set.
TEST_F(Format, ReportedPatternsStayBounded) {
    for (int i = 0; i < 700; ++i) plat::FormatA(plat::RuntimeFormat(("%d " + std::to_string(i)).c_str()));
    EXPECT_EQ(ReportCount(), 513u);  // 512 patterns, then one line saying the rest are not
    EXPECT_NE(reports_.find("not reported"), std::string::npos);
    reports_.clear();
    plat::FormatA("%d another");
    EXPECT_EQ(reports_, "");
    plat::ForgetReportedFormatPatterns();
    plat::FormatA("%d another");
    EXPECT_EQ(ReportCount(), 1u);
}

TEST_F(Format, HostilePatternsStayInsideTheBuffer) {
    // Seeded random patterns over every character the parser knows, with a fixed set of
    // arguments of every kind: no crash, no write past the count, a consistent result.
    const char16_t alphabet[] = u"%%%%-+ #0*.123456789hlLIwjzt64dioxXucCsSpneEfFgGaA\xd55cZ";
    const auto args = Args(1, u"w", "n", 2.5, nullptr, u'c', INT64_MIN, reinterpret_cast<void*>(8));
    // A fixed seed gives the same patterns on every run, so a failure can be reproduced.
    uint32_t state = 2024;
    for (int round = 0; round < 5000; ++round) {
        // Pattern lengths cycle from 1 to 24 units.
        std::u16string fmt(1 + round % 24, u' ');
        for (char16_t& ch : fmt) {
            // Advances the linear congruential state; the index below uses its upper bits.
            state = state * 1103515245u + 12345u;
            // Subtracting 1 leaves out the alphabet's terminating zero.
            ch = alphabet[(state >> 16) % (sizeof alphabet / sizeof alphabet[0] - 1)];
        }
        char16_t buf[40];
        std::fill(std::begin(buf), std::end(buf), u'#');
        // Counts cycle from 0 to 32, all inside the 40-unit buffer, so every unit from count
        // onward can be checked for '#'.
        const size_t count = round % 33;
        const int n = plat::VFormatW(buf, count, fmt.c_str(), args);
        for (size_t i = count; i < 40; ++i) ASSERT_EQ(buf[i], u'#') << Show(fmt);
        const std::u16string whole = plat::VFormatToStringW(fmt.c_str(), args);
        // A non-negative result must equal the full length. -1 must mean the full text is longer
        // than count, since an exact fit returns the length, as in the truncation table.
        if (n >= 0) {
            ASSERT_EQ(size_t(n), whole.size()) << Show(fmt);
        } else {
            ASSERT_GT(whole.size(), count) << Show(fmt);
        }
        std::string narrow(fmt.size(), ' ');
        // Narrow copy of the pattern made by truncating each unit to char, so the non-ASCII
        // alphabet entry becomes a single byte.
        for (size_t i = 0; i < fmt.size(); ++i) narrow[i] = char(fmt[i]);
        char nbuf[40];
        plat::VFormatA(nbuf, count, narrow.c_str(), args);
    }
}

}  // namespace
