// The quest manager's store: lookups, the target title of a character, counts and states,
// serials, finished quests, the prayer icon and the walk to the first quest's NPC.
#include "QuestTestSupport.h"

namespace questtest {
namespace {

// Fixture data: placement 12 ("gate") places NPC 10 and placement 14 places none. Quest 1000 is
// level 12 and named "Hunt". Quests 1001 and 1002 are both level 3 and share text 101 ("Same"), so
// their display titles are equal.
class QuestStore : public QuestTest {
protected:
    QuestStore() {
        questfix::Npc(data, 10, "guard", 2, 5);
        questfix::Npc(data, 11, "smith", 2, 5);
        // The coordinates 100, 200, 300 reappear in the walk test's move effect as "100 0 200".
        questfix::Placement(data, 12, "gate", 100, 200, 300, 1, 10);
        // Placement 14 places no NPC, so a walk to it has no destination.
        questfix::Placement(data, 14, "lonely", 10, 20, 30, 1, std::nullopt);
        texts = {{100, u"Hunt"}, {101, u"Same"}, {102, u"About"}};
        // In progress with two condition targets; can be completed at placement 12.
        quests.push_back({.key = 1000, .nameId = 100, .descriptionId = 102, .level = 12, .completionType = 1,
                          .completionTarget = 12, .conditionKind = 1, .conditionTarget = 10, .required = 5,
                          .secondTarget = 11});
        // Completes at placement 14, which gives the walk test a quest whose completion placement
        // has no NPC.
        quests.push_back({.key = 1001, .nameId = 101, .level = 3, .completionType = 1, .completionTarget = 14});
        // Has no completion target and the same title as 1001.
        quests.push_back({.key = 1002, .nameId = 101, .level = 3});
        Load();
    }
};

// An empty store: every lookup returns null, count and state setters for an unknown key do
// nothing, and the walk produces no effect.
TEST_F(QuestStore, AnEmptyMapFindsNothingAndWalksNowhere) {
    // Zone, windows and sound are all present, so any silence comes from the empty store and not
    // from a missing global.
    WithAll();
    // A preset value shows that a failed title lookup leaves the out parameter untouched.
    MoString title = u"kept";
    EXPECT_EQ(Quests().GetFirstQuest(), nullptr);
    EXPECT_EQ(Quests().FindQuest(1000), nullptr);
    EXPECT_EQ(Quests().FindQuestBySerial(0), nullptr);
    EXPECT_EQ(Quests().FindQuestByTitle(u""), nullptr);
    EXPECT_FALSE(Quests().FindTargetQuestTitle(10, title));
    EXPECT_EQ(title, u"kept");
    Quests().SetQuestCount(1000, 5);
    Quests().SetQuestState(1000, 2);
    Quests().MoveToQuestNpc();
    EXPECT_TRUE(effects.empty());
}

// 1002 is added first and gets serial 0, then 1001 gets serial 1. A title lookup matches the whole
// display title, and between the two equal titles the lower key 1001 wins even though it was added
// later.
TEST_F(QuestStore, EqualTitlesFindTheLowerKeyAndSerialsFindTheirEntry) {
    Quests().AddQuestEntry(1002, 4, 0, 0);
    Quests().AddQuestEntry(1001, 4, 0, 0);
    // The display title is "Lv." plus the level, a space and the name.
    const QelQuestEntry* found = Quests().FindQuestByTitle(u"Lv.3 Same");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_nQuestKey, 1001u);
    // A prefix of the title does not match.
    EXPECT_EQ(Quests().FindQuestByTitle(u"Lv.3 Sam"), nullptr);
    EXPECT_EQ(Quests().FindQuestBySerial(0)->m_nQuestKey, 1002u);
    // GetFirstQuest also returns the lower key, not the first one added.
    EXPECT_EQ(Quests().GetFirstQuest()->m_nQuestKey, 1001u);
}

// Which character keys name quest 1000 in the target lookup, by state. State 4 uses the condition
// targets, state 7 uses the NPC placed at the completion placement, and state 2 uses none.
TEST_F(QuestStore, TheTargetTitleOfACharacterByState) {
    struct Case {
        uint16_t state;
        uint16_t target;
        bool found;
    } const cases[] = {
        {4, 10, true},   // the condition target
        {4, 11, true},   // the second condition target
        {4, 12, false},  // the completion placement is no condition target
        {2, 10, false},  // a failed quest names no target
        {7, 10, true},   // the NPC placed at the completion placement
        {7, 12, false},  // the placement's own key is another key space
        {7, 11, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that quest 1000 is the only entry.
        Quests().Clear();
        Quests().AddQuestEntry(1000, c.state, 0, 0);
        MoString title;
        EXPECT_EQ(Quests().FindTargetQuestTitle(c.target, title), c.found) << c.state << " " << c.target;
        // On a miss the out title stays empty; on a hit it is the display title.
        EXPECT_EQ(U8(title), c.found ? "Lv.12 Hunt" : "") << c.state << " " << c.target;
    }
}

// Quest 1000 requires 5. A count of 4 is stored and marks the entry changed, 5 sets the reached
// flag, and the flag is never cleared by a lower count.
TEST_F(QuestStore, TheCountIsReachedAtExactlyTheRequiredCount) {
    Quests().AddQuestEntry(1000, 4, 0, 0);
    QelQuestEntry* entry = Quests().FindQuest(1000);
    // Reset first, so the check below proves that SetQuestCount set the flag.
    entry->m_bChanged = 0;
    Quests().SetQuestCount(1000, 4);
    EXPECT_EQ(entry->m_nCount, 4u);
    EXPECT_EQ(entry->m_bCountReached, 0);
    EXPECT_EQ(entry->m_bChanged, 1);
    Quests().SetQuestCount(1000, 5);
    EXPECT_EQ(entry->m_bCountReached, 1);
    // A lower count later leaves the flag as it was.
    Quests().SetQuestCount(1000, 2);
    EXPECT_EQ(entry->m_nCount, 2u);
    EXPECT_EQ(entry->m_bCountReached, 1);
}

// State 2 rebuilds the display title as markup with a grey "Lv." and level and a red name. Any
// state other than 2 rebuilds the normal title, whichever state the entry came from.
TEST_F(QuestStore, AFailedQuestShowsTheFailedTitleAndItsNormalTitleAfterwards) {
    Quests().AddQuestEntry(1000, 4, 0, 0);
    QelQuestEntry* entry = Quests().FindQuest(1000);
    // A copy of the normal title, taken before any state change, to compare against later.
    const MoString normal = entry->m_strDisplayTitle;
    Quests().SetQuestState(1000, 2);
    EXPECT_EQ(entry->m_nState, 2);
    EXPECT_EQ(U8(entry->m_strDisplayTitle),
              "<font color='#919191' size = '10' >Lv.</font> <font color='#919191' size = '12' >12 </font> "
              "<font color='#f70f0f' size = '14' >Hunt</font>");
    Quests().SetQuestState(1000, 4);
    EXPECT_EQ(entry->m_strDisplayTitle, normal);
    // A quest made failed comes back to the normal form too.
    Quests().Clear();
    // Added already failed, so the failed form comes from AddQuestEntry and not from
    // SetQuestState.
    Quests().AddQuestEntry(1000, 2, 0, 0);
    Quests().SetQuestState(1000, 7);
    EXPECT_EQ(Quests().FindQuest(1000)->m_strDisplayTitle, normal);
}

// Entries 1000 and 1001 take serials 0 and 1. Clear empties the entries and the finished quests
// but does not reset the serial counter, so the next entry after Clear gets serial 2.
TEST_F(QuestStore, SerialsOnlyGrowAcrossClear) {
    Quests().AddQuestEntry(1000, 4, 0, 0);
    Quests().AddQuestEntry(1001, 4, 0, 0);
    Quests().AddFinishedQuest(1002);
    Quests().InsertMaskArea({1, 7, 1.0f, 2.0f});
    // Kind 7 maps to icon 2 (see the prayer icon test).
    Quests().ShowPrayQuestIcon(7);
    Quests().Clear();
    EXPECT_TRUE(log.Has("[QelQuestManager::Clear]"));
    EXPECT_TRUE(Quests().GetEntries().empty());
    EXPECT_TRUE(Quests().GetFinishedQuests().empty());
    // The areas and the prayer icon stay.
    EXPECT_EQ(Quests().GetMaskAreas().size(), 1u);
    EXPECT_EQ(Quests().GetPrayQuestIcon(), 2u);
    Quests().AddQuestEntry(1002, 4, 0, 0);
    EXPECT_EQ(Quests().FindQuest(1002)->m_nSerial, 2u);
}

// A second record of the same key is ignored. Key 4242 has no quest record, so no finished entry
// is made for it. The name and description come from texts 100 and 102.
TEST_F(QuestStore, AFinishedQuestKeepsItsFirstRecordAndNeedsOne) {
    Quests().AddFinishedQuest(1000);
    Quests().AddFinishedQuest(1000);
    Quests().AddFinishedQuest(4242);
    ASSERT_EQ(Quests().GetFinishedQuests().size(), 1u);
    const QelFinishedQuest& finished = Quests().GetFinishedQuests().at(1000);
    EXPECT_EQ(U8(finished.m_strName), "Hunt");
    EXPECT_EQ(U8(finished.m_strDescription), "About");
    EXPECT_NE(finished.m_pRecord, nullptr);
}

// Kinds 5 and 6 give icon 1, kind 7 gives icon 2, and the others shown give 0. The icon is stored
// in every case, but the movie call happens only when a window manager is set.
TEST_F(QuestStore, ThePrayerIconByKindWithAndWithoutTheMainMovie) {
    struct Case {
        uint8_t kind;
        uint32_t icon;
    } const cases[] = {{4, 0}, {5, 1}, {6, 1}, {7, 2}, {255, 0}};
    for (bool movie : {false, true}) {
        // A null window manager stands for no main movie.
        g_spGuiWindowMgr = movie ? &windows : nullptr;
        for (const Case& c : cases) {
            effects.clear();
            Quests().ShowPrayQuestIcon(c.kind);
            EXPECT_EQ(Quests().GetPrayQuestIcon(), c.icon);
            EXPECT_EQ(effects, movie ? Effects{"invoke SetPrayQuestIcon %d " + std::to_string(c.icon)} : Effects{});
        }
    }
}

// A state-7 quest walks to the position of its completion placement. A zone that reports the
// character as not movable gets a chat notice instead of a move.
TEST_F(QuestStore, TheWalkToTheFirstQuestsNpc) {
    WithAll();
    Quests().AddQuestEntry(1000, 7, 0, 0);
    Quests().MoveToQuestNpc();
    EXPECT_EQ(effects, (Effects{"zone moveto 0x0502000a 100 0 200"}));
    effects.clear();
    zone.movable = false;
    Quests().MoveToQuestNpc();
    EXPECT_EQ(effects, (Effects{"chat 3 \"[IDS_CHARACTER_NOT_MOVALBE]\""}));
    // A completion placement without a placed NPC leads nowhere.
    effects.clear();
    Quests().Clear();
    Quests().AddQuestEntry(1001, 7, 0, 0);
    Quests().MoveToQuestNpc();
    EXPECT_TRUE(effects.empty());
}

// ClearGame, with both the logout and character-list flags set, clears the same singleton the
// tests use.
TEST_F(QuestStore, TheGameObjectMakesTheManagerAndItsClearEmptiesIt) {
    ASSERT_EQ(QelQuestManager::GetInstance(), &Quests());
    Quests().AddQuestEntry(1000, 4, 0, 0);
    game.m_bLogout = 1;
    game.m_bGotoCharList = 1;
    game.ClearGame();
    EXPECT_TRUE(Quests().GetEntries().empty());
    EXPECT_TRUE(log.Has("[QelQuestManager::Clear]"));
}

}  // namespace
}  // namespace questtest
