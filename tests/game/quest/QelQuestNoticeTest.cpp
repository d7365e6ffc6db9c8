// The reactions to the server's new-quest, step and progress reports.
#include "QuestTestSupport.h"

namespace questtest {
namespace {

// Checks how QelQuestManager reacts to the server's reports. The fixture has a guard NPC, quest
// 1000 (level 12, condition kind 1 on NPC 10, 5 required) and quest 1001 (monsters of level 0,
// which means the player's level). OnQuestStep sets an entry's new state and, depending on it,
// posts notices, plays sounds, removes entries and passes a hint to the zone. OnCollectionSetInfo
// posts progress, and OnNewQuestInfo creates or finishes entries. Each test reads the recorded
// chat, invoke, sound and zone records in order.
class QuestNotices : public QuestTest {
protected:
    QuestNotices() {
        questfix::Npc(data, 10, "guard", 2, 5);
        texts = {{100, u"Hunt"}, {101, u"Kill"}};
        quests.push_back({.key = 1000, .nameId = 100, .level = 12, .conditionKind = 1, .conditionTarget = 10,
                          .required = 5});
        quests.push_back({.key = 1001, .nameId = 101, .level = 3, .conditionKind = 5, .conditionTarget = 0});
        Load();
        WithAll();
    }
};

TEST_F(QuestNotices, AFinishedQuestLeavesWithItsNotice) {
    Quests().AddQuestEntry(1000, 4, 0, 0);
    // State 3 finishes the quest: the notice, the shortcut reset and sound 56 come before the zone
    // hint, and the key moves from the entries to the finished set.
    Quests().OnQuestStep(1000, 3);
    EXPECT_EQ(effects, (Effects{"chat 20 \"[IDS_QUEST_MSG_FINISH|Lv.12 Hunt]\"", "zone navi 0",
                                "invoke mc_questshortcut.SelectQuest %d%d 0 1", "sound 56", "zone hint 1000 3",
                                "zone navi 0"}));
    EXPECT_EQ(Quests().FindQuest(1000), nullptr);
    ASSERT_EQ(Quests().GetFinishedQuests().count(1000), 1u);
}

TEST_F(QuestNotices, StepsByState) {
    struct Case {
        uint16_t state;
        Effects effects;
        bool kept;
    } const cases[] = {
        // The map is empty afterwards: the navigation goes off.
        {0, {"invoke mc_questshortcut.SelectQuest %d%d 0 1", "zone navi 0", "zone hint 1000 0", "zone navi 0"}, false},
        {2, {"chat 18 \"[IDS_QUEST_FAILED_NOTICE|Lv.12 Hunt]\"", "zone hint 1000 2", "zone navi 0"}, true},
        {7, {"chat 20 \"[IDS_QUEST_CAN_COMPLETE|Lv.12 Hunt]\"", "sound 57", "zone hint 1000 7", "zone navi 0"}, true},
        {5, {"zone hint 1000 5", "zone navi 0"}, true},
    };
    // Each case starts from a fresh entry in state 4, so only its own step is recorded; a kept
    // entry takes the new state.
    for (const Case& c : cases) {
        Quests().Clear();
        Quests().AddQuestEntry(1000, 4, 0, 0);
        effects.clear();
        Quests().OnQuestStep(1000, c.state);
        EXPECT_EQ(effects, c.effects) << c.state;
        const QelQuestEntry* entry = Quests().FindQuest(1000);
        ASSERT_EQ(entry != nullptr, c.kept) << c.state;
        if (entry) {
            EXPECT_EQ(entry->m_nState, c.state);
        }
    }
}

TEST_F(QuestNotices, ARemovedQuestBesideAnotherKeepsTheNavigation) {
    Quests().AddQuestEntry(1000, 4, 0, 0);
    Quests().AddQuestEntry(1001, 4, 0, 0);
    // With quest 1001 still listed, the early navigation record of the lone-quest case is missing,
    // but the hint and the final navigation record remain.
    Quests().OnQuestStep(1000, 0);
    EXPECT_EQ(effects,
              (Effects{"invoke mc_questshortcut.SelectQuest %d%d 0 1", "zone hint 1000 0", "zone navi 0"}));
}

TEST_F(QuestNotices, AStepForAKeyWithoutAnEntryStillReachesTheZone) {
    // Without an entry there is no quest name, so no chat notice is posted. The sound and zone
    // hint still come, and no entry is created.
    Quests().OnQuestStep(4242, 7);
    EXPECT_EQ(effects, (Effects{"sound 57", "zone hint 4242 7", "zone navi 0"}));
    EXPECT_EQ(Quests().FindQuest(4242), nullptr);
}

TEST_F(QuestNotices, ProgressIsPostedOnlyUpToTheRequiredCount) {
    Quests().AddQuestEntry(1000, 4, 0, 0);
    // Progress 3 of 5 is posted with the condition NPC's name, guard.
    Quests().OnCollectionSetInfo(3, 1000);
    EXPECT_EQ(effects, (Effects{"chat 18 \"[Lv.12 Hunt] guard : 3 / 5\"", "zone navi 0"}));
    effects.clear();
    // Neither 6, above the required 5, nor 0 posts a line, but both still refresh the navigation,
    // and the count ends at 0.
    Quests().OnCollectionSetInfo(6, 1000);
    Quests().OnCollectionSetInfo(0, 1000);
    EXPECT_EQ(effects, (Effects{"zone navi 0", "zone navi 0"}));
    EXPECT_EQ(Quests().FindQuest(1000)->m_nCount, 0u);
    // Reaching exactly the required 5 sets the reached flag.
    Quests().OnCollectionSetInfo(5, 1000);
    EXPECT_EQ(Quests().FindQuest(1000)->m_bCountReached, 1);
}

TEST_F(QuestNotices, NewQuestsByState) {
    // State 3 records the quest as finished without ever creating an entry.
    Quests().OnNewQuestInfo(1000, 3, 0, 0);
    EXPECT_EQ(Quests().FindQuest(1000), nullptr);
    EXPECT_EQ(Quests().GetFinishedQuests().count(1000), 1u);
    EXPECT_EQ(effects, (Effects{"zone navi 0"}));
    effects.clear();
    // Key 4242 has no quest info, so no entry is made.
    Quests().OnNewQuestInfo(4242, 4, 0, 0);
    EXPECT_TRUE(Quests().GetEntries().empty());
    // State 7 creates the entry with the acceptance notice, and the fourth argument becomes
    // m_nValue.
    Quests().OnNewQuestInfo(1000, 7, 2, 9);
    EXPECT_EQ(effects, (Effects{"zone navi 0", "chat 18 \"[IDS_QUEST_ACCEPTANCE|Lv.12 Hunt]\"", "zone navi 0"}));
    EXPECT_EQ(Quests().FindQuest(1000)->m_nValue, 9u);
}

TEST_F(QuestNotices, TheRefreshAfterALevelChangeRebuildsTheConditionTexts) {
    // The condition text is built at level 3 when the entry is added; the refresh rebuilds it with
    // the new level 4.
    me.m_nLevel = 3;
    Quests().AddQuestEntry(1001, 4, 0, 0);
    me.m_nLevel = 4;
    Quests().RefreshAfterLevelChange();
    EXPECT_EQ(U8(Quests().FindQuest(1001)->m_strCondition), "[IDS_QUEST_CONDITION_KILL_NPC_LEVEL|4]");
}

TEST_F(QuestNotices, WithoutChatOrZoneTheRestRuns) {
    // With the window manager and zone gone, only the sound is recorded, yet the finished set is
    // still updated.
    g_spGuiWindowMgr = nullptr;
    g_pGameZone = nullptr;
    Quests().AddQuestEntry(1000, 4, 0, 0);
    Quests().OnQuestStep(1000, 3);
    EXPECT_EQ(effects, (Effects{"sound 56"}));
    EXPECT_EQ(Quests().GetFinishedQuests().count(1000), 1u);
}

}  // namespace
}  // namespace questtest
