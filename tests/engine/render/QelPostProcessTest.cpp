// The post-process object: the accumulation switch and its blend alpha over time, and one
// frame on the recording device.
#include <gtest/gtest.h>

#include "engine/render/QelPostProcess.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineProfiles.h"

namespace {

using namespace rendertest;

TEST(QelPostProcess, IsTheShaderEffectEntityOfItsName) {
    QelPostProcess post;
    EXPECT_EQ(post.GetName(), MoString(u"QelPostProcess"));
    EXPECT_EQ(post.GetType(), QelShaderEffect::kEntityKind);
    EXPECT_TRUE(post.RestoreDeviceObjects());
    EXPECT_EQ(post.SetQualityLevel(3), 1);
}

TEST(QelPostProcess, AChangeIsTakenOnlyHalfASecondAfterTheLast) {
    QelPostProcess post;
    EXPECT_TRUE(post.TakeAccumulationRequest(1, 10000));
    EXPECT_FALSE(post.TakeAccumulationRequest(0, 10200)) << "too soon";
    EXPECT_EQ(post.GetAccumulationState(), 1);
    EXPECT_FALSE(post.TakeAccumulationRequest(0, 10500)) << "500 ms is not more than 500 ms";
    EXPECT_TRUE(post.TakeAccumulationRequest(0, 10501));
    EXPECT_EQ(post.GetAccumulationState(), 0);
    EXPECT_FALSE(post.TakeAccumulationRequest(0, 20000)) << "no change";
}

TEST(QelPostProcess, TheBlendAlphaHoldsRisesAndFades) {
    // Never switched on, with the clock near 0: no blend.
    QelPostProcess fresh;
    uint32_t alpha = 0;
    EXPECT_FALSE(fresh.AccumulationAlpha(100, &alpha));

    QelPostProcess post;
    ASSERT_TRUE(post.TakeAccumulationRequest(1, 1000));
    struct Case {
        uint32_t elapsed;
        uint32_t alpha;
    };
    for (const Case& c : {Case{0, 225}, Case{22500, 225}, Case{25500, 255}, Case{40000, 255}}) {
        ASSERT_TRUE(post.AccumulationAlpha(1000 + c.elapsed, &alpha)) << c.elapsed;
        EXPECT_EQ(alpha, c.alpha) << c.elapsed;
    }
    ASSERT_TRUE(post.TakeAccumulationRequest(0, 50000));
    for (const Case& c : {Case{0, 225}, Case{400, 112}, Case{799, 0}}) {
        ASSERT_TRUE(post.AccumulationAlpha(50000 + c.elapsed, &alpha)) << c.elapsed;
        EXPECT_EQ(alpha, c.alpha) << c.elapsed;
    }
    EXPECT_FALSE(post.AccumulationAlpha(50800, &alpha)) << "the fade is over";
}

class PostProcessFrame : public RenderFixture {
protected:
    std::unique_ptr<QelShaderMgr> shaders;
    QelPostProcess* post = nullptr;

    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        Device().SetShaderModel(3);
        shaders = std::make_unique<QelShaderMgr>();
        ASSERT_TRUE(shaders->CreatePreDefShader());
        post = dynamic_cast<QelPostProcess*>(shaders->CreateShaderEffect(QelShaderMgr::kPostProcessEffect));
        ASSERT_NE(post, nullptr);
    }
    void TearDown() override {
        shaders.reset();
        RenderFixture::TearDown();
    }
    // As the frame runs it: inside the scene.
    void ApplyInScene() {
        ASSERT_TRUE(plat::d3d::Succeeded(Device().GetDevice()->BeginScene()));
        post->Apply(0);
        Device().GetDevice()->EndScene();
    }
};

TEST_F(PostProcessFrame, AFrameBlursTheBrightPartsAndGlowsOverTheBackBuffer) {
    Backend()->ClearCalls();
    ApplyInScene();
    const std::vector<std::string> calls = Calls();
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return i;
        return calls.size();
    };
    EXPECT_LT(at("CreateStateBlock"), at("StretchRect"));
    EXPECT_LT(at("StretchRect"), at("DrawPrimitiveUP"));
    EXPECT_EQ(CountCalls("DrawPrimitiveUP"), 3u) << "two blur passes and the glow; no accumulation";
    EXPECT_EQ(CountCalls("StretchRect"), 1u);
    // The glow blends destination x (1 + source).
    EXPECT_NE(at("SetRenderState(SRCBLEND, 9)"), calls.size());
    EXPECT_NE(at("SetRenderState(DESTBLEND, 2)"), calls.size());
    EXPECT_NE(at("Apply("), calls.size()) << "the device's states come back";
}

TEST_F(PostProcessFrame, AccumulationCopiesTheHistoryAndBlendsIt) {
    rendertest::DebugPrints prints;
    Device().m_nAccumulation = 1;
    Backend()->ClearCalls();
    ApplyInScene();
    EXPECT_EQ(prints.text, "ACCUM_START:1000\n");
    EXPECT_EQ(CountCalls("DrawPrimitiveUP"), 4u) << ::testing::PrintToString(Calls());
    EXPECT_EQ(CountCalls("StretchRect"), 3u) << "the start copy, the blended history and the glow source";
    EXPECT_EQ(CountCalls("SetRenderState(TEXTUREFACTOR, 3774873600)"), 1u);
}

// Under water the frame is copied into target 0 and drawn again through pass 3 into the back
// buffer cleared to black; above water, and without the extra scene manager, not.
TEST_F(PostProcessFrame, UnderWaterTheFrameRipplesThroughPassThree) {
    QelWorld world(u"water");
    QelExtSceneMgr* ext = world.GetExtSceneMgr();
    ext->m_fPhase1 = 0.5f;
    ext->m_fDistortion = 0.001f;
    struct Case {
        bool current;
        uint8_t under;
        bool pass3;
    };
    for (const Case& c : {Case{true, 1, true}, Case{true, 0, false}, Case{false, 1, false}}) {
        Device().SetCurrentWorld(c.current ? &world : nullptr);
        ext->m_bUnderWater = c.under;
        Backend()->ClearCalls();
        ApplyInScene();
        const std::vector<std::string> calls = Calls();
        // The first call with the text at or after `from`.
        auto at = [&](const std::string& needle, size_t from = 0) {
            for (size_t i = from; i < calls.size(); ++i)
                if (calls[i].find(needle) != std::string::npos) return i;
            return calls.size();
        };
        const size_t pass3 = at(".BeginPass(3)");
        EXPECT_EQ(pass3 != calls.size(), c.pass3) << c.current << int(c.under);
        EXPECT_EQ(CountCalls("StretchRect"), c.pass3 ? 2u : 1u);
        if (!c.pass3) continue;
        // The copy into target 0 comes before the pass; the clear, the parameters and the
        // draw inside it, and the source is let go before the pass ends.
        const size_t clear = at("Clear(0, 0x00000001, 0xFF000000", pass3);
        const size_t source = at("SetTexture(UnderWater_Src, ", pass3);
        const size_t wave = at("SetFloat(g_fWave)", pass3);
        const size_t distortion = at("SetFloat(g_fDistortion)", pass3);
        const size_t draw = at("DrawPrimitiveUP", pass3);
        const size_t unbound = at("SetTexture(UnderWater_Src, null)", pass3);
        const size_t end = at(".EndPass()", pass3);
        // The glow before it blends by the destination's colour; the pass's draw, over a
        // buffer cleared to black, must not (it would stay black).
        std::string lastBlend;
        for (size_t i = at("SetRenderState(SRCBLEND, 9)"); i < draw; ++i)
            if (calls[i].rfind("SetRenderState(ALPHABLENDENABLE, ", 0) == 0) lastBlend = calls[i];
        EXPECT_EQ(lastBlend, "SetRenderState(ALPHABLENDENABLE, 0)");
        EXPECT_LT(clear, source);
        EXPECT_LT(source, wave);
        EXPECT_LT(wave, distortion);
        EXPECT_LT(distortion, draw);
        EXPECT_LT(draw, unbound);
        EXPECT_LT(unbound, end);
        EXPECT_LT(end, calls.size());
        EXPECT_EQ(CountCalls("DrawPrimitiveUP"), 4u);
    }
    Device().SetCurrentWorld(nullptr);
}

// A device of pixel shader 1.4.
TEST_F(RenderFixture, APixelShaderOneDeviceNeverRunsThePostProcess) {
    ASSERT_TRUE(enginerun::ApplyProfile("ps14", *system));
    ASSERT_NE(CreateWindowed(), nullptr);
    ASSERT_LT(Device().GetPixelShaderMajor(), 2u);
    QelPostProcess post;
    Backend()->ClearCalls();
    post.Apply(0);
    EXPECT_TRUE(Calls().empty()) << ::testing::PrintToString(Calls());
}

}  // namespace
