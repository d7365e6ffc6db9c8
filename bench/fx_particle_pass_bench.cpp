// The particle pass on the recording backend: 16 emitters' batches of 4096 quads each
// (65,536 particles, 262,144 vertices) handed to the particle render object between its
// Begin and End, each batch with its own texture, so the pass makes 16 draws. Against it,
// the same vertices written directly into one vertex buffer of the same size with the same
// 16 draws: per batch the lock, the copy, the unlock, the texture, the stream and the draw.
// Prints the ratio of the pass times (the goal is at most 1.5).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RatioReporter.h"
#include "RecordingBenchDevice.h"
#include "engine/fx/QelFxParticleRender.h"
#include "engine/render/QelRender.h"

namespace {

using namespace plat::d3d;

constexpr uint32_t kEmitters = 16;
constexpr uint32_t kVerticesPerEmitter = 4 * 4096;

struct Scene {
    RecordingBenchDevice d;
    std::vector<Texture*> textures;
    std::vector<std::vector<QelFxParticleVertex>> batches;
    Scene() {
        QelRender::PublishD3DDevice(d.device);
        for (uint32_t e = 0; e < kEmitters; ++e) {
            Texture* t = nullptr;
            d.device->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr);
            textures.push_back(t);
            std::vector<QelFxParticleVertex> v(kVerticesPerEmitter);
            for (uint32_t i = 0; i < kVerticesPerEmitter; ++i)
                v[i] = {float(i % 97), float(e), float(i / 97), 0xFF000000u | i, float(i & 1), float((i >> 1) & 1)};
            batches.push_back(std::move(v));
        }
    }
    ~Scene() {
        for (Texture* t : textures) t->Release();
        QelRender::PublishD3DDevice(nullptr);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Pass_project(benchmark::State& state) {
    Scene& s = TheScene();
    QelFxParticleRender particles;
    if (!particles.Restore()) {
        state.SkipWithError("the particle buffers could not be made");
        return;
    }
    for (auto _ : state) {
        if (!particles.Begin()) {
            state.SkipWithError("the particle pass did not begin");
            return;
        }
        for (uint32_t e = 0; e < kEmitters; ++e)
            particles.AddQuads(s.textures[e], BLEND_SRCALPHA, BLEND_ONE, TOP_MODULATE, TOP_MODULATE,
                               kVerticesPerEmitter, s.batches[e].data());
        particles.Flush();
        particles.End();
        benchmark::DoNotOptimize(particles.GetFlushCount());
    }
    state.counters["draws"] = double(particles.GetFlushCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmitters * kVerticesPerEmitter);
}

void Pass_bare(benchmark::State& state) {
    Scene& s = TheScene();
    Device* device = s.d.device;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    device->CreateVertexBuffer(QelFxParticleRender::kVertexBytes, 0, kQelFxParticleFVF, POOL_SYSTEMMEM, &vb, nullptr);
    device->CreateIndexBuffer(QelFxParticleRender::kIndexBytes, USAGE_WRITEONLY, FMT_INDEX16, POOL_DEFAULT, &ib,
                              nullptr);
    device->SetIndices(ib);
    device->SetFVF(kQelFxParticleFVF);
    for (auto _ : state) {
        for (uint32_t e = 0; e < kEmitters; ++e) {
            void* data = nullptr;
            vb->Lock(0, 0, &data, 0);
            std::memcpy(data, s.batches[e].data(), kVerticesPerEmitter * sizeof(QelFxParticleVertex));
            vb->Unlock();
            device->SetTexture(0, s.textures[e]);
            device->SetStreamSource(0, vb, 0, sizeof(QelFxParticleVertex));
            device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, kVerticesPerEmitter, 0, kVerticesPerEmitter / 2);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmitters * kVerticesPerEmitter);
    vb->Release();
    ib->Release();
}

}  // namespace

BENCHMARK(Pass_project)->Name("ParticlePass/project")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(Pass_bare)->Name("ParticlePass/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
