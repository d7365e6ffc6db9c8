// The sun cycle: the day fraction, the turn into night with its blend, the fixed sun, the
// horizon factor and what reaches the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/QelDebugTrace.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"

namespace {

// Filled by the fixture's trace hook, which keeps only the format strings; file-scope so the
// capture-free lambda can reach it.
std::vector<std::string> g_prints;

class SunCycle : public ::testing::Test {
protected:
    QelRender render;
    QelLightMgr lights;
    QelDebugTraceHook previous = nullptr;

    SunCycle() {
        g_prints.clear();
        previous = SetQelDebugTraceHook([](const char* format, std::span<const plat::FormatArg>) {
            g_prints.push_back(format);
        });
        // With the cycle start at 0 the time given to UpdateSun is the elapsed time itself, as
        // m_nElapsed = 900000 shows.
        lights.m_nCycleStart = 0;
    }
    ~SunCycle() override { SetQelDebugTraceHook(previous); }
};

TEST_F(SunCycle, TheFractionIsThePositionInTheCycle) {
    // 900,000 ms of 3,600,000 is a quarter; a whole cycle is 0 again.
    lights.UpdateSun(3600000);
    const float whole = lights.m_fDayNightValue;
    QelLightMgr fresh;
    fresh.m_nCycleStart = 0;
    fresh.UpdateSun(0);
    EXPECT_EQ(whole, fresh.m_fDayNightValue);
    lights.UpdateSun(900000);
    EXPECT_EQ(lights.m_nElapsed, 900000u);
    float mapped = 0.25f;
    // A quarter of the cycle gives the value MapSunIntensity makes of 0.25: (0.25 - 0.088) x 0.785
    // + 0.18 = 0.307 in the default mode.
    lights.MapSunIntensity(&mapped, 0.25f);
    EXPECT_FLOAT_EQ(lights.m_fDayNightValue, mapped);
}

TEST_F(SunCycle, TheTurnIntoNightPrintsOnceAndBlendsOverAHundredthOfTheCycle) {
    // Walk the day in steps until the sun sets.
    uint32_t t = 0;
    lights.UpdateSun(t);
    while (!lights.m_bNight && t < 3600000) lights.UpdateSun(t += 1000);
    ASSERT_TRUE(lights.m_bNight) << "the sun never set";
    EXPECT_EQ(std::count(g_prints.begin(), g_prints.end(), std::string("SunSet %f\n")), 1);
    EXPECT_TRUE(lights.m_bTransition);
    // A hundredth of 3,600,000 is 36,000 ms: 18,000 after sunset the blend still runs, at 36,001
    // it has ended, with no second SunSet line.
    lights.UpdateSun(t + 18000);
    EXPECT_TRUE(lights.m_bTransition) << "half way";
    lights.UpdateSun(t + 36001);
    EXPECT_FALSE(lights.m_bTransition);
    EXPECT_EQ(std::count(g_prints.begin(), g_prints.end(), std::string("SunSet %f\n")), 1);
}

TEST_F(SunCycle, AFixedSunKeepsItsDirectionAndColours) {
    lights.m_bSunFixed = 1;
    QelLight& sun = lights.GetSunLight();
    sun.colour[0] = 0.25f;
    const plat::d3dx::Vector3 before = sun.direction;
    lights.m_fBrightness = 0.5f;
    // With a fixed sun, half a cycle later the brightness is forced to 1 while the colour and
    // direction set before are left alone.
    lights.UpdateSun(1800000);
    EXPECT_EQ(lights.m_fBrightness, 1.0f);
    EXPECT_EQ(sun.colour[0], 0.25f);
    EXPECT_EQ(sun.direction.x, before.x);
    EXPECT_EQ(sun.direction.y, before.y);
}

TEST_F(SunCycle, TheHorizonFactor) {
    EXPECT_EQ(QelLightMgr::HorizonFactor({0.0f, -1.0f, 0.0f}), 0.0f);
    EXPECT_EQ(QelLightMgr::HorizonFactor({1.0f, 0.0f, 0.0f}), 1.0f);
    const float k = QelLightMgr::HorizonFactor({0.6f, -0.8f, 0.0f});
    const float q = 0.03125f / (0.8f / 0.6f);
    EXPECT_FLOAT_EQ(k, (std::sqrt(q * q + 0.0009765625f) - 0.032f) * 1.03306f);
    // Each frame shows the factor on the debug overlay.
    static std::vector<std::string> shown;
    shown.clear();
    const QelDebugScreenTextHook old = SetQelDebugScreenTextHook(
        [](int32_t, int32_t, const char* format, plat::FormatArg value) {
            shown.push_back(plat::VFormatToStringA(format, std::span<const plat::FormatArg>(&value, 1)));
        });
    lights.UpdateSun(900000);
    SetQelDebugScreenTextHook(old);
    char expected[32];
    // The overlay prints the factor with %.3f, so the expected text is formatted the same way.
    std::snprintf(expected, sizeof expected, "%.3f", double(lights.m_fHorizonFactor));
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(expected)), shown.end());
}

TEST_F(SunCycle, TheLightPointsDownAndTheAmbientAndFogFollowTheColours) {
    lights.SetColourScale(1.0f, 0.5f, 0.25f);
    for (uint32_t t = 0; t < 3600000; t += 60000) {
        lights.UpdateSun(t);
        // y at most -0.15 before the direction is normalised.
        const plat::d3dx::Vector3& d = lights.m_vSunDirection;
        EXPECT_LE(d.y / std::sqrt(d.x * d.x + d.z * d.z), -0.15f + 1e-4f) << t;
        const float* a = lights.m_LastColourA;
        const float* c = lights.m_LastColourC;
        const bool night = lights.m_bNight;
        // At night the global ambient is colour C raised by 1.4, unless the render's ambient
        // override is set, as the last part checks.
        const float raise = night ? 1.4f : 1.0f;
        EXPECT_FLOAT_EQ(render.GetGlobalAmbient()[0], c[0] * raise) << t;
        const float base[3] = {1.0f, 0.5f, 0.25f};
        uint32_t word = 0xff000000u;
        for (int i = 0; i < 3; ++i) {
            // Per channel (C + A) x 0.6 capped at 1, times the colour scale and 255, truncated: C
            // + A = 1 in green gives 0.6 x 0.5 x 255 = 76.5, stored as 76; red sits in bits 16 to
            // 23, alpha is 0xff.
            const float v = std::min((c[i] + a[i]) * 0.6f, 1.0f) * base[i] * 255.0f;
            word |= uint32_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint32_t(v)) << (16 - 8 * i);
        }
        EXPECT_EQ(render.GetFogColor(), word) << t;
        EXPECT_TRUE(render.IsFogEnable());
    }
    // With the ambient override the night keeps C as it is.
    render.m_bAmbientOverride = 1;
    uint32_t t = 0;
    lights.UpdateSun(t);
    while (!lights.m_bNight && t < 3600000) lights.UpdateSun(t += 60000);
    ASSERT_TRUE(lights.m_bNight);
    EXPECT_FLOAT_EQ(render.GetGlobalAmbient()[0], lights.m_LastColourC[0]);
}

}  // namespace
