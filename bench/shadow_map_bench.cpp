// Goal: the sun's shadow-map frame (QelPSMGenerator::RenderShadowMap: the frame's frustum,
// the shadow walk from the scene root, the box classes and the light matrices; without the
// generator's queue, whose caster pass takes mesh entities) over a generated scene of 5,000 shadow-casting scene nodes, each
// with a test entity of the kind the walk offers, costs at most 1.2 times the main camera's
// visibility walk of the same scene (one thread, no pool), on the recording device with call
// recording off. Prints the ratio of the medians of the interleaved runs.
#include <benchmark/benchmark.h>

#include <memory>

#include "RatioReporter.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/shadow/QelPSMGenerator.h"
#include "enginerun/EngineWindow.h"
#include "platform/render/RecordingBackend.h"
#include "platform/sync/ThreadMeter.h"

namespace {

using plat::d3dx::Vector3;

// A box 2 units across of the kind the shadow walk offers (a skinned mesh's).
class CasterEntity : public QelEntity {
public:
    CasterEntity(const MoString& name, const Vector3& c) : QelEntity(name) {
        m_BoundBox.Set({c.x - 1, c.y, c.z - 1}, {c.x + 1, c.y + 2, c.z + 1});
    }
    int32_t GetType() const override { return QelSceneNode::kEntitySkinnedMesh; }
    void Apply(uintptr_t) override {}
};

class NullQueue : public QelRenderQueue {
public:
    void AddEntity(QelEntity*, QelCamera*, int32_t) override { ++count; }
    void RemoveEntity(QelEntity*) override {}
    void Render(QelCamera*, bool, bool, bool, bool, bool, int32_t, int32_t) override {}
    void Prepare() override {}
    void AddStaticEntity(QelEntity*) override {}
    void RenderStatic(QelCamera*) override {}
    void RenderTransparent(QelCamera*) override {}
    void RenderMembrane(QelCamera*) override {}
    void RenderGlow(QelCamera*) override {}
    void RenderWorldText(QelCamera*) override {}
    uint64_t count = 0;
};

constexpr int kGroups = 50, kNodes = 100;

// 50 groups of 100 caster nodes over a square of 200 by 200 round the origin.
void BuildScene(QelSceneMgr& scene) {
    QelSceneNode* root = scene.GetRoot();
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new QelSceneNode(u"g" + MoString(1, char16_t(u'0' + g % 10)) + MoString(1, char16_t(u'a' + g / 10)),
                                       &scene);
        group->SetShadowCaster(true);
        root->AddChild(group);
        for (int n = 0; n < kNodes; ++n) {
            auto* node = new QelSceneNode(u"n" + MoString(1, char16_t(u'0' + n % 10)) + MoString(1, char16_t(u'a' + n / 10)),
                                          &scene);
            node->SetShadowCaster(true);
            group->AddChild(node);
            const float x = float((g % 10) * 20 - 100) + float(n % 10) * 2.0f;
            const float z = float((g / 10) * 40 - 100) + float(n / 10) * 4.0f;
            node->AttachEntity(new CasterEntity(u"e", {x, 0.0f, z}), true);
        }
    }
    root->Update(true, false);
}

// The render device on a recording window with call recording off, the sun, the scene and
// the camera looking over it, the generator restored with its own queue.
struct Stage {
    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    plat::d3d::ScopedRenderSystem install{system};
    plat::ThreadScript script;
    enginerun::EngineWindow window{1024, 768};
    std::unique_ptr<QelRender> render;
    QelLightMgr lights;
    QelSceneMgr scene{nullptr};
    QelFreeCamera camera{u"bench", nullptr};
    QelPSMGenerator psm;

    Stage() {
        // One processor: the main camera's walk runs on the calling thread, as the shadow
        // walk does.
        script.SetProcessorCount(1);
        render = std::make_unique<QelRender>();
        render->CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true, false,
                                   false);
        if (plat::d3d::RecordingDevice* device = system->LastDevice()) device->SetRecording(false);
        lights.GetSunLight().direction = {0.3f, -1.0f, 0.2f};
        BuildScene(scene);
        camera.SetPosition({0.0f, 60.0f, -160.0f});
        camera.SetLookAt({0.0f, 0.0f, 0.0f});
        camera.SetProjection(0.7853982f, 1.333f, 1.0f, 500.0f, 500.0f);
        camera.Update();
        camera.UpdateProjection();
        camera.UpdateFrustum();
        // No shadow queue: its caster pass takes mesh entities, which the test entities are
        // not; the frame measured is the walk, the classes and the light matrices.
        psm.Restore(render->GetDevice());
    }
};

std::unique_ptr<Stage> g_stage;

Stage& TheStage() {
    if (!g_stage) g_stage = std::make_unique<Stage>();
    return *g_stage;
}

void ShadowFrame_project(benchmark::State& state) {
    Stage& s = TheStage();
    if (!s.psm.IsReady()) {
        state.SkipWithError("the shadow map could not be made");
        return;
    }
    for (auto _ : state) s.psm.RenderShadowMap(s.render->GetDevice(), &s.camera, &s.scene);
    state.counters["casters"] = double(s.psm.GetCasterEntities().size());
}

void ShadowFrame_bare(benchmark::State& state) {
    Stage& s = TheStage();
    NullQueue queue;
    for (auto _ : state) {
        s.scene.GetRoot()->RunUpdateJob(&s.camera, &queue, QelCamera::kIntersecting);
        s.render->WaitForUpdateJobs();
    }
    state.counters["visible"] = double(queue.count) / double(state.iterations());
}

BENCHMARK(ShadowFrame_project)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(ShadowFrame_bare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
    // The machine's other work moves both times: the ratio is that of the medians of the
    // interleaved runs.
    MedianRatioReporter reporter("ratio of the shadow-map frame to the visibility walk", "ShadowFrame_project",
                                 "ShadowFrame_bare", 3);
    RunInterleaved(argc, argv, reporter);
    g_stage.reset();
    return 0;
}
