/*
 * Tests the wind simulation, which is stepped by Advance(enabled, time) and exposes its state
 * through getters and a 23-float shader array. The first enabled Advance only records the time.
 * SetStrength and SetDirection schedule eased changes that end at times measured from the last
 * advanced time, and later Advance calls move toward them. Gust timings come from an mt19937
 * seeded with 0 and drawn in a fixed order, which one test reproduces draw by draw. A follower
 * wind takes its leader's gust target but keeps its own timing.
 */
#include "vegetation/wind/CWind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Dendra::CWind;

// A disabled Advance leaves the shader values at these rest values and the direction along +x.
TEST(CWind, DisabledValues) {
    CWind w;
    w.Advance(false, 5.0f);
    const float expected[23] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 23; ++i) EXPECT_EQ(w.GetShaderValues()[i], expected[i]) << i;
    EXPECT_EQ(w.GetDirection()[0], 1.0f);
}

// Even with a high gust frequency and a moving oscillator, the first enabled Advance starts no
// gust and advances no oscillator time (shader values 3 to 6).
TEST(CWind, FirstAdvanceOnlyRecordsTheTime) {
    CWind w;
    CWind::SParams p;
    p.m_fGustFrequency = 100.0f;
    p.m_asOscillators[0].m_fSpeedAtRest = 3.0f;
    w.SetParams(p);
    w.Advance(true, 10.0f);
    EXPECT_EQ(w.GetLastTime(), 10.0f);
    EXPECT_EQ(w.GetGustValue(), 0.0f);
    EXPECT_EQ(w.GetGustTarget(10.0f), 0.0f);
    for (int i = 3; i < 7; ++i) EXPECT_EQ(w.GetShaderValues()[i], 0.0f) << "oscillator time " << i - 3;
}

// The change takes strength time 5 × 0.5 × (1 + |0.5 − 0|) = 3.75, so it ends at 13.75. At 11.875,
// halfway through, the strength is 0.25, which is half the target.
TEST(CWind, StrengthChangeEasesOverItsTime) {
    CWind w;
    w.Advance(true, 10.0f);
    w.SetStrength(0.5f);
    EXPECT_EQ(w.GetTargetStrength(), 0.5f);
    EXPECT_FLOAT_EQ(w.GetStrengthChangeEnd(), 13.75f);
    w.Advance(true, 11.875f);
    EXPECT_FLOAT_EQ(w.GetStrength(), 0.25f);
}

// A target of 1.7 is clamped to 1.0, so both winds schedule the same end: 2 + 5 × 0.5 × (1 + 1) =
// 7. Asking for the current strength 0 schedules nothing, and the end stays 0.
TEST(CWind, StrengthIsClampedAndARepeatStartsNothing) {
    CWind a, b;
    a.Advance(true, 2.0f);
    b.Advance(true, 2.0f);
    a.SetStrength(1.7f);
    b.SetStrength(1.0f);
    EXPECT_EQ(a.GetTargetStrength(), 1.0f);
    EXPECT_EQ(a.GetStrengthChangeEnd(), b.GetStrengthChangeEnd());
    EXPECT_FLOAT_EQ(a.GetStrengthChangeEnd(), 2.0f + 2.5f * 2.0f);
    CWind c;
    c.Advance(true, 2.0f);
    c.SetStrength(0.0f);
    EXPECT_EQ(c.GetStrengthChangeEnd(), 0.0f) << "the current strength again starts nothing";
}

// A quarter turn from +x to +y takes 2.5 × 0.75 and has the normalized bisector as its mid
// direction. A half turn takes the full 2.5, has a zero mid direction and passes through the zero
// vector at its middle.
TEST(CWind, DirectionChangesTakeTimeByTheirAngle) {
    CWind w;
    w.Advance(true, 1.0f);
    const float up[3] = {0, 1, 0};
    w.SetDirection(up);
    EXPECT_FLOAT_EQ(w.GetDirectionChangeEnd(), 1.0f + 2.5f * 0.75f);
    EXPECT_NEAR(w.GetMidDirection()[0], 0.70710678f, 1e-6);
    EXPECT_NEAR(w.GetMidDirection()[1], 0.70710678f, 1e-6);

    CWind v;
    v.Advance(true, 1.0f);
    const float back[3] = {-1, 0, 0};
    v.SetDirection(back);
    EXPECT_FLOAT_EQ(v.GetDirectionChangeEnd(), 1.0f + 2.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.GetMidDirection()[i], 0.0f);
    v.Advance(true, 1.0f + 1.25f);  // the middle of the change
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.GetDirection()[i], 0.0f) << i;
    v.Advance(true, 10.0f);
    EXPECT_FLOAT_EQ(v.GetDirection()[0], -1.0f);
}

// With the default gust frequency, 500 updates start no gust at all.
TEST(CWind, NoGustWithoutFrequency) {
    CWind w;
    for (int i = 0; i < 500; ++i) w.Advance(true, 0.1f * float(i));
    EXPECT_EQ(w.GetGustValue(), 0.0f);
    EXPECT_EQ(w.GetGustEnd(), 0.0f);
}

// The gust times follow from the generator's draws in a fixed order.
TEST(CWind, GustTimesFollowTheDraws) {
    CWind w;
    CWind::SParams p;
    p.m_fGustFrequency = 1000.0f;  // every allowed update starts a gust
    w.SetParams(p);
    std::mt19937 ref(0);
    // Maps one 32-bit draw onto [lo, hi) as lo + (n + 0.5) / 2^32 × (hi − lo) in long double. Each
    // call here must match one draw CWind makes, in the same order.
    auto draw = [&ref](float lo, float hi) {
        const long double n = ref();
        return float(lo + (n + 0.5L) / 4294967296.0L * ((long double)hi - lo));
    };
    w.Advance(true, 1.0f);
    draw(0.0f, 0.0f);  // the first update may start a gust too, but its elapsed time is 0
    w.Advance(true, 1.5f);
    const float dt = 0.5f;
    // This draw and the target draw are made by the update at 1.5, whose elapsed time is 0.5.
    draw(0.0f, dt);
    const float target = draw(p.m_fGustMin, p.m_fGustMax);
    // The gust's ramp scale follows the strength-change rule of the strength-easing test. The rise
    // then ends between 0.5d and 2d after the start, a hold follows, and the fall lasts 2d to 3d.
    const float d = p.m_fStrengthTime * 0.5f * (1.0f + std::fabs(target - 0.0f));
    const float rise = 1.5f + draw(d * 0.5f, 2.0f * d);
    const float fall = rise + draw(p.m_fGustHoldMin, p.m_fGustHoldMax);
    const float end = fall + draw(2.0f * d, 3.0f * d);
    EXPECT_EQ(w.GetGustStart(), 1.5f);
    EXPECT_EQ(w.GetGustTarget(1.5f), target);
    EXPECT_EQ(w.GetGustRiseEnd(), rise);
    EXPECT_EQ(w.GetGustFallStart(), fall);
    EXPECT_EQ(w.GetGustEnd(), end);
    EXPECT_EQ(w.GetGustTarget(fall + 0.01f), 0.0f) << "no target once the fall has begun";
    // A copy runs the same gusts.
    CWind copy = w;
    w.Advance(true, end + 1.0f);
    copy.Advance(true, end + 1.0f);
    EXPECT_EQ(w.GetGustEnd(), copy.GetGustEnd());
}

// Setting a wind as its own leader is ignored. A follower advanced right after its leader copies
// the leader's gust target and start time, but draws its own rise timing.
TEST(CWind, FollowersTakeTheLeadersGustTarget) {
    CWind leader;
    CWind::SParams p;
    p.m_fGustFrequency = 1000.0f;
    leader.SetParams(p);
    CWind follower;
    follower.SetLeader(&follower);
    EXPECT_EQ(follower.GetLeader(), nullptr) << "a wind is never its own leader";
    follower.SetLeader(&leader);
    for (float t : {1.0f, 1.2f}) {
        leader.Advance(true, t);
        follower.Advance(true, t);
    }
    ASSERT_GT(leader.GetGustTarget(1.2f), 0.0f);
    EXPECT_EQ(follower.GetGustTarget(1.2f), leader.GetGustTarget(1.2f));
    EXPECT_EQ(follower.GetGustStart(), 1.2f);
    EXPECT_NE(follower.GetGustRiseEnd(), leader.GetGustRiseEnd()) << "its own timing";
}

TEST(CWind, GustTargetLeavesRoomAboveTheStrength) {
    CWind w;
    CWind::SParams p;
    p.m_fGustFrequency = 1000.0f;
    p.m_fGustMin = p.m_fGustMax = 1.0f;
    w.SetParams(p);
    w.Advance(true, 0.0f);
    w.SetStrength(0.9f);
    float t = 0.0f;
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        t += 0.05f;
        const float strengthBefore = w.GetStrength();
        const float startBefore = w.GetGustStart();
        w.Advance(true, t);
        if (w.GetGustStart() != startBefore && strengthBefore > 0.85f) {
            EXPECT_EQ(w.GetGustTarget(t), 1.0f - strengthBefore);
            ++checked;
        }
        EXPECT_LE(w.GetCombinedStrength(), 1.0f);
    }
    EXPECT_GT(checked, 0);
}

// Recomputes every value independently. Strength follows a logistic curve over the 3.75-second
// change (at t = 5, u = 1 and strength ≈ 0.4988). Each oscillator's time integrates a speed
// interpolated by strength raised to that oscillator's response exponent, and each distance is
// interpolated the same way.
TEST(CWind, ShaderValuesAndOscillators) {
    CWind w;
    CWind::SParams p;
    p.m_fDistanceDivisor = 0.0f;
    p.m_asOscillators[0] = {1.0f, 3.0f, 2.0f, 6.0f};
    p.m_asOscillators[1] = {0.5f, 0.25f, 1.0f, 0.0f};
    p.m_asOscillators[2] = {-1.0f, 1.0f, 0.0f, 4.0f};
    p.m_asOscillators[3] = {2.0f, 2.0f, 8.0f, 8.0f};
    p.m_afResponseExponents[0] = 2.0f;
    p.m_afResponseExponents[2] = 0.5f;
    p.m_fGustResponseScale = 3.0f;
    w.SetParams(p);
    w.Advance(true, 0.0f);
    w.SetStrength(0.5f);  // ends at 0 + 2.5 x 1.5 = 3.75
    float times[4] = {0, 0, 0, 0};
    float last = 0.0f;
    for (float t : {1.0f, 2.5f, 3.0f, 5.0f}) {
        w.Advance(true, t);
        const float u = std::min(t / 3.75f, 1.0f);
        const float s = 1.0f / (1.0f + std::exp(-(12.0f * u - 6.0f)));
        const float strength = s * 0.5f;
        float distances[4];
        for (int i = 0; i < 4; ++i) {
            const auto& o = p.m_asOscillators[i];
            const float r = std::pow(strength, p.m_afResponseExponents[i]);
            times[i] += (o.m_fSpeedAtRest + (o.m_fSpeedAtFull - o.m_fSpeedAtRest) * r) * (t - last);
            distances[i] = o.m_fDistanceAtRest + (o.m_fDistanceAtFull - o.m_fDistanceAtRest) * r;
        }
        last = t;
        const float* v = w.GetShaderValues();
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[3 + i], times[i], 1e-5) << "time " << i << " at " << t;
        EXPECT_NEAR(v[7], distances[0], 1e-6);
        EXPECT_NEAR(v[8], distances[1], 1e-6);
        // Shader slots checked here: 7, 8, 11 and 14 hold oscillator distances, 17 the strength,
        // 18 the gust response scale times strength squared, and 22 0.85 times strength.
        EXPECT_EQ(v[9], 0.0f) << "a zero divisor gives 0, not infinity";
        EXPECT_EQ(v[10], 2.0f);
        EXPECT_NEAR(v[11], distances[3], 1e-6);
        EXPECT_NEAR(v[14], distances[2], 1e-6);
        EXPECT_NEAR(v[17], strength, 1e-6);
        EXPECT_NEAR(v[18], 3.0f * std::pow(strength, 2.0f), 1e-6);
        EXPECT_NEAR(v[22], 0.85f * strength, 1e-6);
    }
    EXPECT_STREQ(CWind::c_apShaderConstants[4], "g_vWindFrondRipple");
}

}  // namespace
