// One demo tree drawn through OpenGL over a blue clear colour, checked at the places its parts
// project to: the trunk's bark below, the crown's leaves above with the cut-out gaps of the
// leaf texture, the clear colour all round; the same tree deep in its billboard range, through
// a view narrowed to give it the same size, covering about the same region; and the grass a
// zone's grass mask grows, below the horizon of a level view over flat ground.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/file/LogCapture.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/dendra/DendraTestSupport.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "enginerun/EngineWindow.h"
#include "platform/fs/FsTestSupport.h"
#include "support/GlScreenshot.h"
#include "vegetation/tree/CCore.h"
#include "zonetool/ZoneMake.h"

namespace {

using namespace plat::d3d;

constexpr uint32_t kSide = 160;
constexpr uint32_t kClear = 0xFF0000FFu;  // blue: neither bark nor leaves
constexpr float kPi = 3.14159265f;

class DendraPicture : public ::testing::Test {
protected:
    void SetUp() override {
        gltest::ForceSoftwareRasteriser();
        std::string why;
        system = GlSystem::Open(&why);
        if (!system) {
            if (gltest::GlRequired()) FAIL() << "no OpenGL system: " << why;
            GTEST_SKIP() << "OpenGL screenshot test skipped: no EGL display or context (" << why << ")";
        }
        install = std::make_unique<ScopedRenderSystem>(system);
        window = std::make_unique<enginerun::EngineWindow>(kSide, kSide);
        render = std::make_unique<QelRender>();
        ASSERT_NE(render->CreateRenderWindow(window->Handle(), u"QelDefRenderWindow", kSide, kSide, 32, 60, false,
                                             true, false, false),
                  nullptr);
        Dendra::CCore::ReleaseGlobals();
        archives = std::make_unique<dendratest::ForestArchives>();
        lights = std::make_unique<QelLightMgr>();
        lights->m_fDayNightValue = 0.5f;
        trees = std::make_unique<Dendra::CDendraRenderer>();
        trees->ResetDistances();
        ASSERT_TRUE(trees->LoadShader(false)) << testing::PrintToString(Dendra::CCore::GetErrors());
        ASSERT_TRUE(trees->SetTextureFolder(dendratest::ForestArchives::kTreeFolder));
        QelPatchObjInfo oak;
        oak.name = u"oak_1";
        oak.type = 1;
        oak.file = u"oak.srt";
        oak.scale = 1.0f;
        ASSERT_TRUE(trees->AddTree(&oak));
        trees->BuildForest();
        ASSERT_TRUE(trees->IsForestReady());
    }
    void TearDown() override {
        trees.reset();
        lights.reset();
        archives.reset();
        Dendra::CCore::ReleaseGlobals();
        render.reset();
    }

    // The tree (at the origin, 40 high) seen level from `distance` away through a view whose
    // field makes it the same size on the picture at every distance; the frame's two passes
    // as the world draws them.
    RgbaImage Draw(float distance) {
        camera = std::make_unique<QelFreeCamera>(u"eye", nullptr);
        const float field = 2.0f * std::atan(std::tan(24.0f * kPi / 180.0f) * 70.0f / distance);
        camera->SetProjection(field, 1.0f, distance * 0.1f, distance * 3.0f, distance * 3.0f);
        camera->SetPosition({0.0f, 20.0f, -distance});
        camera->SetLookAt({0.0f, 20.0f, 0.0f});
        return DrawFrom();
    }
    RgbaImage DrawFrom() {
        camera->Update();
        camera->UpdateProjection();
        camera->UpdateFrustum();
        Device* device = render->GetDevice();
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, kClear, 1.0f, 0);
        device->BeginScene();
        render->SetDefaultRenderStates();
        const float sun[3] = {0.3f, -0.8f, 0.5f};
        trees->SetLightDir(sun);
        Dendra::StMaterialInfo material;
        trees->ApplySunLighting(material);
        trees->UpdateFrame(camera.get());
        trees->UpdateFrame();
        trees->Render(1);
        trees->Render(2);
        device->EndScene();
        return gltest::ReadBackBuffer(device);
    }
    // Where a point of the world lands on the picture.
    void Project(float x, float y, float z, int* px, int* py) const {
        plat::d3dx::Matrix both;
        plat::d3dx::MatrixMultiply(&both, &camera->GetView(), &camera->GetProjection());
        const plat::d3dx::Vector3 p{x, y, z};
        plat::d3dx::Vector3 clip;
        plat::d3dx::Vec3TransformCoord(&clip, &p, &both);
        *px = int((clip.x * 0.5f + 0.5f) * float(kSide));
        *py = int((0.5f - clip.y * 0.5f) * float(kSide));
    }
    // What the pixels of a box of the picture are.
    struct Census {
        int clear = 0, bark = 0, leaves = 0, other = 0;
    };
    static Census Count(const RgbaImage& image, int x0, int y0, int x1, int y1) {
        Census c;
        for (int y = std::max(0, y0); y < std::min<int>(y1, kSide); ++y)
            for (int x = std::max(0, x0); x < std::min<int>(x1, kSide); ++x) {
                const uint8_t* p = image.Row(uint32_t(y)) + size_t(x) * 4;
                if (p[0] == 0 && p[1] == 0 && p[2] == 255)
                    ++c.clear;
                else if (p[1] > p[0] && p[1] > p[2])
                    ++c.leaves;
                else if (p[0] > p[2] && p[0] >= p[1])
                    ++c.bark;
                else
                    ++c.other;
            }
        return c;
    }

    std::shared_ptr<GlSystem> system;
    std::unique_ptr<ScopedRenderSystem> install;
    std::unique_ptr<enginerun::EngineWindow> window;
    LogCapture log;
    std::unique_ptr<QelRender> render;
    std::unique_ptr<dendratest::ForestArchives> archives;
    std::unique_ptr<QelLightMgr> lights;
    std::unique_ptr<Dendra::CDendraRenderer> trees;
    std::unique_ptr<QelFreeCamera> camera;
};

TEST_F(DendraPicture, TheTreeShowsItsTrunkAndCrownWithGapsOverTheClearColour) {
    const RgbaImage image = Draw(70.0f);
    ASSERT_EQ(image.width, kSide);
    const auto& stats = trees->Stats().m_aanCounts;
    EXPECT_GT(stats[Dendra::SForestRenderStats::BRANCHES][2], 0);
    EXPECT_GT(stats[Dendra::SForestRenderStats::LEAF_CARDS][2], 0);
    // The trunk, 4 wide at its foot: a bar round the middle column below the crown.
    int tx0, ty0, tx1, ty1;
    Project(-1.0f, 12.0f, 0.0f, &tx0, &ty0);
    Project(1.0f, 3.0f, 0.0f, &tx1, &ty1);
    const Census trunk = Count(image, tx0, ty0, tx1 + 1, ty1 + 1);
    EXPECT_GT(trunk.bark, (trunk.clear + trunk.leaves + trunk.other) * 3) << "bark where the trunk stands";
    // The crown: leaves over most of its middle, and the clear colour through its gaps.
    int cx0, cy0, cx1, cy1;
    Project(-6.0f, 32.0f, 0.0f, &cx0, &cy0);
    Project(6.0f, 22.0f, 0.0f, &cx1, &cy1);
    const Census crown = Count(image, cx0, cy0, cx1, cy1);
    EXPECT_GT(crown.leaves, crown.clear + crown.bark + crown.other) << "leaves over the crown's middle";
    EXPECT_LT(crown.other, (cx1 - cx0) * (cy1 - cy0) / 20) << "no dark card corners: the texture's alpha cuts them";
    int ox0, oy0, ox1, oy1;
    Project(-14.0f, 40.0f, 0.0f, &ox0, &oy0);
    Project(14.0f, 14.0f, 0.0f, &ox1, &oy1);
    EXPECT_GT(Count(image, ox0, oy0, ox1, oy1).clear, 0) << "the leaf texture's cut-out gaps";
    // The clear colour round the tree: the picture's side strips, beyond the reach of the
    // crown's cards.
    int sx, sy;
    Project(-20.0f, 0.0f, 0.0f, &sx, &sy);
    const Census left = Count(image, 0, 0, sx, kSide);
    EXPECT_EQ(left.clear, sx * int(kSide)) << "nothing left of the tree";
    Project(20.0f, 0.0f, 0.0f, &sx, &sy);
    const Census right = Count(image, sx + 1, 0, kSide, kSide);
    EXPECT_EQ(right.clear, (int(kSide) - sx - 1) * int(kSide)) << "nothing right of the tree";
    EXPECT_TRUE(Dendra::CCore::GetErrors().empty()) << testing::PrintToString(Dendra::CCore::GetErrors());
}

TEST_F(DendraPicture, DeepInItsBillboardRangeTheTreeCoversTheSameRegion) {
    const auto& stats = trees->Stats().m_aanCounts;
    const RgbaImage near = Draw(70.0f);
    // Deep in the billboard range: the geometry has all but faded into the billboard.
    const RgbaImage far = Draw(1400.0f);
    EXPECT_GT(stats[Dendra::SForestRenderStats::BILLBOARDS][0], 0) << "the billboard";
    // Both pictures cover the tree's upright box and leave its sides clear.
    int x0, y0, x1, y1;
    Project(-12.0f, 38.0f, 0.0f, &x0, &y0);
    Project(12.0f, 1.0f, 0.0f, &x1, &y1);
    const Census a = Count(near, x0, y0, x1, y1), b = Count(far, x0, y0, x1, y1);
    const int area = (x1 - x0) * (y1 - y0);
    EXPECT_GT(area - b.clear, area / 4) << "the billboard covers the tree's place";
    EXPECT_GT(b.leaves, b.bark) << "mostly the crown's colours";
    const int covered = area - a.clear, billboard = area - b.clear;
    EXPECT_LT(std::abs(covered - billboard), std::max(covered, billboard) / 2)
        << "about as much as the tree itself: " << covered << " and " << billboard;
    int sx, sy;
    Project(-20.0f, 0.0f, 0.0f, &sx, &sy);
    EXPECT_EQ(Count(far, 0, 0, sx, kSide).clear, sx * int(kSide)) << "nothing left of the billboard";
    EXPECT_TRUE(Dendra::CCore::GetErrors().empty()) << testing::PrintToString(Dendra::CCore::GetErrors());
}

TEST_F(DendraPicture, GrassBladesGrowBelowTheHorizonOfALevelView) {
    // A flat meadow of two by two patches at height 50 whose patches grow 3,200 blades of 2
    // to 3 units, in every third cell of the grass mask.
    QelVDiskMgr disks;
    QelTZoneMgr zones;
    fstest::TempDir folder;
    zonew::MakeOptions o;
    o.name = u"meadow";
    o.rows = o.cols = 2;
    o.cells = 32;
    o.cellSize = 8.0f;
    o.objects = 0;
    o.sounds = false;
    o.terrain = zonew::Terrain::kFlat;
    o.grassTexture = u"grass.png";
    o.grassBlades = 400;
    const float params[4] = {1.5f, 2.5f, 2.0f, 3.0f};
    std::copy(std::begin(params), std::end(params), o.grassParams);
    std::string error;
    ASSERT_TRUE(zonew::WriteZoneFolder(o, folder.Root().string(), error)) << error;
    const MoString data = folder.Game() + u"\\";
    zones.AddSearchDir(disks.AddVDisk(data + u"meadow.mvd"), u"vdisk root\\zoneterrain\\");
    QelTerrainSceneMgr terrain(nullptr);
    terrain.m_strDataFolder = data;
    terrain.SetZone(u"meadow.ezo", false);
    ASSERT_TRUE(terrain.GetZone());
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c) {
            QelPatch* patch = terrain.GetPatchByIndex(c, r);
            patch->Load(patch->GetFileName());
        }
    terrain.ClearLoadedPatches();
    terrain.LoadGrassMask(u"meadow.gmk", false);
    trees->SetTerrain(&terrain);
    trees->SetGrassTexture("grass.png");
    ASSERT_TRUE(trees->m_bGrassEnabled);
    // The eye 3 units over the ground, looking level into the meadow, away from the tree.
    camera = std::make_unique<QelFreeCamera>(u"eye", nullptr);
    camera->SetProjection(48.0f * kPi / 180.0f, 1.0f, 0.5f, 600.0f, 600.0f);
    camera->SetPosition({128.0f, 53.0f, 100.0f});
    camera->SetLookAt({128.0f, 53.0f, 200.0f});
    const float centre[3] = {128.0f, 50.0f, 130.0f};
    std::copy(std::begin(centre), std::end(centre), trees->m_afGrassCentre);
    const RgbaImage image = DrawFrom();
    ASSERT_EQ(image.width, kSide);
    EXPECT_GT(trees->Stats().m_aanCounts[Dendra::SForestRenderStats::GRASS][2], 0) << "grass cells drawn";
    EXPECT_EQ(trees->Stats().m_aanCounts[Dendra::SForestRenderStats::BRANCHES][2], 0) << "the tree is behind the eye";
    // Nothing rises above the eye: the upper half is the clear colour; blades of the leaf
    // green's hue cover much of the lower half.
    const Census sky = Count(image, 0, 0, kSide, kSide / 2);
    EXPECT_EQ(sky.clear, int(kSide * kSide / 2));
    const Census ground = Count(image, 0, kSide / 2, kSide, kSide);
    EXPECT_GT(ground.leaves, int(kSide * kSide / 2) / 10) << "blades below the horizon";
    trees->SetTerrain(nullptr);
    EXPECT_TRUE(Dendra::CCore::GetErrors().empty()) << testing::PrintToString(Dendra::CCore::GetErrors());
}

}  // namespace
