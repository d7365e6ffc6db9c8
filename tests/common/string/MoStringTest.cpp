/*
 * Checks the MoString helpers against worked inputs: printf-style formatting with its 4095-unit
 * cap, thousands grouping that follows the program language index, a narrow decimal parser,
 * ASCII-only case mapping, trimming, splitting, path splitting with its length limits, and the
 * timestamped debug trace sent to a swapped output sink. Tests that change shared state put it
 * back afterwards: the language index is reset to 0 and the previous sink is restored.
 */
#include "common/string/MoString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/process/Process.h"
#include "platform/time/Clock.h"

namespace {

TEST(FormatString, FormatsAndCutsAt4095Units) {
    // %s takes a wide string, %hs a narrow one and %d a signed int, and the pieces are joined with
    // nothing added.
    EXPECT_EQ(FormatString(u"[%s] %d/%hs", u"Mo", -7, "x"), u"[Mo] -7/x");
    // A 5000-unit argument comes back as exactly 4095 units, so the cap applies to the whole
    // output.
    EXPECT_EQ(FormatString(u"%s", MoString(5000, u'q')), MoString(4095, u'q'));
    EXPECT_EQ(FormatString(u""), u"");
}

TEST(Int64ToString, GroupsThousands) {
    struct Case {
        int64_t value;
        int32_t language;
        MoString expected;
    };
    // Languages 0 and 2 group with commas and language 5 with dots. INT64_MIN checks that the most
    // negative value is grouped in full even though its magnitude does not fit in int64_t.
    const Case cases[] = {
        {0, 2, u"0"},
        {999, 2, u"999"},
        {1000, 2, u"1,000"},
        {-1000, 2, u"-1,000"},
        {100000, 2, u"100,000"},
        {-123456, 0, u"-123,456"},
        {1234567, 2, u"1,234,567"},
        {1234567, 5, u"1.234.567"},
        {1000, 5, u"1.000"},
        {INT64_MIN, 2, u"-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        SetProgramLanguageIndex(c.language);
        EXPECT_EQ(Int64ToString(c.value), c.expected) << c.value;
    }
    SetProgramLanguageIndex(0);
    // Under the same index 0 where Int64ToString gave "-123,456", IntToString does no grouping at
    // all.
    EXPECT_EQ(IntToString(-12345), u"-12345");
}

TEST(ParseFloatW, ReadsOnlyPlainDecimals) {
    struct Case {
        const char16_t* text;
        float expected;
    };
    // A sign other than minus, a leading tab and an exponent are not read: "+3" and "\t5" give 0
    // and "7e3" stops at 7. Leading spaces are skipped, a leading or trailing dot is accepted,
    // trailing junk ends the number, and both null and empty give 0.
    const Case cases[] = {
        {u"  -12.5", -12.5f}, {u"+3", 0.0f}, {u"7e3", 7.0f}, {u"3.", 3.0f}, {u"\t5", 0.0f},
        {u"", 0.0f},          {u".5", 0.5f}, {u"1.25x", 1.25f}, {nullptr, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ParseFloatW(c.text), c.expected);
    // Only the first 255 bytes of the text are read.
    MoString late(256, u' ');
    // Index 254 is the last unit inside the limit, so the digit at 255 is dropped and the result
    // is 1, not 12.
    late[254] = u'1';
    late[255] = u'2';
    EXPECT_FLOAT_EQ(ParseFloatW(late.c_str()), 1.0f);
}

TEST(MoStringEdit, CaseTrimAndSlashes) {
    // Only ASCII letters change case: é, É and the Hangul syllable pass through unchanged.
    EXPECT_EQ(ToUpperString(u"abz\u00e9\uac00"), u"ABZ\u00e9\uac00");
    EXPECT_EQ(ToLowerString(u"ABZ\u00c9"), u"abz\u00c9");

    MoString t = u"\t ab \r\n";
    // Tabs, spaces, CR and LF go from both ends, and a string of nothing but spaces ends up empty.
    TrimWhitespace(t);
    EXPECT_EQ(t, u"ab");
    t = u"   ";
    TrimWhitespace(t);
    EXPECT_EQ(t, u"");
    t = u"xxaxx";
    // With false only the trailing run of 'x' goes ("xxaxx" to "xxa"); with true the leading run
    // goes as well ("xxa" to "a").
    TrimChars(t, u"x", false);
    EXPECT_EQ(t, u"xxa");
    TrimChars(t, u"x", true);
    EXPECT_EQ(t, u"a");

    t = u"a/b\\c/";
    // Forward slashes become backslashes, and backslashes already there stay.
    ReplaceSlashes(t);
    EXPECT_EQ(t, u"a\\b\\c\\");
}

TEST(SplitString, KeepsEmptyFieldsAndHonoursTheMaximum) {
    struct Case {
        MoString text;
        MoString delimiters;
        int16_t max;
        MoStringVector expected;
    };
    // Empty fields count, so "" gives one empty field and ",," gives three. A nonzero max caps the
    // number of splits, and the rest of the text stays whole as the last field. Each unit of the
    // delimiter string is a separator of its own.
    const Case cases[] = {
        {u"a,b", u",", 0, {u"a", u"b"}},
        {u"a,", u",", 0, {u"a", u""}},
        {u"", u",", 0, {u""}},
        {u",,", u",", 0, {u"", u"", u""}},
        {u"a,b,c,d", u",", 2, {u"a", u"b", u"c,d"}},
        {u"a;b,c", u",;", 0, {u"a", u"b", u"c"}},
        {u",a,b", u",", 1, {u"", u"a,b"}},  // an empty field counts too
    };
    for (const Case& c : cases) EXPECT_EQ(SplitString(c.text, c.delimiters, c.max), c.expected) << int(c.max);
}

TEST(MoPath, SplitsTheStandardWay) {
    struct Case {
        MoString path, drive, folder, title, extension;
    };
    // The drive is a leading "X:", the folder runs through the last slash of either kind, and the
    // extension starts at the last dot after the folder, so a dot inside a folder name does not
    // count. Any part longer than 255 units empties all four outputs.
    const Case cases[] = {
        {u"C:\\dir\\file.txt", u"C:", u"\\dir\\", u"file", u".txt"},
        {u"dir.x\\file", u"", u"dir.x\\", u"file", u""},
        {u"a.tar.gz", u"", u"", u"a.tar", u".gz"},
        {u"a/b\\c", u"", u"a/b\\", u"c", u""},
        {u"C:x.y", u"C:", u"", u"x", u".y"},
        {u"dir\\", u"", u"dir\\", u"", u""},
        {u"d\\" + MoString(256, u't') + u".e", u"", u"", u"", u""},  // a part over 255
    };
    for (const Case& c : cases) {
        // Each output starts as "?", so every case proves that SplitPath writes all four outputs,
        // empty ones included.
        MoString d = u"?", f = u"?", t = u"?", e = u"?";
        SplitPath(c.path, d, f, t, e);
        EXPECT_EQ(d, c.drive) << c.path.size();
        EXPECT_EQ(f, c.folder) << c.path.size();
        EXPECT_EQ(t, c.title) << c.path.size();
        EXPECT_EQ(e, c.extension) << c.path.size();
    }
    MoString d = u"keep", f, t, e;
    // Over 1024 units SplitPath returns without touching its outputs, and GetFileName of the same
    // path is empty.
    SplitPath(MoString(1025, u'a'), d, f, t, e);
    EXPECT_EQ(d, u"keep") << "a path over 1024 units leaves the outputs alone";
    EXPECT_EQ(GetFileName(MoString(1025, u'a')), u"");

    EXPECT_EQ(GetFileName(u"a\\b\\c.dds"), u"c.dds");
    EXPECT_EQ(GetFileTitle(u"a\\b\\c.dds"), u"c");
    EXPECT_EQ(GetFileExtension(u"dir.x\\file"), u"");
    EXPECT_EQ(GetFileExtension(u"a.tar.gz"), u".gz");
    EXPECT_EQ(InsertBeforeExtension(u"a\\b\\c.dds", u"_x"), u"a\\b\\c_x.dds");
    // Without an extension, InsertBeforeExtension returns an empty string instead of appending the
    // text.
    EXPECT_EQ(InsertBeforeExtension(u"a\\b\\c", u"_x"), u"");
}

TEST(OutputDebugTrace, StampsTheTimeAndCutsTheMessage) {
    plat::TestClock clock;
    plat::SystemTime t{2024, 12, 2, 31, 23, 5, 9, 7};
    // The stamp uses only the hour, minute, second and millisecond fields, zero-padded: 23, 5, 9
    // and 7 become "[23.05.09:007]".
    clock.SetLocalTime(t);
    std::string seen;
    // The sink collects every trace so the output can be compared byte for byte; the old sink is
    // kept for the restore.
    auto old = plat::SetDebugOutputSink([&](std::string_view s) { seen += s; });
    OutputDebugTrace(u"hello %d", 42);
    OutputDebugTrace(u"%s", MoString(300, u'm'));
    plat::SetDebugOutputSink(old);
    // No line break is added between traces, and the 300-unit message is cut to 255 narrow
    // characters after the stamp.
    EXPECT_EQ(seen, "[23.05.09:007] hello 42[23.05.09:007] " + std::string(255, 'm'));
}

}  // namespace
