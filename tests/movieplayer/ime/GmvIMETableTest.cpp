/*
 * Pins the input-method table to exact rows and kind names. Checks how a row matcher finds rows,
 * first by layout text and then by file name, and how it remembers the rows it has already
 * returned until it is reset. Also checks how kinds and language ids map to languages. The matcher
 * keeps its state between Find calls, so the order of the steps in the second test matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "movieplayer/ime/GmvIMETable.h"

namespace {

// These rows look wrong and are not to be corrected: installed systems are recognised by them.
TEST(IMETable, OddRowsStayAsTheyAre) {
    const auto rows = GmvIMETable::Rows();
    // ASSERT rather than EXPECT: the pinned rows reach index 114, so all 115 rows must be there
    // before any of them is read.
    ASSERT_EQ(rows.size(), 115u);
    struct Pinned {
        size_t row;
        const char* first;
        const char* second;
        int32_t kind;
    } const pinned[] = {
        {88, "简体中文郑码(版本 6.0", "Zheng Ma 6.0", 0x30000},
        {89, "简体中文全拼(版本 6.0)", "Shuang Pin 6.0", 0x20000},
        {90, "简体中文双拼(版本 6.0)", "Quan Pin 6.0", 0x10000},
        {110, "中文簡體全拼 (version 6.0)", "Shuang Pin", 0x20000},
        {112, "中文簡體雙拼 (version 6.0)", "Quan Pin", 0x10000},
        {0, "Chinese (Traditional) - Phonetic", "Phonetic", 0x1},
        {114, "CHEWING.IME", "New Chewing IME", 0xD00002},
    };
    for (const Pinned& p : pinned) {
        SCOPED_TRACE(p.row);
        EXPECT_STREQ(rows[p.row].firstName, p.first);
        EXPECT_STREQ(rows[p.row].secondName, p.second);
        EXPECT_EQ(rows[p.row].kind, p.kind);
    }
    const auto names = GmvIMETable::KindNames();
    ASSERT_EQ(names.size(), 35u);
    EXPECT_STREQ(names.front().name, "GmvIME_English");
    EXPECT_EQ(names.front().kind, 0x10000000);
    EXPECT_STREQ(names.back().name, "GmvIME_Ch_Trad_WuXia");
    EXPECT_EQ(names.back().kind, 0xD00001);
}

TEST(IMETable, RowsAreFoundByLayoutTextThenByFileEachOnce) {
    // One matcher serves every step, so each result depends on the steps before it: the repeated
    // imjp81.ime lookup gives -1, and the second "Microsoft IME" lookup gives row 37, not 22.
    GmvIMERowMatcher m;
    struct Step {
        const char* text;
        const char* file;
        int32_t row;
        const char* shown;
    } const steps[] = {
        {"Microsoft IME", "imjp81.ime", 22, "Microsoft IME"},
        {"Microsoft IME", "imekr61.ime", 37, "Microsoft IME"},
        {"", "imjp9.ime", 25, "Microsoft IME Standard 2003"},
        {"Chinese (Simplified) - Wubi86", nullptr, 60, "Chinese (Simplified) - Wubi86"},
        {"", "WINWB86.IME", 77, "WuBi86"},
        {"Unknown layout", "nothing.ime", -1, nullptr},
        {nullptr, nullptr, -1, nullptr},
        // The Japanese input method of this kind was found by its layout text already (row 22).
        {"", "imjp81.ime", -1, nullptr},
        {"", "imekr.ime", 36, "Korean IME 2002"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        // Empty text falls through to the file name (rows 25 and 77); text and file that match
        // nothing, or no text and no file at all, give -1.
        const int32_t row = m.Find(s.text, s.file);
        EXPECT_EQ(row, s.row);
        if (row >= 0) {
            EXPECT_STREQ(m.DisplayName(size_t(row)), s.shown);
        }
    }
    EXPECT_EQ(GmvIMETable::Rows()[25].kind, 0x300);
    EXPECT_EQ(GmvIMETable::Rows()[60].kind, GmvIMEKind::Unsupported);
    // Reset forgets the rows already returned, so row 22 is found again by its layout text alone.
    m.Reset();
    EXPECT_EQ(m.Find("Microsoft IME", nullptr), 22);
}

TEST(IMETable, LanguagesOfKindsAndLanguageIds) {
    struct Case {
        int32_t kind;
        int32_t language;
    } const kinds[] = {
        {0x300, GmvIMELanguage::Japanese},      {0xD00800, GmvIMELanguage::Japanese},
        {0x5000, GmvIMELanguage::Korean},       {0x10000000, GmvIMELanguage::English},
        {0xD00001, GmvIMELanguage::TradChinese}, {0x9, GmvIMELanguage::TradChinese},
        {0x110000, GmvIMELanguage::SimpChinese}, {0x1000000, GmvIMELanguage::Unsupported},
    };
    for (const Case& c : kinds) EXPECT_EQ(GmvIMELanguage::OfKind(c.kind), c.language) << std::hex << c.kind;
    // A full layout handle and a bare language id both resolve to a language; an id with no input
    // method in the table maps to Unsupported.
    EXPECT_EQ(GmvIMELanguage::OfLanguageId(0xE0010412), GmvIMELanguage::Korean);
    EXPECT_EQ(GmvIMELanguage::OfLanguageId(0x0411), GmvIMELanguage::Japanese);
    EXPECT_EQ(GmvIMELanguage::OfLanguageId(0x0419), GmvIMELanguage::Unsupported);
}

}  // namespace
