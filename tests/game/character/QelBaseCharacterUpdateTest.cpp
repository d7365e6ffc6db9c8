// The character base on its own: the per-frame update without terrain (load tokens, death
// fade, hit shake, glide, disappearing), placement and turning, the appearance fade, points,
// the server's state messages, multi-target hits, ray picks and the action-layer handlers,
// all on the driven clock with an animation controller whose layers the tests script.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/anim/QelAnimController.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/CharacterTestSupport.h"
#include "game/character/QelEffectMgr.h"
#include "game/options/QelGameOption.h"
#include "common/network/QelHitRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "game/shell/QelGame.h"
#include "skilltool/SkillFixtures.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"
#include "zonetool/HitRecords.h"

namespace {

using Vec3 = plat::d3dx::Vector3;
using B = QelBaseCharacter;
// Float pi, used to move atan2's range into the yaw range that Yaw answers.
constexpr float kPi = std::numbers::pi_v<float>;

// A character that runs the base's own handlers.
class Npc : public QelBaseCharacter {
public:
    // The key goes straight into m_NetKey; the kind defaults to monster.
    explicit Npc(uint32_t key, uint8_t kind = kCharKindMonster) : kind_(kind) { m_NetKey = key; }
    void InitSoundData() override {}
    uint8_t GetCharKind() override { return kind_; }
    // Counts PostBGLoading calls, which the load tests read as a finished load.
    void PostBGLoading(QelRscEvent*) override { ++posts; }
    // A model node and a placeholder node of its own at the origin.
    void GiveNodes() {
        // The model node is named "model" plus the key's last digit, so key 51 gives "model1"; the
        // disappear test relies on this name.
        SetCharNode(new QelSceneNode(u"model" + std::u16string(1, char16_t(u'0' + m_NetKey % 10)), nullptr));
        SetPlaceholderNode(new QelSceneNode(u"placeholder", nullptr));
    }
    // A focus attachment on the model, as the focus gives it.
    void Attach(QelEntity* entity) {
        m_pCharNode->AttachEntity(entity, false);
        // Stored in slot 0 of m_pAttachments, which the focus-release test expects ReleaseModel to
        // clear.
        m_pAttachments[0] = entity;
    }
    QelEntity* Attachment() const { return m_pAttachments[0]; }
    void SetNamePadNode(QelSceneNode* node) { m_pNamePadNode = node; }
    int posts = 0;

private:
    uint8_t kind_;
};

// Every test gets a clock fixed at 100000 ms, a log capture, a game and a zone. The zone is set on
// the game for the test's lifetime and unset in the destructor.
class CharacterUpdate : public ::testing::Test {
protected:
    CharacterUpdate() { game.SetGameZone(&zone); }
    ~CharacterUpdate() override { game.SetGameZone(nullptr); }
    // The zone owns the inserted character, so the returned pointer stays usable while the zone
    // holds it. Both nodes are given after insertion.
    Npc* AddNpc(uint32_t key, uint8_t kind = B::kCharKindMonster) {
        auto* npc = static_cast<Npc*>(zone.InsertNonPlayer(std::make_unique<Npc>(key, kind)));
        npc->GiveNodes();
        return npc;
    }
    // Turns the forward vector (0, 0, -1) by the node's rotation and answers atan2(x, z) + pi,
    // which lies in (0, 2 pi]. For example, a node still facing -z gives atan2(0, -1) + pi = 2 pi.
    static float Yaw(QelSceneNode* node) {
        const Vec3 forward{0.0f, 0.0f, -1.0f};
        plat::d3dx::Matrix m;
        plat::d3dx::MatrixRotationQuaternion(&m, &node->GetRotation());
        Vec3 f;
        plat::d3dx::Vec3TransformNormal(&f, &forward, &m);
        return std::atan2(f.x, f.z) + kPi;
    }

    // Starts at 100000 ms; the tests move it only with Advance and SetTicks.
    plat::TestClock clock{100000};
    LogCapture log;
    QelGame game;
    QelGameZone zone;
};

TEST_F(CharacterUpdate, OneCharacterOfAGroupFinishesItsLoadPerTick) {
    Npc* a = AddNpc(11);
    Npc* b = AddNpc(12);
    Npc* pet = AddNpc(13, B::kCharKindSummonPet);
    // All three are load-ready in one tick. Key 11 takes its group's token, key 12 in the same
    // group finds it used, and the summoned pet uses another group's token.
    for (Npc* n : {a, b, pet}) n->SetLoadReady(true);
    for (Npc* n : {a, b, pet}) n->UpdateCharacter();
    EXPECT_EQ(a->posts, 1);
    EXPECT_EQ(b->posts, 0) << "the same group waits a tick";
    EXPECT_EQ(pet->posts, 1) << "another group has its own token";
    EXPECT_FALSE(a->IsLoadReady());
    // The next tick's walk sets the tokens again.
    zone.m_LoadTokens[2] = 1;
    b->UpdateCharacter();
    EXPECT_EQ(b->posts, 1);
    // Without a model node the load does not finish.
    Npc bare(14);
    bare.SetLoadReady(true);
    zone.m_LoadTokens[2] = 1;
    // bare is outside the zone and has no nodes, so even with the token it posts nothing.
    bare.UpdateCharacter();
    EXPECT_EQ(bare.posts, 0);
}

TEST_F(CharacterUpdate, TheDeathFadeReachesZeroAtThreeSecondsAndHidesTheNamePad) {
    Npc* n = AddNpc(21);
    // The fade counts from m_nKnockStart: 1500 of 3000 ms gives alpha 0.5.
    n->m_bDeathFadeFlag = 1;
    n->m_nKnockStart = plat::TimeGetTime();
    clock.Advance(1500);
    n->UpdateFrame();
    EXPECT_NEAR(n->m_fDeathFadeAlpha, 0.5f, 1e-4f);
    // SetAlpha is refused while the death fade runs.
    n->SetAlpha(1, 77);
    EXPECT_NE(n->m_nAppliedAlpha, 77);
    clock.Advance(1499);
    n->UpdateFrame();
    EXPECT_GT(n->m_fDeathFadeAlpha, 0.0f);
    clock.Advance(1);
    n->UpdateFrame();
    // At exactly 3000 ms the alpha reaches 0, and so does the model's render parameter.
    EXPECT_EQ(n->m_fDeathFadeAlpha, 0.0f);
    EXPECT_EQ(n->GetCharNode()->GetRenderParameter(), 0.0f);
}

TEST_F(CharacterUpdate, TheHitShakePushesAwayThenStepsBackAndEndsOnDeath) {
    Npc* n = AddNpc(31);
    n->SetCharPosition({50.0f, 0.0f, 50.0f}, true);
    n->m_ServerPos = {50.0f, 0.0f, 50.0f};
    // A shake along +x: after the first update the offset is 3, with 3 remaining and a step of
    // 1.5. The offset reaches the node only through ApplyPendingPlacement.
    n->StartHitShake({1.0f, 0.0f, 0.0f});
    n->UpdateHitShakeMoving();
    EXPECT_EQ(n->m_BaseOffset.x, 3.0f);
    EXPECT_EQ(n->m_fHitShakeRemain, 3.0f);
    EXPECT_EQ(n->m_fHitShakeStep, 1.5f);
    n->ApplyPendingPlacement();
    EXPECT_EQ(n->GetCharNode()->GetPosition().x, 53.0f);
    // 25 ms later: factor 1, one step of 1.5 back towards the position.
    clock.Advance(25);
    n->UpdateHitShakeMoving();
    EXPECT_NEAR(n->GetCharNode()->GetPosition().x, 51.5f, 1e-4f);
    EXPECT_NEAR(n->m_fHitShakeRemain, 1.5f, 1e-6f);
    // Death ends it at the move position.
    n->RequestState(&n->GetState(B::kStateDead), true, false, false);
    n->UpdateStates();
    ASSERT_TRUE(n->IsDead());
    clock.Advance(10);
    // Once dead, the next update ends the shake and puts the node back at the move position, 50.
    n->UpdateHitShakeMoving();
    EXPECT_EQ(n->m_bHitShake, 0);
    EXPECT_EQ(n->GetCharNode()->GetPosition().x, 50.0f);
}

TEST_F(CharacterUpdate, GlidesEndInStayAtTheirEndOrAtOnceOnRemoval) {
    struct Case {
        const char* name;
        uint32_t advance;
        bool removal;
        bool ended;
    };
    // A 200 ms glide from x 10 to 20. At 100 ms it is under way, and at 201 ms it has ended.
    // Removal ends it at once, and a jump of 1000001 ms ends it like an elapsed glide.
    const Case cases[] = {
        {"under way", 100, false, false},
        {"time over", 201, false, true},
        {"removal", 10, true, true},
        // The clock jumped by a quarter of an hour: the glide ends like one whose time is over.
        {"clock jumped", 1000001, false, true},
    };
    for (const Case& k : cases) {
        Npc n(41);
        n.GiveNodes();
        n.SetCharPosition({10.0f, 0.0f, 10.0f}, true);
        n.m_nGlideSkill = 5;
        n.StartGlide({10.0f, 0.0f, 10.0f}, {20.0f, 0.0f, 10.0f}, plat::TimeGetTime(), 200);
        // Set after StartGlide, so only UpdateGlide sees it.
        n.m_bRemovalFlag = k.removal;
        clock.Advance(k.advance);
        n.UpdateGlide();
        EXPECT_EQ(n.m_bGliding, !k.ended) << k.name;
        if (!k.ended) continue;
        // Every ended glide places the node at the end point and clears the skill and the stored
        // end. Only the cases not ended by removal also take the end as the server position and
        // request Stay.
        EXPECT_EQ(n.GetCharNode()->GetPosition().x, 20.0f) << k.name;
        EXPECT_EQ(n.m_nGlideSkill, 0u) << k.name;
        EXPECT_EQ(n.m_GlideEnd.x, 0.0f) << k.name;
        if (!k.removal) {
            EXPECT_EQ(n.m_ServerPos.x, 20.0f) << k.name;
            EXPECT_EQ(n.GetPendingState(QelCharStateCtrl::kLayerMove), &n.GetState(B::kStateStay)) << k.name;
        }
    }
}

TEST_F(CharacterUpdate, DisappearFadesTheDeadAndRemovesOthersAtOnce) {
    // A dead monster fades out by 5 per frame and is gone at 10.
    Npc* dead = AddNpc(51);
    dead->m_bDeadFlag = 1;
    // A dead character with a model turns not ready and starts a fade instead of vanishing.
    dead->Disappear();
    EXPECT_FALSE(dead->IsModelReady());
    EXPECT_EQ(dead->m_bDisappearing, 0);
    EXPECT_EQ(dead->m_bFading, 1);
    // Both nodes take the same new name suffix, which frees their names.
    const std::u16string renamed = dead->GetPlaceholderNode()->GetName();
    ASSERT_EQ(renamed.rfind(u"placeholder_", 0), 0u);
    // "placeholder" has 11 characters, so the suffix starts at "_". The model node, named "model1"
    // for key 51, must carry the same suffix.
    const std::u16string suffix = renamed.substr(11);
    EXPECT_EQ(dead->GetCharNode()->GetName(), u"model1" + suffix);
    int frames = 0;
    // Capped at 100 frames, so a fade that never ends fails the count instead of hanging the test.
    while (!dead->m_bDisappearing && frames < 100) {
        dead->UpdateAppearanceFade();
        ++frames;
    }
    EXPECT_EQ(frames, 46) << "(240 - 10) / 5";
    EXPECT_EQ(dead->m_nAlpha, 10);

    // A living one, and one without a model node, vanish at once.
    Npc* living = AddNpc(52);
    living->Disappear();
    EXPECT_EQ(living->m_bDisappearing, 1);
    EXPECT_EQ(living->m_bFading, 0);
    Npc bare(53);
    bare.m_bDeadFlag = 1;
    bare.SetPlaceholderNode(new QelSceneNode(u"ph", nullptr));
    // bare has only a placeholder node, so it vanishes at once although dead. Its placeholder is
    // still renamed with "_" and a suffix.
    bare.Disappear();
    EXPECT_EQ(bare.m_bDisappearing, 1);
    EXPECT_EQ(bare.GetPlaceholderNode()->GetName().rfind(u"ph_", 0), 0u);
}

TEST_F(CharacterUpdate, PlacementOffsetsAndTheOscillation) {
    Npc* n = AddNpc(61);
    n->SetCharPosition({5.0f, 1.0f, 5.0f}, true);
    EXPECT_EQ(n->GetCharNode()->GetPosition().x, 5.0f);
    EXPECT_EQ(n->GetPlaceholderNode()->GetPosition().x, 5.0f);
    // Without the node flag the model stays until the next positioned call.
    n->SetCharPosition({7.0f, 1.0f, 5.0f}, false);
    EXPECT_EQ(n->m_Position.x, 7.0f);
    EXPECT_EQ(n->GetCharNode()->GetPosition().x, 5.0f);
    n->SetCharPosition({9.0f, 1.0f, 5.0f}, true);
    EXPECT_EQ(n->GetCharNode()->GetPosition().x, 9.0f);
    // The squared distance to the local player's model.
    chartest::TestMyCharacter* me =
        static_cast<chartest::TestMyCharacter*>(game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(1)));
    me->SetCharNode(new QelSceneNode(u"me", nullptr));
    me->GetCharNode()->SetPosition(9.0f, 1.0f, 8.0f);
    n->SetCharPosition({9.0f, 1.0f, 4.0f}, true);
    EXPECT_EQ(n->m_fDistanceSqToLocal, 16.0f);

    // Both offsets add to the position: x becomes 9 + 1 and y becomes 1 + 2.
    n->SetFirstOffset({0.0f, 2.0f, 0.0f});
    n->SetSecondOffset({1.0f, 0.0f, 0.0f});
    EXPECT_EQ(n->GetCharNode()->GetPosition().x, 10.0f);
    EXPECT_EQ(n->GetCharNode()->GetPosition().y, 3.0f);
    // A triangle wave of 1000 ms from 0 to 4 and back.
    n->StartOscillation(true, {0.0f, 0.0f, 0.0f}, {0.0f, 4.0f, 0.0f}, 1000);
    // The wave rises 1 per 250 ms to 4 at 1000 ms and falls back to 0 at 2000 ms, so 1250 gives 3
    // and 1750 gives 1. The offset is read from the first slot.
    const std::pair<uint32_t, float> points[] = {{250, 1.0f}, {500, 2.0f}, {1250, 3.0f}, {1750, 1.0f}, {2000, 0.0f}};
    uint32_t at = 0;
    for (const auto& [ms, y] : points) {
        clock.Advance(ms - at);
        at = ms;
        n->UpdateOscillation();
        EXPECT_NEAR(n->m_Offsets[0].y, y, 1e-4f) << ms;
    }
    // Stopping clears both offset slots.
    n->StartOscillation(false, {}, {}, 0);
    EXPECT_EQ(n->m_Offsets[0].y, 0.0f);
    EXPECT_EQ(n->m_Offsets[1].x, 0.0f);
}

TEST_F(CharacterUpdate, HeadingsTurnTheShortWayOverASecond) {
    Npc* n = AddNpc(71);
    // Facing yaw 6.0 wants yaw 0.3: the turn goes on across 2 pi (0.58), not back (5.7).
    const float start = 6.0f;
    n->m_fTargetYaw = start;
    // An instant turn places the node at yaw 6.0 without interpolation.
    n->m_bInstantTurn = 1;
    n->UpdateRotation();
    EXPECT_NEAR(Yaw(n->GetCharNode()), start, 1e-4f);
    const float wanted = 0.3f + 2.0f * kPi;
    // The direction (sin(0.3 - pi), cos(0.3 - pi)) means yaw 0.3. The target becomes 0.3 + 2 pi,
    // about 6.58, which is 0.58 ahead of 6.0.
    n->SetHeading(std::sin(0.3f - kPi), std::cos(0.3f - kPi), 0);
    EXPECT_EQ(n->m_bRotating, 1);
    EXPECT_NEAR(n->m_fTargetYaw, wanted, 1e-4f);
    // Half-way after 500 ms, there after 1000 ms.
    clock.Advance(500);
    n->UpdateRotation();
    float yaw = Yaw(n->GetCharNode());
    // Compared modulo 2 pi, since Yaw folds every heading into (0, 2 pi].
    EXPECT_NEAR(std::remainder(yaw - (start + wanted) / 2.0f, 2.0f * kPi), 0.0f, 1e-3f);
    clock.Advance(500);
    n->UpdateRotation();
    EXPECT_EQ(n->m_bRotating, 0);
    EXPECT_NEAR(std::remainder(Yaw(n->GetCharNode()) - wanted, 2.0f * kPi), 0.0f, 1e-3f);

    // The instant-turn request applies at the next UpdateRotation without interpolation.
    n->m_bInstantTurnRequest = 1;
    // With the request flag set, SetHeading sets the instant flag and stops any running turn.
    n->SetHeading(1.0f, 0.0f, 0);
    EXPECT_EQ(n->m_bInstantTurn, 1);
    EXPECT_EQ(n->m_bRotating, 0);
    n->UpdateRotation();
    EXPECT_NEAR(std::remainder(Yaw(n->GetCharNode()) - (std::atan2(1.0f, 0.0f) + kPi), 2.0f * kPi), 0.0f, 1e-3f);

    // Nothing while loading or dead.
    for (int which = 0; which < 2; ++which) {
        const plat::d3dx::Quaternion before = n->GetCharNode()->GetRotation();
        n->SetBgLoadingState(which == 0);
        n->m_bDeadFlag = which == 1;
        n->m_bInstantTurn = 1;
        n->m_fTargetYaw = 0.5f;
        n->UpdateRotation();
        // Only the y component of the rotation is compared. Background loading and the dead flag
        // each keep it unchanged despite the instant flag.
        EXPECT_EQ(n->GetCharNode()->GetRotation().y, before.y) << which;
    }
}

TEST_F(CharacterUpdate, TheAppearanceFadeStep) {
    struct Case {
        int16_t step;
        uint16_t from;
        bool toRemove;
        uint16_t alpha;
        uint8_t mode;
        bool fading;
        bool visible;
        bool fullyFaded;
    };
    // Step 5 from 200 gives 205 and keeps fading; from 236 it is capped at 240, and mode 0 ends
    // the fade. Step -5 from 100 gives 95. Down to 10 the fade ends fully faded but visible, or
    // invisible when fading to remove.
    const Case cases[] = {
        {5, 200, false, 205, 1, true, true, false},
        {5, 236, false, 240, 0, false, true, false},
        {-5, 100, false, 95, 1, true, true, false},
        {-5, 15, false, 10, 1, false, true, true},
        {-5, 15, true, 10, 0, false, false, false},
    };
    for (const Case& k : cases) {
        Npc n(81);
        n.GiveNodes();
        n.m_bFading = 1;
        n.m_nAlphaStep = k.step;
        n.m_nAlpha = k.from;
        n.m_bFadeToRemove = k.toRemove;
        n.UpdateAppearanceFade();
        const std::string label = std::to_string(k.step) + " from " + std::to_string(k.from);
        EXPECT_EQ(n.m_nAlpha, k.alpha) << label;
        EXPECT_EQ(n.m_bFading, k.fading) << label;
        EXPECT_EQ(n.m_bVisible, k.visible) << label;
        EXPECT_EQ(n.m_bFullyFaded, k.fullyFaded) << label;
        if (k.visible) {
            EXPECT_EQ(n.m_nAlphaMode, k.mode) << label;
            // A visible result also applies the new alpha to the model.
            EXPECT_EQ(n.m_nAppliedAlpha, k.alpha) << label;
        }
    }
    // The step of 240 gives SetAlpha(0, 240); OnMsgStart clears the fading flag.
    Npc n(82);
    n.GiveNodes();
    n.m_bFading = 1;
    n.OnMsgStart();
    EXPECT_EQ(n.m_bFading, 0);
    // OnMsgStart applies full alpha, 255.
    EXPECT_EQ(n.m_nAppliedAlpha, 255);
    // Hidden and shown again.
    n.SetHidden(true);
    EXPECT_FALSE(n.GetCharNode()->IsVisible());
    n.SetHidden(false);
    EXPECT_TRUE(n.GetCharNode()->IsVisible());
}

TEST_F(CharacterUpdate, PointsAndTheDamageTint) {
    Npc* n = AddNpc(91);
    n->SetHP(0, 0);
    EXPECT_EQ(n->m_fPadHPRatio, 0.0f) << "a maximum of 0 shows an empty gauge";
    EXPECT_EQ(n->m_fPadTargetHPRatio, 0.0f);
    n->SetHP(50, 200);
    // 50 of 200 gives the target ratio 0.25.
    EXPECT_EQ(n->m_fPadTargetHPRatio, 0.25f);
    n->SetHP(0, 200);
    EXPECT_EQ(n->m_fPadHPRatio, 0.0f);

    auto made = std::make_unique<chartest::TestMyCharacter>(1);
    made->SetCharNode(new QelSceneNode(u"me", nullptr));
    auto* me = static_cast<chartest::TestMyCharacter*>(game.SetMyCharacter(std::move(made)));
    // With a flash a second old, the low-health tint shows at 29 of 100 but not at 31.
    for (const auto& [hp, red] : std::vector<std::pair<uint32_t, bool>>{{29, true}, {31, false}}) {
        me->SetHP(hp, 100);
        me->m_fDamageTint = 150.0f;
        me->m_nDamageFlashTime = plat::TimeGetTime() - 1000;
        me->UpdateDamageTint();
        EXPECT_EQ(me->m_nScreenTint != 0, red) << hp;
        if (red) {
            EXPECT_EQ(me->m_nScreenTint, 0xFF320000u);
        }
    }
    // 150 ms after a flash: d = 0.5, so 0.75 of 150 and of 220.
    me->StampDamageFlash();
    clock.Advance(150);
    me->UpdateDamageTint();
    EXPECT_EQ(me->m_nScreenTint, 0xFF7070A5u);
}

TEST_F(CharacterUpdate, StateMessages) {
    Npc* n = AddNpc(101);
    n->SetHP(80, 100);
    // Knockback hands over to Dead itself.
    n->StartKnockbackFlight({1.0f, 0.0f, 0.0f}, 5.0f, 0.01f, 1.0f, 1.0f);
    n->RequestState(&n->GetState(B::kStateKnockback), true, false, false);
    n->UpdateStates();
    ASSERT_TRUE(n->IsKnockbackState());
    n->ClearPendingStates();
    n->OnMsgDie(true);
    EXPECT_EQ(n->m_nHP, 0u);
    EXPECT_EQ(n->GetPendingState(QelCharStateCtrl::kLayerMove), nullptr);

    Npc* m = AddNpc(102);
    m->SetHP(80, 100);
    // Not yet dead, so OnMsgDieWithEffect requests Dead.
    m->OnMsgDieWithEffect(false);
    EXPECT_EQ(m->GetPendingState(QelCharStateCtrl::kLayerMove), &m->GetState(B::kStateDead));
    m->m_nHP = 5;
    m->OnMsgDieWithEffect(true);
    EXPECT_EQ(m->m_nHP, 5u) << "a second death only stores the knock-back flag";
    EXPECT_EQ(m->m_bDieKnockback, 1);

    // The attack speed factor and its clamps.
    const std::tuple<uint32_t, uint32_t, float> speeds[] = {{500, 1000, 0.5f}, {1, 1000, 0.1f}, {100000, 10, 10.0f}};
    for (const auto& [first, second, factor] : speeds) {
        Npc a(103);
        a.OnMsgNormalAttack(7, first, second);
        EXPECT_NEAR(a.m_fAnimSpeedFactor, factor, 1e-5f) << first << "/" << second;
        EXPECT_EQ(a.GetPendingState(QelCharStateCtrl::kLayerMove), &a.GetState(B::kStateMovableNormalAttack));
    }
    // The long-distance attack is immediate only while walking.
    for (bool walking : {true, false}) {
        Npc a(104);
        if (walking) {
            a.RequestState(&a.GetState(B::kStateMove), true, false, false);
            a.UpdateStates();
            ASSERT_TRUE(a.IsMoving());
            // In both cases the skill stays pending after the call. Only the standing case is then
            // updated and checked to have entered it.
            a.GetState(B::kStateMove).SetLeavable(false);
        }
        a.OnMsgLongDistAttack(7, 0, 0);
        EXPECT_EQ(a.GetPendingState(QelCharStateCtrl::kLayerMove), &a.GetState(B::kStateMovableLongDistSkill))
            << walking;
        if (walking) continue;
        a.UpdateStates();
        EXPECT_TRUE(a.IsCurrentState(&a.GetState(B::kStateMovableLongDistSkill)));
    }
    // The cast cancel.
    Npc c(105);
    c.m_bSkillCast = c.m_bKeepEventLayers = c.m_bMovableSkillCast = 1;
    c.m_Attack.skillProto = 9;
    c.OnMsgSkillCastCancel();
    // The cancel clears all three cast flags and the skill proto.
    EXPECT_EQ(c.m_bSkillCast + c.m_bKeepEventLayers + c.m_bMovableSkillCast, 0);
    EXPECT_EQ(c.m_Attack.skillProto, 0u);
    // The attack phase.
    EXPECT_EQ(c.GetAttackPhase(), 2u);
    c.m_bLongDist = 1;
    EXPECT_EQ(c.GetAttackPhase(), 1u);
    // A push-back: alive, a glide from 50 ms on; dead, placed at once.
    Npc* p = AddNpc(106);
    // Alive, the push-back starts a glide 50 ms after now. With m_bAlive cleared, the node is
    // placed at the target at once.
    p->OnMsgPushBack({30.0f, 0.0f, 0.0f});
    EXPECT_EQ(p->m_bGliding, 1);
    EXPECT_EQ(p->m_nGlideStart, plat::TimeGetTime() + 50);
    p->m_bGliding = 0;
    p->m_bAlive = 0;
    p->OnMsgPushBack({40.0f, 0.0f, 0.0f});
    EXPECT_EQ(p->GetCharNode()->GetPosition().x, 40.0f);
}

// Writes the records with zonetool's writer into the byte form OnMsgMultiTarget reads.
std::vector<uint8_t> HitRecords(const std::vector<QelHitRecord>& records) {
    const std::string bytes = zonetool::HitRecordBytes(records);
    return {bytes.begin(), bytes.end()};
}

TEST_F(CharacterUpdate, MultiTargetHitsStoreTwentyAndHitEveryTarget) {
    Npc* caster = AddNpc(200);
    std::vector<QelHitRecord> records;
    for (uint32_t i = 0; i < 21; ++i) {
        Npc* t = AddNpc(300 + i);
        t->SetHP(100, 100);
        QelHitRecord r;
        r.target = 300 + i;
        r.health = 100 - i;
        r.damage = i;
        r.extra = 1;
        r.flags = 1;
        r.result = uint8_t(i);
        // Only the third record, target 302, carries the removal flag.
        r.removal = i == 2;
        records.push_back(r);
    }
    // Three records.
    std::vector<uint8_t> bytes = HitRecords({records.begin(), records.begin() + 3});
    // With three records the count is 3, the total at index 2 is 3, and target 302 takes health
    // 98, the removal flag and skill 77.
    EXPECT_TRUE(caster->OnMsgMultiTarget(77, 3, bytes.data(), bytes.size()));
    EXPECT_EQ(caster->m_Results.count, 3u);
    EXPECT_EQ(caster->m_Results.total[2], 3u);
    EXPECT_EQ(zone.FindNonPlayer(302)->m_nHP, 98u);
    EXPECT_EQ(zone.FindNonPlayer(302)->m_bRemovalFlag.load(), 1);
    EXPECT_EQ(zone.FindNonPlayer(302)->m_nHitSkill, 77u);
    // Twenty-one: twenty stored, every hit applied.
    bytes = HitRecords(records);
    // With 21 records only 20 are stored, yet the 21st target, 320, still takes its health of 80.
    EXPECT_TRUE(caster->OnMsgMultiTarget(77, 21, bytes.data(), bytes.size()));
    EXPECT_EQ(caster->m_Results.count, 20u);
    EXPECT_EQ(zone.FindNonPlayer(320)->m_nHP, 80u);
    // A count the bytes do not hold: cut to the records there, with a line.
    zone.FindNonPlayer(301)->SetHP(100, 100);
    bytes = HitRecords({records.begin(), records.begin() + 2});
    // Two records with the last byte cut, against a count of a million. The call answers false and
    // stores only the whole first record, and 301 keeps its 100.
    bytes.resize(bytes.size() - 1);
    EXPECT_FALSE(caster->OnMsgMultiTarget(77, 1000000, bytes.data(), bytes.size()));
    EXPECT_EQ(caster->m_Results.count, 1u);
    EXPECT_EQ(zone.FindNonPlayer(301)->m_nHP, 100u) << "the cut record is not applied";
    // Null bytes answer false and leave the results empty.
    EXPECT_FALSE(caster->OnMsgMultiTarget(77, 5, nullptr, 0));
    EXPECT_EQ(caster->m_Results.count, 0u);

    // Random counts and bytes, cut and bit-flipped records.
    uint32_t seed = 99;
    // A linear congruential generator with a fixed seed, so every run repeats the same inputs.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int run = 0; run < 500; ++run) {
        std::vector<QelHitRecord> some(next() % 24);
        for (QelHitRecord& h : some) {
            h.target = 300 + next() % 30;
            h.health = next() % 120;
        }
        bytes = HitRecords(some);
        if (next() % 2) bytes.resize(next() % (bytes.size() + 1));
        for (int flip = 0; flip < 4 && !bytes.empty(); ++flip) bytes[next() % bytes.size()] ^= uint8_t(1u << (next() % 8));
        const uint32_t count = next() % 3 == 0 ? next() : uint32_t(some.size());
        caster->OnMsgMultiTarget(77, count, bytes.data(), bytes.size());
        // The only check on these inputs is that the stored count stays within kMaxResults.
        EXPECT_LE(caster->m_Results.count, B::kMaxResults);
    }
}

TEST_F(CharacterUpdate, RayPicks) {
    Npc* n = AddNpc(400);
    const Vec3 origin{0.0f, 0.0f, 0.0f}, dir{1.0f, 0.0f, 0.0f};
    // Nodes without geometry: nothing is met.
    EXPECT_FALSE(n->PickByRay(origin, dir, nullptr));
    n->m_bKnocked = 1;
    // The knocked flag changes nothing when the nodes hold no geometry.
    EXPECT_FALSE(n->PickByRay(origin, dir, nullptr));
}

// The action-layer handlers: begin or update with the animation finished or not, the target
// present, alive or gone, and the keep flags, against the flags and the request made.
TEST_F(CharacterUpdate, ActionHandlersAsATable) {
    enum Call { kBegin, kUpdate, kEnd };
    struct Case {
        const char* name;
        B::StateObject state;
        Call call;
        bool finished;
        int target;  // 0 none, 1 alive, 2 gone
        bool keep;
        uint8_t B::*flag;
        uint8_t flagAfter;
        bool leavable;
        B::StateObject request;  // kStateObjects: none
    };
    // Each row gives the state entered, the handler called, whether layer 0 has ended, the target
    // and m_bKeepTarget[0]. It then gives the flag watched with its value after, whether the state
    // turned leavable, and the move-layer request, where kStateObjects means no request.
    const Case cases[] = {
        {"cast, target alive", B::kStateSkillCast, kUpdate, false, 1, false, &B::m_bSkillCast, 1, false, B::kStateObjects},
        {"cast, target gone", B::kStateSkillCast, kUpdate, false, 2, false, &B::m_bSkillCast, 0, true, B::kStateObjects},
        {"cast, target gone, kept", B::kStateSkillCast, kUpdate, false, 2, true, &B::m_bSkillCast, 1, false, B::kStateObjects},
        {"cast finished", B::kStateSkillCast, kUpdate, true, 1, false, &B::m_bSkillCast, 0, true, B::kStateObjects},
        {"movable cast, gone", B::kStateMovableSkillCast, kUpdate, false, 2, false, &B::m_bMovableSkillCast, 0, true,
         B::kStateActionNone},
        {"movable cast begins", B::kStateMovableSkillCast, kBegin, false, 1, false, &B::m_bMovableAction, 1, false,
         B::kStateObjects},
        {"physical finished", B::kStatePhysicalSkill, kUpdate, true, 1, false, &B::m_bPhysicalSkill, 0, true,
         B::kStateActionNone},
        {"physical running", B::kStatePhysicalSkill, kUpdate, false, 1, false, &B::m_bPhysicalSkill, 1, false,
         B::kStateObjects},
        {"long distance finished", B::kStateLongDistSkill, kUpdate, true, 1, false, &B::m_bLongDist, 0, true,
         B::kStateActionNone},
        {"attack finished", B::kStateMovableNormalAttack, kUpdate, true, 1, false, &B::m_bPhysicalKeep, 1, true,
         B::kStateActionNone},
        {"cast ends", B::kStateSkillCast, kEnd, false, 1, false, &B::m_bPhysicalKeep, 0, false, B::kStateObjects},
    };
    for (const Case& k : cases) {
        Npc n(500);
        n.GiveNodes();
        QelAnimController anim;
        n.m_pAnimController = &anim;
        // Layer 0's ended flag stands for the animation having finished.
        anim.GetLayer(0).ended = k.finished;
        Npc* target = nullptr;
        if (k.target != 0) {
            target = AddNpc(501);
            n.m_nTargetKey = 501;
            // Taken out of the zone, so key 501 no longer finds a character.
            if (k.target == 2) zone.TakeNonPlayer(501);
        }
        // Every action flag starts at 1, so a row can see which one the handler clears.
        n.m_bSkillCast = n.m_bMovableSkillCast = n.m_bPhysicalSkill = n.m_bLongDist = n.m_bPhysicalKeep = 1;
        n.m_bKeepTarget[0] = k.keep;
        n.RequestState(&n.GetState(k.state), true, false, false);
        n.UpdateStates();
        // Requests made on entering are cleared, and the state is made not leavable. Only the
        // handler's own effects are then compared.
        n.ClearPendingStates();
        n.GetState(k.state).SetLeavable(false);
        // The base handler is called through its member pointer, so no override of Npc is
        // involved.
        const QelStateHandlers& h = B::BaseHandlers(k.state);
        (n.*(k.call == kBegin ? h.begin : k.call == kUpdate ? h.update : h.end))();
        EXPECT_EQ(n.*k.flag, k.flagAfter) << k.name;
        EXPECT_EQ(n.GetState(k.state).IsLeavable(), k.leavable) << k.name;
        const QelCharState* pending = n.GetPendingState(QelCharStateCtrl::kLayerMove);
        EXPECT_EQ(pending, k.request == B::kStateObjects ? nullptr : &n.GetState(k.request)) << k.name;
        // A live target is taken out so the next case can add key 501 again.
        if (target && k.target == 1) zone.TakeNonPlayer(501);
    }
}

TEST_F(CharacterUpdate, StunDeathAndKnockbackHandlers) {
    Npc* n = AddNpc(600);
    QelAnimController anim;
    n->m_pAnimController = &anim;
    // Stun while the current animation is 16 changes nothing but the state.
    n->m_nCurrentAnimId = 16;
    n->BeginStateStun();
    n->m_nCurrentAnimId = 10;
    n->BeginStateStun();
    // The death saves and sets the frame step: 1/30 s for the ids 60 to 63, else 1/60 s.
    for (uint16_t id : {61, 9}) {
        Npc d(601);
        d.GiveNodes();
        QelAnimController a;
        // Death changes a frame step of 0.05 to 1/30 for id 61 and 1/60 for id 9. EndStateDead
        // restores 0.05 only for id 9.
        a.SetMainFrameStep(0.05f);
        d.m_pAnimController = &a;
        d.m_nCurrentAnimId = id;
        d.BeginStateDead();
        EXPECT_EQ(d.m_bDeadFlag, 1);
        EXPECT_FLOAT_EQ(a.GetFrameStep(), id == 61 ? 1.0f / 30.0f : 1.0f / 60.0f) << id;
        d.EndStateDead();
        EXPECT_FLOAT_EQ(a.GetFrameStep(), id == 61 ? 1.0f / 30.0f : 0.05f) << id;
    }
    // A death model whose files do not load: one line per attempt, the normal model kept,
    // tried once more by the first update of Dead, then no more.
    {
        Npc d(605);
        d.GiveNodes();
        QelSceneNode* model = d.GetCharNode();
        d.m_bUseDeathModel = 1;
        d.m_strDeadBoneFile = u"dead_nowhere.mbf";
        d.m_strDeadMeshFile = u"dead_nowhere.mmf";
        // Counts how often the load-failure line appears in the captured log.
        auto count = [this] {
            size_t n = 0;
            for (size_t at = log.Lines().find("m_strDeadBoneFile Load Fail"); at != std::string::npos;
                 at = log.Lines().find("m_strDeadBoneFile Load Fail", at + 1))
                ++n;
            return n;
        };
        const size_t before = count();
        d.BeginStateDead();
        EXPECT_EQ(count(), before + 1);
        // The first update retries once and the second does not, so there are two lines in all.
        d.StateDead();
        d.StateDead();
        EXPECT_EQ(count(), before + 2);
        EXPECT_EQ(d.m_bDeathModelInstalled, 0);
        EXPECT_EQ(d.m_bDeathModelTried, 1);
        EXPECT_EQ(d.GetCharNode(), model);
    }
    // A glide is cancelled by death.
    Npc g(602);
    g.GiveNodes();
    g.StartGlide({0.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, plat::TimeGetTime(), 100);
    // Death ends the glide with the node at its end point, x 8.
    g.BeginStateDead();
    EXPECT_EQ(g.m_bGliding, 0);
    EXPECT_EQ(g.GetCharNode()->GetPosition().x, 8.0f);
    // A knock-back with HP 0 does not lower it; with HP it takes all.
    for (uint32_t hp : {0u, 30u}) {
        Npc k(603);
        k.SetHP(hp, 100);
        // HP 0 stays 0 and HP 30 drops to 0; both set the knocked flag.
        k.BeginStateKnockback();
        EXPECT_EQ(k.m_nHP, 0u);
        EXPECT_EQ(k.m_bKnocked, 1);
    }
    // The corpse fade of kinds 1 and 2 with the option on and off, once the death animation
    // has played.
    for (uint8_t kind : {B::kCharKindTalkNpc, B::kCharKindMonster, B::kCharKindOther}) {
        for (uint8_t option : {0, 1}) {
            // The zone's corpse-fade option; it is set back to 1 after the loops.
            zone.m_bCorpseFade = option;
            Npc c(604, kind);
            c.StateDead();
            // Only talk NPCs and monsters fade, and only with the option on.
            EXPECT_EQ(c.m_bFading, option && kind != B::kCharKindOther) << int(kind) << " " << int(option);
        }
    }
    zone.m_bCorpseFade = 1;
}

TEST_F(CharacterUpdate, StayCountsIdleCyclesAndRestartsTheCombatIdle) {
    Npc* n = AddNpc(700);
    QelAnimController anim;
    n->m_pAnimController = &anim;
    QelAnimLayer& layer = anim.GetLayer(0);
    // A looped layer of kind 20 counts one idle cycle per StateStay. At the third cycle the count
    // resets as a variant is chosen.
    layer.kind = 20;
    layer.looped = 1;
    n->StateStay();
    n->StateStay();
    EXPECT_EQ(n->m_nIdleCycles, 2u);
    n->StateStay();
    EXPECT_EQ(n->m_nIdleCycles, 0u) << "the third cycle chooses a variant";
    // A variant's first cycle sets the flag for the other.
    layer.kind = 21;
    // A variant's cycle sets the flag for kind 21 and clears it for kind 37.
    n->StateStay();
    EXPECT_EQ(n->m_bIdleVariant, 1);
    layer.kind = 37;
    n->StateStay();
    EXPECT_EQ(n->m_bIdleVariant, 0);
    // No completed cycle: nothing counts.
    layer.kind = 20;
    layer.looped = 0;
    n->StateStay();
    EXPECT_EQ(n->m_nIdleCycles, 0u);
    // The combat idle restarts Stay when it ends, without idle variants.
    n->m_bCombatStance = 1;
    n->m_nIdleCycles = 2;
    layer.kind = 22;
    layer.ended = 1;
    n->StateStay();
    EXPECT_EQ(n->m_nIdleCycles, 2u);
    n->m_bCombatStance = 0;
    n->StateStay();
    EXPECT_EQ(n->m_nIdleCycles, 0u) << "Stay began again";
}

TEST_F(CharacterUpdate, MoveTakesTheDefaultOrTheStoredSpeed) {
    // Factor 0 falls back to the default speed 0.7, while 1500 gives 1.5.
    for (uint32_t factor : {0u, 1500u}) {
        Npc* n = AddNpc(800 + factor);
        n->m_fDefaultMoveSpeed = 0.7f;
        n->SetMoveSpeedFactor(factor);
        n->MoveToward({10.0f, 0.0f, 0.0f});
        n->UpdateStates();
        ASSERT_TRUE(n->IsMoving());
        EXPECT_FLOAT_EQ(n->GetMoveSpeed(), factor ? 1.5f : 0.7f);
        // Moving from the origin toward (10, 0, 0) gives direction x 1, and Move is entered not
        // leavable.
        EXPECT_FLOAT_EQ(n->m_MoveDir.x, 1.0f);
        EXPECT_EQ(n->GetState(B::kStateMove).IsLeavable(), false);
    }
}

TEST_F(CharacterUpdate, AClockThatWrapsKeepsTheOrder) {
    // Starts 100 ms before the 32-bit tick count wraps, so both the 400 ms glide and the 3000 ms
    // death fade span the wrap.
    clock.SetTicks(0xFFFFFFFFull - 100);
    Npc* n = AddNpc(900);
    n->SetCharPosition({0.0f, 0.0f, 0.0f}, true);
    n->StartGlide({0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, plat::TimeGetTime(), 400);
    n->m_bDeathFadeFlag = 1;
    n->m_nKnockStart = plat::TimeGetTime();
    clock.Advance(200);
    n->UpdateFrame();
    EXPECT_EQ(n->m_bGliding, 1);
    // 200 ms after the start, across the wrap, the fade stands at 1 - 200/3000 and the glide is
    // still running.
    EXPECT_NEAR(n->m_fDeathFadeAlpha, 1.0f - 200.0f / 3000.0f, 1e-4f);
    clock.Advance(201);
    n->UpdateGlide();
    // 401 ms in, past the 400 ms glide, it ends at x 10.
    EXPECT_EQ(n->m_bGliding, 0);
    EXPECT_EQ(n->GetCharNode()->GetPosition().x, 10.0f);
}

TEST_F(CharacterUpdate, NameColoursOfCharactersNotOnThePlayersSide) {
    auto* me = static_cast<chartest::TestMyCharacter*>(game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(1)));
    me->m_nLevel = 20;
    struct Case {
        uint8_t kind;
        uint16_t classId;
        int32_t level;
        uint32_t colour;
    };
    // These are bands of level difference to the local player's 20: +7 and above, +2 to +6, -1 to
    // +1, -6 to -2, and -7 and below. Class 2 has a colour of its own at any level, and players
    // and summoned pets share one colour.
    const Case cases[] = {
        {B::kCharKindMonster, 0, 27, 0xFFFF3333},  // 7 above
        {B::kCharKindMonster, 0, 26, 0xFFFF9933},
        {B::kCharKindMonster, 4, 22, 0xFFFF9933},
        {B::kCharKindMonster, 0, 21, 0xFFFFFFFF},
        {B::kCharKindMonster, 0, 19, 0xFFFFFFFF},  // 1 below
        {B::kCharKindTalkNpc, 0, 18, 0xFF999999},
        {B::kCharKindMonster, 0, 14, 0xFF999999},
        {B::kCharKindMonster, 0, 13, 0xFF666666},
        {B::kCharKindMonster, 2, 90, 0xFFFAC759},  // a class of its own
        {B::kCharKindPlayer, 0, 20, 0xFFF72121},
        {B::kCharKindSummonPet, 0, 20, 0xFFF72121},
        // The difference is taken in 16 bits: 65556 - 20 wraps to 0.
        {B::kCharKindMonster, 0, 65556, 0xFFFFFFFF},
        {B::kCharKindMonster, 0, 20 + 40000, 0xFF666666},
    };
    // In 16 bits, 40020 - 20 is 40000, which read as a signed value is -25536 and lands in the
    // lowest band.
    for (const Case& k : cases) {
        Npc n(1000, k.kind);
        n.m_nBaseClass = k.classId;
        n.m_nLevel = k.level;
        EXPECT_EQ(n.GetNameColor(), k.colour) << int(k.kind) << " class " << k.classId << " level " << k.level;
    }
    // Outside the zone flow nobody is friendly; a null other would be.
    EXPECT_FALSE(me->IsFriendly(me));
    Npc n(1001);
    // Class 9 is refused and 0 kept. Class 4 is accepted and recolours the name by level, 27
    // against 20.
    n.ChangeBaseClass(9);
    EXPECT_EQ(n.m_nBaseClass, 0) << "values of 5 and more are not classes";
    n.m_nLevel = 27;
    n.ChangeBaseClass(4);
    EXPECT_EQ(n.m_nNameColor, 0xFFFF3333u);
}

TEST_F(CharacterUpdate, NamePadColourHoverAndFocusRelease) {
    Npc* n = AddNpc(41);
    auto* padNode = new QelSceneNode(u"NamePad", nullptr);
    n->GetCharNode()->AddChild(padNode);
    n->SetNamePadNode(padNode);
    // Without a name pad only the index is kept, its high bits dropped.
    n->SetNameColorIndex(0x13);
    EXPECT_EQ(n->m_nNameColorIndex, 3);
    EXPECT_EQ(n->m_nNameColor, 0xFFFFFFFFu);
    QelUINamePadEntity pad(u"npc41", nullptr, false);
    n->m_pNamePad = &pad;
    for (uint8_t index = 0; index < 16; ++index) {
        n->SetNameColorIndex(index);
        // With a pad, each index 0 to 15 gives opaque alpha over NameColorOfIndex, and the pad's
        // nick colour takes the same value.
        EXPECT_EQ(n->m_nNameColor, 0xFF000000u | B::NameColorOfIndex(index)) << int(index);
        EXPECT_EQ(pad.m_nNickColour, n->m_nNameColor) << int(index);
    }
    // NameColorOfIndex also ignores the high four bits: 0xF1 maps like 1.
    EXPECT_EQ(B::NameColorOfIndex(0xF1), B::NameColorOfIndex(1));

    // Hover shows the pad unless hidden; its end hides it unless the character is focused.
    struct Case {
        bool hidden, focused, hover, shown;
    };
    const Case cases[] = {{false, false, true, true},  {true, false, true, false}, {false, false, false, false},
                          {false, true, false, true}, {true, true, false, false}};
    for (const Case& c : cases) {
        padNode->SetVisible(!c.hover && c.focused && !c.hidden);
        n->m_bHidden = c.hidden;
        n->m_bFocusedTarget = c.focused;
        n->SetNamePadHover(c.hover);
        EXPECT_EQ(padNode->IsVisible(), c.shown) << c.hidden << c.focused << c.hover;
        EXPECT_EQ(n->m_bNamePadHover, c.hover);
    }
    // The pad is a local object, so the pointer is cleared before the pad goes out of scope.
    n->m_pNamePad = nullptr;

    // Releasing the focus: the attachments leave the model, the pad shows again.
    n->m_bHidden = 0;
    n->m_bFocusedTarget = 1;
    padNode->SetVisible(false);
    // The marker is attached to the model and stored as attachment 0.
    n->Attach(new QelUINamePadEntity(u"marker", nullptr, false));
    n->ReleaseModel();
    EXPECT_EQ(n->m_bFocusedTarget, 0);
    EXPECT_TRUE(padNode->IsVisible());
    EXPECT_EQ(n->Attachment(), nullptr);
    EXPECT_EQ(n->GetCharNode()->DetachEntity(u"marker_pad"), nullptr);
}

// The name pad's focus, group bar and class mark, as the target frame and the options write
// them; the release of the focus shows the class mark again.
TEST_F(CharacterUpdate, NamePadFocusBarAndClassMark) {
    QelGameOption options;
    auto* me = static_cast<chartest::TestMyCharacter*>(game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(1)));
    me->m_nBaseClass = 1;
    Npc* n = AddNpc(44, B::kCharKindPlayer);
    // Without a pad only the flags are kept.
    n->SetSelected(true);
    EXPECT_EQ(n->m_bSelected, 1);
    n->SetNamePadBar(5);
    n->SetNamePadClassMark(3);
    QelUINamePadEntity pad(u"player44", nullptr, false);
    n->m_pNamePad = &pad;

    // (selected, hidden, focused target, focus before) -> the pad's focus after.
    struct Selection {
        bool on, hidden, focused, before, after;
    };
    // Selecting focuses the pad unless hidden. Deselecting keeps the focus only for the focused
    // target.
    const Selection selections[] = {{true, false, false, false, true},
                                    {true, true, false, false, false},
                                    {false, false, false, true, false},
                                    {false, false, true, true, true}};
    for (const Selection& c : selections) {
        pad.m_bFocus = c.before;
        n->m_bHidden = c.hidden;
        n->m_bFocusedTarget = c.focused;
        n->SetSelected(c.on);
        EXPECT_EQ(pad.m_bFocus, c.after ? 1 : 0) << c.on << c.hidden << c.focused;
        EXPECT_EQ(n->m_bSelected, c.on ? 1 : 0);
    }
    n->m_bFocusedTarget = 0;

    // (hidden, pad hidden) -> the bar's value and whether it shows.
    struct Bar {
        bool hidden, padHidden;
        int32_t value;
        bool shown;
    };
    // The bar shows the value 7 only when neither the character nor its pad is hidden; otherwise
    // the value is 0 and the bar is not shown.
    const Bar bars[] = {{false, false, 7, true}, {true, false, 0, false}, {false, true, 0, false}};
    for (const Bar& c : bars) {
        n->m_bHidden = c.hidden;
        n->ShowNamePad(!c.padHidden);
        n->SetNamePadBar(7);
        EXPECT_EQ(pad.m_nBar, c.value) << c.hidden << c.padHidden;
        EXPECT_EQ(pad.m_bBarShown, c.shown ? 1 : 0) << c.hidden << c.padHidden;
    }
    n->m_bHidden = 0;

    // (option, class, focused, kind) -> the mark: only players of another class, not focused.
    struct Mark {
        uint8_t option;
        uint16_t classId;
        bool focused;
        int32_t mark;
    };
    // A mark appears only with the option on, for a player of another class than the local
    // player's 1, and only while not focused.
    const Mark marks[] = {{1, 2, false, 3}, {0, 2, false, 0}, {1, 1, false, 0}, {1, 2, true, 0}};
    for (const Mark& c : marks) {
        options.classMarksShown = c.option;
        n->m_nBaseClass = c.classId;
        n->m_bFocusedTarget = c.focused;
        pad.m_nClassMark = -1;
        n->SetNamePadClassMark(3);
        EXPECT_EQ(pad.m_nClassMark, c.mark) << int(c.option) << " " << c.classId << " " << c.focused;
    }
    Npc monster(45);
    QelUINamePadEntity monsterPad(u"monster45", nullptr, false);
    monster.m_pNamePad = &monsterPad;
    monster.SetNamePadClassMark(3);
    EXPECT_EQ(monsterPad.m_nClassMark, 0) << "NPCs carry no class mark";
    monster.m_pNamePad = nullptr;

    // The focus released: the mark asked for last shows again.
    options.classMarksShown = 1;
    // The last case, focused, left mark 0. Releasing the focus restores the 3 asked for.
    EXPECT_EQ(pad.m_nClassMark, 0);
    n->ReleaseModel();
    EXPECT_EQ(pad.m_nClassMark, 3);
    n->m_pNamePad = nullptr;
}

// NPCs by the faction rows of the game data: the other's row, this character's row, the same
// row, and the relation entries of this faction with their flags.
TEST_F(CharacterUpdate, NpcFriendsByTheirFactionRows) {
    skillfix::GameData data;
    // Rows of table 0x1000 for factions 1 to 5.
    for (uint16_t faction : {1, 2, 3, 4, 5}) data.Row(0x1000, faction);
    // Faction 1's relations: to 2 at index 3, to 3 at index 12, to 4 at index 5.
    const std::pair<uint16_t, uint16_t> relations[] = {{2, 3000}, {3, 12000}, {4, 5000}};
    uint16_t key = 10;
    for (const auto& [other, value] : relations) {
        // Each relation row of table 0x1c00 holds its value in field 2 and links in field 0 to the
        // other faction. Faction 1's field 3 links to every relation row.
        skillfix::GameData::Put(data.Row(0x1c00, key), 2, value);
        data.Link(0x1c00, key, 0, other);
        data.Link(0x1000, 1, 3, key);
        ++key;
    }
    // Its relation flags: index 3 hostile (bit 0), index 5 only bit 2.
    std::vector<uint8_t>& flags = data.Row(0x1d00, 1);
    // Flags sit at byte offset 4 + 4 times the index, and faction 1's field 4 links the flag row.
    skillfix::GameData::Put(flags, 4 + 4 * 3, uint32_t(1));
    skillfix::GameData::Put(flags, 4 + 4 * 5, uint32_t(4));
    data.Link(0x1000, 1, 4, 1);
    ASSERT_NE(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}), nullptr);
    auto* me = static_cast<chartest::TestMyCharacter*>(game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(1)));
    // Switches to the zone flow with its entry emptied, then puts the entry back, so IsFriendly
    // sees the zone flow as current.
    const QelGame::FlowEntry saved = QelGame::SetFlowEntry(QelGame::kFlowZone, {});
    game.SetNextGameFlow(QelGame::kFlowZone);
    QelGame::SetFlowEntry(QelGame::kFlowZone, saved);
    ASSERT_EQ(game.GetCurrentFlowId(), QelGame::kFlowZone);
    struct Case {
        const char* name;
        uint16_t mine, theirs;
        bool friendly;
    };
    // Another faction without a row is friendly only with a nonzero class. A local class without a
    // row is friendly, and so is the same row. Among relations, only the hostile bit under an
    // index below ten makes the other hostile, and no relation at all is hostile.
    const Case cases[] = {
        {"theirs without a row, a class", 1, 9, true},
        {"theirs without a row, class 0", 1, 0, false},
        {"mine without a row", 7, 2, true},
        {"the same row", 2, 2, true},
        {"a relation with a hostile flag", 1, 2, false},
        {"a relation index of ten or more", 1, 3, true},
        {"a relation with other flags", 1, 4, true},
        {"no relation", 1, 5, false},
    };
    for (const Case& c : cases) {
        me->m_nBaseClass = c.mine;
        Npc n(2000, B::kCharKindMonster);
        n.m_nBaseClass = c.theirs;
        EXPECT_EQ(me->IsFriendly(&n), c.friendly) << c.name;
    }
    // Drops the loaded game data so later tests start without it.
    SfBaseCtrl::DestroyCurrent();
}

TEST_F(CharacterUpdate, EmotionsApplyWhenChangedOrForced) {
    Npc* n = AddNpc(42);
    // A new emotion takes its duration and starts now. The same emotion again is ignored, unless
    // ForceRefresh was called, and that applies only to the next call.
    n->SetEmotion(3, 1000);
    EXPECT_EQ(n->m_nEmotion, 3u);
    EXPECT_EQ(n->m_nEmotionStart, plat::TimeGetTime());
    clock.Advance(40);
    n->SetEmotion(3, 2000);
    EXPECT_EQ(n->m_nEmotionDuration, 1000u) << "unchanged: nothing";
    n->ForceRefresh();
    n->SetEmotion(3, 2000);
    EXPECT_EQ(n->m_nEmotionDuration, 2000u);
    EXPECT_EQ(n->m_nEmotionStart, plat::TimeGetTime());
    n->SetEmotion(3, 500);
    EXPECT_EQ(n->m_nEmotionDuration, 2000u) << "forced once only";
}

TEST_F(CharacterUpdate, TheLocalPlayerMovesTheSoundListener) {
    QelMssMgr sound;
    Npc* other = AddNpc(43);
    other->SetCharPosition({5.0f, 6.0f, 7.0f}, true);
    EXPECT_EQ(sound.m_vListenerPos.x, 0.0f) << "only the local player is listened from";
    auto* me = static_cast<chartest::TestMyCharacter*>(game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(1)));
    // The local player follows the camera by default. Its position moves the listener even without
    // the node flag.
    ASSERT_EQ(me->m_bCameraFollow, 1);
    me->SetCharPosition({10.0f, 2.0f, -4.0f}, false);
    EXPECT_EQ(sound.m_vListenerPos.x, 10.0f);
    EXPECT_EQ(sound.m_vListenerPos.y, 2.0f);
    EXPECT_EQ(sound.m_vListenerPos.z, -4.0f);
}

TEST_F(CharacterUpdate, FootstepsFollowTheFrameStepAtFiftyMillisecondsOrMore) {
    // (frame step in seconds, interval in ms): ten thousand times the step, at least 50.
    const std::pair<float, uint32_t> cases[] = {{0.003f, 50}, {0.02f, 200}};
    uint32_t key = 50;
    for (const auto& [step, interval] : cases) {
        Npc* n = AddNpc(++key);
        QelAnimController anim;
        // 0.003 s times 10000 is 30, raised to 50; 0.02 gives 200. A footstep comes on the first
        // update, then not again until more than the interval has passed.
        anim.SetMainFrameStep(step);
        n->m_pAnimController = &anim;
        n->UpdatePosition();
        const uint32_t first = plat::TimeGetTime();
        EXPECT_EQ(n->m_nLastFootstep, first) << step;
        clock.Advance(interval);
        n->UpdatePosition();
        EXPECT_EQ(n->m_nLastFootstep, first) << step;
        clock.Advance(1);
        n->UpdatePosition();
        EXPECT_EQ(n->m_nLastFootstep, first + interval + 1) << step;
        // The controller is local to the loop body, so the pointer is cleared before the
        // controller is destroyed.
        n->m_pAnimController = nullptr;
    }
}

}  // namespace
