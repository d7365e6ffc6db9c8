#include <gtest/gtest.h>

#include "game/basedata/CbdTestSupport.h"
#include "platform/text/CodePage.h"

namespace {

using namespace cbdtest;

// Korean words of the fixtures.
const std::u16string kWolf = u"\uB291\uB300";      // a name with an entry
const std::u16string kBlack = u"\uAC80\uC740";     // an adjective with an entry
const std::u16string kForest = u"\uC232";          // translates to "of the Forest"
const std::u16string kGuard = u"\uD30C\uC218\uAFBC";
const std::u16string kUnknown = u"\uC5C6\uC74C";   // no entry anywhere
const std::u16string kDire = u"\uC2EC\uC5F0";      // only together with kWolf

class Translate : public BaseDataTest {
protected:
    QelGameExcelData& LoadNames(int32_t language) {
        SetLanguage(language);
        cbdw::CbdData file;
        file.npcNames = {
            Name(kWolf, u"Wolf", uint32_t(language)),
            Name(kBlack, u"Black", uint32_t(language)),
            Name(kForest, u"of the Forest", uint32_t(language)),
            Name(kGuard, u"Guard", uint32_t(language)),
            Name(kDire + u" " + kWolf, u"Dire Wolf", uint32_t(language)),
            Name(u"\uD55C\uAE00", u"\uD55C\uAE00 still", uint32_t(language)),
        };
        return Load(file);
    }
};

struct TranslateCase {
    std::u16string text;
    std::u16string expected;
};

TEST_F(Translate, LanguageZeroAndTheEmptyTextComeBackUnchanged) {
    QelGameExcelData& d = LoadNames(2);
    EXPECT_EQ(d.TranslateText(kWolf, 0), kWolf);
    EXPECT_EQ(d.TranslateText(kUnknown, 0), kUnknown);
    for (int32_t language = 0; language < 10; ++language) EXPECT_EQ(d.TranslateText(u"", language), u"");
}

TEST_F(Translate, GoldenCasesInEnglish) {
    QelGameExcelData& d = LoadNames(2);
    const TranslateCase cases[] = {
        {u" " + kWolf + u" ", u"Wolf"},                           // spaces kept by the name, trimmed at the end
        {u"Alice", u"Alice"},                                      // a Latin name no table holds
        {kUnknown, u"[NotTrans]" + kUnknown},                      // Hangul nobody translates
        {kWolf + u"12", u"Wolf12"},                                // the suffix rule
        {kWolf + u" 12", u"Wolf 12"},                              // a space: the word rule
        {kBlack + u" " + kWolf, u"Black Wolf"},                    // words in English order
        {kForest + u" " + kGuard, u"Guard of the Forest"},         // "of " goes behind
        {kWolf + u" (" + kForest + u")", u"Wolf (of the Forest)"}, // brackets kept, space before them
        {kWolf + u" [" + kGuard + u"]", u"Wolf [Guard]"},
        {kWolf + u" (" + kGuard, u"Wolf (Guard"},                  // no closing bracket is added
        {kDire + u" " + kWolf + u" 3", u"Dire Wolf 3"},            // the first two words as one name
        {u"\uD55C\uAE00", u"[NotTrans]\uD55C\uAE00"},              // a translation that still holds Hangul
        {kUnknown + u" " + kWolf, u"[NotTrans]" + kUnknown + u" " + kWolf},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(d.TranslateText(c.text, 2)), U8(c.expected)) << U8(c.text);
}

TEST_F(Translate, WordOrderFollowsTheClientLanguage) {
    const std::u16string text = kBlack + u" " + kWolf;
    EXPECT_EQ(LoadNames(5).TranslateText(text, 5), u"Wolf Black");
    EXPECT_EQ(LoadNames(3).TranslateText(text, 3), u"BlackWolf");
    // The argument only decides whether to translate; the loaded language decides the words.
    EXPECT_EQ(LoadNames(2).TranslateText(text, 7), u"Black Wolf");
}

TEST_F(Translate, AssembledTranslationsAreCachedUnderTheWholeText) {
    QelGameExcelData& d = LoadNames(2);
    EXPECT_EQ(d.TranslateText(kWolf + u"12", 2), u"Wolf12");
    EXPECT_EQ(d.NpcNames().at(kWolf + u"12").fields[0], u"Wolf12");
    EXPECT_EQ(d.TranslateText(kBlack + u" " + kWolf, 2), u"Black Wolf");
    // The cache holds the assembly before the final trim.
    EXPECT_EQ(d.NpcNames().at(kBlack + u" " + kWolf).fields[0], u"Black Wolf ");
    // Brackets are not cached.
    d.TranslateText(kWolf + u" (" + kGuard + u")", 2);
    EXPECT_FALSE(d.NpcNames().count(kWolf + u" (" + kGuard + u")"));
}

TEST_F(Translate, TheFirstWordTakesTheFormALaterWordNames) {
    SetLanguage(2);
    cbdw::NameEntry black = Name(kBlack, u"Black", 2, 1);
    black.groups[1][2] = u"Dark";
    cbdw::NameEntry wolf = Name(kWolf, u"Wolf", 2, 2);
    cbdw::NameEntry guard = Name(kGuard, u"Guard", 2, 4);  // names a form the first word lacks
    cbdw::CbdData file;
    file.npcNames = {black, wolf, guard, Name(kForest, u"Forest")};
    QelGameExcelData& d = Load(file);
    EXPECT_EQ(d.TranslateText(kBlack + u" " + kWolf, 2), u"Dark Wolf");
    // Without field 4 the first word cannot be translated in that form.
    EXPECT_EQ(d.TranslateText(kBlack + u" " + kGuard, 2), u"[NotTrans]" + kBlack + u" " + kGuard);
    // A later word without a form leaves the first word in its plain form.
    EXPECT_EQ(d.TranslateText(kBlack + u" " + kForest, 2), u"Black Forest");
}

TEST_F(Translate, TheWholeTextTableComesFirst) {
    SetLanguage(2);
    cbdw::CbdData file;
    file.npcNames = {Name(kBlack, u"Black"), Name(kWolf, u"Wolf")};
    file.npcNamesAll = {Name(kBlack + u" " + kWolf, u"Shadow Wolf")};
    EXPECT_EQ(Load(file).TranslateText(kBlack + u" " + kWolf, 2), u"Shadow Wolf");
}

TEST_F(Translate, ATextOfMoreThanTenWordsIsNotAssembled) {
    QelGameExcelData& d = LoadNames(2);
    std::u16string ten, eleven;
    for (int i = 0; i < 10; ++i) ten += (i ? u" " : u"") + kWolf;
    eleven = ten + u" " + kWolf;
    EXPECT_EQ(d.TranslateText(ten, 2), u"Wolf Wolf Wolf Wolf Wolf Wolf Wolf Wolf Wolf Wolf");
    EXPECT_EQ(d.TranslateText(eleven, 2), u"[NotTrans]" + eleven);
}

TEST_F(Translate, DeeplyNestedBracketsEndWithoutExhaustingTheStack) {
    QelGameExcelData& d = LoadNames(2);
    std::u16string text(3000, u'(');
    text += kWolf;
    std::u16string marked = u"[NotTrans]";
    marked += text;
    EXPECT_EQ(d.TranslateText(text, 2), marked);
    std::u16string shallow(20, u'(');
    std::u16string translated = shallow;
    shallow += kWolf;
    translated += u"Wolf";
    EXPECT_EQ(d.TranslateText(shallow, 2), translated);
}

TEST_F(Translate, NarrowTextsAreConvertedFromCodePage949) {
    QelGameExcelData& d = LoadNames(2);
    const std::string wolf = plat::WideToMultiByte(plat::kCp949, kWolf + u"7").value();
    EXPECT_EQ(d.GetStringLocalData(wolf.c_str(), 2), u"Wolf7");
    EXPECT_TRUE(log.Lines().empty());
    // Too long for the 1024-unit buffer, or not code page 949 at all.
    for (const std::string& bad : {std::string(1024, 'a'), std::string("\xFF\xFF")}) {
        log.Reset();
        EXPECT_EQ(d.GetStringLocalData(bad.c_str(), 2), u"");
        EXPECT_TRUE(log.Has("QelGameExcelData::GetStringLocalData")) << log.Lines();
        EXPECT_TRUE(log.Has("MultiByteToWideChar"));
    }
}

TEST_F(Translate, BeforeLoadingOnlyHangulFails) {
    QelGameExcelData d;
    EXPECT_EQ(d.TranslateText(u"Alice", 2), u"Alice");
    EXPECT_EQ(d.TranslateText(kWolf, 2), u"[NotTrans]" + kWolf);
}

TEST(ContainsHangul, KnowsTheThreeRanges) {
    const std::pair<char16_t, bool> cases[] = {
        {0xAC00, true}, {0xD7AF, true}, {0xABFF, false}, {0xD7B0, false}, {0x1100, true}, {0x11FF, true},
        {0x10FF, false}, {0x1200, false}, {0x3130, true}, {0x318F, true}, {0x312F, false}, {0x3190, false},
    };
    for (const auto& [unit, hangul] : cases) {
        std::u16string text = u"ab";
        text.push_back(unit);
        EXPECT_EQ(ContainsHangul(text), hangul) << std::hex << int(unit);
    }
    EXPECT_FALSE(ContainsHangul(u""));
}

}  // namespace
