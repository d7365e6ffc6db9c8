// Quest text tags and condition texts.
#include "QuestTestSupport.h"

#include <random>

#include "game/quest/QelQuestRecord.h"

namespace questtest {
namespace {

// The translations, the language and the game rows behind the tag and condition tests.
class QuestText : public QuestTest {
protected:
    QuestText() {
        // LOOP translates to itself, to reach the expansion limit. TWICE holds further tags, to
        // show that translated text is expanded again.
        translations[u"LOOP"] = u"{LOOP}";
        translations[u"TWICE"] = u"{NPC_12} and {SOMEKEY}";
        // The base data takes the texts of the language current when it loads.
        property.textLanguage = 2;
        options.language = 2;
        LoadBase();
        questfix::Npc(data, 10, "guard", 2, 5);
        questfix::Npc(data, 20, "wolf", 3, 12);
        questfix::Placement(data, 12, "gate", 1, 2, 3, 1, 10);
        // A placement with an empty name falls back to the name of its NPC, and one with neither
        // resolves to nothing.
        questfix::Placement(data, 13, "", 1, 2, 3, 1, 10);
        questfix::Placement(data, 14, "", 1, 2, 3, 1, std::nullopt);
        // {NPC_70000} finds this placement: 70000 − 65536 = 4464, so the id keeps only its low 16
        // bits.
        questfix::Placement(data, 4464, "far", 1, 2, 3, 1, std::nullopt);
        questfix::Named(data, questfix::kItemTable, 3, "sword");
        questfix::Named(data, questfix::kPositionTable, 5, "well");
        questfix::Named(data, questfix::kMotionTable, 6, "bow");
        questfix::Named(data, questfix::kStatusTable, 8, "haste");
        questfix::Zone(data, 1);
        questfix::Mask(data, 1, 40, 7, "meadow");
        Load();
        property.textLanguage = 2;
    }
    // The output starts as "old"; the cases that expect an empty text show that it is always
    // overwritten.
    static std::string Condition(const Quest& quest) {
        const texttables::QuestRecord r = questfix::Record(quest);
        MoString out = u"old";
        QelQuestManager::MakeConditionText(out, r.bytes, 0);
        return U8(out);
    }
};

// Leading zeros and trailing letters in the id are ignored, and a sign makes the tag empty. An
// unknown kind, including lower case, yields its id and switches colouring off for the rest of the
// text. A tag without a kind is looked up in the translations, and an unclosed brace stays
// literal.
TEST_F(QuestText, TagsByKindColourAndId) {
    struct Case {
        const char16_t* text;
        const char* plain;
        const char* coloured;
    } const cases[] = {
        {u"{NPC_12}", "gate", "<font color='#015c55' >gate</font>"},
        {u"{NPC_13}", "guard", "<font color='#015c55' >guard</font>"},
        {u"{NPC_14}", "", "<font color='#015c55' ></font>"},
        {u"{ITEM_9999}", "", "<font color='#572a74' ></font>"},
        {u"{MOTION_6}", "bow", "<font color='#c1c188' >bow</font>"},
        {u"{POSITION_5}", "well", "<font color='#e5c173' >well</font>"},
        {u"{ITEM_3}", "sword", "<font color='#572a74' >sword</font>"},
        {u"{BUFF_8}", "haste", "<font color='#9e9869' >haste</font>"},
        {u"{MONPROTO_20}", "wolf", "<font color='#0d3f7e' >wolf</font>"},
        {u"{MASK_40}", "meadow", "<font color='#F6BE45' >meadow</font>"},
        {u"{NPC_0012abc}", "gate", "<font color='#015c55' >gate</font>"},
        {u"{NPC_70000}", "far", "<font color='#015c55' >far</font>"},
        {u"{NPC_ -12}", "", "<font color='#015c55' ></font>"},
        // An unknown kind names a local-data key and turns the colour off from there on.
        {u"{FOO_7} {ITEM_3}", "7 sword", "7 sword"},
        {u"{ITEM_3} {npc_12} {ITEM_3}", "sword 12 sword", "<font color='#572a74' >sword</font> 12 sword"},
        {u"{SOMEKEY}!", "Some Key!", "Some Key!"},
        {u"{A}_{NPC_12}", "Ay_gate", "Ay_<font color='#015c55' >gate</font>"},
        {u"{TWICE}", "gate and Some Key", "<font color='#015c55' >gate</font> and Some Key"},
        {u"a {NPC_12", "a {NPC_12", "a {NPC_12"},
        {u"{ITEM_3} then {", "sword then {", "<font color='#572a74' >sword</font> then {"},
        {u"no brace } here", "no brace } here", "no brace } here"},
        {u"", "", ""},
        {u"{}", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.text, false), c.plain) << U8(c.text);
        EXPECT_EQ(Convert(c.text, true), c.coloured) << U8(c.text);
    }
}

// In language 5, letters that follow a tag join its coloured span until a space, punctuation or
// the end of the text.
TEST_F(QuestText, LettersAttachedToATagInGerman) {
    property.textLanguage = 5;
    struct Case {
        const char16_t* text;
        const char* coloured;
    } const cases[] = {
        {u"{ITEM_3}s are", "<font color='#572a74' >swords</font> are"},
        {u"{ITEM_3}. x", "<font color='#572a74' >sword</font>. x"},
        {u"{ITEM_3} x", "<font color='#572a74' >sword</font> x"},
        {u"{ITEM_3}", "<font color='#572a74' >sword</font>"},
        // The coloured span ends with the text.
        {u"see {ITEM_3}s", "see <font color='#572a74' >swords</font>"},
        // A brace is punctuation: the first tag closes at once.
        {u"{ITEM_3}{NPC_12}x y", "<font color='#572a74' >sword</font><font color='#015c55' >gatex</font> y"},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(c.text, true), c.coloured) << U8(c.text);
    EXPECT_EQ(Convert(u"{ITEM_3}s are", false), "swords are");
}

// The text is passed as both output and input. The self-expansion is abandoned at the limit, the
// text stays as it was, and one log line is written.
TEST_F(QuestText, ASelfReferentialTranslationStopsAtTheLimit) {
    MoString text = u"a {LOOP} b";
    QelQuestManager::ConvertQuestTextTags(text, text, false);
    EXPECT_EQ(U8(text), "a {LOOP} b");
    EXPECT_EQ(Occurrences(log.Lines(), "[QelQuestManager::ConvertQuestTextTags] Tag limit reached"), 1u);
}

// Kind 2 adds the second target's name in parentheses, or nothing if that name is unknown. Kinds 5
// and 12 print the target, or with target 0 the player's level or a levelling text. Kinds not
// listed give an empty text.
TEST_F(QuestText, ConditionTextsByKind) {
    me.m_nLevel = 12;
    struct Case {
        uint32_t kind;
        uint16_t target, second;
        const char* text;
    } const cases[] = {
        {1, 10, 0, "guard"},
        {1, 99, 0, ""},
        {2, 3, 10, "sword (guard)"},
        {2, 99, 10, " (guard)"},
        {2, 3, 99, "sword"},
        {5, 7, 0, "[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|7]"},
        {5, 0, 0, "[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|12]"},
        {7, 0, 0, "[IDS_QUEST_CONDITION_PVP](RVR)"},
        {10, 10, 0, "[IDS_QUEST_CONDITION_ENCHANT] (guard)"},
        {10, 99, 0, "[IDS_QUEST_CONDITION_ENCHANT]"},
        {11, 10, 0, "[IDS_QUEST_CONDITION_RECIPE] (guard)"},
        {11, 99, 0, "[IDS_QUEST_CONDITION_RECIPE]"},
        {12, 30, 0, "[IDS_QUEST_CONDITION_LEVEL|30]"},
        {12, 0, 0, "[IDS_QUEST_CONDITION_LEVELUP]"},
        {13, 0, 0, "[IDS_QUEST_CONDITION_PVP]"},
        {14, 0, 0, "[IDS_QUEST_CONDITION_HALIDOM_GAUGE]"},
        {15, 0, 0, "[IDS_QUEST_CONDITION_GATHER]"},
        {16, 0, 0, "[IDS_QUEST_CONDITION_JOIN_RVR]"},
        {0, 10, 0, ""},
        {3, 10, 0, ""},
        {4, 10, 0, ""},
        {6, 10, 0, ""},
        {8, 10, 0, ""},
        {9, 10, 0, ""},
        {17, 10, 0, ""},
        {0xFFFFFFFF, 10, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Condition({.conditionKind = c.kind, .conditionTarget = c.target, .secondTarget = c.second}), c.text)
            << c.kind << " " << c.target;
}

TEST_F(QuestText, AKillByLevelConditionFollowsTheLevelOnRefresh) {
    texts = {{100, u"Hunt"}};
    quests.push_back({.key = 1, .nameId = 100, .level = 1, .conditionKind = 5, .conditionTarget = 0});
    Load();
    me.m_nLevel = 12;
    // The condition text is built when the entry is added, from the level at that moment.
    Quests().AddQuestEntry(1, 4, 0, 0);
    EXPECT_EQ(U8(Quests().FindQuest(1)->m_strCondition), "[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|12]");
    me.m_nLevel = 13;
    // Rebuilds every entry's condition text, so the new level 13 shows.
    Quests().RefreshConditionTexts();
    EXPECT_EQ(U8(Quests().FindQuest(1)->m_strCondition), "[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|13]");
}

// After the base data is reloaded with different texts in column 2, the kind 13 and kind 7 texts
// stay as first made, while kind 12 reads the new data.
TEST_F(QuestText, TheFixedConditionTextsKeepTheirFirstLanguage) {
    const std::string pvp = Condition({.conditionKind = 13});
    cbdw::CbdData base;
    questfix::AddTransparentTexts(base);
    for (cbdw::KeyedTexts& t : base.gameMessages) t.texts[2] = u"English " + t.key;
    game.DeleteExcelData();
    game.CreateExcelData();
    game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(base));
    EXPECT_EQ(Condition({.conditionKind = 13}), pvp);
    EXPECT_EQ(Condition({.conditionKind = 7}), pvp + "(RVR)");
    EXPECT_EQ(Condition({.conditionKind = 12}), "English IDS_QUEST_CONDITION_LEVELUP");
}

// Random texts of the characters tags are made of never read past the text or crash.
TEST_F(QuestText, RandomTextsConvertSafely) {
    std::mt19937 rng(85);
    const char16_t alphabet[] = u"{}{}__NPCITEMASK0123456789-+ .\r\n()/BMNIPX\u00e4\u3000";
    for (int round = 0; round < 300; ++round) {
        std::u16string text(rng() % (round % 10 == 0 ? 5000 : 60), u'a');
        for (char16_t& c : text) c = rng() % 9 == 0 ? char16_t(0) : alphabet[rng() % (std::size(alphabet) - 1)];
        // Language 5 adds the path that attaches letters to tags.
        for (int32_t language : {0, 5}) {
            property.textLanguage = language;
            for (bool colour : {false, true}) {
                MoString out;
                QelQuestManager::ConvertQuestTextTags(out, text, colour);
                // A text with no opening brace must come through exactly unchanged.
                if (text.find(u'{') == std::u16string::npos) {
                    EXPECT_EQ(out, text);
                }
            }
        }
    }
}

}  // namespace
}  // namespace questtest
