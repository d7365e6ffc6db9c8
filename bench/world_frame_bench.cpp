// The world's frame (its update and render, objects switch on) over a generated scene of
// about 20,000 scene nodes, on the recording render system with call recording off, against
// the same work called directly: the camera's refresh, the scene manager's update, the pool
// wait, the camera's transforms, BeginScene, the default render states, the blob shadows and
// EndScene. Prints
// the world's time over the direct calls' time.
#include <benchmark/benchmark.h>

#include <memory>

#include "BoxScene.h"
#include "RatioReporter.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/RecordingBackend.h"

namespace {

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
        boxscene::BuildBoxScene(*world->GetSceneMgr(), 1);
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

}  // namespace

int main(int argc, char** argv) {
    // The machine's other work moves both times: the ratio is that of the medians of the
    // interleaved runs.
    MedianRatioReporter reporter("ratio of the world's frame to the direct calls", "Frame_project", "Frame_bare", 3);
    RunInterleaved(argc, argv, reporter);
    g_stage.reset();
    return 0;
}
