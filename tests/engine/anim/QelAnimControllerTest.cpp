/*
 * Tests the animation controller on the sample figure with a TestClock that the test sets by hand.
 * At moves the clock and runs Update, so every layer time comes from the ticks the test chose.
 * Moving builds animations that slide Bip01 one unit along x per frame at height 4, so a position
 * reads back as a frame number. The cases cover looping, refading and replacing a layer, the frame
 * step per kind, interpolation, the upper and lower body maps, the play-state table that splits
 * and joins body layers, pauses, the bone override pulse, bad times and steps, overlays and
 * detached bones.
 */
#include "engine/anim/QelAnimController.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/AnimTestSupport.h"
#include "common/file/LogCapture.h"
#include "platform/time/Clock.h"

namespace {

using namespace animtest;

// A figure on a driven clock, and animations of its bones.
struct ControllerTest : ::testing::Test {
    // Ticks are in milliseconds, as a layer's elapsed of 2500 after At(2500) shows.
    plat::TestClock clock{0};
    FigureModel model;
    QelAnimController& c = model.Controller();

    // An animation of `frames` frames at `fps` that moves Bip01 along x, one key per frame.
    static QelRscHandle<QelAniData> Moving(const MoString& name, uint16_t frames = 60, uint32_t fps = 30) {
        std::vector<modelw::VectorKey> keys;
        // Keys run from frame 0 to frame `frames` inclusive, so 60 frames give 61 keys. Each key's
        // x equals its frame.
        for (uint16_t f = 0; f <= frames; ++f) keys.push_back({f, float(f), 4.0f, 0.0f});
        return MakeAnimation(AnimationOf({MovingNode(u"Bip01", keys)}, frames, fps), name);
    }
    // Sets the absolute tick count, not an increment, then runs one update. A later call with a
    // smaller value moves time backwards.
    void At(uint32_t ms) {
        clock.SetTicks(ms);
        c.Update();
    }
};

// The animation is 2 s long and 2.5 s elapse. Looping from 0 wraps to 0.5. Looping from 0.4 wraps
// to 0.4 + (2.5 - 2) = 0.9. A layer that does not loop stops at its length of 2.0 and is marked
// ended, not looped.
TEST_F(ControllerTest, ALayerWrapsLoopsFromItsStartOrEnds) {
    struct Case {
        bool loop;
        float loopStart;
        float time;
        bool ended, looped;
    };
    const Case cases[] = {
        {true, 0.0f, 0.5f, false, true},
        {true, 0.4f, 0.9f, false, true},
        {false, 0.0f, 2.0f, true, false},
    };
    const auto anim = Moving(u"two.maf", 60, 30);  // 2 s
    for (const Case& k : cases) {
        // Reset plus tick 0 give each case a fresh start on the same controller.
        c.Reset();
        clock.SetTicks(0);
        c.PlayAnimation(anim, 0, 0, false, k.loop, 0.0f, 1.0f);
        // The loop start is the layer's own field, set here after PlayAnimation has filled the
        // layer.
        c.GetLayer(0).loopStart = k.loopStart;
        c.Play();
        At(2500);
        const QelAnimLayer& layer = c.GetLayer(0);
        EXPECT_NEAR(layer.time, k.time, 1e-5f) << k.loop << " " << k.loopStart;
        EXPECT_EQ(layer.ended != 0, k.ended);
        EXPECT_EQ(layer.looped != 0, k.looped);
        EXPECT_EQ(layer.elapsed, 2500u);
    }
}

// Replaying the same looping walk keeps its 0.3 s and starts no fade. Switching to run restarts
// the layer at time 0 with weight 0.5, fading at the passed rate of 1 per second. After 0.25 s the
// weight is 0.75, and after 0.5 s it reaches 1 and fading stops.
TEST_F(ControllerTest, ReplayingKeepsTheTimeAndAnotherAnimationFadesIn) {
    const auto walk = Moving(u"walk.maf"), run = Moving(u"run.maf");
    c.PlayAnimation(walk, 0, 0, false, true, 0.0f, 1.0f);
    c.Play();
    EXPECT_FLOAT_EQ(c.GetLayer(0).weight, 1.0f) << "the first animation is not faded in";
    EXPECT_EQ(c.GetLayer(0).fading, 0);
    At(300);
    c.PlayAnimation(walk, 0, 0, false, true, 0.0f, 1.0f);
    EXPECT_NEAR(c.GetLayer(0).time, 0.3f, 1e-6f) << "the looping animation it plays keeps its time";
    EXPECT_EQ(c.GetLayer(0).fading, 0);

    c.PlayAnimation(run, 0, 0, false, true, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(c.GetLayer(0).time, 0.0f);
    EXPECT_FLOAT_EQ(c.GetLayer(0).weight, 0.5f);
    EXPECT_EQ(c.GetLayer(0).fading, 1);
    At(550);
    EXPECT_FLOAT_EQ(c.GetLayer(0).weight, 0.75f);
    At(800);  // (1 - 0.5) / 1.0 = 0.5 s after the switch
    EXPECT_FLOAT_EQ(c.GetLayer(0).weight, 1.0f);
    EXPECT_EQ(c.GetLayer(0).fading, 0);
}

// Kind 61 steps 1/30 s, so 60 frames last 2 s even though the file says 10 fps. Kind 5 uses the
// file's rate, a 0.1 s step and 6 s. The animation's own blend speed of 4 takes the place of the
// 1.0 passed to PlayAnimation.
TEST_F(ControllerTest, AnimationOverrideOfTheBlendSpeedAndTheFixedRateKinds) {
    auto anim = Moving(u"slow.maf", 60, 10);
    c.PlayAnimation(anim, 61, 0, false, true, 0.0f, 1.0f);
    // Compared exactly, so the step must be the float nearest 1/30.
    EXPECT_EQ(c.GetFrameStep(), 0.033333335f) << "kinds 60 to 63 step 1/30 s whatever the file says";
    EXPECT_FLOAT_EQ(c.GetLayer(0).length, 2.0f);
    c.PlayAnimation(anim, 5, 0, false, true, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(c.GetFrameStep(), 0.1f);
    EXPECT_FLOAT_EQ(c.GetLayer(0).length, 6.0f);

    auto other = Moving(u"other.maf");
    other->SetBlendSpeed(4.0f);
    c.PlayAnimation(other, 0, 0, false, true, 0.2f, 1.0f);
    EXPECT_FLOAT_EQ(c.GetLayer(0).blendSpeed, 4.0f);
}

// The keys put x at f squared, at 10 fps. At 250 ms the frame is 2.5, halfway between x 4 and 9,
// so x is 6.5. That is a linear blend of the neighbouring keys, not 2.5 squared = 6.25.
TEST_F(ControllerTest, APoseBetweenTwoKeysIsTheirInterpolation) {
    std::vector<modelw::VectorKey> keys;
    for (uint16_t f = 0; f <= 5; ++f) keys.push_back({f, float(f * f), 4.0f, 0.0f});
    c.PlayAnimation(MakeAnimation(AnimationOf({MovingNode(u"Bip01", keys)}, 5, 10), u"square.maf"), 0, 0, false, true,
                    0.0f, 1.0f);
    c.Play();
    At(250);  // frame 2.5 with a step of 0.1 s
    EXPECT_TRUE(Near(model.Bone(u"Bip01")->GetPosition(), {6.5f, 4.0f, 0.0f})) << Text(model.Bone(u"Bip01")->GetPosition());
    EXPECT_TRUE(Near(model.Bone(u"Bip01 Head")->GetPosition(), {0.0f, 0.6f, 0.0f})) << "a bone the animation lacks stays";
    // The bone's track cache records that the animation has no node of its name.
    EXPECT_TRUE(model.Bone(u"Bip01 Head")->GetAniTrackCache().notFound);
}

// Mixed-case names: spine1 and the arm bones below it go to the upper map. Bip01, the pelvis,
// Spine, the leg bones and Footsteps go to the lower map. Every bone is in the whole map.
TEST(QelAnimControllerBodies, BonesSortIntoUpperAndLowerBodyByTheirNamesAndParents) {
    modelw::Skeleton s;
    s.bones = {BoneAt(1, u"Bip01", 0xFFFF, u"", 0, 4, 0),
               BoneAt(2, u"Bip01 Pelvis", 1, u"Bip01", 0, 0, 0),
               BoneAt(3, u"Bip01 Spine", 2, u"Bip01 Pelvis", 0, 0.5f, 0),
               BoneAt(4, u"bip01 spine1", 3, u"Bip01 Spine", 0, 1, 0),
               BoneAt(5, u"Bip01 L Clavicle", 4, u"bip01 spine1", 0.2f, 1, 0),
               BoneAt(6, u"Bip01 L UpperArm", 5, u"Bip01 L Clavicle", 0.5f, 0, 0),
               BoneAt(7, u"bip01 l forearm", 6, u"Bip01 L UpperArm", 0, -1, 0),
               BoneAt(8, u"bip01 l thigh", 2, u"Bip01 Pelvis", 0.5f, 0, 0),
               BoneAt(9, u"bip01 l calf", 8, u"bip01 l thigh", 0, -2, 0),
               BoneAt(10, u"Bip01 Footsteps", 1, u"Bip01", 0, -4, 0)};
    FigureModel model(s);
    QelAnimController& c = model.Controller();
    const struct {
        const char16_t* name;
        bool upper;
    } cases[] = {
        {u"bip01 l forearm", true}, {u"bip01 l calf", false},   {u"Bip01", false},  {u"bip01 spine1", true},
        {u"Bip01 Spine", false},    {u"Bip01 Footsteps", false}, {u"Bip01 Pelvis", false},
    };
    for (const auto& k : cases) {
        EXPECT_TRUE(c.GetWholeMap().count(k.name)) << plat::Utf16ToUtf8Lossy(k.name);
        EXPECT_EQ(c.GetUpperMap().count(k.name), k.upper ? 1u : 0u) << plat::Utf16ToUtf8Lossy(k.name);
        EXPECT_EQ(c.GetLowerMap().count(k.name), k.upper ? 0u : 1u) << plat::Utf16ToUtf8Lossy(k.name);
    }
    // The name match ignores case, and a matching name needs no parent to be upper body.
    EXPECT_TRUE(QelAnimController::IsUpperBody(u"BIP01 SPINE1", nullptr));
    EXPECT_FALSE(QelAnimController::IsUpperBody(u"Lone", nullptr)) << "no parent ends the walk in the lower body";

    // Detaching removes only the named bone from the maps, and its parent thigh stays in the lower
    // map.
    c.DetachNode(u"bip01 l calf");
    EXPECT_FALSE(c.GetWholeMap().count(u"bip01 l calf"));
    EXPECT_FALSE(c.GetLowerMap().count(u"bip01 l calf"));
    EXPECT_TRUE(c.GetLowerMap().count(u"bip01 l thigh"));

    QelBoneNode stranger(u"Bip01");
    // A second node attached under an existing name leaves the first one mapped.
    c.AttachNode(u"Bip01", &stranger);
    EXPECT_EQ(c.GetWholeMap().at(u"Bip01"), model.Bone(u"Bip01")) << "a name already attached keeps its first node";
}

// Each cell runs on a fresh controller. It reaches the start state, plays the request, then checks
// the action taken, the next state and which layer holds the new animation. State 2 is the only
// next state for which IsSingle is false.
TEST_F(ControllerTest, EachRequestAndPlayStateChoosesAnActionAndTheNextState) {
    using A = QelAnimController;
    struct Cell {
        uint32_t state;
        uint32_t request;
        A::Action action;
        uint32_t next;
        int layerOfNew;  // the layer that plays the new animation afterwards, -1 none
    };
    const Cell cells[] = {
        {0, 0, A::kActionPlayWhole, 0, 0},          {1, 0, A::kActionPlayWhole, 0, 0},
        {2, 0, A::kActionJoinFromUpper, 0, 0},      {0, 1, A::kActionPlayWhole, 1, 0},
        {1, 1, A::kActionPlayWhole, 1, 0},          {2, 1, A::kActionJoinFromLower, 1, 0},
        {0, 3, A::kActionNoPlay, 2, -1},            {1, 3, A::kActionPlayWhole, 1, 0},
        {2, 3, A::kActionPlayLowerKeepUpper, 2, 2}, {0, 4, A::kActionPlayWhole, 0, 0},
        {1, 4, A::kActionSplitToUpper, 2, 1},       {2, 4, A::kActionPlayUpperKeepLower, 2, 1},
        // Another request repeats the action that brought the controller to its state.
        {0, 7, A::kActionPlayWhole, 0, 0},          {1, 7, A::kActionNoPlay, 1, -1},
        {2, 7, A::kActionSplitToUpper, 2, 1},
    };
    const auto first = Moving(u"first.maf"), next = Moving(u"next.maf");
    for (const Cell& cell : cells) {
        QelAnimController fresh;
        // A fresh controller is in state 1 with no play. One request-0 play brings it to state 0,
        // and one request-4 play brings it to state 2.
        if (cell.state == 0) fresh.PlayAnimation(first, 0, 0, false, true, 0.0f, 1.0f);
        if (cell.state == 2) fresh.PlayAnimation(first, 0, 4, false, true, 0.0f, 1.0f);
        ASSERT_EQ(fresh.GetPlayState(), cell.state);
        fresh.PlayAnimation(next, 0, cell.request, false, true, 0.0f, 1.0f);
        EXPECT_EQ(fresh.GetLastAction(), cell.action) << cell.state << " x " << cell.request;
        EXPECT_EQ(fresh.GetPlayState(), cell.next) << cell.state << " x " << cell.request;
        EXPECT_EQ(fresh.IsSingle(), cell.next != 2) << cell.state << " x " << cell.request;
        // At most one layer may hold the new animation: 0 when the body plays whole, 1 for the
        // upper-body actions, 2 for the lower-body ones.
        for (int layer = 0; layer < 3; ++layer)
            EXPECT_EQ(fresh.GetLayer(layer).animation.GetPtr() == next.GetPtr(), layer == cell.layerOfNew)
                << cell.state << " x " << cell.request << " layer " << layer;
    }
}

// The walk is 0.4 s in when a request-4 play of wave splits the body. The walk moves to layer 2
// with its time and keepTime, fading from 0.3. Wave takes layer 1 with kind 3, and layer 0
// empties. A request-0 play of walk with kind 9 then joins into layer 0 at weight 0.3 and empties
// both body layers.
TEST_F(ControllerTest, ASplitKeepsTheLowerBodyGoingAndAJoinTakesTheUpperBodysTime) {
    const auto walk = Moving(u"walk.maf"), wave = Moving(u"wave.maf");
    c.PlayAnimation(walk, 0, 1, false, true, 0.0f, 1.0f);
    c.Play();
    At(400);
    c.PlayAnimation(wave, 3, 4, false, true, 0.0f, 1.0f);
    EXPECT_FALSE(c.IsSingle());
    const QelAnimLayer& lower = c.GetLayer(2);
    EXPECT_EQ(lower.animation.GetPtr(), walk.GetPtr());
    EXPECT_NEAR(lower.time, 0.4f, 1e-6f);
    // 0.0 was passed as the start weight, yet the split layer fades in from 0.3.
    EXPECT_FLOAT_EQ(lower.weight, 0.3f);
    EXPECT_EQ(lower.fading, 1);
    EXPECT_EQ(lower.keepTime, 1);
    EXPECT_EQ(c.GetLayer(0).animation.GetPtr(), nullptr);
    EXPECT_EQ(c.GetLayer(1).kind, 3);

    c.PlayAnimation(walk, 9, 0, false, true, 0.0f, 1.0f);
    EXPECT_TRUE(c.IsSingle());
    EXPECT_EQ(c.GetLayer(0).animation.GetPtr(), walk.GetPtr());
    EXPECT_EQ(c.GetLayer(0).kind, 9);
    EXPECT_FLOAT_EQ(c.GetLayer(0).weight, 0.3f);
    EXPECT_EQ(c.GetLayer(1).animation.GetPtr(), nullptr);
    EXPECT_EQ(c.GetLayer(2).animation.GetPtr(), nullptr);
}

// From state 0, request 3 is the no-play cell of the table. There PlayDivided puts the upper
// animation on layer 1 with kind 8 at weight 0.3 and the lower one on layer 2 with kind 7, and
// clears layer 0. From a fresh controller, request 1 leaves layer 2 empty.
TEST_F(ControllerTest, PlayDividedSplitsOnlyFromTheNoPlayCell) {
    const auto lower = Moving(u"run.maf"), upper = Moving(u"cast_upper.maf"), whole = Moving(u"idle.maf");
    c.PlayAnimation(whole, 0, 0, false, true, 0.0f, 1.0f);  // state 0
    c.PlayDivided(lower, upper, 7, 8, 3, true, 0.0f, 1.0f);
    EXPECT_FALSE(c.IsSingle());
    EXPECT_EQ(c.GetLayer(1).animation.GetPtr(), upper.GetPtr());
    EXPECT_EQ(c.GetLayer(1).kind, 8);
    EXPECT_FLOAT_EQ(c.GetLayer(1).weight, 0.3f);
    EXPECT_EQ(c.GetLayer(2).animation.GetPtr(), lower.GetPtr());
    EXPECT_EQ(c.GetLayer(2).kind, 7);
    EXPECT_EQ(c.GetLayer(0).animation.GetPtr(), nullptr);

    QelAnimController other;
    other.PlayDivided(lower, upper, 7, 8, 1, true, 0.0f, 1.0f);
    EXPECT_TRUE(other.IsSingle()) << "any other cell changes the state and plays nothing";
    EXPECT_EQ(other.GetLayer(2).animation.GetPtr(), nullptr);
}

TEST_F(ControllerTest, TheLayerOfAnAnimationIsFoundWithItsUpperBodyNames) {
    const auto walk = Moving(u"walk.maf"), walkUpper = Moving(u"walk_upper.maf"), run = Moving(u"run.maf"),
               wave = Moving(u"wave.maf");
    c.PlayAnimation(walk, 0, 1, false, true, 0.0f, 1.0f);
    EXPECT_EQ(c.FindAnimLayer(u"walk.maf"), &c.GetLayer(0));
    EXPECT_EQ(c.FindAnimLayer(u"walk_upper.maf"), &c.GetLayer(0)) << "its upper-body file";
    EXPECT_EQ(c.FindAnimLayer(u"run.maf"), nullptr);

    c.PlayAnimation(walkUpper, 0, 4, false, true, 0.0f, 1.0f);  // split: walk below, walk_upper above
    EXPECT_EQ(c.FindAnimLayer(u"walk_upper.maf"), &c.GetLayer(1));
    EXPECT_EQ(c.FindAnimLayer(u"walk.maf"), &c.GetLayer(1)) << "the upper name without \"_upper\"";
    c.PlayAnimation(run, 0, 3, false, true, 0.0f, 1.0f);  // the lower body runs
    EXPECT_EQ(c.FindAnimLayer(u"run.maf"), &c.GetLayer(2));
    // The fourth argument true makes this an overlay, counted by GetOverlayCount, and not a body
    // layer.
    c.PlayAnimation(wave, 0, 0, true, false, 0.0f, 1.0f);
    ASSERT_EQ(c.GetOverlayCount(), 1u);
    EXPECT_EQ(c.FindAnimLayer(u"wave.maf"), &c.GetOverlay(0));
}

// Pause(500) at 0.2 s holds the time until more than 500 ms have passed, and the paused span is
// not added. GetPauseMark is 0, and at 801 ms the time is 0.3 s, still second 0, so the second
// pause is refused. At 1.3 s, Pause(-1) holds until Play, which resets a layer that does not keep
// its time.
TEST_F(ControllerTest, OnePausePerSecondOfAnimationAndAnEndlessOneUntilPlay) {
    c.PlayAnimation(Moving(u"long.maf", 90), 0, 0, false, true, 0.0f, 1.0f);
    c.Play();
    At(200);
    c.Pause(500);
    EXPECT_TRUE(c.IsPaused());
    EXPECT_EQ(c.GetPauseMark(), 0);
    At(700);
    EXPECT_TRUE(c.IsPaused()) << "500 ms have not yet run out";
    EXPECT_NEAR(c.GetLayer(0).time, 0.2f, 1e-6f);
    At(701);
    EXPECT_FALSE(c.IsPaused());
    EXPECT_NEAR(c.GetLayer(0).time, 0.2f, 1e-6f) << "the paused time does not count";
    At(801);
    c.Pause(500);
    EXPECT_FALSE(c.IsPaused()) << "a second pause within the same second of animation time";

    At(1801);  // 1.3 s
    c.Pause(-1);
    EXPECT_TRUE(c.IsPaused());
    At(60000);
    EXPECT_TRUE(c.IsPaused());
    EXPECT_NEAR(c.GetLayer(0).time, 1.3f, 1e-5f);
    c.Play();
    EXPECT_FALSE(c.IsPaused());
    EXPECT_FLOAT_EQ(c.GetLayer(0).time, 0.0f) << "Play restarts a layer that does not keep its time";
}

// The head's extra rotation must equal the rotation about the axis by angle times the weight. The
// weights checked are 0.5 at 50 ms, 1 at 100 and 200 ms, and 0.25 at 250 ms.
TEST_F(ControllerTest, TheOverridePulseFadesInOverATenthAndOutOverTwoTenths) {
    c.PlayAnimation(Moving(u"long.maf", 90), 0, 0, false, true, 0.0f, 1.0f);
    c.Play();
    QelBoneNode* head = model.Bone(u"Bip01 Head");
    const Vector3 axis{0, 1, 0};
    const float angle = 0.8f;
    c.SetBoneOverrides({{head, axis, angle, 1}});
    c.StartBoneOverrides();
    EXPECT_TRUE(c.IsOverridePulseArmed());
    // Override changes are ignored while the pulse is armed, so the one override stays.
    c.SetBoneOverrides({});
    EXPECT_EQ(c.GetBoneOverrides().size(), 1u) << "ignored while the pulse is armed";
    const struct {
        uint32_t ms;
        float weight;
    } steps[] = {{50, 0.5f}, {100, 1.0f}, {200, 1.0f}, {250, 0.25f}};
    for (const auto& s : steps) {
        At(s.ms);
        EXPECT_TRUE(Near(head->GetBoneExtraRotation(), AboutAxis(axis, angle * s.weight), 1e-5f))
            << s.ms << ": " << Text(head->GetBoneExtraRotation());
        EXPECT_TRUE(head->IsAnimated());
    }
    At(350);
    // By 350 ms the weight has gone below 0, which disarms the pulse and empties the override
    // list.
    EXPECT_FALSE(c.IsOverridePulseArmed()) << "a weight below 0 ends the pulse";
    EXPECT_TRUE(c.GetBoneOverrides().empty());
}

// A bare controller starts with a frame step of 0. GetPosKey replaces it with 0.01 and keeps it,
// and a negative time is logged with the play names and read as 0. GetRotKey reports the zero step
// and reads the rotation at 0.01 s.
TEST_F(ControllerTest, ANegativeTimeIsLoggedAndTreatedAsZeroAndAZeroStepBecomesAHundredth) {
    LogCapture log;
    QelAnimController bare;
    const auto anim = Moving(u"walk.maf");
    const QelExportedAniNode* track = anim->FindNode(u"Bip01");
    Vector3 p{9, 9, 9};
    bare.GetPosKey(*track, 0.0f, &p);
    EXPECT_FLOAT_EQ(bare.GetFrameStep(), 0.01f) << "a frame step of 0 is replaced and kept";
    EXPECT_FALSE(log.Has("m_fFrameSpeed")) << "only the rotation lookup reports it";
    bare.GetPosKey(*track, -1.0f, &p);
    // Time -1 reads frame 0, whose key is (0, 4, 0).
    EXPECT_TRUE(Near(p, {0, 4, 0}));
    EXPECT_TRUE(log.Has("35 : [QelLib::QelAnimController::GetPosKey]  Error Ani file Name : All m_AniCtrlInfo is Null!!"))
        << log.Lines();

    c.PlayAnimation(anim, 0, 1, false, true, 0.0f, 1.0f);
    c.PlayAnimation(Moving(u"wave_upper.maf"), 0, 4, false, true, 0.0f, 1.0f);
    log.Reset();
    Vector3 s{1, 1, 1};
    c.GetSclKey(*track, -0.5f, &s);
    c.GetPosKey(*track, -0.5f, &p);
    EXPECT_FALSE(log.Has("GetSclKey")) << "a track without keys looks nothing up";
    // In the split state, the log line names the upper and lower files instead of a whole-body
    // name.
    EXPECT_TRUE(log.Has("35 : [QelLib::QelAnimController::GetPosKey]  Error Ani file Name :  / [UPPER_ANI_CTRL] : "
                        "wave_upper.maf / [LOWER_ANI_CTRL] : walk.maf"))
        << log.Lines();

    QelAnimController rotating;
    const auto spin = MakeAnimation(AnimationOf({RotatingNode(
        u"Bip01", {RotKey(0, {0, 0, 0, 1}), RotKey(1, AboutAxis({0, 1, 0}, 0.5f)), RotKey(2, AboutAxis({0, 1, 0}, 1.0f))})}));
    Quaternion q{0, 0, 0, 1};
    log.Reset();
    // This controller never had its step set, so GetRotKey meets the zero step, logs it and uses
    // 0.01. Time 0.01 then lands on frame 1.
    rotating.GetRotKey(*spin->FindNode(u"Bip01"), 0.01f, &q);
    EXPECT_TRUE(log.Has("Function: QelLib::QelAnimController::GetRotKey, Line: 103")) << log.Lines();
    EXPECT_TRUE(log.Has("Desc: m_fFrameSpeed Zero!!"));
    EXPECT_TRUE(Near(q, AboutAxis({0, 1, 0}, 0.5f))) << "frame 1 at a step of 0.01 s: " << Text(q);
}

// Two overlays are added: blink loops and nod does not. After one update nod is gone, while
// blink's time stays exactly 0 at 500 and 900 ms.
TEST_F(ControllerTest, ALoopingOverlayOfLengthZeroStaysAtZeroAndOthersGoAtTheNextUpdate) {
    c.PlayAnimation(Moving(u"walk.maf"), 0, 0, false, true, 0.0f, 1.0f);
    c.PlayAnimation(Moving(u"blink.maf"), 0, 0, true, true, 0.0f, 1.0f);
    c.PlayAnimation(Moving(u"nod.maf"), 0, 0, true, false, 0.0f, 1.0f);
    c.Play();
    At(500);
    ASSERT_EQ(c.GetOverlayCount(), 1u) << "the overlay that does not loop is gone";
    EXPECT_EQ(c.GetOverlay(0).time, 0.0f) << "no division by the zero length";
    At(900);
    EXPECT_EQ(c.GetOverlay(0).time, 0.0f);
}

// A scale track with no keys leaves the 1.5 scale set on the bone. A missing position track leaves
// the skeleton's (0, 0.6, 0). The single rotation key is applied.
TEST_F(ControllerTest, ATrackWithoutKeysKeepsTheBonesValue) {
    QelBoneNode* head = model.Bone(u"Bip01 Head");
    head->SetScale(Vector3{1.5f, 1.5f, 1.5f});
    modelw::AniNode node = RotatingNode(u"Bip01 Head", {RotKey(0, AboutAxis({0, 0, 1}, 0.4f))});
    node.scale.write = true;  // a scale track of no key
    c.PlayAnimation(MakeAnimation(AnimationOf({node})), 0, 0, false, true, 0.0f, 1.0f);
    c.Play();
    At(100);
    EXPECT_TRUE(Near(head->GetScale(), {1.5f, 1.5f, 1.5f})) << Text(head->GetScale());
    EXPECT_TRUE(Near(head->GetPosition(), {0.0f, 0.6f, 0.0f}));
    EXPECT_TRUE(Near(head->GetRotation(), AboutAxis({0, 0, 1}, 0.4f)));
    EXPECT_TRUE(head->IsTransformDirty()) << "written through the node's setters";
}

// Detaching the hand removes its entry from the active overrides and from the pending ones,
// leaving only the head's override.
TEST_F(ControllerTest, DetachingABoneTakesItOutOfTheOverrides) {
    QelBoneNode* hand = model.Bone(u"Bip01 L Hand");
    QelBoneNode* head = model.Bone(u"Bip01 Head");
    c.SetBoneOverrides({{hand, {0, 1, 0}, 0.5f, 1}, {head, {0, 1, 0}, 0.5f, 2}});
    c.AddPendingOverrides({{hand, {1, 0, 0}, 0.1f, 1}});
    c.DetachNode(u"Bip01 L Hand");
    ASSERT_EQ(c.GetBoneOverrides().size(), 1u);
    EXPECT_EQ(c.GetBoneOverrides()[0].node, head);
    EXPECT_TRUE(c.GetPendingOverrides().empty());
}

}  // namespace
