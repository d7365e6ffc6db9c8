// Quest navigation targets by state, the monsters of a level, and the areas by mask id.
#include "QuestTestSupport.h"

#include <random>

#include "game/quest/QelQuestRecord.h"

namespace questtest {
namespace {

// Checks where quest navigation points in each quest state. The fixture adds NPC rows, some of
// them monsters, and placements in zones 1 and 2. Navi loads a single quest, adds its entry in a
// given state and asks GetQuestNaviTarget for up to capacity targets. Target gathers the result:
// whether anything was found, one line per target (proto in hex plus name), and the area flag and
// zone for a mask area. State 2 points to the start target, 7 to the completion target and 4 to
// the condition's target.
struct Target {
    bool found = false;
    std::vector<std::string> lines;
    bool area = false;
    uint32_t zone = 0;
};

class QuestNavi : public QuestTest {
protected:
    // NPC rows take a type and a level, and only type 3 counts as a monster, which leaves ghost
    // out. Placements take a zone, 1 or 2, and an optional NPC key.
    QuestNavi() {
        questfix::Npc(data, 10, "giver", 2, 5);
        questfix::Npc(data, 11, "smith", 2, 5);
        questfix::Npc(data, 20, "wolf", 3, 12);
        questfix::Npc(data, 21, "bear", 3, 12);
        questfix::Npc(data, 22, "boar", 3, 7);
        questfix::Npc(data, 23, "ghost", 2, 12);  // no monster
        questfix::Placement(data, 12, "gate", 1, 2, 3, 1, 10);
        questfix::Placement(data, 13, "hut", 1, 2, 3, 1, std::nullopt);
        questfix::Placement(data, 30, "", 1, 2, 3, 1, 20);
        questfix::Placement(data, 31, "", 1, 2, 3, 2, 21);
        questfix::Placement(data, 32, "", 1, 2, 3, 2, 20);  // the same NPC in the other zone
        questfix::Placement(data, 33, "", 1, 2, 3, 1, 22);
        questfix::Placement(data, 34, "", 1, 2, 3, 1, 23);
        questfix::Placement(data, 35, "", 1, 2, 3, 1, std::nullopt);
        texts = {{100, u"Quest"}};
        Load();
        // Proto 0x03010001 makes zone 1 current, so its monsters are listed first. The destructor
        // sets it back to 0 for the other tests.
        QelGameZone::s_nCurZoneProto = 0x03010001;
    }
    ~QuestNavi() override { QelGameZone::s_nCurZoneProto = 0; }
    // Replaces the quest list with this one quest so earlier cases leave nothing behind. It passes
    // the capacity in count; count comes back as the number of targets filled, and only those
    // become lines.
    Target Navi(const Quest& quest, uint16_t state, uint32_t capacity = 32, int32_t slot = -1) {
        Quests().Clear();
        quests = {quest};
        Load();
        Quests().AddQuestEntry(quest.key, state, 0, 0);
        std::vector<MoString> names(capacity);
        std::vector<uint32_t> protos(capacity);
        Target t;
        uint32_t count = capacity;
        t.found = Quests().GetQuestNaviTarget(quest.key, count, names.data(), protos.data(), t.area, t.zone, slot);
        for (uint32_t i = 0; i < count; ++i) t.lines.push_back(questtool::Hex32(protos[i]) + " " + U8(names[i]));
        return t;
    }
};

TEST_F(QuestNavi, TargetsByStateAndKind) {
    struct Case {
        uint16_t state;
        Quest quest;
        std::vector<std::string> lines;
    } const cases[] = {
        {2, {.startType = 1, .startTarget = 12}, {"0x6600000c giver"}},
        {2, {.startType = 1, .startTarget = 13}, {"0x6600000d "}},
        {2, {.startType = 1, .startTarget = 99}, {}},
        {2, {.startType = 0, .startTarget = 12}, {}},
        {7, {.completionType = 1, .completionTarget = 12}, {"0x6600000c gate"}},
        {7, {.completionType = 1, .completionTarget = 99}, {}},
        {7, {.completionType = 2, .completionTarget = 12}, {}},
        {4, {.conditionKind = 1, .conditionTarget = 10}, {"0x0502000a giver"}},
        {4, {.conditionKind = 1, .conditionTarget = 99}, {}},
        {4, {.conditionKind = 2, .conditionTarget = 10, .secondTarget = 11}, {"0x0502000b smith"}},
        {4, {.completionTarget = 11, .conditionKind = 10}, {"0x0502000b smith"}},
        {4, {.completionTarget = 10, .conditionKind = 11}, {"0x0502000a giver"}},
        {4, {.completionTarget = 12, .conditionKind = 0}, {"0x6600000c gate"}},
        {4, {.completionTarget = 99, .conditionKind = 0}, {}},
        {4, {.conditionKind = 7}, {}},
        // The monsters of the level: the current zone first, one line per NPC row.
        {4, {.conditionKind = 5, .conditionTarget = 12}, {"0x05020014 wolf", "0x05020015 bear"}},
        {4, {.conditionKind = 5, .conditionTarget = 7}, {"0x05020016 boar"}},
        {4, {.conditionKind = 5, .conditionTarget = 99}, {}},
    };
    // Placement 12 carries NPC 10, so its start target is named giver, while its completion target
    // uses the placement's own name, gate. Placement 13 has no NPC and gets an empty name. Each
    // proto's low bits are the row key: 0x0c is placement 12 and 0x0a is NPC 10. At level 12, wolf
    // appears once although placed in both zones, ahead of bear, which is placed only in zone 2.
    for (const Case& c : cases) {
        Quest quest = c.quest;
        quest.key = 1;
        quest.nameId = 100;
        const Target t = Navi(quest, c.state);
        EXPECT_EQ(t.lines, c.lines) << c.state << " " << quest.conditionKind;
        EXPECT_EQ(t.found, !c.lines.empty());
        // Only a completion area sets the area flag, and every case here is an NPC or a placement.
        EXPECT_FALSE(t.area);
    }
}

TEST_F(QuestNavi, ACompletionAreaGivesTheMaskIdAndTheZone) {
    texts.push_back({101, u"unused"});
    questfix::Zone(data, 1);
    questfix::Mask(data, 1, 40, 7, "meadow");
    // Completion type 3 takes the zone from completionTarget and the mask id from conditionTarget,
    // so zone 1 and mask 7 give proto 7, named meadow.
    const Target t = Navi({.key = 1, .nameId = 100, .completionType = 3, .completionTarget = 1, .conditionTarget = 7}, 7);
    EXPECT_TRUE(t.found);
    EXPECT_TRUE(t.area);
    EXPECT_EQ(t.zone, 1u);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"0x00000007 meadow"}));
}

TEST_F(QuestNavi, LevelZeroIsThePlayersAndTheCapacityBoundsTheWalk) {
    // Only the low byte of level 268 counts, so target 0 lists the level-12 monsters.
    me.m_nLevel = 256 + 12;  // the low byte
    Target t = Navi({.key = 1, .nameId = 100, .conditionKind = 5, .conditionTarget = 0}, 4);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"0x05020014 wolf", "0x05020015 bear"}));
    // A capacity of 1 stops the walk after wolf, the first monster in the current zone.
    t = Navi({.key = 1, .nameId = 100, .conditionKind = 5, .conditionTarget = 0}, 4, 1);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"0x05020014 wolf"}));
    // In another zone the other zone's bear comes first.
    QelGameZone::s_nCurZoneProto = 0x03010002;
    t = Navi({.key = 1, .nameId = 100, .conditionKind = 5, .conditionTarget = 0}, 4);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"0x05020015 bear", "0x05020014 wolf"}));
}

TEST_F(QuestNavi, ACapacityFilledInTheCurrentZoneSearchesNoOther) {
    for (uint16_t i = 0; i < 40; ++i) {
        questfix::Npc(data, uint16_t(100 + i), "m" + std::to_string(i), 3, 30);
        // All 40 monsters are level 30: numbers 0 to 31 are placed in zone 1 and 32 to 39 in zone
        // 2.
        questfix::Placement(data, uint16_t(200 + i), "", 1, 2, 3, i < 32 ? 1 : 2, uint16_t(100 + i));
    }
    const Target t = Navi({.key = 1, .nameId = 100, .conditionKind = 5, .conditionTarget = 30}, 4);
    ASSERT_EQ(t.lines.size(), 32u);
    // Every line comes from zone 1, because a capacity of 32 filled there never reaches zone 2.
    for (const std::string& line : t.lines) EXPECT_LT(std::stoi(line.substr(line.find(" m") + 2)), 32) << line;
}

TEST_F(QuestNavi, OtherStatesAndSlotsHaveNoTarget) {
    const Quest quest{.key = 1, .nameId = 100, .conditionKind = 1, .conditionTarget = 10};
    // Slot 1 finds nothing, while slot 0 and the default -1 both find the condition NPC.
    EXPECT_FALSE(Navi(quest, 4, 32, 1).found);
    EXPECT_TRUE(Navi(quest, 4, 32, 0).found);
    log.Reset();
    // State 3 has no navigation target and logs the unknown-state message.
    const Target t = Navi(quest, 3);
    EXPECT_FALSE(t.found);
    EXPECT_TRUE(log.Has("unknown Quest state type !!!"));
    uint32_t count = 5;
    bool area = false;
    uint32_t zone = 0;
    MoString names[5];
    uint32_t protos[5];
    // An unknown quest key returns false and sets count to 0, although 5 was passed in.
    EXPECT_FALSE(Quests().GetQuestNaviTarget(4242, count, names, protos, area, zone, -1));
    EXPECT_EQ(count, 0u);
}

TEST_F(QuestNavi, MaskAreasByZoneAndMaskId) {
    Quests().InsertMaskArea({1, 7, 10.0f, 20.0f});
    // A second area with the same zone and mask id does not replace the first, so the lookup still
    // returns x 10.
    Quests().InsertMaskArea({1, 7, 30.0f, 40.0f});
    Quests().InsertMaskArea({2, 9, 50.0f, 60.0f});
    const QelQuestManager::MaskArea* area = Quests().FindMaskArea(1, 7);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->x, 10.0f);
    EXPECT_EQ(Quests().FindMaskArea(1, 9), nullptr);
    EXPECT_EQ(Quests().FindMaskArea(3, 7), nullptr);
}

// Random quest records in every state never crash the entry, condition or target code.
TEST_F(QuestNavi, RandomRecordsInEveryState) {
    std::mt19937 rng(85);
    for (int round = 0; round < 200; ++round) {
        texttables::QuestRecord r{uint32_t(round + 1), {}};
        for (uint8_t& b : r.bytes) b = uint8_t(rng() % 4 == 0 ? rng() : rng() % 16);
        // Small kinds and ids hit the rows more often.
        MoString condition;
        // The condition text is built straight from the random bytes, before any quest table holds
        // them.
        QelQuestManager::MakeConditionText(condition, r.bytes, 0);
        Quests().Clear();
        // The quest info is reset before loading, so each round holds only its own record.
        GetQuestInfo() = QuestInfo();
        const std::string folder = dir.Root().string() + "/";
        ASSERT_TRUE(texttables::WriteFile(folder + "QuestInfo", texttables::QuestInfoImage({r}, {})));
        ASSERT_TRUE(GetQuestInfo().Load(folder.c_str()));
        // States 0 to 8 include states with no target. A capacity of 3 must bound the count
        // whatever the record holds.
        for (uint16_t state : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
            Quests().Clear();
            Quests().AddQuestEntry(r.id, state, 0, 0);
            uint32_t count = 3;
            bool area = false;
            uint32_t zone = 0;
            MoString names[3];
            uint32_t protos[3];
            Quests().GetQuestNaviTarget(r.id, count, names, protos, area, zone, -1);
            EXPECT_LE(count, 3u);
        }
    }
}

}  // namespace
}  // namespace questtest
