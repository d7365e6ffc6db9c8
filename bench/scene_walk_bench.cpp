// The visibility walk of a generated scene of about 20,000 scene nodes with three entities
// each, submitting to a counting queue: through the render device's worker pool (two
// workers, as on the project's two-processor machines, with the main thread helping)
// against the same walk run recursively on one thread (no pool). Prints the speed-up of the
// pool.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/camera/QelFreeCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/render/RecordingBackend.h"
#include "platform/sync/ThreadMeter.h"

namespace {

using plat::d3dx::Vector3;

class BoxEntity : public QelEntity {
public:
    BoxEntity(const MoString& name, const Vector3& c) : QelEntity(name) {
        m_BoundBox.Set({c.x - 1, c.y - 1, c.z - 1}, {c.x + 1, c.y + 1, c.z + 1});
    }
    int32_t GetType() const override { return 1; }
    void Apply(uintptr_t) override {}
};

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

constexpr int kGroups = 20, kBranches = 25, kLeaves = 40, kEntities = 3;

// 20 groups of 25 branches of 40 leaves spread over a square around the camera, which sees
// about a quarter of them.
void BuildScene(QelSceneMgr& scene) {
    QelSceneNode* root = scene.GetRoot();
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new QelSceneNode(u"g" + std::u16string(1, char16_t(u'A' + g)), &scene);
        root->AddChild(group);
        for (int b = 0; b < kBranches; ++b) {
            auto* branch = new QelSceneNode(u"b" + std::u16string(1, char16_t(u'A' + b)), &scene);
            group->AddChild(branch);
            for (int l = 0; l < kLeaves; ++l) {
                auto* leaf = new QelSceneNode(u"l" + std::u16string(1, char16_t(u'A' + l)), &scene);
                branch->AddChild(leaf);
                const float x = float(g * 10 - 100) + float(l % 8);
                const float z = float(b * 8 - 100) + float(l / 8);
                for (int e = 0; e < kEntities; ++e)
                    leaf->AttachEntity(new BoxEntity(u"e" + std::u16string(1, char16_t(u'0' + e)), {x, float(e * 2), z}),
                                       false);
            }
        }
    }
    root->Update(false, true);
}


void Walk(benchmark::State& state) {
    const uint32_t processors = uint32_t(state.range(0));
    auto system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install(system);
    plat::ThreadScript script;
    script.SetProcessorCount(processors);
    QelRender render;
    QelSceneMgr scene(nullptr);
    BuildScene(scene);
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

// The machine's other work moves both times a lot: the two walks run interleaved in several
// repetitions, and the speed-up is the ratio of their medians.
class SpeedUpReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[r.benchmark_name().substr(0, 6)] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto one = medians_.find("Walk/1");
        const auto two = medians_.find("Walk/2");
        if (one != medians_.end() && two != medians_.end() && two->second > 0)
            std::printf("speed-up of the pool on 2 processors (medians): %.2f\n", one->second / two->second);
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleaving});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    SpeedUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
