// The Fx water materials: each binds its clock, repeat, fog and textures on the effect it was
// given, sets its states and unbinds its textures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/render/QelFxWaterMaterials.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/RenderTestSupport.h"
#include "platform/render/D3DXEffect.h"

namespace {

using namespace rendertest;
namespace dx = plat::d3dx;

// Effect source in the test device's own text format. It declares every parameter and texture that
// the three water materials bind, so each GetParameterByName lookup finds its target. The length
// passed to CreateEffect leaves out the terminating NUL.
const char kWaterEffect[] =
    "effect 1\n"
    "param float fTime\n"
    "param float4 vRenderParam\n"
    "param float4 vFogParam\n"
    "param float4 vFogColor\n"
    "param texture texSrc\n"
    "param texture texSrc1\n"
    "param texture texSrc2\n"
    "technique Water\npass P0\n";

// Each test gets a windowed device, a new shader manager and one effect built from kWaterEffect
// for the materials to bind onto. TearDown releases the effect first, then the manager, then the
// device.
class FxWaterMaterials : public RenderFixture {
protected:
    std::unique_ptr<QelShaderMgr> shaders;
    dx::Effect* effect = nullptr;

    void SetUp() override {
        ASSERT_NE(CreateWindowed(), nullptr);
        shaders = std::make_unique<QelShaderMgr>();
        std::string errors;
        ASSERT_EQ(dx::CreateEffect(Device().GetDevice(), kWaterEffect, uint32_t(sizeof kWaterEffect - 1), nullptr,
                                   nullptr, 0, nullptr, &effect, &errors),
                  plat::d3d::OK)
            << errors;
    }
    void TearDown() override {
        if (effect) effect->Release();
        shaders.reset();
        RenderFixture::TearDown();
    }
    // Reads a float parameter back by name into a value that starts at -1, the same sentinel the
    // first test writes into vRenderParam.
    float Float(const char* name) {
        float v = -1.0f;
        effect->GetValue(effect->GetParameterByName(nullptr, name), &v, sizeof v);
        return v;
    }
    dx::Vector4 Vector(const char* name) {
        dx::Vector4 v{-1, -1, -1, -1};
        effect->GetValue(effect->GetParameterByName(nullptr, name), &v, sizeof v);
        return v;
    }
};


TEST_F(FxWaterMaterials, EachClassBindsItsClockRepeatAndTexturesAndUnbindsThem) {
    // kind is the argument to CreateFxMaterial. A repeat of -1 means the material leaves
    // vRenderParam as the test set it, which kind 4 does. blends is whether alpha blending is
    // switched on exactly once.
    struct Case {
        int32_t kind;
        float clock;
        float repeat;
        bool blends;
        std::vector<std::string> textures;
    };
    // At 30000 ticks kinds 5 and 4 expect fTime 30, which is ticks / 1000. Kind 6 expects 30000 ×
    // 0.00033333333, about 10.
    clock.SetTicks(30000);
    for (const Case& c : {Case{5, 30.0f, 1.0f, true, {"texSrc"}}, Case{6, 30000.0f * 0.00033333333f, 4.0f, true, {"texSrc"}},
                          Case{4, 30.0f, -1.0f, false, {"texSrc1", "texSrc2"}}}) {
        std::unique_ptr<QelFxBinder> binder(shaders->CreateFxMaterial(c.kind));
        ASSERT_NE(binder, nullptr) << c.kind;
        binder->SetEffect(effect);
        // vRenderParam is reset to -1 before every case, so a value left by the previous material
        // cannot satisfy a kind that writes no repeat.
        const dx::Vector4 unset{-1, -1, -1, -1};
        effect->SetVector(effect->GetParameterByName(nullptr, "vRenderParam"), &unset);
        // Clearing the log here means the counts below cover only this binder's hooks.
        Backend()->ClearCalls();
        binder->Hook0();
        binder->Hook1();
        binder->Hook2();
        binder->Hook3();
        binder->Hook5();
        EXPECT_FLOAT_EQ(Float("fTime"), c.clock) << c.kind;
        const dx::Vector4 repeat = Vector("vRenderParam");
        EXPECT_EQ(repeat.x, c.repeat) << c.kind;
        EXPECT_EQ(repeat.y, c.repeat) << c.kind;
        EXPECT_EQ(CountCalls("SetRenderState(ALPHABLENDENABLE, 1)"), c.blends ? 1u : 0u) << c.kind;
        // The prefix "SetTexture(name, " matches any binding of that texture, so each one must be
        // set exactly once during the binding hooks.
        for (const std::string& t : c.textures) EXPECT_EQ(CountCalls("SetTexture(" + t + ", "), 1u) << c.kind << t;
        Backend()->ClearCalls();
        // The log is cleared again before Hook4, so the null bindings it makes are counted apart
        // from the binding pass.
        binder->Hook4();
        for (const std::string& t : c.textures)
            EXPECT_EQ(CountCalls("SetTexture(" + t + ", null)"), 1u) << c.kind << " unbinds " << t;
    }
}

// The ocean's fog is the lake's: a span of 0 taken as 1 unit.
TEST_F(FxWaterMaterials, TheOceansFogIsTheLakesAndAZeroSpanStaysFinite) {
    // Fog start and end are both 300, giving a span of zero. The expected y of -1 matches -1
    // divided by a span taken as 1, and x carries the start.
    std::unique_ptr<QelFxBinder> ocean(shaders->CreateFxMaterial(4));
    ocean->SetEffect(effect);
    Device().SetFogStart(300.0f);
    Device().SetFogEnd(300.0f);
    Device().SetFogColor(0xFF336699u);
    ocean->Hook5();
    const dx::Vector4 fog = Vector("vFogParam");
    EXPECT_EQ(fog.x, 300.0f);
    EXPECT_EQ(fog.y, -1.0f);
    const dx::Vector4 colour = Vector("vFogColor");
    // The colour 0xFF336699 is split into channels scaled to 0..1: 0x33 goes to x, 0x99 goes to z
    // and the full alpha 0xFF goes to w as 1.
    EXPECT_FLOAT_EQ(colour.x, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(colour.z, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(colour.w, 1.0f);
}

}  // namespace
