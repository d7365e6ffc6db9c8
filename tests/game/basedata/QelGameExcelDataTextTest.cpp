/*
 * Checks the text lookups of QelGameExcelData against one loaded fixture: game messages, effect
 * defines, flash texts, tooltips, six-line texts and speech rows. It also covers the error entries
 * written when a narrow key does not convert, and the switch behind the translation check. Each
 * test builds its data through LoadTexts, which fills a cbdw::CbdData and hands it to the base
 * fixture's Load. Afterwards the test reads the base fixture's captured log.
 */
#include <gtest/gtest.h>

#include "game/basedata/CbdTestSupport.h"

namespace {

using namespace cbdtest;

class ExcelDataText : public BaseDataTest {
protected:
    QelGameExcelData& LoadTexts() {
        cbdw::CbdData file;
        file.gameMessages = {Keyed(u"IDS_HELLO", u"hello")};
        file.defines = {{u"ID_EF_MESH_SKYDOME", u"skydome_01"}};
        file.flashTexts = {Keyed(u"inventory", u"Inventory"), Keyed(u"", u"under the empty key")};
        file.toolTips = {Keyed(u"IDS_SKILLDESC_1", u"desc"), Keyed(u"", u"under the empty key")};
        // Text 5 has six lines, so indices 0 to 5 answer and 6 does not.
        file.textLines = {{5, {u"l0", u"l1", u"l2", u"l3", u"l4", u"l5"}}};
        cbdw::SpeechCategory talk{3, {{9, u"Guard", {}}}};
        // Only texts 2 and 4 of the row are set: text 2 with a %s placeholder, text 4 without one.
        // The speech test reads the placeholder flag from these two.
        talk.rows[0].texts[2] = u"Welcome, %s.";
        talk.rows[0].texts[4] = u"Plain";
        file.speech = {talk};
        return Load(file);
    }
};

TEST_F(ExcelDataText, KeyedLookupsAnswerTheTextOrTheEmptyText) {
    QelGameExcelData& d = LoadTexts();
    // A found message comes back with the "/2" ending; a missing one gives the empty text, not its
    // key.
    EXPECT_EQ(d.GetGameMessage(u"IDS_HELLO"), u"hello/2");
    EXPECT_EQ(d.GetGameMessage(u"IDS_MISSING"), u"");
    EXPECT_EQ(d.GetEffectDefine(u"ID_EF_MESH_SKYDOME"), u"skydome_01");
    // A missing effect define answers its own key, unlike every other lookup here.
    EXPECT_EQ(d.GetEffectDefine(u"ID_EF_OTHER"), u"ID_EF_OTHER");
    EXPECT_EQ(d.GetStringFlashText("inventory"), u"Inventory/2");
    EXPECT_EQ(d.GetStringFlashText("missing"), u"");
    // GetDefineText and GetDescText reach the same entries as the narrow flash-text and tooltip
    // lookups, with the same ending.
    EXPECT_EQ(d.GetDefineText(u"inventory"), u"Inventory/2");
    EXPECT_EQ(d.GetStringToolTipData("IDS_SKILLDESC_1"), u"desc/2");
    EXPECT_EQ(d.GetDescText(u"IDS_SKILLDESC_1"), u"desc/2");
    // The wide lookups never answer the entry of the empty key; the narrow ones do.
    EXPECT_EQ(d.GetDefineText(u""), u"");
    EXPECT_EQ(d.GetDescText(u""), u"");
    EXPECT_EQ(d.GetStringFlashText(""), u"under the empty key/2");
    // Found and missing keys alike write nothing to the log.
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ExcelDataText, NarrowKeysThatDoNotConvertWriteAnErrorEntry) {
    QelGameExcelData& d = LoadTexts();
    // Fifteen hundred units is too long to convert: the entry names the method and 822. The
    // tooltip lookup fed a lone 0x81 byte logs its own method and 783.
    const std::string tooLong(1500, 'k');
    EXPECT_EQ(d.GetStringFlashText(tooLong.c_str()), u"");
    EXPECT_TRUE(log.Has("QelGameExcelData::GetStringFlashText")) << log.Lines();
    EXPECT_TRUE(log.Has("822"));
    EXPECT_EQ(d.GetStringToolTipData("\x81"), u"");
    EXPECT_TRUE(log.Has("QelGameExcelData::GetStringToolTipData"));
    EXPECT_TRUE(log.Has("783"));
}

TEST_F(ExcelDataText, SixLineTextsAnswerLinesZeroToFive) {
    QelGameExcelData& d = LoadTexts();
    EXPECT_EQ(d.GetTextLine(5, 0), u"l0");
    EXPECT_EQ(d.GetTextLine(5, 5), u"l5");
    // Index 6 is one past the last line, and text 4 was never loaded; both answer empty.
    EXPECT_EQ(d.GetTextLine(5, 6), u"");
    EXPECT_EQ(d.GetTextLine(4, 0), u"");
}

TEST_F(ExcelDataText, SpeechTextsWithTheirPlaceholderFlagAndSpeaker) {
    QelGameExcelData& d = LoadTexts();
    uint8_t flag = 7;
    MoString name = u"untouched";
    // A missing category leaves both out-parameters untouched. A missing line in an existing
    // category clears them instead.
    EXPECT_EQ(d.GetSpeechText(4, 9, 2, flag, name), u"");  // no such category
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(name, u"untouched");
    EXPECT_EQ(d.GetSpeechText(3, 9, 2, flag, name), u"Welcome, %s.");
    // Flag 1 marks a text holding a placeholder, and the row's speaker is written to the name.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(name, u"Guard");
    EXPECT_EQ(d.GetSpeechText(3, 9, 4, flag, name), u"Plain");
    EXPECT_EQ(flag, 0);
    // Index 10 lies beyond the row's texts: the answer is empty and the flag is 0.
    EXPECT_EQ(d.GetSpeechText(3, 9, 10, flag, name), u"");
    EXPECT_EQ(flag, 0);
    name = u"x";
    EXPECT_EQ(d.GetSpeechText(3, 8, 2, flag, name), u"");  // no such line
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(name, u"");
}

TEST_F(ExcelDataText, BeforeLoadingEveryLookupFindsNothing) {
    // Nothing is loaded here. Every lookup answers empty, the effect define still answers its key,
    // and the speech flag keeps 3.
    QelGameExcelData d;
    uint8_t flag = 3;
    MoString name = u"n";
    EXPECT_EQ(d.GetGameMessage(u"IDS_HELLO"), u"");
    EXPECT_EQ(d.GetEffectDefine(u"KEY"), u"KEY");
    EXPECT_EQ(d.GetStringFlashText("inventory"), u"");
    EXPECT_EQ(d.GetTextLine(5, 0), u"");
    EXPECT_EQ(d.GetSpeechText(3, 9, 2, flag, name), u"");
    EXPECT_EQ(flag, 3);
}

TEST_F(ExcelDataText, TheTranslationCheckNeedsTheDeveloperProbeAndAForeignLanguage) {
    struct Case {
        bool probe;
        int32_t text;
        int32_t server;
        bool check;
    };
    // The check holds only with the developer probe passed and at least one of the text and server
    // languages nonzero. The last case shows that two foreign languages without the probe are not
    // enough.
    const Case cases[] = {{true, 2, 0, true}, {true, 0, 5, true}, {true, 0, 0, false}, {false, 2, 2, false}};
    for (const Case& c : cases) {
        GetProgramSwitches().developerProbePassed = c.probe;
        properties.textLanguage = c.text;
        properties.serverLanguage = c.server;
        // A fresh object is built for each case, after the switch and both language properties
        // have been set.
        EXPECT_EQ(QelGameExcelData().TranslationCheck(), c.check) << c.text << " " << c.server;
    }
}

}  // namespace
