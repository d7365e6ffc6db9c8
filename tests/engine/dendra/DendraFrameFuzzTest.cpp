// Whole forest frames over hostile tree files: bit-flipped and cut copies of the demo trees
// placed as a zone places them (spread out, crowded into one cell, far away), then the
// renderer's frame of every pass from several views. Every tree loads and builds its graphics
// or is dropped with its messages, the forest stays drawable, and the device refuses no draw:
// no draw reaches outside its buffers (the sanitizers watch every read of the packing).
#include <gtest/gtest.h>

#include <random>

#include "engine/camera/QelFreeCamera.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/dendra/DendraTestSupport.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/RenderTestSupport.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "vegetation/tree/CCore.h"
#include "vegtool/DemoTrees.h"

namespace {

using Dendra::CDendraRenderer;

class DendraFrameFuzz : public rendertest::RenderFixture {
protected:
    void SetUp() override {
        CreateWindowed();
        Dendra::CCore::ReleaseGlobals();
        archives = std::make_unique<dendratest::ForestArchives>();
        lights = std::make_unique<QelLightMgr>();
    }
    void TearDown() override {
        lights.reset();
        archives.reset();
        Dendra::CCore::ReleaseGlobals();
        RenderFixture::TearDown();
    }
    fstest::TempDir dir;
    std::unique_ptr<dendratest::ForestArchives> archives;
    std::unique_ptr<QelLightMgr> lights;
};

TEST_F(DendraFrameFuzz, FramesOfHostileTreesDrawInsideTheirBuffers) {
    std::vector<std::vector<uint8_t>> kinds;
    for (vegtool::DemoFile& f : vegtool::DemoForestFiles())
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".srt") == 0) kinds.push_back(std::move(f.bytes));
    ASSERT_EQ(kinds.size(), 3u);
    std::mt19937 rng(83);
    // Views from inside the forest, above it and from far off, each facing another way.
    const float views[][6] = {{0, 20, -60, 0, 20, 0},     {300, 200, 300, 0, 0, 0},
                              {-900, 30, 0, 0, 20, 0},    {40, 5, 40, -40, 30, -40}};
    int builtTrees = 0, frames = 0;
    for (int round = 0; round < 4; ++round) {
        // Thirty files a round: each kind flipped in one to four bits, and some cut short.
        std::vector<mvd::PackEntry> files;
        for (int i = 0; i < 30; ++i) {
            std::vector<uint8_t> bytes = kinds[size_t(i) % kinds.size()];
            if (i % 10 == 9) {
                bytes.resize(rng() % bytes.size());
            } else {
                const int flips = 1 + int(rng() % 4);
                for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            }
            const std::string name = "fuzz" + std::to_string(i) + ".srt";
            files.push_back({std::u16string(name.begin(), name.end()), std::move(bytes)});
        }
        const std::string archive = "Fuzz" + std::to_string(round) + ".mvd";
        // At the archive's root, where the renderer's tree folder finds them.
        std::shared_ptr<MoVDFile> fuzzed =
            dendratest::MountArchive(dir, std::u16string(archive.begin(), archive.end()), files);
        ASSERT_TRUE(fuzzed);
        auto trees = std::make_unique<CDendraRenderer>();
        trees->ResetDistances();
        ASSERT_TRUE(trees->LoadShader(false));
        ASSERT_TRUE(trees->SetTextureFolder(dendratest::ForestArchives::kTreeFolder));
        // Every file placed three times over the forest, and every fifth fifty times on one
        // spot: more than a cell's billboards.
        for (int i = 0; i < 30; ++i) {
            const std::string file = "fuzz" + std::to_string(i) + ".srt";
            const int copies = i % 5 == 0 ? 50 : 3;
            for (int c = 0; c < copies; ++c) {
                QelPatchObjInfo r;
                const std::string name = "t" + std::to_string(i) + "_" + std::to_string(c);
                r.name = std::u16string(name.begin(), name.end());
                r.type = 1;
                r.file = std::u16string(file.begin(), file.end());
                const bool crowd = copies == 50;
                r.position[0] = crowd ? 10.0f : float(int(rng() % 2400) - 1200);
                r.position[2] = crowd ? 10.0f : float(int(rng() % 2400) - 1200);
                r.yaw = float(rng() % 628) / 100.0f;
                r.scale = 0.5f + float(rng() % 100) / 50.0f;
                const bool added = trees->AddTree(&r);
                EXPECT_EQ(added, r.handle != 0) << file;
                EXPECT_TRUE(trees->IsForestReady()) << "a tree that fails leaves the forest drawn: " << file;
            }
        }
        builtTrees += int(trees->TreeTable().size());
        trees->BuildForest();
        trees->SetGrassTexture("grass.png");
        Backend()->ClearCalls();
        plat::d3d::Device* device = Device().GetDevice();
        ASSERT_EQ(device->BeginScene(), plat::d3d::OK);
        for (const auto& v : views) {
            QelFreeCamera camera(u"eye", nullptr);
            camera.SetPosition({v[0], v[1], v[2]});
            camera.SetLookAt({v[3], v[4], v[5]});
            for (int pass : {0, 1, 2}) {
                trees->UpdateFrame(&camera);
                trees->UpdateFrame();
                trees->Render(pass);
                ++frames;
            }
        }
        device->EndScene();
        for (const std::string& call : Calls())
            if (call.rfind("Draw", 0) == 0) {
                EXPECT_EQ(call.find(" -> "), std::string::npos) << call;
            }
        EXPECT_TRUE(trees->ClearForest());
        trees.reset();
        UnregisterVDisk(fuzzed.get());
        Dendra::CCore::ReleaseGlobals();
    }
    EXPECT_GT(builtTrees, 0) << "some flipped trees still load and draw";
    EXPECT_EQ(frames, 4 * 4 * 3);
}

}  // namespace
