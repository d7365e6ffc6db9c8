// The visibility walk of a generated scene of about 20,000 scene nodes with three entities
// each, submitting to a counting queue: through the render device's worker pool (two
// workers, as on the project's two-processor machines, with the main thread helping)
// against the same walk run recursively on one thread (no pool). Prints the speed-up of the
// pool.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "BoxScene.h"
#include "RatioReporter.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/render/RecordingBackend.h"
#include "platform/sync/ThreadMeter.h"

namespace {

// Counts in a slot of its own per thread, so that the count itself shares no cache line
// between the threads of the walk.
class CountingQueue : public QelRenderQueue {
public:
    void RemoveEntity(QelEntity*) override {}
    void Render(QelCamera*, bool, bool, bool, bool, bool, int32_t, int32_t) override {}
    void Prepare() override {}
    void AddStaticEntity(QelEntity*) override {}
    void RenderStatic(QelCamera*) override {}
    void RenderTransparent(QelCamera*) override {}
    void RenderMembrane(QelCamera*) override {}
    void RenderGlow(QelCamera*) override {}
    void RenderWorldText(QelCamera*) override {}
    void AddEntity(QelEntity*, QelCamera*, int32_t) override {
        thread_local const uint32_t slot = next_.fetch_add(1) % kSlots;
        slots_[slot].count.fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t Total() const {
        uint64_t total = 0;
        for (const Slot& s : slots_) total += s.count.load();
        return total;
    }

private:
    static constexpr uint32_t kSlots = 64;
    struct alignas(64) Slot {
        std::atomic<uint64_t> count{0};
    };
    Slot slots_[kSlots];
    static inline std::atomic<uint32_t> next_{0};
};

void Walk(benchmark::State& state) {
    const uint32_t processors = uint32_t(state.range(0));
    auto system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install(system);
    plat::ThreadScript script;
    script.SetProcessorCount(processors);
    QelRender render;
    QelSceneMgr scene(nullptr);
    // Three entities a leaf; the camera sees about a quarter of them.
    boxscene::BuildBoxScene(scene, 3);
    scene.GetRoot()->Update(false, true);
    QelFreeCamera camera(u"bench", nullptr);
    camera.SetPosition({0, 20, -120});
    camera.SetLookAt({0, 0, 0});
    camera.Update();
    camera.UpdateProjection();
    camera.UpdateFrustum();
    CountingQueue queue;
    for (auto _ : state) {
        scene.GetRoot()->RunUpdateJob(&camera, &queue, QelCamera::kIntersecting);
        render.WaitForUpdateJobs();
    }
    state.counters["entities/walk"] = double(queue.Total()) / double(state.iterations());
    state.counters["workers"] = render.GetUpdateWorkerCount();
    scene.ResetRoot();
}
// One processor: no pool, the walk recurses on the calling thread. Two: two workers and
// the helping main thread.
BENCHMARK(Walk)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
    // The machine's other work moves both times a lot: the speed-up is the ratio of the
    // medians of the interleaved runs.
    MedianRatioReporter reporter("speed-up of the pool on 2 processors", "Walk/1", "Walk/2", 2);
    RunInterleaved(argc, argv, reporter);
    return 0;
}
