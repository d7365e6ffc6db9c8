// The world's frame (its update and render, objects switch on) over a generated scene of
// about 20,000 scene nodes, on the recording render system with call recording off, against
// the same work called directly: the camera's refresh, the scene manager's update, the pool
// wait, the camera's transforms, BeginScene, the default render states, the blob shadows and
// EndScene. Prints
// the world's time over the direct calls' time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/camera/QelGameCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/RecordingBackend.h"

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

constexpr int kGroups = 20, kBranches = 25, kLeaves = 40;

// 20 groups of 25 branches of 40 leaves with an entity each, spread over a square around
// the camera's target.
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
                leaf->AttachEntity(new BoxEntity(u"e", {x, 0.0f, z}), false);
            }
        }
    }
}

// The render device on a recording window with call recording off, and a world with the
// generated scene under its scene manager and its game camera.
struct Stage {
    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install{system};
    enginerun::EngineWindow window{1024, 768};
    QelRender render;
    QelRenderWindow* target = nullptr;
    std::unique_ptr<QelWorld> world;
    QelGameCamera* camera = nullptr;

    Stage() {
        target = render.CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true,
                                           false, false);
        if (plat::d3d::RecordingDevice* device = system->LastDevice()) device->SetRecording(false);
        world = std::make_unique<QelWorld>(u"Saldorine World");
        world->m_bObject = 1;
        BuildScene(*world->GetSceneMgr());
        camera = world->GetGameCamera(u"GameCamera");
        camera->SetLookAt({0.0f, 0.0f, 0.0f});
        camera->SetZoomDistance(120.0f);
        camera->SetDistance(120.0f);
        if (target) render.SetViewport(target->CreateViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f, false));
    }
};

std::unique_ptr<Stage> g_stage;

Stage& TheStage() {
    if (!g_stage) g_stage = std::make_unique<Stage>();
    return *g_stage;
}

void Frame_project(benchmark::State& state) {
    Stage& s = TheStage();
    for (auto _ : state) {
        s.world->Update(s.camera);
        s.world->Render(s.camera);
    }
    state.counters["visible"] = double(s.world->GetSceneMgr()->GetVisibleCount());
}

void Frame_bare(benchmark::State& state) {
    Stage& s = TheStage();
    QelRender& render = s.render;
    QelCamera* camera = s.camera;
    QelSceneMgr* scene = s.world->GetSceneMgr();
    for (auto _ : state) {
        camera->Update();
        camera->UpdateProjection();
        camera->UpdateFrustum();
        scene->Update(camera);
        render.WaitForUpdateJobs();
        camera->Update();
        render.SetViewMatrix(camera->GetView());
        camera->UpdateProjection();
        render.SetProjMatrix(camera->GetProjection());
        if (!render.BeginScene()) continue;
        render.SetDefaultRenderStates();
        scene->RenderShadows(camera);
        render.EndScene();
    }
    state.counters["visible"] = double(scene->GetVisibleCount());
}

BENCHMARK(Frame_project)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(Frame_bare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);

// The machine's other work moves both times: the two run interleaved in several
// repetitions, and the ratio is that of their medians.
class MedianRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto world = medians_.find("Frame_project");
        const auto direct = medians_.find("Frame_bare");
        if (world != medians_.end() && direct != medians_.end() && direct->second > 0)
            std::printf("ratio of the world's frame to the direct calls (medians): %.3f\n",
                        world->second / direct->second);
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
    MedianRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_stage.reset();
    return 0;
}
