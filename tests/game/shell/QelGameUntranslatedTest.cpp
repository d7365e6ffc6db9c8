/*
 * Checks the developer report of untranslated names. The fixture builds a base data image with
 * four name tables, plus a translation list that holds one NPC name. The report is expected to
 * list each untranslated name once per table, under a heading and followed by a total line, in a
 * fixed table order. A second test checks that the report writes nothing with developer mode off
 * or with language 0.
 */
#include <gtest/gtest.h>

#include "common/gamedata/GbdTestTypes.h"
#include "game/basedata/CbdTestSupport.h"
#include "game/shell/QelGame.h"
#include "platform/text/CodePage.h"

namespace {

using namespace cbdtest;

// Rows of some of the reported table groups, with their names where the game data has them.
inline constexpr SfBDField kNameFields[] = {SfBDText(2, 40)};
// Each class packs a 44-byte row with a 40-byte text field at offset 2. Table 0x6600 also has a
// single link to table 0x0500.
inline constexpr SfBDClass k0601{.tableId = 0x0601, .packedSize = 44, .fields = kNameFields};
inline constexpr SfBDClass k0501{.tableId = 0x0501, .packedSize = 44, .fields = kNameFields};
inline constexpr SfBDLinkDecl k6600Links[] = {SfBDSingleTo(0x0500)};
inline constexpr SfBDClass k6600{.tableId = 0x6600, .packedSize = 44, .fields = kNameFields, .links = k6600Links};
inline constexpr SfBDField k6300Fields[] = {SfBDU8(2), SfBDText(3, 40), SfBDText(43, 40)};
// The honor class has a byte at offset 2 and two 40-byte text fields at offsets 3 and 43, in a
// 96-byte row.
inline constexpr SfBDClass k6300{.tableId = 0x6300, .packedSize = 96, .fields = k6300Fields};
inline const SfBDTypeEntry kReportTypes[] = {SfBDType<k0601>(), SfBDType<k0501>(), SfBDType<k6600>(),
                                             SfBDType<k6300>()};

// Only kWolf gets a translation, "Wolf", in the name list that Prepare loads. The other two names
// stay untranslated.
const std::u16string kWolf = u"\uB291\uB300";
const std::u16string kHangul = u"\uD55C\uAE00";
const std::u16string kGuard = u"\uD30C\uC218\uAFBC";

std::string Cp949(const std::u16string& text) { return plat::WideToMultiByte(plat::kCp949, text).value(); }

// Packs an empty row for key and writes the CP949 bytes of name at offset (2 by default, the text
// field). An empty name leaves the field as packed.
GbdRow Named(const SfBDClass& cls, uint16_t key, const std::u16string& name, uint32_t offset = 2) {
    std::vector<uint8_t> row = GbdPackedRow(cls, key);
    const std::string bytes = Cp949(name);
    std::copy(bytes.begin(), bytes.end(), row.begin() + offset);
    return {row, {}};
}

class UntranslatedReport : public BaseDataTest {
protected:
    ~UntranslatedReport() override { SfBaseCtrl::DestroyCurrent(); }

    // Sets both developer switches before the data objects are made, because the check is decided
    // at that point. The log is reset at the end so only the report's lines are checked.
    void Prepare(bool developer) {
        GetProgramSwitches().developerProbePassed = developer;
        GetProgramSwitches().developerMode = developer;
        game.CreateExcelData();
        cbdw::CbdData names;
        names.npcNames = {Name(kWolf, u"Wolf")};
        game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(names));

        GbdFile file;
        GbdRow honor = Named(k6300, 1, kHangul, 3);
        const std::string second = Cp949(kHangul);
        // Writes the same text into the honor row's second text field at offset 43 as well.
        std::copy(second.begin(), second.end(), honor.data.begin() + 43);
        file.sections = {
            {0x0601, {Named(k0601, 3, kHangul), Named(k0601, 5, kHangul), Named(k0601, 7, kWolf),
                      Named(k0601, 8, u"")},
             {}},
            {0x0501, {Named(k0501, 10, kGuard)}, {}},
            {0x6600, {Named(k6600, 20, u""), Named(k6600, 21, u"")}, {}},
            {0x6300, {honor}, {}},
        };
        // Links row 20 of table 0x6600 to key 10, so row 20 is reported with row 10's name. Row 21
        // has no link and no name and is never listed.
        file.links = {{0x6600, 20, 10, 0}};
        ASSERT_NE(SfBaseCtrl::LoadImage(WriteGbdImage(file, gbdtest::PatternKey().data()),
                                        gbdtest::Options(gbdtest::PatternKey(), kReportTypes)),
                  nullptr);
        log.Reset();
    }

    // Each text appears in the log after the one before it.
    void ExpectInOrder(const std::vector<std::u16string>& texts) const {
        // Each search starts one character past the previous match, so the texts must appear in
        // the given order.
        size_t at = 0;
        for (const std::u16string& text : texts) {
            const size_t found = log.Lines().find(U8(text), at);
            ASSERT_NE(found, std::string::npos) << U8(text) << "\n" << log.Lines();
            at = found + 1;
        }
    }

    QelGame game;
};

std::u16string Heading(const std::u16string& table) {
    return u"----------------------------" + table + u"----------------------------";
}
// Builds the digits by adding to '0', so only counts from 0 to 9 print correctly.
std::u16string Summary(const std::u16string& table, int total, int missing) {
    return table + u": " + std::u16string(1, char16_t(u'0' + total)) + u" entries in total # of " +
           std::u16string(1, char16_t(u'0' + missing)) + u" are not translated.";
}

// The item table has rows 3 and 5 with the same text, row 7 translated and row 8 empty, giving 2
// distinct names with 1 untranslated. The honor heading and its line appear twice, and some
// headings have no total line.
TEST_F(UntranslatedReport, ListsEachUntranslatedNameOncePerTable) {
    Prepare(true);
    game.ReportUntranslatedNames();
    ExpectInOrder({
        Heading(u"TABLE_ITEM_BASE_DATA"),
        u"[3] '" + kHangul + u"' not translated",
        Summary(u"TABLE_ITEM_BASE_DATA", 2, 1),
        Heading(u"TABLE_SKILL_BASE_DATA"),
        Summary(u"TABLE_SKILL_BASE_DATA", 0, 0),
        Heading(u"TABLE_ZONE_NPCSET_DATA"),
        u"[20] '" + kGuard + u"' not translated",
        Summary(u"TABLE_ZONE_NPCSET_DATA", 1, 1),
        Heading(u"TABLE_CHAR_BASE_DATA"),
        u"[10] '" + kGuard + u"' not translated",
        Summary(u"TABLE_CHAR_BASE_DATA", 1, 1),
        Heading(u"TABLE_STATUS_DATA"),
        Heading(u"TABLE_GUILD_CLASS_DATA"),
        Heading(u"TABLE_MOTION_BASE_DATA"),
        Heading(u"TABLE_HONOR_BASE_DATA"),
        u"[1] '" + kHangul + u"' not translated",
        Summary(u"TABLE_HONOR_BASE_DATA", 1, 1),
        Heading(u"TABLE_HONOR_BASE_DATA"),
        u"[1] '" + kHangul + u"' not translated",
        Summary(u"TABLE_HONOR_BASE_DATA", 1, 1),
        Heading(u"TABLE_CLASS_BASE_DATA"),
        Heading(u"TABLE_CATEGORY_BASE_DATA"),
        Heading(u"TABLE_CASTLE_BASE_DATA"),
        Summary(u"TABLE_CASTLE_BASE_DATA", 0, 0),
    });
    // Row 5 is absent because its text was already listed as [3]. Row 7 is absent because it has a
    // translation.
    EXPECT_EQ(log.Lines().find(U8(u"[5] '")), std::string::npos);
    EXPECT_EQ(log.Lines().find("[7] '"), std::string::npos);
}

TEST_F(UntranslatedReport, WritesNothingOutsideDeveloperModeOrInKorean) {
    Prepare(false);
    game.ReportUntranslatedNames();
    EXPECT_TRUE(log.Lines().empty());

    // The check was decided when the base data object was made: Korean text and server
    // languages leave it off even in developer mode.
    game.DeleteExcelData();
    // The excel data and the current base data object are destroyed before the language changes
    // and Prepare runs again, so the new objects are made under language 0.
    SfBaseCtrl::DestroyCurrent();
    SetLanguage(0);
    Prepare(true);
    game.ReportUntranslatedNames();
    EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
