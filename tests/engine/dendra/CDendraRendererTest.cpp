// The world's tree renderer on the recording device: the alpha states of the tree passes, the
// per-frame hooks (grass shading, light, fog, camera distances), the blade template, the
// instance fading and the switches a zone uses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/camera/QelFreeCamera.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/RenderTestSupport.h"
#include "vegetation/forest/CForestInstance.h"
#include "vegetation/tree/CCore.h"
#include "vegtool/SrtWriter.h"

namespace {

using Dendra::CDendraRenderer;

// Each test gets a windowed device whose calls are recorded, a light manager and a renderer whose
// distances are reset. The render states a pass sets are read back from those recorded calls.
class DendraRendererTest : public rendertest::RenderFixture {
protected:
    void SetUp() override {
        CreateWindowed();
        lights = std::make_unique<QelLightMgr>();
        trees = std::make_unique<CDendraRenderer>();
        // ResetDistances gives the defaults that the distance-constant test checks, such as the
        // cell size of 330.
        trees->ResetDistances();
    }
    // The renderer goes first, then the light manager, the reverse of their creation. The shared
    // Dendra globals are then released so that the next test starts without them.
    void TearDown() override {
        trees.reset();
        lights.reset();
        Dendra::CCore::ReleaseGlobals();
        RenderFixture::TearDown();
    }
    // rfind at position 0 is a prefix test. Only the SetRenderState calls are kept, in recorded
    // order, so comparisons see both their order and any duplicates.
    std::vector<std::string> States() const {
        std::vector<std::string> out;
        for (const std::string& c : Calls())
            if (c.rfind("SetRenderState(", 0) == 0) out.push_back(c);
        return out;
    }
    std::unique_ptr<QelLightMgr> lights;
    std::unique_ptr<CDendraRenderer> trees;
};

// The grass shading follows the light manager's day-night value on each UpdateFrame. It is 0.7 at
// 0.2 and 0.5 at 0.5, and it reaches 0 at 1.0 and stays there for 1.2. Only the first component is
// checked.
TEST_F(DendraRendererTest, TheDayNightValueShadesTheGrassBetweenItsLimits) {
    QelFreeCamera camera(u"eye", nullptr);
    const struct {
        float value, shading;
    } cases[] = {{0.2f, 0.7f}, {0.5f, 0.5f}, {1.0f, 0.0f}, {1.2f, 0.0f}};
    for (const auto& c : cases) {
        lights->m_fDayNightValue = c.value;
        trees->UpdateFrame(&camera);
        EXPECT_NEAR(trees->GetGrassShading()[0], c.shading, 1e-6f) << c.value;
    }
}

// Kind 1 with multisampling off acts as kind 0; kind 2 blends with alpha testing and
// coverage off.
TEST_F(DendraRendererTest, TreePassStatesFollowTheKindAndTheMultisampleLevel) {
    // Whether alpha-to-coverage is usable, and which variant the device offers, decide the
    // coverage states. The "off" state joins the head only when coverage is usable, and the "on"
    // state follows only in the kind 1 case at level 4.
    const bool usable = render->IsAlphaToCoverage();
    const bool alternate = render->IsAlphaToCoverageAlternate();
    const std::string off = alternate ? "SetRenderState(POINTSIZE, 810365505)" : "SetRenderState(ADAPTIVETESS_Y, 0)";
    const std::string on =
        alternate ? "SetRenderState(POINTSIZE, 827142721)" : "SetRenderState(ADAPTIVETESS_Y, 1129272385)";
    // Every kind begins with the same head: blending off, then alpha testing off twice. The
    // expected list keeps that duplicate.
    std::vector<std::string> head = {"SetRenderState(ALPHABLENDENABLE, 0)", "SetRenderState(ALPHATESTENABLE, 0)",
                                     "SetRenderState(ALPHATESTENABLE, 0)"};
    if (usable) head.push_back(off);
    // with() appends a case's own tail to the shared head, so each case lists only what differs.
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const struct {
        int kind;
        uint32_t level;
        std::vector<std::string> tail;
    } cases[] = {
        {0, 4, {"SetRenderState(ALPHATESTENABLE, 1)"}},
        {1, 0, {"SetRenderState(ALPHATESTENABLE, 1)"}},
        {1, 4, usable ? std::vector<std::string>{"SetRenderState(ALPHATESTENABLE, 1)", on}
                      : std::vector<std::string>{"SetRenderState(ALPHATESTENABLE, 1)"}},
        {2, 4, {"SetRenderState(ALPHABLENDENABLE, 1)", "SetRenderState(SRCBLEND, 5)", "SetRenderState(DESTBLEND, 6)"}},
    };
    // The multisample level is set before the recorded calls are cleared, so only the states set
    // by SetTreePassStates are compared. For example, kind 1 at level 0 gives only alpha testing
    // on, like kind 0. At level 4 it adds the coverage state when coverage is usable.
    for (const auto& c : cases) {
        render->SetMultiSampleLevel(c.level);
        Backend()->ClearCalls();
        trees->SetTreePassStates(c.kind);
        EXPECT_EQ(States(), with(c.tail)) << c.kind << " " << c.level;
    }
}

// SetLightDir raises m_bConstantsChanged for a new direction and leaves it down for a repeated
// one. A NaN component counts as a change.
TEST_F(DendraRendererTest, AnUnchangedLightRaisesNoFlag) {
    const float d[3] = {0.1f, -0.9f, 0.2f};
    trees->SetLightDir(d);
    EXPECT_EQ(trees->m_bConstantsChanged, 1);
    // The flag is lowered by hand so that the repeated call can be seen not to raise it.
    trees->m_bConstantsChanged = 0;
    trees->SetLightDir(d);
    EXPECT_EQ(trees->m_bConstantsChanged, 0);
    const float nan[3] = {NAN, -0.9f, 0.2f};
    trees->SetLightDir(nan);
    EXPECT_EQ(trees->m_bConstantsChanged, 1);
}

// After ResetDistances, c[1] is twice c[0] and c[3] is twice c[2].
TEST_F(DendraRendererTest, TheDistanceConstantsAreTheDistancesOverTheFarDistance) {
    const float* c = trees->GetDistanceConstants();
    EXPECT_NEAR(c[0], 0.0666667f, 1e-6f);
    EXPECT_NEAR(c[1], 0.1333333f, 1e-6f);
    EXPECT_NEAR(c[2], 0.125f, 1e-6f);
    EXPECT_NEAR(c[3], 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(trees->GetCellSize(), 330.0f);
    // The view is also set to recompute on every frame.
    EXPECT_TRUE(trees->View().m_bAlwaysRecompute);
}

TEST_F(DendraRendererTest, TheSunAndTheDeviceFogReachTheRenderInfos) {
    // The device's fog colour reaches the render info as floats over 255. For 0x00788178 that
    // gives 0x78 = 120 / 255 ≈ 0.4705883 for the first and third components and 0x81 = 129 / 255 ≈
    // 0.5058824 for the second.
    render->SetFogColor(0x00788178);
    render->SetFogStart(100.0f);
    render->SetFogEnd(900.0f);
    Dendra::StMaterialInfo sun;
    sun.m_afDiffuse[0] = 0.25f;
    // One call puts the sun material into both the forest's render info and the grass's render
    // info.
    trees->ApplySunLighting(sun);
    const Dendra::ForestRenderInfo& info = trees->GetRenderInfo();
    EXPECT_NEAR(info.m_afFogColor[0], 0.4705883f, 1e-6f);
    EXPECT_NEAR(info.m_afFogColor[1], 0.5058824f, 1e-6f);
    EXPECT_NEAR(info.m_afFogColor[2], 0.4705883f, 1e-6f);
    EXPECT_FLOAT_EQ(info.m_fFogStart, 100.0f);
    EXPECT_FLOAT_EQ(info.m_fFogEnd, 900.0f);
    EXPECT_FLOAT_EQ(info.m_sLightMaterial.m_afDiffuse[0], 0.25f);
    EXPECT_FLOAT_EQ(trees->Grass().GetRenderInfo().m_sLightMaterial.m_afDiffuse[0], 0.25f);
    EXPECT_FLOAT_EQ(trees->Grass().GetRenderInfo().m_fGrassInfoZ, 0.7f);
}

// Eight vertices form two groups of four. m_afPos[3] is the index within the group, and
// m_afTex1[2] is 1 for indices 0 and 1 and 0 otherwise. m_afTex0[2] is shared within a group but
// differs between groups, and the two Tex0 values stay within 0.26. Two fills are byte-for-byte
// equal.
TEST_F(DendraRendererTest, TheBladeTemplateIsTheSameEveryTimeAndFitsItsStore) {
    Dendra::CArray<Dendra::SGrassVertex> a, b;
    trees->FillGrassBlades(8, a);
    trees->FillGrassBlades(8, b);
    ASSERT_EQ(a.size(), 8u);
    for (uint32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(std::memcmp(&a[v], &b[v], sizeof a[v]), 0);
        EXPECT_FLOAT_EQ(a[v].m_afPos[3], float(v % 4));
        EXPECT_FLOAT_EQ(a[v].m_afTex1[2], v % 4 < 2 ? 1.0f : 0.0f);
        EXPECT_LE(std::fabs(a[v].m_afTex0[2]), 0.26f);
        EXPECT_LE(std::fabs(a[v].m_afTex0[3]), 0.26f);
        EXPECT_FLOAT_EQ(a[v].m_afTex0[2], a[v / 4 * 4].m_afTex0[2]);
    }
    EXPECT_NE(a[0].m_afTex0[2], a[4].m_afTex0[2]);
    // A store on memory of its own cannot grow: six vertices hold one whole blade.
    alignas(16) Dendra::SGrassVertex block[6] = {};
    Dendra::CArray<Dendra::SGrassVertex> fixed;
    fixed.SetExternalMemory(block, sizeof block);
    trees->FillGrassBlades(8, fixed);
    EXPECT_EQ(fixed.size(), 6u);
    EXPECT_EQ(std::memcmp(&block[3], &a[3], sizeof block[3]), 0);
    EXPECT_FLOAT_EQ(block[4].m_afPos[3], 0.0f);
    EXPECT_FLOAT_EQ(block[5].m_afTex1[2], 0.0f);
}

TEST_F(DendraRendererTest, TheTreeDistanceSettingFollowsTheViewDistance) {
    float range[4];
    // With a view distance of 800, the range is 0.56, 0.84 and 0.7 of 800, then 800 itself: 448,
    // 672, 560 and 800.
    CDendraRenderer::TreeDistanceRange(0, 800.0f, range);
    EXPECT_FLOAT_EQ(range[0], 448.0f);
    EXPECT_FLOAT_EQ(range[1], 672.0f);
    EXPECT_FLOAT_EQ(range[2], 560.0f);
    EXPECT_FLOAT_EQ(range[3], 800.0f);
}

// A trailing backslash is appended. 254 characters plus the backslash make 255 and are accepted. A
// 255-character name is refused, and the previous folder is kept.
TEST_F(DendraRendererTest, TheTextureFolderTakesItsBackslashAndRefusesLongNames) {
    EXPECT_TRUE(trees->SetTextureFolder("Tree_zone001"));
    EXPECT_STREQ(trees->GetTextureFolder(), "Tree_zone001\\");
    EXPECT_FALSE(trees->SetTextureFolder(std::string(255, 'a').c_str()));
    EXPECT_STREQ(trees->GetTextureFolder(), "Tree_zone001\\");
    EXPECT_TRUE(trees->SetTextureFolder(std::string(254, 'a').c_str()));
    EXPECT_EQ(std::strlen(trees->GetTextureFolder()), 255u);
}

// A tree registered by hand stands in for one a patch placed.
TEST_F(DendraRendererTest, InstancesFadeByNameOnlyWhileTheForestIsDrawn) {
    // A minimal tree with a single empty branch entry is written as SRT bytes, copied into a
    // buffer from TrackedNewBytes and loaded from that image.
    vegtool::SrtTree source;
    source.lods[vegtool::SRT_BRANCHES].push_back({});
    Dendra::CTree* tree = trees->CreateTree();
    const auto bytes = vegtool::WriteSrt(source).bytes;
    uint8_t* image = Dendra::TrackedNewBytes(bytes.size());
    std::memcpy(image, bytes.data(), bytes.size());
    ASSERT_TRUE(tree->LoadTreeFromImage(image, uint32_t(bytes.size()), "oak.srt"));
    ASSERT_TRUE(trees->RegisterTree(tree));
    Dendra::CForestInstance inst;
    inst.m_afPos[0] = 10.0f;
    inst.m_strName = "oak_01";
    ASSERT_TRUE(trees->AddInstances(tree, &inst, 1));
    // faded() is true only when the tree has exactly one instance and that instance is marked
    // faded.
    auto faded = [&] {
        Dendra::CArray<Dendra::CForestInstance> out;
        trees->CollectTreeInstances(tree, out);
        return out.size() == 1 && out[0].m_bFaded;
    };
    const float at[3] = {10.0f, 0.0f, 0.0f};
    // Before the forest and the shaders are both ready, the call changes nothing. Afterwards only
    // the matching name at that position is affected: true marks the instance faded and false
    // clears the mark.
    trees->SetInstanceVisible(at, u"oak_01", true);
    EXPECT_FALSE(faded());  // shaders not ready
    trees->m_bForestReady = 1;
    trees->SetShadersReady();
    trees->SetInstanceVisible(at, u"elm_01", true);
    EXPECT_FALSE(faded());
    trees->SetInstanceVisible(at, u"oak_01", true);
    EXPECT_TRUE(faded());
    trees->SetInstanceVisible(at, u"oak_01", false);
    EXPECT_FALSE(faded());

    // A range whose end is not above its start is stored, and every tree keeps its own.
    const Dendra::CCore::SLodProfile before = tree->GetLodProfile();
    // The four values are stored as given, even with the end of 400 below the start of 500. The
    // registered tree's own near and far distances stay unchanged.
    trees->SetLodRange(500.0f, 400.0f, 800.0f, 1500.0f);
    EXPECT_EQ(std::vector<float>(trees->GetLodSettings(), trees->GetLodSettings() + 4),
              (std::vector<float>{500.0f, 400.0f, 800.0f, 1500.0f}));
    EXPECT_FLOAT_EQ(tree->GetLodProfile().m_fNear, before.m_fNear);
    EXPECT_FLOAT_EQ(tree->GetLodProfile().m_fFar, before.m_fFar);

    // Clearing reports success, leaves the forest not ready and empties the base trees.
    EXPECT_TRUE(trees->ClearForest());
    EXPECT_FALSE(trees->IsForestReady());
    EXPECT_TRUE(trees->GetBaseTrees().empty());
}

}  // namespace
