// Particles. 16 emitters of 4096 live particles each (every particle an entity with its own
// movement controller), advanced one frame and built into camera-facing quads (the emitter's
// update and the render entity's billboard build), against a plain loop over packed arrays
// doing the same motion, ageing and billboard arithmetic. Both report particles a second;
// the goal is a rate of at least 0.25 of the plain loop's (a time ratio of at most 4).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/scene/QelVecMath.h"

namespace {

constexpr int kEmitters = 16;
constexpr int kParticles = 4096;
constexpr float kSeconds = 1.0f / 30.0f;

std::unique_ptr<QelFreeCamera> Camera() {
    auto camera = std::make_unique<QelFreeCamera>(u"bench", nullptr);
    camera->SetPosition({0.0f, 10.0f, -300.0f});
    camera->SetLookAt({0.0f, 0.0f, 0.0f});
    camera->Update();
    camera->UpdateProjection();
    camera->UpdateFrustum();
    return camera;
}

void ParticleFrame_project(benchmark::State& state) {
    auto camera = Camera();
    QelSceneNode world(u"world", nullptr);
    std::vector<QelFxParticleEmitter*> emitters;
    for (int i = 0; i < kEmitters; ++i) {
        auto* e = new QelFxParticleEmitter(u"emitter" + std::u16string(1, char16_t(u'a' + i)), nullptr);
        world.AddChild(e);
        e->m_BasePosition = {float(i * 10 - 80), 0.0f, 0.0f};
        e->m_Flags[QelFxParticleEmitter::kFlagImmortal] = 1;
        e->m_Direction = {0.0f, 1.0f, 0.0f};
        e->AddParticleController(QelFxIController::kKindMoveParticle, u"move");
        e->Start();
        e->m_nEmitCount = kParticles;
        e->Emit();
        e->m_nEmitCount = 0;
        emitters.push_back(e);
    }
    for (auto _ : state) {
        for (QelFxParticleEmitter* e : emitters) {
            e->UpdateEffect(kSeconds);
            QelFxParticleRenderEntity& r = *e->GetRenderEntity();
            r.ResetBatch();
            r.m_Scale = {1.0f, 1.0f, 1.0f};
            r.BuildParticles(e->CollectParticles(), camera.get());
            benchmark::DoNotOptimize(r.GetVertices());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmitters * kParticles);
}

// The same work over packed arrays: the ballistic step of the movement controller, the age,
// the world position, and four corners through the billboard's matrices.
void ParticleFrame_bare(benchmark::State& state) {
    using namespace qelmath;
    auto camera = Camera();
    const size_t n = size_t(kEmitters) * kParticles;
    std::vector<Vector3> local(n, Vector3{0, 0, 0}), velocity(n, Vector3{0, 0, 0}), world(n), impulse(n);
    std::vector<float> age(n, 0.0f), accel(n, 1.5f);
    std::vector<Vector3> reference(n);
    for (size_t i = 0; i < n; ++i) {
        reference[i] = {float(int(i / kParticles) * 10 - 80), 0.0f, 0.0f};
        impulse[i] = {0.01f * float(i % 7), 5.0f, 0.02f * float(i % 5)};
    }
    std::vector<QelFxParticleVertex> vertices(n * 4);
    for (auto _ : state) {
        Matrix view, inverse;
        camera->GetViewMatrix(&view);
        plat::d3dx::MatrixInverse(&inverse, nullptr, &view);
        inverse._41 = inverse._42 = inverse._43 = 0.0f;
        const float dt = kSeconds * 30.0f;
        const float h = float(double(dt) * double(0.03333f) / (std::trunc(double(dt)) + 1.0));
        for (size_t i = 0; i < n; ++i) {
            velocity[i].x += impulse[i].x * h;
            velocity[i].y += (accel[i] + impulse[i].y) * h;
            velocity[i].z += impulse[i].z * h;
            impulse[i] = {0, 0, 0};
            local[i] = Add(local[i], Scale(velocity[i], h));
            age[i] += dt;
            world[i] = Add(reference[i], local[i]);
            Matrix t, m, all;
            plat::d3dx::MatrixTranslation(&t, world[i].x, world[i].y, world[i].z);
            plat::d3dx::MatrixMultiply(&m, &inverse, &t);
            plat::d3dx::MatrixMultiply(&all, &m, &view);
            static const float corners[4][2] = {{-5, 5}, {5, 5}, {5, -5}, {-5, -5}};
            for (int c = 0; c < 4; ++c) {
                const Vector3 p = TransformCoord({corners[c][0], corners[c][1], 0.0f}, all);
                vertices[i * 4 + c] = {p.x, p.y, p.z, 0xFFFFFFFFu, float(c & 1), float(c >> 1)};
            }
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

BENCHMARK(ParticleFrame_project)->Name("ParticleFrame/project")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ParticleFrame_bare)->Name("ParticleFrame/bare")->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()
