/*
 * Checks text conversions between code-page-949 or UTF-8 bytes and wide MoString text, with the
 * ANSI code page switched to 949 by the AnsiIs949 fixture. It covers their length limits, the
 * per-thread rings of result buffers, and conversions into fixed destinations that must not write
 * past them. It also covers StringConvertBuffer's 255-character limit with the report it writes to
 * the debug output, and FixedWideTextBuffer's all-or-nothing appends. DebugCapture redirects debug
 * output for one scope, so that reports can be read or silenced. A last test feeds random bytes
 * and units through every converter and helper.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/string/FixedWideTextBuffer.h"
#include "common/string/MoString.h"
#include "common/string/StringConvertBuffer.h"
#include "platform/process/Process.h"
#include "platform/text/CodePage.h"

namespace {

// The Korean syllables U+AC00, U+B098, U+B2E4 and their code-page-949 bytes.
const std::string kGaNaDa949 = "\xB0\xA1\xB3\xAA\xB4\xD9";
const MoString kGaNaDa = u"\uAC00\uB098\uB2E4";

// Switches the ANSI code page to 949 for each test and restores, in TearDown, the one read in
// SetUp. This way AnsiToWide and the Tls rings decode as code page 949.
struct AnsiIs949 : ::testing::Test {
    void SetUp() override {
        saved = plat::GetACP();
        ASSERT_TRUE(plat::SetAnsiCodePage(plat::kCp949));
    }
    void TearDown() override { plat::SetAnsiCodePage(saved); }
    uint32_t saved = 0;
};

// Captures the debugger output for one scope.
struct DebugCapture {
    // Installs a sink that appends every debug string to text, and keeps the previous sink for the
    // destructor to put back. Nested captures therefore unwind in order.
    DebugCapture() {
        old = plat::SetDebugOutputSink([this](std::string_view s) { text += s; });
    }
    ~DebugCapture() { plat::SetDebugOutputSink(old); }
    std::string text;
    plat::DebugSink old;
};

// Conversion into MoString returns an empty string, never a cut one, for invalid input or for text
// that needs more than 4096 units with its terminator. 4095 'a' fit; 4096 and 5000 characters do
// not.
TEST_F(AnsiIs949, ConversionsIntoMoStringStopAt4096Units) {
    EXPECT_EQ(Utf8ToWide("\xEA\xB0\x80x"), u"\uAC00x");
    EXPECT_EQ(Cp949ToWide(kGaNaDa949.c_str()), kGaNaDa);
    EXPECT_EQ(AnsiToWide(kGaNaDa949.c_str()), kGaNaDa);
    EXPECT_EQ(Utf8ToWide(nullptr), u"");
    EXPECT_EQ(Utf8ToWide("\xC0\x80"), u"") << "an overlong form is not UTF-8";

    const std::string fits(4095, 'a');  // 4096 units with the terminator
    EXPECT_EQ(Utf8ToWide(fits.c_str()), MoString(4095, u'a'));
    const std::string tooLong(4096, 'a');
    EXPECT_EQ(Utf8ToWide(tooLong.c_str()), u"");
    EXPECT_EQ(Cp949ToWide(std::string(5000, 'b').c_str()), u"");
}

// First, 98 fillers and the hundredth make exactly 100 calls, so the 101st call hands back the
// first buffer.
TEST_F(AnsiIs949, RingsHandOutAHundredBuffersPerThread) {
    const char* first = WideToAnsiTls(u"first");
    for (int i = 0; i < 98; ++i) WideToAnsiTls(u"x");
    const char* hundredth = WideToAnsiTls(kGaNaDa.c_str());
    EXPECT_STREQ(first, "first") << "still valid after 99 further calls";
    EXPECT_EQ(std::string(hundredth), kGaNaDa949);
    EXPECT_EQ(WideToAnsiTls(u"again"), first) << "the 101st call reuses the first buffer";

    // The wide ring counts the same way: one call plus 99 fillers, so "two" is the 101st call and
    // gets w1's buffer.
    const char16_t* w1 = AnsiToWideTls("one");
    for (int i = 0; i < 99; ++i) AnsiToWideTls("x");
    EXPECT_EQ(AnsiToWideTls("two"), w1);

    // Unlike the MoString conversions, the rings cut 1500 characters to 1023 in both directions
    // rather than returning empty.
    const std::string longText(1500, 'z');
    EXPECT_EQ(MoString(AnsiToWideTls(longText.c_str())), MoString(1023, u'z'));
    EXPECT_EQ(std::string(WideToAnsiTls(MoString(1500, u'z').c_str())), std::string(1023, 'z'));
}

TEST_F(AnsiIs949, WideToCp949StaysInsideItsDestination) {
    struct Case {
        MoString text;
        size_t destSize;
        std::string expected;
        int result;
    };
    // Results count the terminator. The three syllables take 6 bytes plus 1, so a size of 7 fits
    // them all. A size of 6 holds two syllables, 4 bytes plus the terminator, and returns 5. A
    // character with no form returns 0 and an empty string.
    const Case cases[] = {
        {kGaNaDa, 7, kGaNaDa949, 7},
        {kGaNaDa, 6, kGaNaDa949.substr(0, 4), 5},
        {u"ab\uAC00", 4, "ab", 3},  // the cut never leaves half a character
        {u"ab\uAC00", 5, "ab\xB0\xA1", 5},
        {u"", 1, "", 1},
        {u"\u0E01", 8, "", 0},  // Thai has no code-page-949 form
    };
    for (const Case& c : cases) {
        char dest[16];
        // Filling with '#' reveals any byte written at or past destSize, which the last check
        // reads.
        std::fill(std::begin(dest), std::end(dest), '#');
        EXPECT_EQ(WideToCp949(c.text.c_str(), dest, c.destSize), c.result) << c.destSize;
        EXPECT_EQ(std::string(dest), c.expected) << c.destSize;
        EXPECT_EQ(dest[c.destSize], '#') << "wrote past the destination";
    }
}

TEST_F(AnsiIs949, BufferConversionsReportTheirResult) {
    char16_t wide[256];
    char narrow[256];
    EXPECT_EQ(AnsiToWideBuffer(nullptr, wide), kE_INVALIDARG);
    EXPECT_EQ(WideToAnsiBuffer(nullptr, narrow), kE_INVALIDARG);
    EXPECT_EQ(AnsiToWideBuffer(kGaNaDa949.c_str(), wide), kS_OK);
    EXPECT_EQ(MoString(wide), kGaNaDa);
    EXPECT_EQ(WideToAnsiBuffer(kGaNaDa.c_str(), narrow), kS_OK);
    EXPECT_EQ(std::string(narrow), kGaNaDa949);
    // 300 code-page bytes overflow the 256-unit buffer, so the call fails, but the last element
    // must still hold a terminator.
    EXPECT_EQ(AnsiToWideBuffer(std::string(300, 'q').c_str(), wide), kE_FAIL);
    EXPECT_EQ(wide[255], 0);
    EXPECT_EQ(WideToAnsiBuffer(u"\u0E01", narrow), kE_FAIL);
    EXPECT_EQ(narrow[255], 0);
}

TEST_F(AnsiIs949, StringConvertBufferKeeps255AndReportsLongText) {
    struct Case {
        size_t length;
        size_t kept;
        bool reported;
    };
    // 254 characters fit silently; 255 are kept but still reported; 300 are cut to 255 and
    // reported. DebugCapture collects the report so its exact text can be matched.
    const Case cases[] = {{254, 254, false}, {255, 255, true}, {300, 255, true}};
    for (const Case& c : cases) {
        DebugCapture capture;
        StringConvertBuffer buf;
        const MoString text(c.length, u'w');
        buf.set(text.c_str());
        EXPECT_EQ(MoString(buf.GetWide()), MoString(c.kept, u'w')) << c.length;
        EXPECT_EQ(std::string(buf.GetNarrow()), std::string(c.kept, 'w')) << c.length;
        const std::string expected = "ERROR StringConvertBuffer& set : jw_strlen=" +
                                     std::to_string(c.length) +
                                     " , buf_size= 256, ARRAY_SIZE(w_buf)=255";
        EXPECT_EQ(capture.text.find(expected) != std::string::npos, c.reported) << capture.text;
    }
}

// Setting one form makes the other available on demand: narrow in gives wide out, wide in gives
// narrow out, and a null narrow pointer leaves both empty.
TEST_F(AnsiIs949, StringConvertBufferFillsTheOtherHalfOnDemand) {
    StringConvertBuffer buf(std::string("abc"));
    EXPECT_EQ(MoString(buf.GetWide()), u"abc");
    buf.set(u"x");
    EXPECT_STREQ(buf.GetNarrow(), "x");
    buf.set(static_cast<const char*>(nullptr));
    EXPECT_STREQ(buf.GetNarrow(), "");
    EXPECT_EQ(MoString(buf.GetWide()), u"");
    buf.set(kGaNaDa949.c_str());
    EXPECT_EQ(MoString(buf.GetWide()), kGaNaDa);
}

// The capacity of 255 counts the whole text. Adding 200 to 100 is refused and leaves the text
// unchanged; adding 155 fills it exactly; after that, even one more unit is refused.
TEST_F(AnsiIs949, FixedWideTextBufferAppendsWholeTextOrNothing) {
    FixedWideTextBuffer buf;
    EXPECT_EQ(buf.Capacity(), 255);
    EXPECT_TRUE(buf.Append(MoString(100, u'a').c_str()));
    EXPECT_FALSE(buf.Append(MoString(200, u'b').c_str()));
    EXPECT_EQ(MoString(buf.Text()), MoString(100, u'a'));
    EXPECT_TRUE(buf.Append(MoString(155, u'c').c_str()));
    EXPECT_FALSE(buf.Append(u"d"));
    FixedWideTextBuffer narrow;
    narrow.AppendNarrow(kGaNaDa949.c_str());
    EXPECT_EQ(MoString(narrow.Text()), kGaNaDa);
}

}  // namespace

namespace {

// Texts come from data files and servers: random bytes and units must never make a
// conversion or a helper read or write outside its buffers.
TEST_F(AnsiIs949, HostileTextNeverLeavesItsBuffers) {
    DebugCapture quiet;  // long texts are reported
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed makes every round repeatable. The low 8
    // bits of each state are dropped.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::string bytes(next() % 1200, '\0');
        for (char& c : bytes) c = char(next() % 255 + 1);  // no zero: keep the whole text
        MoString units(next() % 1200, u'\0');
        // Units run from 1 to 0xFFFF, so none ends the string early, and lone surrogates can
        // occur.
        for (char16_t& u : units) u = char16_t(next() % 0xFFFF + 1);

        Utf8ToWide(bytes.c_str());
        Cp949ToWide(bytes.c_str());
        AnsiToWideTls(bytes.c_str());
        WideToAnsiTls(units.c_str());
        char dest[64];
        // dest holds 64 bytes, so a count above 64 would mean the conversion reached past it.
        const int n = WideToCp949(units.c_str(), dest, sizeof dest);
        ASSERT_LE(n, 64);
        StringConvertBuffer buf;
        buf.set(bytes.c_str());
        buf.GetWide();
        buf.set(units.c_str());
        buf.GetNarrow();
        ParseFloatW(units.c_str());
        SplitString(units, u",;", int16_t(next() % 4));
        MoString d, f, t, e;
        SplitPath(units, d, f, t, e);
        InsertBeforeExtension(units, u"_x");
        FixedWideTextBuffer fixed;
        fixed.AppendNarrow(bytes.c_str());
    }
}

}  // namespace
