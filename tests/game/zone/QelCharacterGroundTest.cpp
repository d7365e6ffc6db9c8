// Characters on the generated terrain of the demo's zone A: a monster walking by movement
// messages stands on the ground at every step and may leave its walk only once it stops,
// the knock-back flight ends by speed, by time and by a zero strength and bounces off
// ground it cannot stand on, a corpse is laid along the surface normal, and the zone's row
// decides whether players of two sides are friends.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/zone/ZoneTestSupport.h"

namespace {

using zonetest::ZoneFixture;
using Vec3 = plat::d3dx::Vector3;
using B = QelBaseCharacter;

class Walker : public QelBaseCharacter {
public:
    explicit Walker(uint32_t key) { m_NetKey = key; }
    void InitSoundData() override {}
    uint8_t GetCharKind() override { return kind; }
    uint8_t kind = kCharKindMonster;
};

class CharacterGround : public ZoneFixture {
protected:
    explicit CharacterGround(const demobuild::DemoOptions& options = {}) : ZoneFixture(options) {}
    void SetUp() override {
        ZoneFixture::SetUp();
        me = AdoptPlayer();
        zone = EnterZone(demobuild::kZoneA.proto);
        ASSERT_NE(zone, nullptr);
        terrain = game->GetWorld()->GetTerrainSceneMgr();
        ASSERT_NE(terrain, nullptr);
    }
    Walker* Make(uint32_t key, const Vec3& at) {
        auto* w = static_cast<Walker*>(zone->InsertNonPlayer(std::make_unique<Walker>(key)));
        w->SetCharNode(new QelSceneNode(u"walker" + std::u16string(1, char16_t(u'0' + key % 10)), nullptr));
        w->SetCharPosition(at, true);
        w->m_ServerPos = at;
        return w;
    }
    float Ground(float x, float z) const {
        float h = 0.0f;
        uint8_t mask = 0;
        Vec3 n{};
        EXPECT_TRUE(terrain->GetTerrainInfo(x, z, &h, &mask, &n)) << x << " " << z;
        return h;
    }

    chartest::TestMyCharacter* me = nullptr;
    QelGameZone* zone = nullptr;
    QelTerrainSceneMgr* terrain = nullptr;
};

TEST_F(CharacterGround, EachMoveStandsTheLocalPlayerOnTheGroundTurnedAndInStay) {
    for (int move = 0; move < 2; ++move) {
        if (move == 1) {
            ASSERT_TRUE(zone->MoveZone(demobuild::kZoneA.proto, {120.0f, 0.0f, 110.0f}, 0, false));
        }
        const plat::d3dx::Vector3 at = me->m_Position;
        EXPECT_NEAR(at.y, Ground(at.x, at.z), 0.01f) << move;
        EXPECT_EQ(me->m_ServerPos.x, at.x) << move;
        EXPECT_EQ(me->m_ServerPos.y, at.y) << move;
        // In Stay, or on its way there: the local player may take the request at once.
        const QelCharState* pending = me->GetPendingState(QelCharStateCtrl::kLayerMove);
        EXPECT_EQ(pending ? pending : me->GetCurrentState(QelCharStateCtrl::kLayerMove), &me->GetState(B::kStateStay))
            << move;
        // Turned to the zone's facing there.
        EXPECT_EQ(zone->m_MyFacing.x, me->m_MoveDir.x) << move;
        EXPECT_EQ(zone->m_MyFacing.y, me->m_MoveDir.y) << move;
        EXPECT_NEAR(std::hypot(me->m_MoveDir.x, me->m_MoveDir.y), 1.0f, 1e-4f) << move;
    }
}

// The zone server's start shows the local player in full, ends a fade the loading left and
// puts it into Stay.
TEST_F(CharacterGround, TheStartShowsTheLocalPlayerAndPutsItInStay) {
    me->m_bFading = 1;
    me->m_nAlpha = 30;
    me->SetAlpha(1, 30);
    zone->ReceiveStartGame();
    EXPECT_EQ(me->m_bFading, 0);
    EXPECT_EQ(me->m_nAlpha, 240);
    EXPECT_EQ(me->m_nAlphaMode, 0);
    EXPECT_EQ(me->m_nAppliedAlpha, 255);
    const QelCharState* pending = me->GetPendingState(QelCharStateCtrl::kLayerMove);
    EXPECT_EQ(pending ? pending : me->GetCurrentState(QelCharStateCtrl::kLayerMove), &me->GetState(B::kStateStay));
}

TEST_F(CharacterGround, AMonsterWalksOnTheGroundAndStopsWhenTold) {
    Walker* w = Make(1, {100.0f, 0.0f, 924.0f});
    w->MoveToward({140.0f, 0.0f, 924.0f});
    // An attack asked for while walking waits for the walk to end (one request at a time).
    bool attackAsked = false;
    for (int step = 1; step <= 8; ++step) {
        const float x = 100.0f + 4.0f * float(step);
        const uint32_t stop = step == 8 ? 1 : 0;
        w->UpdateElapsed(x, 0.0f, 924.0f, 0.0f, stop);
        clock.Advance(10);
        w->UpdateCharacter();
        if (step == 2) {
            w->RequestState(&w->GetState(B::kStateMovableNormalAttack), false, true, false);
            attackAsked = true;
        }
        const Vec3& at = w->GetCharNode()->GetPosition();
        EXPECT_EQ(at.x, x) << step;
        EXPECT_NEAR(at.y, Ground(x, 924.0f), 0.01f) << step;
        if (step < 8) {
            EXPECT_TRUE(w->IsMoving()) << step;
            EXPECT_FALSE(w->GetState(B::kStateMove).IsLeavable()) << step;
        }
    }
    ASSERT_TRUE(attackAsked);
    EXPECT_TRUE(w->GetState(B::kStateMove).IsLeavable());
    // The tick after the stop took the waiting request.
    EXPECT_FALSE(w->IsMoving());
    EXPECT_TRUE(w->IsCurrentState(&w->GetState(B::kStateMovableNormalAttack)));
    EXPECT_FLOAT_EQ(w->m_MoveDir.x, 1.0f);
}

TEST_F(CharacterGround, TheKnockbackFlightEndsAndBouncesOffBlockedGround) {
    zone->m_fKnockBrakeBase = 0.0f;
    struct Case {
        const char* name;
        float speed;
        float strength;
        uint32_t after;  // ms until the call
        bool over;
    };
    const Case cases[] = {
        {"slow", 0.1f, 1.0f, 10, true},
        {"zero strength", 5.0f, 0.0f, 10, true},
        {"flying", 5.0f, 1.0f, 10, false},
        {"too long", 1.0f, 1.0f, 2501, true},
    };
    uint32_t key = 10;
    for (const Case& k : cases) {
        Walker* w = Make(key++, {100.0f, 0.0f, 930.0f});
        w->StartKnockbackFlight({1.0f, 0.0f, 0.0f}, k.speed, 0.01f, 1.0f, k.strength);
        clock.Advance(k.after);
        EXPECT_EQ(w->UpdateKnockbackFlight(), k.over) << k.name;
        if (!k.over) {
            EXPECT_GT(w->GetCharNode()->GetPosition().x, 100.0f) << k.name;
        }
        EXPECT_NEAR(w->GetCharNode()->GetPosition().y, Ground(w->m_KnockPos.x, 930.0f), 0.01f) << k.name;
    }
    // Off the ground's edge the spot is blocked: the flight turns back at half speed, once.
    Walker* w = Make(key++, {3.0f, 0.0f, 1016.0f});
    w->StartKnockbackFlight({-1.0f, 0.0f, 0.0f}, 10.0f, 0.01f, 1.0f, 1.0f);
    clock.Advance(100);
    EXPECT_FALSE(w->UpdateKnockbackFlight());
    EXPECT_EQ(w->m_KnockDir.x, 1.0f);
    EXPECT_EQ(w->m_fKnockSpeed, 5.0f);
    EXPECT_EQ(w->m_bKnockBounce, 0);
    EXPECT_EQ(w->GetCharNode()->GetPosition().x, 3.0f);
    // Braking: the brake takes the zone's start factor once slow enough, and grows per call.
    zone->m_fKnockBrakeBase = 0.001f;
    zone->m_fKnockBrakeStart = 2.0f;
    Walker* b = Make(key++, {110.0f, 0.0f, 900.0f});
    b->StartKnockbackFlight({0.0f, 0.0f, 1.0f}, 3.0f, 0.01f, 1.0f, 1.0f);
    b->m_fKnockSpeed = 1.9f;
    clock.Advance(10);
    b->UpdateKnockbackFlight();
    EXPECT_EQ(b->m_bKnockBraking, 1);
    EXPECT_NEAR(b->m_fKnockBrake, 2.15f, 1e-5f);
    EXPECT_NEAR(b->m_fKnockSpeed, 1.9f - 10.0f * 1.9f * 2.15f * 0.001f, 1e-5f);
}

TEST_F(CharacterGround, TheKnockbackEndsInDeath) {
    zone->m_fKnockBrakeBase = 0.0f;
    Walker* w = Make(30, {120.0f, 0.0f, 920.0f});
    w->SetHP(40, 100);
    w->RequestState(&w->GetState(B::kStateKnockback), true, false, false);
    w->UpdateStates();
    ASSERT_TRUE(w->IsKnockbackState());
    EXPECT_EQ(w->m_nHP, 0u);
    w->StartKnockbackFlight({1.0f, 0.0f, 0.0f}, 5.0f, 0.01f, 1.0f, 0.0f);
    clock.Advance(10);
    w->UpdateStates();
    EXPECT_TRUE(w->GetState(B::kStateKnockback).IsLeavable());
    clock.Advance(10);
    w->UpdateStates();
    EXPECT_TRUE(w->IsDead());
    EXPECT_EQ(w->m_bDeadFlag, 1);
}

TEST_F(CharacterGround, ACorpseLiesAlongTheSurfaceNormal) {
    Walker* w = Make(40, {100.0f, 0.0f, 924.0f});
    struct Case {
        const char* name;
        Vec3 normal;
        bool turned;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"flat", {0.0f, 1.0f, 0.0f}, false},
        {"tilted", {s, s, 0.0f}, true},
        {"steep", {0.0f, 0.6f, 0.8f}, true},
    };
    for (const Case& k : cases) {
        const plat::d3dx::Quaternion before{0.0f, 0.0f, 0.0f, 1.0f};
        w->GetCharNode()->SetRotation(before);
        w->TiltToNormal(k.normal);
        const plat::d3dx::Quaternion q = w->GetCharNode()->GetRotation();
        if (!k.turned) {
            EXPECT_EQ(q.w, 1.0f) << k.name;
            continue;
        }
        // The turned up axis is the normal.
        plat::d3dx::Matrix m;
        plat::d3dx::MatrixRotationQuaternion(&m, &q);
        const Vec3 up{0.0f, 1.0f, 0.0f};
        Vec3 turned;
        plat::d3dx::Vec3TransformNormal(&turned, &up, &m);
        EXPECT_NEAR(turned.x, k.normal.x, 1e-4f) << k.name;
        EXPECT_NEAR(turned.y, k.normal.y, 1e-4f) << k.name;
        EXPECT_NEAR(turned.z, k.normal.z, 1e-4f) << k.name;
    }
    // On the bare ground nothing stands: the corpse keeps its orientation.
    w->GetCharNode()->SetRotation({0.0f, 0.0f, 0.0f, 1.0f});
    w->LayCorpse();
    EXPECT_EQ(w->GetCharNode()->GetRotation().w, 1.0f);
}

// A crowd under random movement messages, blinks, pushes, glides, knock-backs, deaths, state
// messages and ticks: no position or orientation that is not a number, and no crash.
TEST_F(CharacterGround, ACrowdUnderRandomMessagesStaysFinite) {
    std::vector<Walker*> crowd;
    for (uint32_t i = 0; i < 16; ++i) crowd.push_back(Make(100 + i, {100.0f + float(i), 0.0f, 924.0f}));
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    auto coord = [&next] { return float(next() % 120) - 10.0f; };
    for (int op = 0; op < 3000; ++op) {
        Walker* w = crowd[next() % crowd.size()];
        const Vec3 p{90.0f + coord(), 0.0f, 880.0f + coord()};
        switch (next() % 12) {
        case 0: w->UpdateElapsed(p.x, p.y, p.z, float(next() % 628) * 0.01f, next() % 3 == 0); break;
        case 1: w->MoveToward(p); break;
        case 2: w->OnMsgBlink(p); break;
        case 3: w->OnMsgPushBack(p); break;
        case 4: w->StartGlide(w->m_Position, p, plat::TimeGetTime(), next() % 400); break;
        case 5:
            w->StartKnockbackFlight({coord(), 0.0f, coord()}, float(next() % 10), 0.01f, 1.0f, float(next() % 2));
            w->RequestState(&w->GetState(B::kStateKnockback), true, true, false);
            break;
        case 6: w->OnMsgDie(next() % 2); break;
        case 7: w->OnMsgLifeState(next() % 2); break;
        case 8: w->OnMsgNormalAttack(100 + next() % 16, next() % 2000, next() % 2000); break;
        case 9: w->StartHitShake({coord() * 0.1f, 0.0f, coord() * 0.1f}); break;
        case 10: w->SetHeading(coord(), coord(), next() % 50); break;
        default:
            clock.Advance(next() % 40);
            for (Walker* c : crowd) c->UpdateCharacter();
            break;
        }
    }
    for (Walker* w : crowd) {
        const Vec3& at = w->GetCharNode()->GetPosition();
        const plat::d3dx::Quaternion& q = w->GetCharNode()->GetRotation();
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z)) << w->m_NetKey;
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << w->m_NetKey;
    }
}

// In the zone flow: players by hostility, side and the zone's rules; NPCs without faction
// rows by their class.
TEST_F(CharacterGround, FriendsByHostilitySideAndZone) {
    me->m_nBaseClass = 1;
    struct Case {
        const char* name;
        uint8_t kind;
        uint16_t classId;
        bool hostile;
        bool noMixing;
        bool friendly;
        uint32_t colour;
    };
    const Case cases[] = {
        {"same side", B::kCharKindPlayer, 1, false, false, true, 0xFF7BE082},
        {"same side, hostile", B::kCharKindPlayer, 1, true, false, false, 0xFFF72121},
        {"other side, no mixing", B::kCharKindPlayer, 2, false, true, false, 0xFFF72121},
        {"NPC without faction, class 0", B::kCharKindMonster, 0, false, false, false, 0xFFFFFFFF},
        {"NPC without faction, a class", B::kCharKindTalkNpc, 3, false, false, true, 0xFFFAC759},
    };
    uint32_t key = 60;
    for (const Case& k : cases) {
        auto made = std::make_unique<Walker>(key);
        Walker* w = made.get();
        w->kind = k.kind;
        w->m_nBaseClass = k.classId;
        w->m_nLevel = me->m_nLevel;
        zone->m_HostileKeys.clear();
        if (k.hostile) zone->m_HostileKeys.insert(key);
        zone->m_bNoMixing = k.noMixing;
        EXPECT_EQ(me->IsFriendly(w), k.friendly) << k.name;
        EXPECT_EQ(w->GetNameColor(), k.colour) << k.name;
        ++key;
    }
    EXPECT_TRUE(me->IsFriendly(nullptr));
    EXPECT_EQ(me->GetNameColor(), 0xFF33CC33u);
}

// Zone A's row with chosen flags: 0x20 makes players of the other side friends, unless the
// local player has named one as its target, which flag 8 keeps from counting.
struct ZoneFlagCase {
    uint32_t flags;
    bool otherSide;       // another side's player, not the named target
    bool namedOtherSide;  // another side's player the local player has named
    bool namedSwitchOff;  // that player while the local player's target name is switched off
};

class CharacterGroundZoneFlags : public CharacterGround, public ::testing::WithParamInterface<ZoneFlagCase> {
protected:
    CharacterGroundZoneFlags() : CharacterGround(Options(GetParam().flags)) {}
    static demobuild::DemoOptions Options(uint32_t flags) {
        demobuild::DemoOptions options;
        options.zoneAFlags = flags;
        return options;
    }
};

TEST_P(CharacterGroundZoneFlags, TheZoneRowDecidesBetweenSidesAndTheTargetName) {
    const ZoneFlagCase& c = GetParam();
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(zone->GetCurrentZoneProto());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->U32(SfZoneRow::kFlags), c.flags);
    me->m_nBaseClass = 1;
    me->m_strTargetName = u"Rival";
    struct Player {
        const char* name;
        uint16_t classId;
        const char16_t* padName;
        uint8_t targetNameOn;
        bool friendly;
    };
    const Player players[] = {
        {"other side", 2, u"Stranger", 1, c.otherSide},
        {"other side, named", 2, u"Rival", 1, c.namedOtherSide},
        {"other side, named, switch off", 2, u"Rival", 0, c.namedSwitchOff},
        // A player of the local player's side is a friend whatever the zone and the name.
        {"same side, named", 1, u"Rival", 1, true},
    };
    uint32_t key = 80;
    for (const Player& p : players) {
        Walker w(key++);
        w.kind = B::kCharKindPlayer;
        w.m_nBaseClass = p.classId;
        w.m_strNamePadLine1 = p.padName;
        me->m_bTargetName = p.targetNameOn;
        EXPECT_EQ(me->IsFriendly(&w), p.friendly) << p.name;
        EXPECT_EQ(w.GetNameColor(), p.friendly ? 0xFF7BE082u : 0xFFF72121u) << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, CharacterGroundZoneFlags,
                         ::testing::Values(ZoneFlagCase{0, false, false, false}, ZoneFlagCase{0x08, false, false, false},
                                           ZoneFlagCase{0x20, true, false, true}, ZoneFlagCase{0x28, true, true, true}),
                         [](const ::testing::TestParamInfo<ZoneFlagCase>& info) {
                             return "Zone" + std::to_string(info.param.flags);
                         });

}  // namespace
