/*
 * Exercises the light manager through a test clock. Range and point lights are added, a frame step
 * (UpdateLights) publishes and animates them, and the static Collect functions copy the published
 * lights near a box into a caller's vector, handing back the manager's version. A collection whose
 * version already matches leaves the vector as it is, so callers keep the version between calls.
 * Point lights fade over their lifetime, expire, and are deleted later; channel modes, the sun
 * direction and the sun helpers are checked against worked numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/light/QelLightMgr.h"
#include "engine/light/QelSunLight.h"
#include "platform/time/Clock.h"

namespace {

using plat::d3dx::Vector3;

struct LightFixture : ::testing::Test {
    plat::TestClock clock{100000};
    QelLightMgr lights;
    // Runs the frame step every `stepMs` for `totalMs`.
    void RunFor(uint32_t totalMs, uint32_t stepMs = 16) {
        // Steps are taken while t is below totalMs, so the clock moves by totalMs rounded up to a
        // whole step: RunFor(1000) runs 63 steps and advances 1008 ms, and RunFor(1040) runs 65
        // steps, exactly 1040 ms.
        for (uint32_t t = 0; t < totalMs; t += stepMs) {
            clock.Advance(stepMs);
            lights.UpdateLights();
        }
    }
};

TEST_F(LightFixture, ALightIsSelectedWhenItsRangeAndTheBoxRadiusReachTheCentre) {
    struct Case {
        float range, radius;
        bool selected;
    };
    // (range + radius)^2 > d^2 with the light 60 from the centre.
    const Case cases[] = {{50, 0, false}, {50, 15, true}, {60, 0, false}, {59, 1.5f, true}};
    for (const Case& c : cases) {
        QelLightMgr manager;
        QelLight* light = manager.AddRangeLight({60, 0, 0}, QelLight::kSteady, u"lamp");
        manager.UpdateLights();
        // Assigned after the frame step, which sets a steady light's range (300 in
        // RangeLightsFollowTheirKind), so the collection sees the case's range.
        light->range = c.range;
        std::vector<QelLight*> out;
        int32_t version = 0;
        EXPECT_TRUE(QelLightMgr::CollectRangeLights(&out, &version, &manager, {-c.radius, 0, 0}, {c.radius, 0, 0}));
        EXPECT_EQ(out.size(), c.selected ? 1u : 0u) << c.range << " " << c.radius;
        EXPECT_EQ(version, manager.GetRangeVersion());
    }
}

TEST_F(LightFixture, CollectedLightsComeNearestFirstAndOnlyAfterAChange) {
    const float white[4] = {1, 1, 1, 1};
    QelLight* farther = lights.AddPointLight(white, {3, 0, 0}, 10.0f);
    QelLight* nearer = lights.AddPointLight(white, {2, 0, 0}, 10.0f);
    std::vector<QelLight*> out;
    int32_t version = 0;
    // The box is the single point at the origin, so the lights are ranked by squared distances 9
    // and 4.
    QelLightMgr::CollectPointLights(&out, &version, &lights, {0, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(out.empty()) << "nothing until the frame step publishes the lights";
    lights.UpdateLights();
    QelLightMgr::CollectPointLights(&out, &version, &lights, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(out, (std::vector<QelLight*>{nearer, farther})) << "4 before 9";

    // Prefilled with a null entry so that any write by the collection would show; the version
    // already matches from the previous call.
    std::vector<QelLight*> untouched = {nullptr};
    QelLightMgr::CollectPointLights(&untouched, &version, &lights, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(untouched, std::vector<QelLight*>{nullptr}) << "the second collection leaves the vector alone";
    lights.SetEnabled(false);
    // Disabling, a removal and a frame step come before the next collection, which then clears the
    // vector instead of leaving it.
    lights.RemovePointLight(nearer);
    lights.UpdateLights();
    QelLightMgr::CollectPointLights(&untouched, &version, &lights, {0, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(untouched.empty()) << "a disabled manager gives no lights";
}

TEST_F(LightFixture, APointLightFadesExpiresAndIsDeletedThirtySecondsLater) {
    const float colour[4] = {4, 2, 0.5f, 1};
    // The stored base colour is half the given one (4 becomes 2, 2 becomes 1), the range starts at
    // 50, and a lifetime of 2 makes a fading light in channel mode 3.
    QelLight* light = lights.AddPointLight(colour, {0, 0, 0}, 2.0f);
    EXPECT_FLOAT_EQ(light->baseColour[0], 2.0f);
    EXPECT_FLOAT_EQ(light->range, 50.0f);
    EXPECT_EQ(light->kind, QelLight::kFade);
    EXPECT_EQ(light->channelMode, 3);
    RunFor(1000);
    ASSERT_EQ(lights.GetPointLights().size(), 1u);
    // Halfway: ((2 - 1) / 2)^2 = 0.25 of the range; the colour 8 x 0.25 x base, clamped.
    EXPECT_NEAR(light->range, 12.5f, 0.5f);
    // Red is 8 x 0.25 x 2 = 4, clamped to 1; blue is 8 x 0.25 x 0.25 = 0.5. The 1008 ms run is
    // just past half the lifetime, hence the tolerances.
    EXPECT_FLOAT_EQ(light->colour[0], 1.0f);
    EXPECT_NEAR(light->colour[2], 0.25f * 0.25f * 8.0f, 0.1f);
    EXPECT_FLOAT_EQ(light->baseColour[0], 2.0f) << "the base colour stays";
    EXPECT_FLOAT_EQ(light->baseColour[1], 1.0f);

    std::vector<QelLight*> out;
    int32_t version = 0;
    QelLightMgr::CollectPointLights(&out, &version, &lights, {-1, -1, -1}, {1, 1, 1});
    ASSERT_EQ(out.size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_LE(out[0]->colour[i], 1.0f);

    RunFor(1040);
    EXPECT_TRUE(lights.GetPointLights().empty()) << "expired after about two seconds";
    ASSERT_EQ(lights.GetExpiredLights().size(), 1u);
    const uint32_t expiredAt = lights.GetExpiredLights()[0]->expiryTime;
    // Deletion needs more than 30000 ms after the expiry time: at exactly 30000 the light is kept,
    // one millisecond later it is gone.
    clock.SetTicks(expiredAt + 30000);
    lights.UpdateLights();
    EXPECT_EQ(lights.GetExpiredLights().size(), 1u);
    clock.SetTicks(expiredAt + 30001);
    lights.UpdateLights();
    EXPECT_TRUE(lights.GetExpiredLights().empty());
}

TEST_F(LightFixture, APointLightWithoutLifetimeEndsAtItsFirstUpdate) {
    const float colour[4] = {1, 1, 1, 1};
    // The same manager serves both lifetimes; the first pass's light is already gone, so each
    // check sees only its own light.
    for (float lifetime : {-1.0f, 0.0f}) {
        lights.AddPointLight(colour, {0, 0, 0}, lifetime);
        clock.Advance(16);
        lights.UpdateLights();
        EXPECT_TRUE(lights.GetPointLights().empty()) << lifetime;
    }
}

// In the four cases the mode's two low bits pick the atlas quadrant (bit 0 the right half, bit 1
// the lower half) and the next bits pick the channel, with 17 wrapping round to red.
TEST(QelLight, ChannelModesPickAChannelAndAQuadrant) {
    struct Case {
        uint16_t mode;
        float selector[4];
        float rect[4];
    };
    const Case cases[] = {
        {0, {1, 0, 0, 0}, {0, 0, 0.5f, 0.5f}},
        {6, {0, 1, 0, 0}, {0, 0.5f, 0.5f, 1}},
        {15, {0, 0, 0, 1}, {0.5f, 0.5f, 1, 1}},
        {17, {1, 0, 0, 0}, {0.5f, 0, 1, 0.5f}},
    };
    for (const Case& c : cases) {
        QelLight light;
        light.SetChannelMode(c.mode);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(light.channelSelector[i], c.selector[i]) << c.mode;
            EXPECT_FLOAT_EQ(light.atlasRect[i], c.rect[i]) << c.mode;
        }
    }
}

TEST(QelSunLight, AVerticalDirectionIsNudgedBeforeItIsNormalised) {
    QelLight sun;
    // Straight down gets z = 0.005 before normalising: the length is sqrt(1 + 0.000025) =
    // 1.0000125, giving y = -0.9999875 and z = 0.0049999; directionCopy matches.
    QelSunLight::SetDirection(&sun, {0, -1, 0});
    EXPECT_NEAR(sun.direction.y, -0.9999875f, 1e-7f);
    EXPECT_NEAR(sun.direction.z, 0.0049999f, 1e-7f);
    EXPECT_FLOAT_EQ(sun.directionCopy.z, sun.direction.z);
    QelSunLight::SetDirection(&sun, {2, 0, 0});
    EXPECT_FLOAT_EQ(sun.direction.x, 1.0f);
}

TEST(QelLight, RangeLightsFollowTheirKind) {
    plat::TestClock clock(0);
    QelLightMgr lights;
    QelLight* steady = lights.AddRangeLight({0, 0, 0}, QelLight::kSteady, u"a");
    QelLight* flicker = lights.AddRangeLight({0, 0, 0}, QelLight::kFlicker, u"b");
    lights.SetAnimationFactor(0.5f);
    clock.Advance(100);
    lights.UpdateLights();
    EXPECT_FLOAT_EQ(steady->colour[0], 0.5f);
    EXPECT_FLOAT_EQ(steady->range, 300.0f);
    // The phase grows by 1 to 3 times dt; the range wavers within 0.8 to 1.0 of its base.
    EXPECT_GT(flicker->phase, 0.09f);
    EXPECT_LT(flicker->phase, 0.31f);
    EXPECT_NEAR(flicker->range, (std::sin(3.0f * flicker->phase) * 0.1f + 0.9f) * 300.0f, 1e-3f);
}

TEST(QelLightMgr, SunHelpersFollowTheirFormulas) {
    QelLightMgr lights;
    float value = -1.0f;
    lights.MapSunIntensity(&value, 0.5f);
    // 0.5 gives 0.412 x 0.785 + 0.18 = 0.5034; 0.05 would give 0.150 by the same formula and comes
    // out as 0.18.
    EXPECT_NEAR(value, (0.5f - 0.088f) * 0.785f + 0.18f, 1e-6f);
    lights.MapSunIntensity(&value, 0.05f);
    EXPECT_FLOAT_EQ(value, 0.18f);
    lights.SetSecondMode(true);
    lights.MapSunIntensity(&value, 0.2f);
    EXPECT_FLOAT_EQ(value, 0.4f);
    lights.MapSunIntensity(&value, 0.95f);
    EXPECT_NEAR(value, (0.95f - 0.912f) * 2.0f + 0.83f, 1e-6f);
    lights.MapSunIntensity(&value, 0.8f);
    EXPECT_FLOAT_EQ(value, 0.83f);
    value = 0.123f;
    lights.MapSunIntensity(&value, 0.5f);
    EXPECT_FLOAT_EQ(value, 0.123f) << "between 0.3 and 0.7 the value stays";

    float light[3], ambient[3], factors[4];
    const float c[4] = {0.4f, 0.2f, 0.7f, 1.0f};
    // t = 0.1: s = (2 + 10) x 0.1 + 1 = 2.2.
    QelLightMgr::ComputeSunColours(light, ambient, factors, &lights, true, 0.1f, c);
    const float s = 2.2f;
    // First channel: (0.7 - 1/2.2) x 0.06 + 0.4 = 0.4147 lies between 0.374 and 0.424, so the
    // light is 1.5 x 0.4147 = 0.622.
    EXPECT_NEAR(light[0], 1.5f * std::min(0.424f, std::max(0.374f, (0.7f - 1 / s) * 0.06f + 0.4f)), 1e-5f);
    EXPECT_NEAR(light[1], 1.5f * std::min(0.231f, std::max(0.047f, 0.2f - 0.3f * (1 - 2 / s))), 1e-5f);
    EXPECT_NEAR(light[2], 1.5f * std::min(0.941f, std::max(0.553f, 0.7f - 0.4f * (1 - 2 / s))), 1e-5f);
    EXPECT_FLOAT_EQ(ambient[2], 0.715f);
    EXPECT_FLOAT_EQ(factors[2], 2.0f);
    QelLightMgr::ComputeSunColours(light, ambient, factors, &lights, false, 0.1f, c);
    EXPECT_FLOAT_EQ(light[0], 1.1f);
    EXPECT_NEAR(light[1], 1.1f * std::max(0.36f, 0.2f / (0.3f * s + 0.7f)), 1e-5f);
    EXPECT_NEAR(light[2], 1.1f * 0.7f / (0.8f * s * 0.8333333f + 0.2f), 1e-5f);
    EXPECT_FLOAT_EQ(factors[0], 3.2f);

    lights.SetExposureMidpoint(0.0f);
    // Midpoint 0 gives exposure 0.1 / (5/6) = 0.12.
    EXPECT_NEAR(lights.GetExposure()[0], 0.1f / (1 - 1.0f / 6), 1e-6f);
    lights.SetExposureMidpoint(0.5f);
    EXPECT_NEAR(lights.GetExposure()[1], 1.8f, 1e-6f);
    lights.SetColourScale(2.0f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(lights.GetColourScale()[0], 1.0f);
    EXPECT_FLOAT_EQ(lights.GetColourScale()[1], 0.5f);
}

}  // namespace
