// The HDR chain and the post-process drawn by the OpenGL backend through the project
// effects, the expected pixels worked out from the effects' written formulas: a flat scene
// tone mapped, a scene half left at the clear colour, a bright patch widening into bloom,
// the glow over a flat frame and the accumulation blend at a known alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/file/LogCapture.h"
#include "engine/render/QelHDR.h"
#include "engine/render/QelPostProcess.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineWindow.h"
#include "platform/time/Clock.h"
#include "support/GlScreenshot.h"

namespace hdrshot {

using namespace plat::d3d;

constexpr uint32_t kSize = 64;

class FrameEffectsOnGl : public ::testing::Test {
protected:
    std::shared_ptr<GlSystem> system;
    std::unique_ptr<ScopedRenderSystem> install;
    plat::TestClock clock{1000};
    LogCapture log;
    std::unique_ptr<enginerun::EngineWindow> window;
    std::unique_ptr<QelRender> render;
    QelRenderWindow* target = nullptr;
    std::unique_ptr<QelWorld> world;
    std::unique_ptr<QelShaderMgr> shaders;

    // False (with the reason) when there is no OpenGL here.
    bool Start(bool hdr, std::string* why) {
        gltest::ForceSoftwareRasteriser();
        system = GlSystem::Open(why);
        if (!system) return false;
        install = std::make_unique<ScopedRenderSystem>(system);
        window = std::make_unique<enginerun::EngineWindow>(kSize, kSize);
        render = std::make_unique<QelRender>();
        render->SetHdrEnabled(hdr);
        target = render->CreateRenderWindow(window->Handle(), u"QelDefRenderWindow", kSize, kSize, 32, 60, false, true,
                                            false, false);
        if (!target) {
            *why = "no render window";
            return false;
        }
        world = std::make_unique<QelWorld>(u"Saldorine World");
        render->SetCurrentWorld(world.get());
        shaders = std::make_unique<QelShaderMgr>();
        shaders->RestoreDeviceObjects();
        return true;
    }
    void TearDown() override {
        shaders.reset();
        world.reset();
        render.reset();
        window.reset();
        install.reset();
    }
    Device* D() { return render->GetDevice(); }
    // The HDR object over the restored targets; null (with a failure) when they are missing.
    QelHDR* MakeHdr() {
        EXPECT_TRUE(shaders->GetHDRTargets().ready);
        if (!shaders->GetHDRTargets().ready) return nullptr;
        return dynamic_cast<QelHDR*>(shaders->CreateShaderEffect(QelShaderMgr::kHDREffect));
    }
    // Fills a rectangle (all of it when none) of the scene the chain starts from: with
    // multisampling the frame is drawn into the multisampled target, which the chain resolves
    // into the scene texture over whatever that held; otherwise the scene texture itself.
    void FillScene(QelHDRTargets& targets, const Rect* rect, uint32_t argb) {
        if (render->IsFloatTargetMultiSample() && render->GetMultiSampleLevel() > 0) {
            ASSERT_NE(targets.multiSampleScene, nullptr);
            ASSERT_TRUE(Succeeded(D()->ColorFill(targets.multiSampleScene, rect, argb)));
            return;
        }
        Surface* surface = nullptr;
        ASSERT_TRUE(Succeeded(targets.scene->GetSurfaceLevel(0, &surface)));
        EXPECT_TRUE(Succeeded(D()->ColorFill(surface, rect, argb)));
        surface->Release();
    }
    // One frame of the effect as the tool runs it: a second of frame time, inside a scene.
    void Apply(QelShaderEffect* effect) {
        clock.Advance(1000);
        render->UpdateFrameTime();
        ASSERT_TRUE(Succeeded(D()->BeginScene()));
        effect->Apply(0);
        D()->EndScene();
    }
    static int Channel(const RgbaImage& image, uint32_t x, uint32_t y, int c) { return image.Row(y)[x * 4 + c]; }
};

#define HDRSHOT_START_OR_SKIP(hdr)                                                                            \
    do {                                                                                              \
        std::string why_;                                                                             \
        if (!Start((hdr), &why_)) {                                                                   \
            if (::gltest::GlRequired()) FAIL() << "no OpenGL device: " << why_;                       \
            GTEST_SKIP() << "OpenGL screenshot test skipped: no EGL display or context (" << why_ << ")"; \
        }                                                                                             \
    } while (0)

// The project effect's tone map of a flat grey scene, adapted to it, as its formulas give it:
// in linear light (the value squared) the exposure raises a frame darker than the key (0.25,
// the display's middle, for a zone that sets none) to it, at most 4 times, and leaves one
// between the key and 4 times it alone; the shoulder bends what lies above 0.6; back to
// display values by the square root.
int ToneMapped(float value) {
    const float linear = value * value;
    const float key = 0.25f;
    const float exposure = std::min(4.0f * key / linear, std::max(1.0f, std::min(key / linear, 4.0f)));
    const float x = linear * exposure;
    const float over = std::max(x - 0.6f, 0.0f);
    return int(std::lround(std::sqrt(std::min(x, 0.6f) + over / (1.0f + over / 0.4f)) * 255.0f));
}

TEST_F(FrameEffectsOnGl, AFlatHdrSceneGivesTheToneMappedValue) {
    HDRSHOT_START_OR_SKIP(true);
    if (!render->IsFloatTarget()) GTEST_SKIP() << "the OpenGL device has no floating-point targets";
    QelHDRTargets& targets = shaders->GetHDRTargets();
    QelHDR* hdr = MakeHdr();
    ASSERT_NE(hdr, nullptr);
    // Greys whose luminance is their value; after a second of frames the adaptation has
    // reached each. A normally lit middle grey stays where it is; a dark grey is raised to
    // the middle, a near black only 4 times (in linear light); a light grey is bent a little.
    const struct {
        uint8_t grey;
        int expected;  // worked out by hand from the formulas, beside ToneMapped
    } cases[] = {{0x80, 128}, {0x40, 128}, {0x10, 32}, {0xE0, 216}};
    for (const auto& c : cases) {
        const uint32_t argb = 0xFF000000u | uint32_t(c.grey) * 0x010101u;
        for (int frame = 0; frame < 4; ++frame) {
            FillScene(targets, nullptr, argb);
            Apply(hdr);
        }
        const int value = ToneMapped(float(c.grey) / 255.0f);
        EXPECT_NEAR(value, c.expected, 1) << "grey " << int(c.grey);
        gltest::Expected expected(kSize, kSize);
        expected.Fill(0, 0, kSize, kSize, 0xFF000000u | uint32_t(value) * 0x010101u);
        EXPECT_TRUE(gltest::MatchesImage(gltest::ReadBackBuffer(D()), expected, 2))
            << "grey " << int(c.grey) << ", expected " << value;
    }
}

// A frame whose upper half nothing is drawn on (the clear colour, as where a zone's sky is
// missing) is measured by its drawn half: a light grey below, which flat is lit as drawn,
// keeps about its flat value instead of being exposed 4 times by the black above, and the
// black stays black.
TEST_F(FrameEffectsOnGl, AHalfLeftAtTheClearColourDoesNotExposeTheDrawnHalf) {
    HDRSHOT_START_OR_SKIP(true);
    if (!render->IsFloatTarget()) GTEST_SKIP() << "the OpenGL device has no floating-point targets";
    QelHDRTargets& targets = shaders->GetHDRTargets();
    QelHDR* hdr = MakeHdr();
    ASSERT_NE(hdr, nullptr);
    const float grey = float(0xF0) / 255.0f;
    const Rect lower{0, int32_t(kSize / 2), int32_t(kSize), int32_t(kSize)};
    for (int frame = 0; frame < 4; ++frame) {
        FillScene(targets, nullptr, 0x00000000);
        FillScene(targets, &lower, 0xFFF0F0F0);
        Apply(hdr);
    }
    const RgbaImage image = gltest::ReadBackBuffer(D());
    ASSERT_EQ(image.width, kSize);
    // The drawn half is measured darker than the flat grey: the texels at the seam, where the
    // measurement's filtering mixes in the black, count as drawn, and squared into linear
    // light they weigh much (in this small frame about a third of the flat measurement), but
    // the grey's measurement stays above the key, so it is lit as drawn (223). Counted, the
    // black half would expose it 4 times, to about 249.
    const int value = ToneMapped(grey);
    for (uint32_t y : {kSize / 2 + 4, kSize - 2})
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(Channel(image, kSize / 2, y, c), value - 2) << "row " << y << ", channel " << c;
            EXPECT_LE(Channel(image, kSize / 2, y, c), value + 12) << "row " << y << ", channel " << c;
        }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Channel(image, kSize / 2, 4, c), 0) << "channel " << c;
}

TEST_F(FrameEffectsOnGl, ABrightPatchWidensIntoBloom) {
    HDRSHOT_START_OR_SKIP(true);
    if (!render->IsFloatTarget()) GTEST_SKIP() << "the OpenGL device has no floating-point targets";
    QelHDRTargets& targets = shaders->GetHDRTargets();
    QelHDR* hdr = MakeHdr();
    ASSERT_NE(hdr, nullptr);
    // A dark scene with a white 8 by 8 patch in the middle.
    const Rect patch{28, 28, 36, 36};
    for (int frame = 0; frame < 4; ++frame) {
        FillScene(targets, nullptr, 0xFF030303);
        FillScene(targets, &patch, 0xFFFFFFFF);
        Apply(hdr);
    }
    const RgbaImage image = gltest::ReadBackBuffer(D());
    ASSERT_EQ(image.width, kSize);
    // Far from the patch: the dark scene tone mapped, no bloom.
    const int far = Channel(image, 2, 2, 1);
    // Beside the patch, outside it: lifted by the bloom.
    const int beside = Channel(image, 38, 32, 1);
    EXPECT_GT(beside, far + 10) << "far " << far << ", beside " << beside;
    EXPECT_GT(Channel(image, 32, 32, 1), beside) << "the patch itself is brightest";
}

TEST_F(FrameEffectsOnGl, TheGlowBrightensAFlatFrameAndTheAccumulationBlendsTheHistory) {
    HDRSHOT_START_OR_SKIP(false);
    if (render->GetPixelShaderMajor() < 2) GTEST_SKIP() << "the OpenGL device has no pixel shader 2";
    auto* post = dynamic_cast<QelPostProcess*>(shaders->CreateShaderEffect(QelShaderMgr::kPostProcessEffect));
    ASSERT_NE(post, nullptr);
    Surface* back = target->GetColorSurface();

    // A flat grey of 0x80: luminance 0.082 + 0.33 + 0.54 = 0.952 x 0.502 = 0.478, over the
    // threshold 0.036: bright = c x l; blurred flat it stays; the glow is c x (1 + bright).
    D()->ColorFill(back, nullptr, 0xFF808080);
    Apply(post);
    const float c = float(0x80) / 255.0f;
    const float l = c * (0.082f + 0.33f + 0.54f);
    const int glow = std::min(255, int(std::lround(c * (1.0f + c * l) * 255.0f)));
    gltest::Expected expected(kSize, kSize);
    // The blur reaches past the edges of the 512-texel targets' frame; the middle is flat.
    expected.Fill(8, 8, kSize - 8, kSize - 8, 0xFF000000u | uint32_t(glow) * 0x010101u);
    EXPECT_TRUE(gltest::MatchesImage(gltest::ReadBackBuffer(D()), expected, 3)) << "expected " << glow;

    // Accumulation: the history (this black frame's copy) blended over a white frame at
    // alpha 225, then the glow of the blend.
    render->m_nAccumulation = 1;
    D()->ColorFill(back, nullptr, 0xFF000000);
    Apply(post);  // taken: the black frame becomes the history
    D()->ColorFill(back, nullptr, 0xFFFFFFFF);
    Apply(post);
    const float blended = 1.0f - 225.0f / 255.0f;  // white under black at alpha 225
    const float bl = blended * (0.082f + 0.33f + 0.54f);
    const int expectedBlend = std::min(255, int(std::lround(blended * (1.0f + (bl > 0.036f ? blended * bl : 0.0f)) * 255.0f)));
    gltest::Expected blend(kSize, kSize);
    blend.Fill(8, 8, kSize - 8, kSize - 8, 0xFF000000u | uint32_t(expectedBlend) * 0x010101u);
    EXPECT_TRUE(gltest::MatchesImage(gltest::ReadBackBuffer(D()), blend, 3)) << "expected " << expectedBlend;
}

}  // namespace hdrshot
#undef HDRSHOT_START_OR_SKIP
