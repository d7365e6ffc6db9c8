// An NPC's appear effect on the demo's zone A: an NPC entering view with an appear effect
// gets a world effect on a node of its own where it stands; the effect goes in the first
// tick after its NPC left every map or after it played out, and a zone move takes every one
// with it. The rows are the demo client's, with the tests' own monsters.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "engine/fx/QelFxSceneNode.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/scene/QelSceneNode.h"
#include "game/zone/ZoneTestSupport.h"
#include "zoneplan/AppearRecords.h"

namespace {

using zonetest::ZoneFixture;

constexpr uint16_t kGlowing = 901;   // appear type 2
constexpr uint16_t kSparking = 902;  // appear type 3
constexpr uint16_t kPlain = 903;     // appear type 1: an effect named but not played
constexpr uint16_t kQuiet = 904;     // a table without appear data

demobuild::NpcRow Monster(uint16_t table, uint16_t key, uint32_t appearType, const std::string& effect) {
    demobuild::NpcRow row;
    row.table = table;
    row.key = key;
    row.name = u"Monster";
    row.level = 3;
    row.model = "figure.mmf";
    row.appearType = appearType;
    row.appearEffect = effect;
    return row;
}

class ZoneWorldEffect : public ZoneFixture {
protected:
    ZoneWorldEffect() : ZoneFixture(Options()) {}
    static demobuild::DemoOptions Options() {
        demobuild::DemoOptions o;
        o.extraNpcs = {Monster(0x0502, kGlowing, 2, "demo_glow.cfx"), Monster(0x0503, kSparking, 3, "demo_glow.cfx"),
                       Monster(0x0502, kPlain, 1, "demo_glow.cfx"), Monster(0x0505, kQuiet, 2, "demo_glow.cfx")};
        return o;
    }
    void SetUp() override {
        ZoneFixture::SetUp();
        AdoptPlayer();
        zone = EnterZone(demobuild::kZoneA.proto);
        ASSERT_NE(zone, nullptr);
        group = zone->GetGroupNode(QelGameZone::kWorldEffectNode);
        ASSERT_NE(group, nullptr);
    }
    // The NPC of the row enters view (appear state 5) or stands there already (state 1).
    QelBaseCharacter* Appear(uint32_t key, uint32_t proto, bool entering = true) {
        QelNpcAppearRecord r;
        r.category = 52;
        r.subId = 54;
        r.netKey = key;
        r.proto = proto;
        r.cellX = 100;
        r.cellZ = 120;
        r.facing = 0;
        r.flags = uint8_t(0x01 | (entering ? 5 : 1) << 5);
        const std::string bytes = zoneplan::NpcAppearBytes(r);
        EXPECT_TRUE(zone->ReceiveAppearNonPlayer(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
        return zone->FindNonPlayer(key);
    }
    QelFxUserController* Effect(size_t index) {
        QelEffectMgr* effects = zone->GetWorldEffectMgr(index);
        return effects ? effects->FindFxByName(u"demo_glow.cfx") : nullptr;
    }

    QelGameZone* zone = nullptr;
    QelSceneNode* group = nullptr;
};

TEST_F(ZoneWorldEffect, AnEnteringNpcWithAnAppearEffectGetsItWhereItStands) {
    QelBaseCharacter* glowing = Appear(500, 0x05020000u | kGlowing);
    QelBaseCharacter* sparking = Appear(501, 0x05030000u | kSparking);
    ASSERT_TRUE(glowing && sparking);
    const std::vector<QelSceneNode*> nodes = zone->GetWorldEffectNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->GetName(), u"1_WorldEffect");
    EXPECT_EQ(nodes[1]->GetName(), u"2_WorldEffect");
    EXPECT_EQ(group->FindDirectChild(u"1_WorldEffect"), nodes[0]);
    const plat::d3dx::Vector3 at = nodes[0]->GetPosition();
    EXPECT_EQ(at.x, glowing->m_Position.x);
    EXPECT_EQ(at.y, glowing->m_Position.y);
    EXPECT_EQ(at.z, glowing->m_Position.z);
    for (size_t i = 0; i < 2; ++i) {
        QelFxUserController* fx = Effect(i);
        ASSERT_NE(fx, nullptr) << i;
        EXPECT_FALSE(fx->IsStopped()) << i;
        EXPECT_EQ(fx->GetParent(), nodes[i]) << i;
    }
}

TEST_F(ZoneWorldEffect, OnlyAnEnteringNpcOfAppearTypeTwoOrThreePlaysOne) {
    ASSERT_NE(Appear(500, 0x05020000u | kPlain), nullptr);
    ASSERT_NE(Appear(501, 0x05050000u | kQuiet), nullptr);
    ASSERT_NE(Appear(502, 0x05020000u | kGlowing, false), nullptr);
    EXPECT_EQ(zone->GetWorldEffectCount(), 0u);
    zone->AddWorldEffect(503, 0x0502FFFFu, {1.0f, 2.0f, 3.0f}, 0.0f);
    EXPECT_EQ(zone->GetWorldEffectCount(), 0u) << "no row, no effect";
}

TEST_F(ZoneWorldEffect, AnEffectGoesWhenItsNpcLeftOrItPlayedOut) {
    Appear(500, 0x05020000u | kGlowing);
    Appear(501, 0x05020000u | kGlowing);
    Appear(502, 0x05020000u | kGlowing);
    // Bound to no character: only its end takes it.
    zone->AddWorldEffect(0xFFFFFFFFu, 0x05020000u | kGlowing, {10.0f, 0.0f, 10.0f}, 1.0f);
    ASSERT_EQ(zone->GetWorldEffectCount(), 4u);
    zone->UpdateWorldEffects();
    EXPECT_EQ(zone->GetWorldEffectCount(), 4u) << "playing, bound to characters in view";

    zone->ReceiveDisappear(500, 0);
    QelFxUserController* ending = Effect(1);
    ASSERT_NE(ending, nullptr);
    ending->GetRoot()->m_nPlayState = QelFxSceneNode::kFinished;
    zone->UpdateWorldEffects();
    std::vector<QelSceneNode*> nodes = zone->GetWorldEffectNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->GetName(), u"3_WorldEffect");
    EXPECT_EQ(nodes[1]->GetName(), u"4_WorldEffect");
    EXPECT_EQ(group->FindDirectChild(u"1_WorldEffect"), nullptr) << "its node goes with it";
    EXPECT_EQ(group->FindDirectChild(u"2_WorldEffect"), nullptr);

    // The per-frame update runs the same step.
    zone->ReceiveDisappear(502, 0);
    zone->m_bGameStarted = 1;
    zone->UpdateFrame();
    nodes = zone->GetWorldEffectNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->GetName(), u"4_WorldEffect");
}

TEST_F(ZoneWorldEffect, AZoneMoveTakesEveryEffectAndTheNumberingStartsAgain) {
    Appear(500, 0x05020000u | kGlowing);
    Appear(501, 0x05030000u | kSparking);
    ASSERT_EQ(zone->GetWorldEffectCount(), 2u);
    ASSERT_TRUE(zone->MoveZone(demobuild::kZoneA.proto, {120.0f, 0.0f, 110.0f}, 0, false));
    EXPECT_EQ(zone->GetWorldEffectCount(), 0u);
    group = zone->GetGroupNode(QelGameZone::kWorldEffectNode);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->FindDirectChild(u"1_WorldEffect"), nullptr);
    Appear(600, 0x05020000u | kGlowing);
    const std::vector<QelSceneNode*> nodes = zone->GetWorldEffectNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->GetName(), u"1_WorldEffect");
}

}  // namespace
