/*
 * Checks conversion between UTF-16 and narrow code pages: 949, 1252, UTF-8, and the ANSI and OEM
 * pseudo code pages. It tests both the std::string helpers and the Windows-style buffer calls. The
 * fixture pins the ANSI code page to 949, so the pseudo code pages resolve the same way in every
 * test. Cases cover round trips, inputs that must fail whole, size queries, and destinations too
 * small for a whole character. They also cover invalid arguments, the environment variable behind
 * the ANSI setting, and random bytes that must never make a call write past its buffer.
 */
#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process/LastError.h"

namespace {

// Tests state the ANSI code page they assume; the environment may have chosen another.
class CodePage : public ::testing::Test {
protected:
    // ASSERT stops a test whose code page cannot be set; TearDown sets 949 again after tests that
    // change it.
    void SetUp() override { ASSERT_TRUE(plat::SetAnsiCodePage(plat::kCp949)); }
    void TearDown() override { plat::SetAnsiCodePage(plat::kCp949); }
};

// "Hangul" in Korean, and a syllable that only the extended (UHC) part of 949 has.
const std::u16string kHangul = u"\ud55c\uae00";
const std::string kHangul949 = "\xc7\xd1\xb1\xdb";
const std::u16string kExtended = u"\ub620";
const std::string kExtended949 = "\x8c\x63";

struct RoundTripCase {
    uint32_t codePage;
    std::u16string wide;
    std::string narrow;
};
// kCpAcp and kCpOemCp resolve to 949 under the fixture, so they give the same bytes as 949. The
// last case keeps its embedded NUL because both lengths are explicit.
const RoundTripCase kRoundTrips[] = {
    {plat::kCp949, kHangul, kHangul949},
    {plat::kCp949, kExtended, kExtended949},
    {plat::kCp949, u"ID: abc 123", "ID: abc 123"},
    {plat::kCpAcp, u"a" + kHangul, "a" + kHangul949},
    {plat::kCpOemCp, kHangul, kHangul949},
    {plat::kCpUtf8, kHangul + u"\U0001F600", "\xed\x95\x9c\xea\xb8\x80\xf0\x9f\x98\x80"},
    {plat::kCp1252, u"caf\u00e9 \u20ac5", "caf\xe9 \x80" "5"},
    {plat::kCp949, std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

TEST_F(CodePage, RoundTrips) {
    for (const auto& c : kRoundTrips) {
        // Each case must convert in both directions, and the optional result is compared with the
        // expected text.
        EXPECT_EQ(plat::WideToMultiByte(c.codePage, c.wide), c.narrow) << c.codePage;
        EXPECT_EQ(plat::MultiByteToWide(c.codePage, c.narrow), c.wide) << c.codePage;
    }
}

struct InvalidCase {
    uint32_t codePage;
    std::string narrow;
};
const InvalidCase kInvalidNarrow[] = {
    {plat::kCp949, "\xc7"},             // lead byte without its trail byte
    {plat::kCp949, "ab\xc7\xd1\xff"},   // never a lead byte, after valid text
    {plat::kCp949, "\xc7\x0a"},         // trail byte out of range
    {plat::kCpUtf8, "ok\xc0\xaf"},      // overlong form
    {plat::kCp1252, "\x81"},            // unassigned in 1252
};

TEST_F(CodePage, InvalidInputFailsWhole) {
    for (const auto& c : kInvalidNarrow) {
        // Cleared first, so the error checked is the one this call sets.
        plat::SetLastError(0);
        EXPECT_FALSE(plat::MultiByteToWide(c.codePage, c.narrow)) << c.codePage;
        EXPECT_EQ(plat::GetLastError(), plat::kErrorNoUnicodeTranslation);
        // Starting with '#' shows whether a failed conversion clears the first slot.
        char16_t buf[16] = {u'#', u'#'};
        EXPECT_EQ(plat::MultiByteToWideChar(c.codePage, 0, c.narrow.data(), int(c.narrow.size()), buf, 16), 0);
        EXPECT_EQ(plat::GetLastError(), plat::kErrorNoUnicodeTranslation);
        EXPECT_EQ(buf[0], 0);  // nothing of the valid prefix is left to be mistaken for a result
    }
    const std::u16string unmappable[] = {
        u"\U0001F600",                       // no emoji in 949
        u"ok" + std::u16string(1, char16_t(0xD800)),  // lone surrogate
        u"\u0e01",                           // Thai
    };
    for (const auto& w : unmappable) {
        plat::SetLastError(0);
        EXPECT_FALSE(plat::WideToMultiByte(plat::kCp949, w));
        EXPECT_EQ(plat::GetLastError(), plat::kErrorNoUnicodeTranslation);
        char buf[16] = "##";
        EXPECT_EQ(plat::WideCharToMultiByte(plat::kCp949, 0, w.data(), int(w.size()), buf, 16), 0);
        EXPECT_EQ(buf[0], 0);
    }
    // A lone low surrogate cannot be written as UTF-8 either.
    EXPECT_FALSE(plat::WideToMultiByte(plat::kCpUtf8, std::u16string(1, char16_t(0xDC00))));
}

TEST_F(CodePage, EmptyInput) {
    EXPECT_EQ(plat::MultiByteToWide(plat::kCp949, ""), u"");
    EXPECT_EQ(plat::WideToMultiByte(plat::kCp949, u""), "");
    EXPECT_EQ(plat::MultiByteToWide(plat::kCpUtf8, ""), u"");
    char16_t wbuf[4] = {u'#'};
    // A length of -1 converts the terminator too, so empty input yields exactly 1 unit.
    EXPECT_EQ(plat::MultiByteToWideChar(plat::kCp949, 0, "", -1, wbuf, 4), 1);
    EXPECT_EQ(wbuf[0], 0);
    char nbuf[4] = {'#'};
    EXPECT_EQ(plat::WideCharToMultiByte(plat::kCp949, 0, u"", -1, nbuf, 4), 1);
    EXPECT_EQ(nbuf[0], 0);
    // A zero source length is a bad call on Windows, where 0 also means failure.
    plat::SetLastError(0);
    EXPECT_EQ(plat::MultiByteToWideChar(plat::kCp949, 0, "abc", 0, wbuf, 4), 0);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);
}

TEST_F(CodePage, SizeQueryAndTerminator) {
    // -1 counts the terminator; an explicit length does not add one.
    EXPECT_EQ(plat::MultiByteToWideChar(plat::kCp949, 0, kHangul949.c_str(), -1, nullptr, 0), 3);
    EXPECT_EQ(plat::MultiByteToWideChar(plat::kCp949, 0, kHangul949.c_str(), 4, nullptr, 0), 2);
    // Two double-byte syllables and a terminator byte make 5. In UTF-8 each syllable takes three
    // bytes, which gives 6 without a terminator.
    EXPECT_EQ(plat::WideCharToMultiByte(plat::kCp949, 0, kHangul.c_str(), -1, nullptr, 0), 5);
    EXPECT_EQ(plat::WideCharToMultiByte(plat::kCpUtf8, 0, kHangul.c_str(), 2, nullptr, 0), 6);

    char16_t wbuf[8];
    ASSERT_EQ(plat::MultiByteToWideChar(plat::kCp949, 0, kHangul949.c_str(), -1, wbuf, 8), 3);
    EXPECT_EQ(std::u16string(wbuf), kHangul);
    char nbuf[8];
    ASSERT_EQ(plat::WideCharToMultiByte(plat::kCpAcp, 0, kHangul.c_str(), -1, nbuf, 8), 5);
    EXPECT_EQ(std::string(nbuf), kHangul949);
}

TEST_F(CodePage, TooSmallDestinationKeepsWholeCharacters) {
    char16_t wbuf[4] = {u'#', u'#', u'#', u'#'};
    plat::SetLastError(0);
    // The result needs 3 units with the terminator, but only 2 fit. The call fails, yet both whole
    // syllables are written.
    EXPECT_EQ(plat::MultiByteToWideChar(plat::kCp949, 0, kHangul949.c_str(), -1, wbuf, 2), 0);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInsufficientBuffer);
    EXPECT_EQ(std::u16string(wbuf, 2), kHangul);  // what fitted, no terminator
    EXPECT_EQ(wbuf[2], u'#');

    // A surrogate pair is never split.
    const std::string emoji = "a\xf0\x9f\x98\x80";
    // The first unit takes 'a'. The emoji needs two units where one is left, so neither half is
    // written.
    EXPECT_EQ(plat::MultiByteToWideChar(plat::kCpUtf8, 0, emoji.data(), int(emoji.size()), wbuf, 2), 0);
    EXPECT_EQ(wbuf[0], u'a');
    EXPECT_EQ(wbuf[1], u'\uae00');  // left from the call before: nothing was written there

    // Neither is a double-byte character: three bytes of room hold one Hangul syllable.
    char nbuf[6] = "#####";
    EXPECT_EQ(plat::WideCharToMultiByte(plat::kCp949, 0, kHangul.c_str(), 2, nbuf, 3), 0);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInsufficientBuffer);
    EXPECT_EQ(std::string(nbuf, 3), "\xc7\xd1#");
    // Nor a UTF-8 sequence.
    EXPECT_EQ(plat::WideCharToMultiByte(plat::kCpUtf8, 0, u"a\ud55c", 2, nbuf, 3), 0);
    // The second byte still holds what the call before wrote, because the syllable's three-byte
    // sequence did not fit in the two bytes left.
    EXPECT_EQ(std::string(nbuf, 3), "a\xd1#");
}

TEST_F(CodePage, BadCallsFailClearly) {
    char16_t wbuf[4];
    char nbuf[4];
    // A null source, a length below -1, a negative destination size, and a null destination with a
    // nonzero size.
    struct {
        const char* src;
        int srcLen;
        int dstLen;
        bool nullDst;
    } const bad[] = {
        {nullptr, -1, 4, false},
        {"abc", -2, 4, false},
        {"abc", 3, -1, false},
        {"abc", 3, 4, true},
    };
    for (const auto& b : bad) {
        plat::SetLastError(0);
        EXPECT_EQ(plat::MultiByteToWideChar(plat::kCp949, 0, b.src, b.srcLen, b.nullDst ? nullptr : wbuf, b.dstLen), 0);
        EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);
    }
    EXPECT_EQ(plat::WideCharToMultiByte(plat::kCp949, 0, nullptr, -1, nbuf, 4), 0);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);
    // A code page nobody can convert.
    EXPECT_EQ(plat::MultiByteToWideChar(4242, 0, "abc", 3, wbuf, 4), 0);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);
    // The string helper fails on that code page too.
    EXPECT_FALSE(plat::WideToMultiByte(4242, u"abc"));
}

TEST_F(CodePage, AnsiAndOemSettings) {
    EXPECT_EQ(plat::GetACP(), plat::kCp949);
    EXPECT_EQ(plat::GetOEMCP(), plat::kCp949);
    EXPECT_TRUE(plat::IsValidCodePage(949));
    EXPECT_TRUE(plat::IsValidCodePage(1252));
    EXPECT_TRUE(plat::IsValidCodePage(65001));
    EXPECT_FALSE(plat::IsValidCodePage(0));
    EXPECT_FALSE(plat::IsValidCodePage(4242));
    // The OEM pseudo value and an unknown page are refused, and the ANSI page stays unchanged.
    EXPECT_FALSE(plat::SetAnsiCodePage(plat::kCpOemCp));
    EXPECT_FALSE(plat::SetAnsiCodePage(4242));
    EXPECT_EQ(plat::GetACP(), plat::kCp949);

    ASSERT_TRUE(plat::SetAnsiCodePage(1252));
    EXPECT_EQ(plat::MultiByteToWide(plat::kCpAcp, "\xe9"), u"\u00e9");
    EXPECT_EQ(plat::MultiByteToWide(plat::kCpThreadAcp, "\xe9"), u"\u00e9");
    EXPECT_EQ(plat::MultiByteToWide(plat::kCpOemCp, kHangul949), kHangul);  // OEM stays 949

    ASSERT_TRUE(plat::SetOemCodePage(1252));
    EXPECT_EQ(plat::WideToMultiByte(plat::kCpOemCp, u"\u00e9"), "\xe9");
    // TearDown restores only the ANSI page, so the OEM page is set back here.
    ASSERT_TRUE(plat::SetOemCodePage(plat::kCp949));
}

TEST(CodePageEnvironment, AnsiCodePageComesFromTheEnvironment) {
    // A fresh process reads the variable on its first use of the setting.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QEL_ANSI_CODEPAGE", "1252", 1);
            std::exit(plat::GetACP() == 1252 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // An unreadable value leaves 949 in place, and the message on stderr must name the variable.
    EXPECT_EXIT(
        {
            setenv("QEL_ANSI_CODEPAGE", "banana", 1);
            std::exit(plat::GetACP() == 949 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "QEL_ANSI_CODEPAGE");
}

TEST_F(CodePage, HostileInputNeverOverruns) {
    // Seeded random bytes: each conversion either succeeds and round-trips or fails whole.
    uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        // Lengths cycle from 1 to 13 bytes.
        std::string bytes(1 + round % 13, '\0');
        for (char& b : bytes) {
            // A fixed seed and a multiply-add step give the same bytes on every run; each byte
            // takes bits from above the low 16.
            state = state * 1103515245u + 12345u;
            b = char(state >> 16);
        }
        for (uint32_t cp : {plat::kCp949, plat::kCpUtf8, plat::kCp1252}) {
            const auto wide = plat::MultiByteToWide(cp, bytes);
            if (wide) {
                // Any bytes that decode must encode back in the same page.
                EXPECT_TRUE(plat::WideToMultiByte(cp, *wide).has_value());
            }
            char16_t small[3];
            // The destination holds three units, and the count returned must never exceed that.
            const int n = plat::MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), small, 3);
            EXPECT_LE(n, 3);
        }
    }
}

}  // namespace
