/*
 * Checks IsValidFileName against a table of names that can or cannot be a single file name on
 * Windows and on the local system. The table covers separators, drive colons, wildcard and control
 * characters, trailing dots or blanks, and reserved device names with or without an extension. It
 * also covers unpaired surrogates and the limit of 255 UTF-16 units.
 */
#include "platform/fs/FileName.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/Unicode.h"

namespace {

struct NameCase {
    std::u16string name;
    bool valid;
};

// Device names are refused only as the whole name or before a dot: "console" and "COM0" pass,
// while "con.mud" and "com9.txt" do not. A proper surrogate pair is accepted, but a lone high or
// low surrogate is not.
const NameCase kNameCases[] = {
    {u"player01", true},
    {u"\uAC00\uB098\uB2E4", true},   // Hangul
    {u"a.b c", true},
    {u"50%off", true},
    {u"\U0001F600x", true},          // a surrogate pair
    {u"console", true},
    {u"COM0", true},
    {u"", false},
    {u".", false},
    {u"..", false},
    {u"..\\x", false},
    {u"a/b", false},
    {u"a\\b", false},
    {u"C:x", false},
    {u"a*b", false},
    {u"a?b", false},
    {u"a|b", false},
    {u"a\"b", false},
    {u"<a>", false},
    {u"tab\there", false},
    {std::u16string(u"nul\0x", 5), false},
    {u"trailingdot.", false},
    {u"trailingblank ", false},
    {u"CON", false},
    {u"con.mud", false},
    {u"Lpt3", false},
    {u"com9.txt", false},
    {u"aux", false},
    {std::u16string(1, char16_t(0xD800)), false},
    {std::u16string(1, char16_t(0xDC00)) + u"x", false},
    {std::u16string(255, u'a'), true},
    {std::u16string(256, u'a'), false},
};

TEST(IsValidFileName, RefusesWhatCannotBeOneFileNameOnEitherSystem) {
    for (const NameCase& c : kNameCases)
        EXPECT_EQ(plat::IsValidFileName(c.name), c.valid) << plat::Utf16ToUtf8Lossy(c.name);
}

}  // namespace
