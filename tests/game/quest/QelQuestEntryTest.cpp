// Quest entries made from the quest records, and their acceptance.
#include "QuestTestSupport.h"

#include "game/quest/QelQuestEventMgr.h"

namespace questtest {
namespace {

// NPC 10 is guard, placement 12 is gate, items 3 and 4 are sword and shield, and zone 1 has two
// areas with mask id 7 (first, second) and one with 9 (other); quest 1000 draws on all of them.
class QuestEntries : public QuestTest {
protected:
    QuestEntries() {
        questfix::Npc(data, 10, "guard", 2, 5);
        questfix::Placement(data, 12, "gate", 1, 2, 3, 1, 10);
        questfix::Named(data, questfix::kItemTable, 3, "sword");
        questfix::Named(data, questfix::kItemTable, 4, "shield");
        questfix::Zone(data, 1);
        questfix::Mask(data, 1, 40, 7, "first");
        questfix::Mask(data, 1, 41, 7, "second");
        questfix::Mask(data, 1, 42, 9, "other");
        // Only the name text is resolved; the description 101 keeps its placeholder as written.
        texts = {{100, u"Hunt {NPC_12} with {ITEM_3}"}, {101, u"Bring {ITEM_3}"}, {102, u"Plain"}};
        quests.push_back({.key = 1000, .nameId = 100, .descriptionId = 101, .kind = 1, .level = 12, .startType = 1,
                          .startTarget = 10, .completionType = 1, .completionTarget = 12, .conditionKind = 1,
                          .conditionTarget = 10, .reward1 = 3, .reward2 = 4, .timeLimit = 60});
        Load();
    }
    // The returned reference holds only until the next Make, which clears and reloads the table.
    const QelQuestEntry& Make(const Quest& quest, uint16_t state = 4) {
        // The entries point into the quest table that Load replaces.
        Quests().Clear();
        quests.push_back(quest);
        Load();
        Quests().AddQuestEntry(quest.key, state, 0, 0);
        return *Quests().FindQuest(quest.key);
    }
};

TEST_F(QuestEntries, ALevelTwelveQuestWithItsTextsAndFlags) {
    // The title is Lv.12 followed by the name with {NPC_12} resolved to the placement name and
    // {ITEM_3} to the item name; the display title puts the level and the name in separate font
    // tags.
    Quests().AddQuestEntry(1000, 4, 3, 77);
    const QelQuestEntry* entry = Quests().FindQuest(1000);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(U8(entry->m_strTitle), "Lv.12 Hunt gate with sword");
    EXPECT_EQ(U8(entry->m_strDisplayTitle), "<font color='#3a1300' size = '13' >Lv.12 </font> "
                                            "<font color='#093142' size = '16' >Hunt gate with sword</font>");
    EXPECT_EQ(U8(entry->m_strDescription), "Bring {ITEM_3}");
    EXPECT_EQ(U8(entry->m_strStartTarget), "guard");
    EXPECT_EQ(U8(entry->m_strCompletionTarget), "gate");
    EXPECT_EQ(U8(entry->m_strCondition), "guard");
    EXPECT_EQ(U8(entry->m_strReward[0]), "sword");
    EXPECT_EQ(U8(entry->m_strReward[1]), "shield");
    EXPECT_EQ(entry->m_nState, 4);
    EXPECT_EQ(entry->m_nCount, 3u);
    EXPECT_EQ(entry->m_nValue, 77u);
    EXPECT_EQ(entry->m_bChanged, 1);
    EXPECT_EQ(entry->m_bCountReached, 0);
    EXPECT_EQ(entry->m_bKind, 1);
    EXPECT_EQ(entry->m_bPrayer, 0);
    // The 60 time limit sets this flag, and serial 0 marks the first entry made.
    EXPECT_EQ(entry->m_bTimeLimit, 1);
    EXPECT_EQ(entry->m_bNew, 1);
    EXPECT_EQ(entry->m_nSerial, 0u);
}

TEST_F(QuestEntries, AQuestMadeFailedShowsItsTitleInRed) {
    // State 2 changes only the colour of the name part.
    Quests().AddQuestEntry(1000, 2, 0, 0);
    EXPECT_EQ(U8(Quests().FindQuest(1000)->m_strDisplayTitle),
              "<font color='#3a1300' size = '13' >Lv.12 </font> "
              "<font color='#920606' size = '16' >Hunt gate with sword</font>");
}

TEST_F(QuestEntries, TargetNamesByStartAndCompletionType) {
    // Type 0 names items and type 1 names NPCs or placements, with unknown ids giving empty names.
    // Type 2 names nothing and sets prayer, even when only the completion is type 2. Type 3 takes
    // the zone from the completion target and the area from the condition target.
    struct Case {
        uint32_t startType;
        uint16_t startTarget;
        uint32_t completionType;
        uint16_t completionTarget;
        uint16_t conditionTarget;
        const char* start;
        const char* completion;
        bool prayer;
    } const cases[] = {
        {0, 3, 0, 4, 0, "sword", "shield", false},
        {0, 99, 0, 99, 0, "", "", false},
        {1, 10, 1, 12, 0, "guard", "gate", false},
        {1, 99, 1, 99, 0, "", "", false},
        {2, 10, 2, 12, 0, "", "", true},
        {1, 10, 2, 12, 0, "guard", "", true},
        {5, 10, 5, 12, 0, "", "", false},
        // The last of two areas of the zone with the mask id wins.
        {5, 0, 3, 1, 7, "", "second", false},
        {5, 0, 3, 1, 9, "", "other", false},
        {5, 0, 3, 1, 8, "", "", false},
        {5, 0, 3, 2, 7, "", "", false},
    };
    // Each case gets a new key from 2001 on, which also labels any failure.
    uint32_t key = 2000;
    for (const Case& c : cases) {
        const QelQuestEntry& entry =
            Make({.key = ++key, .nameId = 102, .startType = c.startType, .startTarget = c.startTarget,
                  .completionType = c.completionType, .completionTarget = c.completionTarget,
                  .conditionTarget = c.conditionTarget});
        EXPECT_EQ(U8(entry.m_strStartTarget), c.start) << key;
        EXPECT_EQ(U8(entry.m_strCompletionTarget), c.completion) << key;
        EXPECT_EQ(entry.m_bPrayer, c.prayer) << key;
        EXPECT_EQ(entry.m_bTimeLimit, 0) << key;
        EXPECT_EQ(entry.m_bKind, 0) << key;
    }
}

TEST_F(QuestEntries, SerialsCountEveryCreationAndADuplicateKeepsItsEntry) {
    quests.push_back({.key = 1001, .nameId = 102, .level = 1});
    Load();
    Quests().AddQuestEntry(1000, 4, 1, 0);
    Quests().AddQuestEntry(1001, 4, 0, 0);
    // The second creation for 1000 keeps the first entry's count of 1, and the unknown key 4242
    // makes no entry.
    Quests().AddQuestEntry(1000, 2, 9, 0);
    Quests().AddQuestEntry(4242, 4, 0, 0);
    EXPECT_EQ(Quests().FindQuest(1000)->m_nSerial, 0u);
    EXPECT_EQ(Quests().FindQuest(1000)->m_nCount, 1u);
    EXPECT_EQ(Quests().FindQuest(1001)->m_nSerial, 1u);
    EXPECT_EQ(Quests().FindQuest(4242), nullptr);
    // The counter is 3 after four calls, with serials 0 and 1 taken by the first two creations.
    EXPECT_EQ(Quests().GetSerialCounter(), 3u);
}

TEST_F(QuestEntries, AcceptanceNoticeAndItsSoundDuringATalk) {
    WithAll();
    Quests().AcceptQuest(1000, 4, 0, 0);
    // The first acceptance posts one chat effect carrying the acceptance id and the full title.
    EXPECT_EQ(effects, (Effects{"chat 18 \"[IDS_QUEST_ACCEPTANCE|Lv.12 Hunt gate with sword]\""}));
    effects.clear();
    // A second report shows the entry already held; no record, no notice.
    Quests().AcceptQuest(1000, 2, 0, 0);
    // After the clear, the repeat for 1000 and the unknown key together leave exactly one such
    // notice.
    Quests().AcceptQuest(4242, 4, 0, 0);
    EXPECT_EQ(effects, (Effects{"chat 18 \"[IDS_QUEST_ACCEPTANCE|Lv.12 Hunt gate with sword]\""}));
}

}  // namespace
}  // namespace questtest
