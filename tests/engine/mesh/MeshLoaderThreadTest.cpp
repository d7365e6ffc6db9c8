// A model is built on a loader thread (its mesh files, buffers, textures, child nodes and
// entities) while the main thread plays, skins and boxes another one (this test also runs
// under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/anim/AnimTestSupport.h"
#include "engine/anim/QelAnimController.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using namespace meshtest;

// Reuses MeshFixture's sample files, folder and clock.
class MeshLoaderThread : public MeshFixture {};


TEST_F(MeshLoaderThread, AModelBuildsBesideAPlayingOne) {
    WriteSamples();
    const auto walkBytes = modelw::WriteAnimation(modelw::SampleWalk());
    WriteFile("figure_walk.maf", walkBytes);
    QelAniDataMgr animations;
    // The walk is written to the folder and found through this manager's search directory.
    animations.AddSearchDir(nullptr, folder);

    animtest::FigureModel figure;
    ASSERT_TRUE(figure.node.LoadMeshEntity(u"figure.mmf", false, 0, 0, true, false, nullptr));
    ASSERT_TRUE(figure.Controller().LoadAndPlay(u"figure_walk.maf", true));
    figure.Controller().Play();
    const auto body = figure.node.GetChildMap().find(u"figure@body");
    ASSERT_NE(body, figure.node.GetChildMap().end());
    auto* bodyNode = dynamic_cast<QelSceneNode*>(body->second);
    ASSERT_NE(bodyNode, nullptr);
    QelMeshEntity* entity = dynamic_cast<QelMeshEntity*>(bodyNode->GetEntities().at(u"figure@body"));
    ASSERT_NE(entity, nullptr);

    // Atomic because the loader thread writes them and the main thread reads them after the join.
    std::atomic<bool> built{false};
    std::atomic<int> children{0};
    QelSceneNode other(u"Other", nullptr);
    std::thread loader([&] {
        // The && chain stops at the first failed load and skips the later files.
        built = other.LoadMeshEntity(u"cube.mmf", false, 0, 0, true, false, nullptr) &&
                other.LoadMeshEntity(u"glow.mmf", false, 0, 0, true, false, nullptr) &&
                other.LoadMeshEntity(u"tangent.mmf", false, 0, 0, true, false, nullptr);
        children = int(other.GetChildMap().size());
    });
    plat::d3dx::Matrix palette[16];
    int changed = 0;
    // Starts as an all-zero matrix, so the first frame counts as a change.
    plat::d3dx::Matrix last{};
    for (int frame = 0; frame < 200; ++frame) {
        // Each frame advances the clock by 16 ticks, updates controllers and the node, boxes the
        // entity and rebuilds its palette while the loader runs.
        clock.Advance(16);
        figure.node.UpdateControllers();
        figure.node.Update(false, true);
        entity->GetBoundBox();
        ASSERT_TRUE(entity->FillBonePalette(palette, 16, *entity->GetSubMesh(0)));
        // Counts frames in which bone entry 7 differs from the previous frame's entry.
        if (std::memcmp(&palette[7], &last, sizeof last) != 0) ++changed;
        last = palette[7];
    }
    // Joined before the atomics are read, so the load has finished.
    loader.join();
    EXPECT_TRUE(built.load());
    EXPECT_EQ(children.load(), 4) << "the cube, the glow node and its base, the tangent quad";
    EXPECT_GT(changed, 100) << "the walk went on moving the figure's bones";
}

}  // namespace
