// A talk NPC's head effects: the head node over the name pad, the quest marks by quest
// state and by the lowest state of its quest-mark list.
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelNpcKinds.h"
#include "game/shell/QelGame.h"
#include "skilltool/SkillFixtures.h"

namespace {

using Npc = QelTalkNpc;

// Sets the protected character node and a name pad height of 10 directly; the destructor clears
// the pointer before the base destructor runs, so it does not reach the node the test's root
// created.
class BoundTalkNpc : public QelTalkNpc {
public:
    explicit BoundTalkNpc(QelSceneNode* node) {
        m_pCharNode = node;
        m_fNamePadHeight = 10.0f;
    }
    ~BoundTalkNpc() override { m_pCharNode = nullptr; }
};

// A quest state and the head effect expected after it.
struct MarkCase {
    uint32_t state;
    uint32_t shown;
};

// State 4 shows the offered mark, 7 the done mark, 6 the running mark; 9 and 0 fall back to the
// placement effect.
TEST(QelTalkNpc, QuestMarksByState) {
    QelGame game;
    QelSceneNode root(u"root", nullptr);
    BoundTalkNpc npc(static_cast<QelSceneNode*>(root.CreateChildNode(u"npc", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1})));
    // The placement's own effect; a file that is no effect file keeps an empty entry.
    npc.AddHeadEffect(Npc::kHeadPlacement, u"placement.psb");
    const MarkCase cases[] = {
        {4, Npc::kHeadQuestOffered}, {7, Npc::kHeadQuestDone}, {9, Npc::kHeadPlacement},
        {0, Npc::kHeadPlacement},    {6, Npc::kHeadQuestRunning},
    };
    for (const MarkCase& c : cases) {
        npc.SetQuestMark(c.state);
        EXPECT_EQ(npc.GetCurHeadEffect(), c.shown) << c.state;
    }
    // The last state set, 6, is a running quest.
    EXPECT_EQ(npc.m_bHasQuest, 1) << "a running quest marks the NPC";
    // The placement entry plus the three marks, each added once however often its state comes
    // back.
    EXPECT_EQ(npc.m_HeadEffects.size(), 4u) << "the three quest marks registered once";
    ASSERT_NE(npc.GetHeadEffectNode(), nullptr);
    EXPECT_EQ(npc.GetHeadEffectNode()->GetParent(), npc.GetCharNode());
    // Name pad height 10 plus 2.5.
    EXPECT_FLOAT_EQ(npc.GetHeadEffectNode()->GetPosition().y, 12.5f) << "2.5 over the name pad";
    // An id without an entry leaves none current.
    npc.ShowHeadEffect(99);
    EXPECT_EQ(npc.GetCurHeadEffect(), 0u);
}

struct ListCase {
    std::vector<uint32_t> states;
    uint32_t before;
    uint32_t shown;
};

// Each entry packs a state above bit 16 and a quest id below, ids from 100; the lowest state picks
// the mark: 4 offered, 5 running, 7 done, an empty list the placement effect.
TEST(QelTalkNpc, TheLowestQuestStateOfTheListPicksTheMark) {
    QelGame game;
    QelSceneNode root(u"root", nullptr);
    BoundTalkNpc npc(static_cast<QelSceneNode*>(root.CreateChildNode(u"npc", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1})));
    npc.AddHeadEffect(Npc::kHeadPlacement, u"");
    npc.SetQuestMark(0);
    const ListCase cases[] = {
        {{}, Npc::kHeadQuestDone, Npc::kHeadPlacement},
        {{7, 5, 9}, Npc::kHeadPlacement, Npc::kHeadQuestRunning},
        {{9, 7}, Npc::kHeadPlacement, Npc::kHeadQuestDone},
        {{4, 4}, Npc::kHeadPlacement, Npc::kHeadQuestOffered},
        // A lowest state that names no mark leaves the mark shown before.
        {{8, 9}, Npc::kHeadQuestDone, Npc::kHeadQuestDone},
    };
    for (const ListCase& c : cases) {
        npc.ShowHeadEffect(c.before);
        npc.m_QuestMarks.clear();
        uint32_t quest = 100;
        for (uint32_t state : c.states) npc.m_QuestMarks.push_back(state << 16 | quest++);
        npc.RefreshQuestMark();
        EXPECT_EQ(npc.GetCurHeadEffect(), c.shown) << c.states.size();
    }
    // The list is left sorted by state, equal states in their order.
    npc.m_QuestMarks = {5u << 16 | 1, 4u << 16 | 2, 5u << 16 | 3};
    npc.RefreshQuestMark();
    EXPECT_EQ(npc.m_QuestMarks, (std::vector<uint32_t>{4u << 16 | 2, 5u << 16 | 1, 5u << 16 | 3}));
}

// A placement record: its title key, text, priority, flags and head-effect file.
void Placement(skillfix::GameData& data, uint16_t key, const std::string& title, const std::string& text,
               uint8_t priority, uint32_t flags, const std::string& headEffect = "") {
    // Strings are copied byte by byte at fixed field offsets, each character narrowed to one byte,
    // with no check against the field's size.
    std::vector<uint8_t>& row = data.Row(SfWarpRow::kTable, key);
    const auto put = [&row](uint32_t at, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) row[at + i] = uint8_t(s[i]);
    };
    put(SfWarpRow::kNameKey, title);
    put(SfWarpRow::kText, text);
    put(SfWarpRow::kHeadEffectFile, headEffect);
    skillfix::GameData::Put(row, SfWarpRow::kPriority, priority);
    skillfix::GameData::Put(row, SfWarpRow::kFlags, flags);
}

// Puts the table id in the high 16 bits and the key in the low, the id SetStore takes.
constexpr uint32_t Set(uint16_t key) { return uint32_t(SfWarpRow::kTable) << 16 | key; }

TEST(QelTalkNpc, ThePlacementGivesFlagsTextTitleAndHeadEffect) {
    LogCapture log;
    QelGame game;
    game.CreateExcelData();
    skillfix::GameData data;
    // The title keeps its trailing space, so prefixing it gives "Guard Bob"; priority 1 yields
    // keep-loaded 1 in both entries.
    Placement(data, 1, "Guard ", "Welcome", 1, SfWarpRow::kFlagNoDeathModel, "marker.psb");
    Placement(data, 2, "Bob", "", 0, 0);
    // Destroyed before loading so the new image becomes current, and again at the end of the test.
    SfBaseCtrl::DestroyCurrent();
    ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
    QelSceneNode root(u"root", nullptr);
    BoundTalkNpc npc(static_cast<QelSceneNode*>(root.CreateChildNode(u"npc", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1})));
    npc.m_strName = u"Bob";
    // Id 0 leaves the set id at 0.
    npc.SetStore(0);
    EXPECT_EQ(npc.m_dwNpcSetId, 0u) << "no placement: nothing";
    npc.SetStore(Set(1));
    EXPECT_EQ(npc.m_dwNpcSetId, Set(1));
    EXPECT_EQ((std::vector<int>{npc.m_bKeepLoaded[0], npc.m_bKeepLoaded[1], npc.m_bNoDeathModel}),
              (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(npc.m_strNpcSetText, u"Welcome");
    EXPECT_EQ(npc.m_strNamePadLine1, u"Guard Bob") << "the title goes before the name";
    npc.SetStore(Set(2));
    EXPECT_EQ(npc.m_strNamePadLine1, u"Bob") << "a title that is the name stands alone";
    EXPECT_EQ(npc.m_bKeepLoaded[0], 0);
    // No row for key 9: it logs, yet still stores the id.
    npc.SetStore(Set(9));
    EXPECT_TRUE(log.Has("[QelTalkNpc::SetStore] ClZoneNpcSetData* pData NULL"));
    EXPECT_EQ(npc.m_dwNpcSetId, Set(9));
    // The head effect of the placement shows while no quest mark stands.
    npc.SetStoreExtra(Set(2));
    EXPECT_TRUE(npc.m_HeadEffects.empty()) << "no head-effect file";
    npc.SetStoreExtra(Set(1));
    EXPECT_EQ(npc.m_HeadEffects.count(Npc::kHeadPlacement), 1u);
    EXPECT_EQ(npc.GetCurHeadEffect(), Npc::kHeadPlacement);
    ASSERT_NE(npc.GetHeadEffectNode(), nullptr);

    // A monster takes the flags only; a door keeps its model and has no name.
    QelMonsterNPC monster;
    monster.m_strName = u"Wolf";
    monster.SetStore(Set(1));
    EXPECT_EQ(monster.m_bNoDeathModel, 1);
    EXPECT_TRUE(monster.m_strNamePadLine1.empty());
    monster.SetStore(Set(9));
    EXPECT_TRUE(log.Has("[QelMonsterNPC::SetStore] ClZoneNpcSetData* pData NULL"));
    // A door is kept loaded even by the priority-0 placement, and its name and text are emptied; a
    // prop takes text and title like a talk NPC.
    QelDummyNPC door(QelDummyNPC::kTypeDoor);
    door.m_strName = u"Gate";
    door.SetStore(Set(2));
    EXPECT_EQ(door.m_bKeepLoaded[0], 1);
    EXPECT_TRUE(door.m_strName.empty());
    EXPECT_TRUE(door.m_strNpcSetText.empty());
    QelDummyNPC prop(QelDummyNPC::kTypeProp);
    prop.m_strName = u"Barrel";
    prop.SetStore(Set(1));
    EXPECT_EQ(prop.m_strNpcSetText, u"Welcome");
    EXPECT_EQ(prop.m_strNamePadLine1, u"Guard Barrel");
    SfBaseCtrl::DestroyCurrent();
}

}  // namespace
