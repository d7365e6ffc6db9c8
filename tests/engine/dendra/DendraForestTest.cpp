// The tree renderer over the project's own shaders and the demo trees, as the game finds
// them in its archives: every constant the forest and the grass look up is found, a tree
// file placed twice loads once, and a frame draws the near trees, the far billboards and the
// grass without an error.
#include <gtest/gtest.h>

#include "engine/camera/QelFreeCamera.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/dendra/DendraTestSupport.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "vegetation/tree/CCore.h"

namespace {

using Dendra::CDendraRenderer;
using Dendra::CForestRI;

// The overlay's lines of a frame, as "column,row format value".
std::vector<std::string>* g_overlay = nullptr;
// While g_overlay points at a vector, each debug screen-text call is kept as "column,row format
// value", with the value's bits read as a signed 64-bit integer.
void CatchOverlay(int32_t column, int32_t row, const char* format, plat::FormatArg value) {
    if (g_overlay)
        g_overlay->push_back(std::to_string(column) + "," + std::to_string(row) + " " + format + " " +
                             std::to_string(int64_t(value.bits)));
}

class DendraForestTest : public rendertest::RenderFixture {
protected:
    void SetUp() override {
        CreateWindowed();
        // The globals are released before the archives mount, so nothing from an earlier test
        // stays behind.
        Dendra::CCore::ReleaseGlobals();
        archives = std::make_unique<dendratest::ForestArchives>();
        lights = std::make_unique<QelLightMgr>();
        trees = std::make_unique<CDendraRenderer>();
        trees->ResetDistances();
    }
    void TearDown() override {
        trees.reset();
        lights.reset();
        archives.reset();
        Dendra::CCore::ReleaseGlobals();
        RenderFixture::TearDown();
    }
    // The record describes a type-1 object at (x, 0, z) with scale 1. Its handle is filled in by
    // AddTree.
    static QelPatchObjInfo Record(const std::u16string& name, const std::u16string& file, float x, float z) {
        QelPatchObjInfo r;
        r.name = name;
        r.type = 1;
        r.file = file;
        r.position[0] = x;
        r.position[2] = z;
        r.scale = 1.0f;
        return r;
    }
    std::unique_ptr<dendratest::ForestArchives> archives;
    std::unique_ptr<QelLightMgr> lights;
    std::unique_ptr<CDendraRenderer> trees;
};

TEST_F(DendraForestTest, TheProjectShadersLeaveNoConstantUnfound) {
    ASSERT_TRUE(trees->LoadShader(false)) << testing::PrintToString(Dendra::CCore::GetErrors());
    EXPECT_TRUE(trees->IsShaderReady());
    EXPECT_FALSE(trees->IsForestReady()) << "no tree yet";
    // Constants that were never looked up are skipped. Every constant that was looked up must have
    // been found.
    for (int c = 0; c < CForestRI::NUM_CONSTANTS; ++c) {
        const auto& constant = trees->Constant(CForestRI::EConstant(c));
        if (constant.IsLookedUp()) {
            EXPECT_TRUE(constant.IsFound()) << CForestRI::ConstantName(CForestRI::EConstant(c));
        }
    }
    // The grass technique and its seven constants.
    ASSERT_TRUE(trees->SetTextureFolder(dendratest::ForestArchives::kTreeFolder));
    // Setting the grass texture turns m_bGrassInit on, and it must add no error.
    trees->SetGrassTexture("grass.png");
    EXPECT_TRUE(trees->m_bGrassInit);
    EXPECT_TRUE(Dendra::CCore::GetErrors().empty()) << testing::PrintToString(Dendra::CCore::GetErrors());
}

TEST_F(DendraForestTest, ATreeFilePlacedTwiceLoadsOnceAndAFrameDrawsTreesBillboardsAndGrass) {
    ASSERT_TRUE(trees->LoadShader(false));
    ASSERT_TRUE(trees->SetTextureFolder(dendratest::ForestArchives::kTreeFolder));
    // Both oak records use one file, 60 units and 1200 units out. elm.srt is absent from the
    // archives.
    QelPatchObjInfo near = Record(u"oak_near", u"oak.srt", 0.0f, 60.0f);
    QelPatchObjInfo far = Record(u"oak_far", u"oak.srt", 0.0f, 1200.0f);
    QelPatchObjInfo missing = Record(u"elm", u"elm.srt", 30.0f, 60.0f);
    EXPECT_TRUE(trees->AddTree(&near));
    EXPECT_TRUE(trees->AddTree(&far));
    // The missing file fails and leaves handle 0, and the forest stays ready. The two oak records
    // share one handle and one table entry.
    EXPECT_FALSE(trees->AddTree(&missing));
    EXPECT_TRUE(trees->IsForestReady()) << "a missing file leaves the forest drawn";
    EXPECT_EQ(trees->TreeTable().size(), 1u);
    EXPECT_EQ(trees->GetBaseTrees().size(), 1u);
    EXPECT_EQ(near.handle, far.handle);
    EXPECT_EQ(missing.handle, 0u);
    trees->BuildForest();
    trees->SetGrassTexture("grass.png");

    QelFreeCamera camera(u"eye", nullptr);
    camera.SetPosition({0.0f, 20.0f, 0.0f});
    camera.SetLookAt({0.0f, 15.0f, 100.0f});
    lights->m_fDayNightValue = 0.5f;
    // The camera frame comes first. The parameterless UpdateFrame then runs with the hook
    // installed, and the old hook comes back straight after. g_overlay is cleared so that later
    // text never reaches the local vector.
    trees->UpdateFrame(&camera);
    std::vector<std::string> overlay;
    g_overlay = &overlay;
    QelDebugScreenTextHook old = SetQelDebugScreenTextHook(CatchOverlay);
    trees->UpdateFrame();
    SetQelDebugScreenTextHook(old);
    g_overlay = nullptr;
    // The calls are cleared so that the draw count covers only Render(1).
    Backend()->ClearCalls();
    trees->Render(1);
    // The overlay counts the billboards the frame then draws (two triangles each): the far
    // tree's.
    const int32_t billboards = trees->Stats().m_aanCounts[Dendra::SForestRenderStats::BILLBOARDS][4] / 2;
    EXPECT_GT(billboards, 0);
    EXPECT_EQ(overlay, std::vector<std::string>{"40,16 BILL Tree %d " + std::to_string(billboards)});
    EXPECT_EQ(CountLog("Dendra Render Failed"), 0u);
    const auto& stats = trees->Stats().m_aanCounts;
    // Index 2 of the branch and leaf-card counts must be positive, from the near tree.
    EXPECT_GT(stats[Dendra::SForestRenderStats::BRANCHES][2], 0) << "the near tree's trunk";
    EXPECT_GT(stats[Dendra::SForestRenderStats::LEAF_CARDS][2], 0) << "the near tree's crown";
    EXPECT_GT(CountCalls("DrawIndexedPrimitive"), 0u);
    EXPECT_TRUE(Dendra::CCore::GetErrors().empty()) << testing::PrintToString(Dendra::CCore::GetErrors());
}

}  // namespace
