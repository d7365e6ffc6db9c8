/*
 * Checks UTF-8 and UTF-16 conversion: text whose characters take one to four UTF-8 bytes
 * round-trips exactly, malformed input in either direction fails as a whole, and the lossy form
 * substitutes a replacement sequence.
 */
#include "platform/text/Unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, RoundTripsAcrossPlanes) {
    const std::u16string text = u"a\u00e9\ud55c\U0001F600";
    const auto utf8 = plat::Utf16ToUtf8(text);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(*utf8, "a\xc3\xa9\xed\x95\x9c\xf0\x9f\x98\x80");
    EXPECT_EQ(plat::Utf8ToUtf16(*utf8), text);
    EXPECT_EQ(plat::Utf8ToUtf16(""), std::u16string());
}

TEST(Unicode, MalformedInputFailsWhole) {
    const char* bad[] = {
        "\xc0\xaf",          // overlong slash
        "ab\xe0\x80",        // truncated
        "\xed\xa0\x80",      // surrogate in UTF-8
        "\xff",              // never valid
        "\xf4\x90\x80\x80",  // above U+10FFFF
    };
    for (const char* s : bad) EXPECT_FALSE(plat::Utf8ToUtf16(s)) << s;
    EXPECT_FALSE(plat::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))));
    // A lone low surrogate is replaced, while the preceding 'x' is kept.
    EXPECT_EQ(plat::Utf16ToUtf8Lossy(std::u16string{u'x', char16_t(0xDC00)}), "x\xef\xbf\xbd");
}

}  // namespace
