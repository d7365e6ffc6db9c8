// The visibility walk over effect trees on the worker pool: the plain scene node posts each
// effect root as a job, and an effect tree is walked by the one thread that took its root.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxSceneNode.h"
#include "engine/render/QelRender.h"
#include "engine/scene/SceneTestSupport.h"
#include "platform/render/RenderTestDevice.h"
#include "platform/sync/ThreadMeter.h"

namespace {

// Counts how many nodes of its tree update at once.
struct TreeMeter {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    std::atomic<int> updates{0};
};

class MeteredNode : public QelFxSceneNode {
public:
    MeteredNode(const MoString& name, TreeMeter* meter) : QelFxSceneNode(name, nullptr), meter_(meter) {}
    void UpdateEffect() override {
        const int now = ++meter_->inFlight;
        int most = meter_->most.load();
        while (now > most && !meter_->most.compare_exchange_weak(most, now)) {
        }
        // Some work inside the step, so that overlapping steps would be seen.
        volatile float sink = 0.0f;
        for (int i = 0; i < 2000; ++i) sink = sink + float(i);
        ++meter_->updates;
        --meter_->inFlight;
    }

private:
    TreeMeter* meter_;
};

TEST(QelFxWalk, OneTreeIsNeverWalkedByTwoThreadsAtOnce) {
    plat::ThreadScript script;
    script.SetProcessorCount(4);
    RecordingDeviceFixture device;
    auto render = std::make_unique<QelRender>();
    ASSERT_TRUE(render->HasUpdatePool());
    scenetest::RecordingQueue queue;
    auto camera = scenetest::CameraAt({0, 0, -10}, {0, 0, 0});
    QelSceneNode world(u"world", nullptr);
    constexpr int kTrees = 4, kChildren = 12;
    TreeMeter meters[kTrees];
    for (int t = 0; t < kTrees; ++t) {
        auto* root = new MeteredNode(u"root" + MoString(1, char16_t(u'0' + t)), &meters[t]);
        for (int c = 0; c < kChildren; ++c) {
            auto* child = new MeteredNode(u"c" + MoString(1, char16_t(u'a' + c)), &meters[t]);
            child->AddChild(new MeteredNode(u"g", &meters[t]));
            root->AddChild(child);
        }
        root->Play();
        world.AddChild(root);
    }
    for (int frame = 0; frame < 5; ++frame) {
        render->PostUpdateJob(&world, &queue, camera.get(), QelCamera::kInside);
        render->WaitForUpdateJobs();
    }
    for (const TreeMeter& m : meters) {
        EXPECT_EQ(m.most.load(), 1);
        EXPECT_EQ(m.updates.load(), 5 * (1 + 2 * kChildren));
    }
}

}  // namespace
