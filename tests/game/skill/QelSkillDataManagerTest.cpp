// The skill-data manager and the passive skill data, against game data written by the
// game-data writer and recording neighbours.
#include "game/skill/QelSkillDataManager.h"

#include <random>

#include "game/skill/SkillTestSupport.h"

namespace skilldatatest {

using namespace skilltest;

// The prototype ids the fixture writes rows for: Strike, Relic and Deep share group 0x070a, and
// the two Focus rows share group 0x0768; Proto(0x070a, 99) later stands for an id with no row.
constexpr uint32_t kStrike = Proto(0x070a, 1);
constexpr uint32_t kRelic = Proto(0x070a, 2);
constexpr uint32_t kVigour = Proto(0x0767, 3);
constexpr uint32_t kGuildWarp = Proto(0x072f, 4);
constexpr uint32_t kFocusA = Proto(0x0768, 5);
constexpr uint32_t kFocusB = Proto(0x0768, 6);
constexpr uint32_t kWard = Proto(0x0769, 7);
constexpr uint32_t kDeep = Proto(0x070a, 8);

// Writes one passive entry into a skill row. The index is the entry a level reads: the tests show
// level 1 reading index 0, level 2 index 1 and level 3 index 2.
void PutPassive(std::vector<uint8_t>& row, uint32_t type, uint32_t index, int32_t value) {
    skillfix::GameData::Put(row, sfskill::PassiveAt(type, index), value);
}

class SkillData : public SkillTest {
protected:
    // All the rows and links are written before Load() and WithWindows(). The last argument of
    // Skill() is the level cap the cases below run into: Strike caps at 6, Relic at 10 and Deep at
    // 30.
    SkillData() {
        data.Skill(0x070a, 1, "Strike", 6);
        // With this flag the record goes into the halidom list rather than the active list, yet it
        // still reports isActive, as AddingFilesByRowAndBoundsLevels checks.
        skillfix::GameData::Put(data.Skill(0x070a, 2, "Relic", 10), sfskill::kFlags, uint32_t(0x4));
        std::vector<uint8_t>& vigour = data.Skill(0x0767, 3, "Vigour", 10);
        PutPassive(vigour, 6, 0, 500);
        PutPassive(vigour, 7, 0, 10);
        PutPassive(vigour, 6, 1, 600);
        PutPassive(vigour, 7, 1, 20);
        PutPassive(vigour, 4, 1, 7);  // nothing at level 1
        PutPassive(vigour, 66, 0, 1);
        PutPassive(vigour, 6, 2, 700);
        PutPassive(vigour, 7, 2, 30);
        PutPassive(vigour, 4, 2, 8);
        // With this warp kind, adding the skill sets guildWarpSkill on the manager.
        skillfix::GameData::Put(data.Skill(0x072f, 4, "Gate", 5), sfskill::kWarpKind, uint8_t(2));
        // Both Focus rows carry the same type-1 entry and link to target 1, so a sum over them
        // adds two separate contributions.
        for (const uint16_t key : {5, 6}) {
            PutPassive(data.Skill(0x0768, key, "Focus", 5), 1, 0, 10);
            data.Link(0x0768, key, sfskill::kPassiveTargetLink, 1);
        }
        // Ward's only entry has type 67, and it links to statuses 11 to 13; status 14 is written
        // unlinked so it sums to nothing.
        std::vector<uint8_t>& ward = data.Skill(0x0769, 7, "Ward", 5);
        PutPassive(ward, 67, 0, 1000);
        for (const uint16_t status : {11, 12, 13}) {
            data.Status(0x140b, status, "Stun", 10000);
            data.Link(0x0769, 7, sfskill::kPassiveTargetLink, status);
        }
        data.Status(0x140b, 14, "Other", 10000);
        data.Skill(0x070a, 8, "Deep", 30);
        // The base the rate entries of type 7 multiply: 300 x 10% gives the 29 checked later.
        me.m_CurStat[1] = 300;  // 힘
        Load();
        WithWindows();
    }
    // The number of records in one set, over all three of its lists.
    size_t Count(uint32_t set) {
        return Skills().ActiveList(set).size() + Skills().PassiveList(set).size() + Skills().HalidomList(set).size();
    }
};

TEST_F(SkillData, LookupsBySetAndGroup) {
    Skills().OnAddSkill(10, kStrike, 1, 0, 0);
    Skills().OnAddSkill(11, kStrike, 2, 0, 1);
    // Nothing was added under this id, so the lookup fails even in a valid set.
    EXPECT_EQ(Skills().GetSkillData(0x05010001, 0), nullptr);
    EXPECT_EQ(Skills().GetSkillData(kStrike, QelSkillDataManager::kAllSets)->key, 10u);
    EXPECT_EQ(Skills().GetSkillData(kStrike, 1)->key, 11u);
    // Reset so that the Has() check below sees only the failure for set 2, which is out of range.
    log.Reset();
    EXPECT_EQ(Skills().GetSkillData(kStrike, 2), nullptr);
    EXPECT_TRUE(log.Has("QelSkillDataManager::GetSkillData() Failed !!"));
    EXPECT_EQ(Skills().GetSkillData(Proto(0x070a, 99), 0), nullptr);
}

// Traced cases. Strike 5+3: level 5 fits under cap 6, and 5 + 3 = 8 is held at 6. Strike 30: the
// level is clamped to 6. Deep 21+250: 271 is held at 30 rather than wrapping in a byte.
TEST_F(SkillData, AddingFilesByRowAndBoundsLevels) {
    struct Case {
        uint32_t proto;
        uint8_t level, bonus;
        uint8_t wantLevel, wantEffective;
    } cases[] = {
        {kStrike, 5, 3, 5, 6},
        {kStrike, 30, 0, 6, 6},
        {kRelic, 21, 250, 10, 10},
        {kDeep, 21, 250, 21, 30},
    };
    for (const Case& c : cases) {
        // Each case starts from empty lists, so GetSkillData finds that case's record in set 0.
        Skills().Clear(QelSkillDataManager::kAllSets);
        log.Reset();
        Skills().OnAddSkill(1, c.proto, c.level, c.bonus, 0);
        const QelSkillData* record = Skills().GetSkillData(c.proto, 0);
        ASSERT_NE(record, nullptr) << c.proto;
        EXPECT_EQ(record->level, c.wantLevel) << c.proto;
        EXPECT_EQ(record->effectiveLevel, c.wantEffective) << c.proto;
        // The warning depends only on the level passed exceeding 22, not on the cap. Relic at 21
        // is clamped to 10 with no warning.
        EXPECT_EQ(log.Has("OnAddSkill The skill level is higher"), c.level > 22);
    }
    Skills().Clear(QelSkillDataManager::kAllSets);
    Skills().OnAddSkill(1, kRelic, 1, 0, 0);
    const QelSkillData* relic = Skills().GetSkillData(kRelic, 0);
    ASSERT_NE(relic, nullptr);
    EXPECT_EQ(Skills().HalidomList(0).size(), 1u);
    EXPECT_EQ(Skills().ActiveList(0).size(), 0u);
    EXPECT_EQ(relic->isActive, 1);
    EXPECT_EQ(relic->isHalidom, 1);
}

// Only records added to set 0 are marked new. ClearNewSkillFlags accepts only sets 0 and 1.
TEST_F(SkillData, NewMarksOnlyInSetZeroUntilSeen) {
    Skills().OnAddSkill(1, kStrike, 1, 0, 0);
    Skills().OnAddSkill(2, kRelic, 1, 0, 0);
    Skills().OnAddSkill(3, kVigour, 1, 0, 0);
    Skills().OnAddSkill(4, kStrike, 1, 0, 1);
    EXPECT_EQ(Skills().GetSkillData(kStrike, 1)->isNew, 0);
    for (const uint32_t proto : {kStrike, kRelic, kVigour}) EXPECT_EQ(Skills().GetSkillData(proto, 0)->isNew, 1);
    Skills().ClearNewSkillFlags(0);
    for (const uint32_t proto : {kStrike, kRelic, kVigour}) EXPECT_EQ(Skills().GetSkillData(proto, 0)->isNew, 0);
    Skills().ClearNewSkillFlags(2);
    EXPECT_TRUE(log.Has("QelSkillDataManager::ClearNewSkillFlags nWhich 2 Over"));
}

// Three ways to keep nothing: no local character, set 2, and a local character whose own proto has
// no row. The final count covers all three.
TEST_F(SkillData, NothingIsKeptOrReportedWithoutALocalCharacterOrForABadSet) {
    std::unique_ptr<QelMyCharacter> kept = WithoutPlayer();
    Skills().OnAddSkill(1, kVigour, 1, 0, 0);
    Restore(std::move(kept));
    Skills().OnAddSkill(1, kVigour, 1, 0, 2);
    EXPECT_TRUE(log.Has("QelSkillDataManager::OnAddSkill Failed !!"));
    me.m_nProto = Proto(0x0501, 77);  // no row
    Skills().OnAddSkill(1, kVigour, 1, 0, 0);
    EXPECT_EQ(Count(0) + Count(1), 0u);
    // No chat line was produced, so no passive bonus was applied either.
    EXPECT_TRUE(effects.empty());
}

TEST_F(SkillData, LearningAndDeleting) {
    // Using the keyed overload with an unknown proto adds the record.
    Skills().OnLearnSkill(7, kStrike, 2, 0);  // unknown: added
    ASSERT_NE(Skills().GetSkillData(kStrike, 0), nullptr);
    EXPECT_EQ(Skills().GetSkillData(kStrike, 0)->key, 7u);
    Skills().SetBonusLevel(kStrike, 3);
    // SetBonusLevel leaves the stored effective level at 2. The next learn recomputes it as 4 + 3
    // = 7, held at Strike's cap of 6.
    EXPECT_EQ(Skills().GetSkillData(kStrike, 0)->effectiveLevel, 2);
    Skills().OnLearnSkill(kStrike, 4, 3);
    EXPECT_EQ(Skills().GetSkillData(kStrike, 0)->level, 4);
    EXPECT_EQ(Skills().GetSkillData(kStrike, 0)->effectiveLevel, 6);
    // The keyless overload only updates an existing record, so nothing is added.
    Skills().OnLearnSkill(kRelic, 4, 0);  // keyless and unknown: nothing
    EXPECT_EQ(Skills().GetSkillData(kRelic, 0), nullptr);

    // Deleting a proto that was never added removes nothing and leaves Strike in place.
    Skills().OnDeleteSkill(kRelic);
    EXPECT_EQ(Skills().ActiveList(0).size(), 1u);
    Skills().OnDeleteSkill(Proto(0x070a, 99));
    EXPECT_TRUE(log.Has("[ERROR] QelSkillDataManager::OnDeleteSkill Invalid Proto"));
    Skills().OnDeleteSkill(kStrike);
    EXPECT_EQ(Count(0), 0u);
}

TEST_F(SkillData, ClearEmptiesEveryListAndTheTypeGroups) {
    // Points the global item manager at the fixture's items, so Clear reaches them.
    g_pItemMgr = &items;
    for (const auto& [proto, key] : {std::pair{kStrike, 1u}, {kStrike, 2u}, {kVigour, 3u}})
        items.InsertItem(QelItemFactory::Create(proto, key), proto);
    Skills().OnAddSkill(1, kStrike, 1, 0, 0);
    Skills().OnAddSkill(3, kVigour, 1, 0, 0);
    Skills().OnAddSkill(5, kRelic, 1, 0, 1);
    Skills().Clear(QelSkillDataManager::kAllSets);
    EXPECT_EQ(Count(0) + Count(1), 0u);
    // Each record's item leaves its group; a group left empty goes.
    ASSERT_NE(items.FindTypeGroup(kStrike), nullptr);
    EXPECT_EQ(items.FindItem(1), nullptr);
    EXPECT_NE(items.FindItem(2), nullptr);
    EXPECT_EQ(items.FindTypeGroup(kVigour), nullptr);
    Skills().Clear(2);
    EXPECT_TRUE(log.Has("QelSkillDataManager::Clear() Failed !!"));
}

TEST_F(SkillData, GuildWarpAndTheGameObjectsManager) {
    ASSERT_NE(QelSkillDataManager::GetInstance(), nullptr);
    Skills().OnAddSkill(1, kGuildWarp, 1, 0, 0);
    Skills().OnAddSkill(2, kStrike, 1, 0, 1);
    EXPECT_EQ(Skills().guildWarpSkill, kGuildWarp);
    EXPECT_EQ(Skills().GetSkillDesc(*Skills().GetSkillData(kGuildWarp, 0)), u"[IDS_SKILLDESC_4]");
    // The game's clean-up empties both sets (a logout keeps the process).
    game.m_bLogout = 1;
    game.m_bGotoCharList = 1;
    game.ClearGame();
    EXPECT_EQ(Count(0) + Count(1), 0u);
}

TEST_F(SkillData, PassiveCharacterBonusesAndTheirChatLines) {
    Skills().OnAddSkill(1, kVigour, 1, 0, 0);
    const auto* record = dynamic_cast<const QelPassiveSkillData*>(Skills().GetSkillData(kVigour, 0));
    ASSERT_NE(record, nullptr);
    // Three entries at level 1: type 6 at 500, type 7 at 10, and type 66. Type 4 is left out
    // because it is 0 at index 0.
    EXPECT_EQ(record->passiveKind, PASSIVE_PC);
    ASSERT_EQ(record->elements.size(), 3u);
    EXPECT_EQ(record->elements[0].shownValue, 500);
    EXPECT_EQ(record->elements[1].shownValue, 29);  // 300 x (10 x 0.01) in single precision
    EXPECT_EQ(record->elements[2].enabled, 0);      // type 66
    // Type 66 is kept as an element but announces nothing, so only two lines appear.
    EXPECT_EQ(effects, (Effects{"chat 13 \"힘 500 증가 \"", "chat 13 \"힘 29 증가 \""}));

    effects.clear();
    // A level change first takes back the old bonuses, then applies the new ones. Type 7 goes 300
    // x 20% to 59, and at level 3 300 x 30% to 89. The new lines follow type order 4, 6, 7, not
    // the order PutPassive wrote them.
    Skills().OnLearnSkill(kVigour, 2, 0);
    // The type that was 0 at level 1 takes part from level 2 on.
    EXPECT_EQ(effects, (Effects{"chat 13 \"힘 500 감소 \"", "chat 13 \"힘 29 감소 \"", "chat 13 \"체력 7 증가 \"",
                                "chat 13 \"힘 600 증가 \"", "chat 13 \"힘 59 증가 \""}));
    effects.clear();
    Skills().OnLearnSkill(kVigour, 3, 0);
    EXPECT_EQ(effects, (Effects{"chat 13 \"체력 7 감소 \"", "chat 13 \"힘 600 감소 \"", "chat 13 \"힘 59 감소 \"",
                                "chat 13 \"체력 8 증가 \"", "chat 13 \"힘 700 증가 \"", "chat 13 \"힘 89 증가 \""}));
    effects.clear();
    // Deleting takes back exactly the level-3 bonuses.
    Skills().OnDeleteSkill(kVigour);
    EXPECT_EQ(effects, (Effects{"chat 13 \"체력 8 감소 \"", "chat 13 \"힘 700 감소 \"", "chat 13 \"힘 89 감소 \""}));
}

TEST_F(SkillData, PassiveSkillAndStatusSums) {
    Skills().OnAddSkill(1, kFocusA, 1, 0, 0);
    Skills().OnAddSkill(2, kFocusB, 1, 0, 0);
    int32_t total = 0;
    // Each Focus record adds 10% of 55 = 5.5, rounded down to 5 on its own. That gives 10, where
    // one sum of 20% would give 11.
    Skills().AccumulatePassiveValue(kStrike, 1, 55, total);
    EXPECT_EQ(total, 10);  // 5 + 5, not 11

    Skills().OnAddSkill(3, kWard, 1, 0, 0);
    const auto* ward = dynamic_cast<const QelPassiveSkillData*>(Skills().GetSkillData(kWard, 0));
    ASSERT_NE(ward, nullptr);
    EXPECT_EQ(ward->targets.size(), 3u);
    EXPECT_EQ(ward->elements.size(), 1u);
    // Type 67 is disabled as a character bonus but still counts toward status sums, through status
    // 12's link.
    EXPECT_EQ(ward->elements[0].enabled, 0);
    int32_t duration = 0;
    Skills().AccumulateStatusPassiveValue(Proto(0x140b, 12), 67, 0, duration);
    EXPECT_EQ(duration, 1000);
    int32_t other = 0;
    // Status 14 is not linked to Ward, so nothing is added.
    Skills().AccumulateStatusPassiveValue(Proto(0x140b, 14), 67, 0, other);
    EXPECT_EQ(other, 0);
}

TEST_F(SkillData, SumBonusAndRateToAmount) {
    QelPassiveSkillData record;
    record.elements.push_back({1, 1, 1, 5, 0});
    int32_t out = 0;
    QelPassiveSkillData::SumBonus(record, out, 1, 100);
    EXPECT_EQ(out, 4);  // single precision throughout

    me.m_CurStat[0] = 200;
    me.m_nHP = 1000;
    struct Case {
        uint32_t type;
        int32_t value, want;
    } cases[] = {{3, 50, 0}, {5, 50, 100}, {15, 25, 250}, {6, 50, 0}};
    // The nonzero results match 50% of stat 0 (200 gives 100) and 25% of HP (1000 gives 250).
    // Types 3 and 6 give 0.
    for (const Case& c : cases) EXPECT_EQ(QelPassiveSkillData::RateToAmount(c.type, c.value), c.want) << c.type;
}

TEST_F(SkillData, ALevelZeroRecordReadsTheFirstEntry) {
    // The key 0xFFFFFFFF is stored as given. Level 0 reads the same entry as level 1.
    Skills().OnAddSkill(0xFFFFFFFF, kVigour, 0, 0, 0);
    const auto* record = dynamic_cast<const QelPassiveSkillData*>(Skills().GetSkillData(kVigour, 0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->key, 0xFFFFFFFFu);
    EXPECT_EQ(record->elements[0].value, 500);
}

// Random calls, checked after each step.
TEST_F(SkillData, RandomSequencesKeepTheListsSound) {
    // A fixed seed, so a failing step repeats on every run.
    std::mt19937 random(84);
    const uint32_t protos[] = {kStrike, kRelic, kVigour, kGuildWarp, kFocusA, kWard, kDeep, Proto(0x070a, 99)};
    for (int step = 0; step < 2000; ++step) {
        const uint32_t proto = protos[random() % std::size(protos)];
        // Levels up to 39 pass the caps and the 22 threshold. Bonus covers the full byte range.
        const uint8_t level = uint8_t(random() % 40), bonus = uint8_t(random());
        // One draw in four gives 0xFFFFFFFF. Otherwise the set is 0, 1 or the invalid 2.
        const uint32_t set = random() % 4 == 3 ? 0xFFFFFFFF : random() % 3;
        switch (random() % 7) {
            case 0: Skills().OnAddSkill(random(), proto, level, bonus, set); break;
            case 1: Skills().OnLearnSkill(random(), proto, level, bonus); break;
            case 2: Skills().OnLearnSkill(proto, level, bonus); break;
            case 3: Skills().SetBonusLevel(proto, bonus); break;
            case 4: Skills().OnDeleteSkill(proto); break;
            case 5:
                // Clear runs on only one in ten of these picks, so the lists get to fill up.
                if (random() % 10 == 0) Skills().Clear(set);
                break;
            default: Skills().ClearNewSkillFlags(set); break;
        }
        // After every call, each record in sets 0 and 1 must keep its level and effective level
        // within its maxLevel.
        for (uint32_t s = 0; s < 2; ++s) {
            for (const QelSkillDataManager::List* list :
                 {&Skills().ActiveList(s), &Skills().PassiveList(s), &Skills().HalidomList(s)}) {
                for (const auto& record : *list) {
                    ASSERT_LE(record->level, record->maxLevel);
                    ASSERT_LE(record->effectiveLevel, record->maxLevel);
                }
            }
        }
    }
}

}  // namespace skilldatatest
