// The render device's states and frame calls, as the device receives them.
#include <gtest/gtest.h>

#include "engine/render/RenderTestSupport.h"

namespace {

using namespace rendertest;
using QelRenderFrameTest = RenderFixture;

TEST(QelRenderColor, ChannelsAreClampedRoundedAndPackedAlphaFirst) {
    // Each channel is clamped to [0, 1], scaled by 255 and rounded, then packed A, R, G, B from
    // the high byte down. 1.5 clamps to 0xFF, -0.2 to 0, and 0.5 gives 127.5 + 0.5 → 0x80.
    EXPECT_EQ(QelRender::ToD3DColor(1.5f, -0.2f, 0.5f, 1.0f), 0xFFFF0080u);
    EXPECT_EQ(QelRender::ToD3DColor(0.0f, 1.0f, 0.0f, 0.0f), 0x0000FF00u);
    EXPECT_EQ(QelRender::ToD3DColor(0.2f, 0.2f, 0.2f, 0.2f), 0x33333333u);  // 51.5 truncated
}

TEST_F(QelRenderFrameTest, GammaRampsFromTheirLevels) {
    ASSERT_NE(CreateWindowed(), nullptr);
    // Levels of 50 give the identity ramp, with entry i equal to i × 256.
    render->SetGammaRamp(50, 50, 50);
    const GammaRamp& ramp = render->GetGammaRamp();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ramp.red[i], i * 256) << i;
    render->SetGammaRamp(100, 50, 9);
    // 100 gives level 512: offset 128 and level 256, so entry 0 is 128/384 of 65536.
    EXPECT_EQ(ramp.red[0], 21845);
    EXPECT_EQ(ramp.red[255], uint16_t(383.0 / 384.0 * 65536.0));
    EXPECT_EQ(ramp.green[255], 255 * 256);
    // Below 10 the level stays at 50: entry 255 is 255/256 of 50 * 256.
    EXPECT_EQ(ramp.blue[255], 12750);
    EXPECT_EQ(ramp.blue[0], 0);
    // A windowed device only computes the ramp and never sends it.
    EXPECT_FALSE(Backend()->GammaRampSet()) << "a windowed device only computes the ramp";
}

TEST_F(QelRenderFrameTest, AFullScreenDeviceAppliesTheRampOnlyWithTheCapability) {
    for (bool cap : {true, false}) {
        // The caps are set before each device is created, and render.reset() drops the device so
        // the next pass creates a fresh one.
        system->MutableCaps().Caps2 = cap ? CAPS2_FULLSCREENGAMMA : 0;
        ASSERT_NE(CreateFullScreen(1024, 768), nullptr);
        EXPECT_EQ(Backend()->GammaRampSet(), cap) << "the creation sets levels 50";
        if (cap) {
            render->SetGammaRamp(100, 100, 100);
            // Level 100 gives the same first green entry, 21845, as the windowed red case, so both
            // paths share one ramp computation.
            EXPECT_EQ(Backend()->LastGammaRamp().green[0], 21845);
            EXPECT_EQ(Backend()->CallsMatching({"SetGammaRamp"}).back(), "SetGammaRamp(0, 0)");
        }
        render.reset();
    }
}

TEST_F(QelRenderFrameTest, TextureFiltersGoToAllSixteenSamplers) {
    ASSERT_NE(CreateWindowed(), nullptr);
    // Level 1 and level 8 choose different minification filters. Both send all 16 samplers four
    // calls each, in the order min, mag, mip, anisotropy, and nothing else.
    for (int32_t level : {1, 8}) {
        Backend()->ClearCalls();
        render->SetAnisotropy(level);
        render->ApplyTextureFilter();
        std::vector<std::string> expected;
        for (int s = 0; s < 16; ++s) {
            const std::string n = std::to_string(s);
            expected.push_back("SetSamplerState(" + n + ", MINFILTER, " + (level < 2 ? "2)" : "3)"));
            expected.push_back("SetSamplerState(" + n + ", MAGFILTER, 2)");
            expected.push_back("SetSamplerState(" + n + ", MIPFILTER, 2)");
            expected.push_back("SetSamplerState(" + n + ", MAXANISOTROPY, " + std::to_string(level) + ")");
        }
        EXPECT_EQ(Calls(), expected) << level;
    }
}

TEST_F(QelRenderFrameTest, TheDefaultStatesComeInTheirSequence) {
    // The shader model is set before the device exists, so the defaults are built for pixel shader
    // 2.
    system->SetShaderModel(2);
    ASSERT_NE(CreateWindowed(), nullptr);
    Backend()->ClearCalls();
    render->SetDefaultRenderStates();
    std::vector<std::string> calls = Calls();
    // 30 state calls are followed by 4 filter calls for each of the 16 samplers. Only the first 36
    // are compared: the 30 states, sampler 0's four and sampler 1's first two.
    ASSERT_EQ(calls.size(), 30u + 16u * 4u);
    calls.resize(36);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "SetRenderState(ALPHABLENDENABLE, 0)", "SetRenderState(CULLMODE, 3)",
                         "SetRenderState(ALPHATESTENABLE, 0)", "SetRenderState(ALPHAFUNC, 7)",
                         "SetRenderState(ALPHAREF, 128)", "SetRenderState(SRCBLEND, 5)",
                         "SetRenderState(DESTBLEND, 6)", "SetRenderState(ZWRITEENABLE, 1)",
                         "SetRenderState(ZENABLE, 1)", "SetRenderState(ZFUNC, 4)",
                         "SetRenderState(TEXTUREFACTOR, 4294967295)", "SetRenderState(DITHERENABLE, 0)",
                         "SetRenderState(SPECULARENABLE, 0)", "SetRenderState(FILLMODE, 3)",
                         "SetRenderState(POINTSPRITEENABLE, 0)", "SetRenderState(POINTSCALEENABLE, 0)",
                         "SetTextureStageState(0, COLOROP, 4)", "SetTextureStageState(0, COLORARG1, 2)",
                         "SetTextureStageState(0, COLORARG2, 0)", "SetTextureStageState(0, ALPHAOP, 4)",
                         "SetTextureStageState(0, ALPHAARG1, 2)", "SetTextureStageState(0, ALPHAARG2, 0)",
                         "SetSamplerState(0, ADDRESSU, 1)", "SetSamplerState(0, ADDRESSV, 1)",
                         "SetSamplerState(0, ADDRESSW, 1)", "SetRenderState(STENCILENABLE, 0)",
                         "SetTextureStageState(0, TEXTURETRANSFORMFLAGS, 0)",
                         "SetTextureStageState(0, TEXCOORDINDEX, 0)", "SetRenderState(FOGENABLE, 1)",
                         // With pixel shader 2 the fixed-function lighting is off.
                         "SetRenderState(LIGHTING, 0)", "SetSamplerState(0, MINFILTER, 2)",
                         "SetSamplerState(0, MAGFILTER, 2)", "SetSamplerState(0, MIPFILTER, 2)",
                         "SetSamplerState(0, MAXANISOTROPY, 1)", "SetSamplerState(1, MINFILTER, 2)",
                         "SetSamplerState(1, MAGFILTER, 2)"}));
    render->LimitShaderVersions(true);
    Backend()->ClearCalls();
    render->SetDefaultRenderStates();
    // Index 29 is the last of the 30 state calls; limiting shader versions switches lighting on
    // there.
    EXPECT_EQ(Calls()[29], "SetRenderState(LIGHTING, 1)");
}

TEST_F(QelRenderFrameTest, ASecondSetViewportOfTheSameUnchangedViewportCallsNothing) {
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    QelViewport* v = w->CreateViewport(nullptr, 0, 0.25f, 0.0f, 0.5f, 1.0f, false);
    Backend()->ClearCalls();
    render->SetViewport(v);
    render->SetViewport(v);
    // An x of 0.25 and a width of 0.5 on the 1024×768 back buffer give 256 and 512. The first call
    // binds the target, the depth surface and the viewport, and it clears the changed flag, so the
    // second call has nothing to send.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderTarget(0, backbuffer#1)",
                                                 "SetDepthStencilSurface(autodepth#2)",
                                                 "SetViewport(256, 0, 512, 768, 0, 1)"}));
    EXPECT_FALSE(v->IsChanged());
    EXPECT_EQ(render->GetCurrentViewport(), v);
}

TEST_F(QelRenderFrameTest, BeginSceneClearsTheViewportAsItSays) {
    QelRenderWindow* w = CreateWindowed();
    ASSERT_NE(w, nullptr);
    QelViewport* plain = w->CreateViewport(nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f, false);
    QelViewport* fixed = w->CreateViewport(nullptr, 1, 0, 0, 100, 100, true);
    plain->SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    render->SetViewport(plain);
    Backend()->ClearCalls();
    ASSERT_TRUE(render->BeginScene());
    render->EndScene();
    render->SetViewport(fixed);
    ASSERT_TRUE(render->BeginScene());
    render->EndScene();
    render->SetScenePrepared(true);
    ASSERT_TRUE(render->BeginScene());
    render->EndScene();
    // The plain viewport's colour (1, 0, 0, 1) packs to 0xFFFF0000, while the fixed viewport
    // clears with other flags and black. Once the scene is marked prepared, BeginScene clears
    // nothing.
    EXPECT_EQ(Backend()->CallsMatching({"Clear", "BeginScene"}),
              (std::vector<std::string>{"Clear(0, 0x00000007, 0xFFFF0000, 1, 0)", "BeginScene()",
                                        "Clear(0, 0x00000006, 0x00000000, 1, 0)", "BeginScene()",
                                        "BeginScene()"}));
}

TEST_F(QelRenderFrameTest, EndSceneDrawsTheScreenMessagesAndUnbindsTheStages) {
    // With two simultaneous textures, EndScene unbinds only stages 0 and 1.
    system->MutableCaps().MaxSimultaneousTextures = 2;
    ASSERT_NE(CreateWindowed(), nullptr);
    const std::string font = "font#4";  // the second of the four screen fonts
    render->AddFrameSample(u" 59.9");
    render->SetSecondLine(u"second");
    render->SetOneShotLine(u"once");
    render->SetFrameRateShown(true);
    ASSERT_TRUE(render->BeginScene());
    Backend()->ClearCalls();
    render->EndScene();
    // The three lines are drawn before the unbinding and EndScene. Every rectangle measures 1014 ×
    // 728 from its own corner, for example (10, 40) to (1024, 768) and (15, 50) to (1029, 778).
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           font + ".DrawText(\" 59.9\", {10, 40, 1024, 768}, 0xFF00FF00)",
                           font + ".DrawText(\"second\", {15, 50, 1029, 778}, 0xFF00FF00)",
                           font + ".DrawText(\"once\", {10, 75, 1024, 803}, 0xFF00FF00)",
                           "SetTexture(0, null)", "SetTexture(1, null)", "EndScene()"}));
    EXPECT_EQ(render->GetSecondTextRect().left, 15);
    EXPECT_EQ(render->GetFirstTextRect().top, 40) << "the first rectangle stays where it is";

    render->SetFrameRateShown(false);
    ASSERT_TRUE(render->BeginScene());
    Backend()->ClearCalls();
    render->EndScene();
    // With the frame rate hidden and the one-shot line already drawn once, this frame issues no
    // font calls at all.
    EXPECT_EQ(Backend()->CallsMatching({font.c_str()}), std::vector<std::string>{}) << "the one-shot line went";
}

TEST_F(QelRenderFrameTest, MakesTheFourScreenFontsWithTheDevice) {
    ASSERT_NE(CreateWindowed(), nullptr);
    // The fonts are made once, during device creation.
    EXPECT_EQ(CountLog("[QelRender::CreateScrMsg]"), 1u);
    for (size_t i = 0; i < QelRender::kScreenFonts; ++i) EXPECT_NE(render->GetScreenFont(i), nullptr);
}

TEST_F(QelRenderFrameTest, TheDeviceTimerMeasuresEachFrameInSeconds) {
    ASSERT_NE(CreateWindowed(), nullptr);
    render->UpdateFrameTime();
    clock.Advance(33);
    render->UpdateFrameTime();
    // A 33 ms advance reads as 0.033 s.
    EXPECT_FLOAT_EQ(render->GetElapsedTime(), 0.033f);
    render->GetTimer().Freeze(render->GetTimer().Last() + 10);
    clock.Advance(500);
    render->UpdateFrameTime();
    // Freezing at the last time plus 10 makes the next frame 0.010 s even though the clock moved
    // 500 ms.
    EXPECT_FLOAT_EQ(render->GetElapsedTime(), 0.010f) << "a frozen timer reads its frozen time";
}

}  // namespace
