// The particle-library effects in the engine, on the recording backend.
// FrkDraw: 16 emitters of the five sprite paths (diamonds, squares, ribbon, triangles, points)
// holding 16384 live particles between them, drawn for a frame through each emitter's draw
// callback (post-step, AddParticle per particle, Flush); against it the same vertices written
// into one locked vertex buffer per draw, with the same draws (goal: at most 2.0); and, for
// the reader, the two walks of the particle lists alone.
// FrkUpdate: the Frk manager's frame with 64 playing effects, half finite and half endless
// (render states, the system's step, the map walk with each effect's life-time test); against
// it the library's step of the same system alone (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "RatioReporter.h"
#include "RecordingBenchDevice.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/frk/FrkEffect.h"
#include "engine/frk/FrkLibrary.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/FrkParticleEmitter.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/particles/FrkEffectFile.h"
#include "engine/particles/PEmitter.h"
#include "engine/particles/PSystem.h"
#include "engine/particles/Particle.h"
#include "engine/render/QelRender.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelRscMgr.h"
#include "imagefixtures/ImageFixtures.h"
#include "psbtool/PsbModel.h"
#include "toolsupport/ClientFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::d3d;

constexpr int kDrawEmitters = 16;
constexpr int kParticlesPerEmitter = 1024;
constexpr int kUpdateEffects = 64;

psb::Section Emitter(const std::string& name, int32_t render, float life, float particleLife, float rate,
                     float maxParticles) {
    psb::Section s;
    s.name = name;
    s.kind = kFrkSectionEmitter;
    s.emitter.def = psb::DefaultDef();
    s.emitter.def.shapeWord = uint32_t(render) << 8;
    s.emitter.def.param21 = life;
    s.emitter.def.lifeMin = s.emitter.def.lifeMax = particleLife;
    s.emitter.def.emissionRate = rate;
    s.emitter.def.maxParticles = maxParticles;
    s.emitter.def.speedMin = 0.5f;
    s.emitter.def.speedMax = 1.5f;
    s.emitter.def.spread = 1.0f;
    psb::Asset frame;
    frame.path = "spark.dds";
    s.emitter.lists.frames.push_back(frame);
    return s;
}

// The device, the Frk managers reading from a folder of their own, and the effect files.
struct FrkScene {
    RecordingBenchDevice d;
    fs::path dir = fs::temp_directory_path() / ("frk_particles_bench-" + std::to_string(::getpid()));
    bool oldVDiskOnly = g_bVDiskOnly.load();
    std::unique_ptr<FrkTxtrMgr> textures;
    std::unique_ptr<FrkMgr> manager;

    FrkScene() {
        QelRender::PublishD3DDevice(d.device);
        fs::create_directories(dir);
        const std::vector<uint8_t> dds = fixtures::MakeDds(FMT_A8R8G8B8, 8, 8, 1, std::vector<uint8_t>(256, 0xFF));
        Put("spark.dds", dds);
        psb::Effect sprites;
        for (int i = 0; i < kDrawEmitters; ++i)
            sprites.sections.push_back(Emitter("Sprite" + std::to_string(i), i % 5, 1000.0f, 1000.0f, 1.0e5f,
                                               float(kParticlesPerEmitter)));
        Put("sprites.psb", psb::Write(sprites));
        psb::Effect finite, endless;
        finite.sections = {Emitter("Finite", 1, 900.0f, 1.0f, 64.0f, 100.0f)};
        endless.sections = {Emitter("Endless", 0, 1000.0f, 1.0f, 64.0f, 100.0f)};
        Put("finite.psb", psb::Write(finite));
        Put("endless.psb", psb::Write(endless));
        g_bVDiskOnly = false;
        textures = std::make_unique<FrkTxtrMgr>();
        manager = std::make_unique<FrkMgr>();
        manager->Init();
        const MoString folder = toolsupport::GamePathOfFolder(dir.string());
        textures->AddSearchDir(nullptr, folder);
        manager->AddSearchDir(nullptr, folder);
    }
    ~FrkScene() {
        manager.reset();
        textures.reset();
        g_bVDiskOnly = oldVDiskOnly;
        QelRender::PublishD3DDevice(nullptr);
        fs::remove_all(dir);
    }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
    }
    PSystem* System() const { return manager->GetSystem() ? manager->GetSystem()->m_pSystem : nullptr; }
};

int32_t LiveOf(PEmitter* e) {
    int32_t n = 0;
    for (Particle* p = frkEmitterFirstParticle(e); p; p = frkEmitterNextParticle(e)) ++n;
    return n;
}

// One draw of the project side, as the bare side repeats it.
struct Draw {
    PrimitiveType type;
    int32_t base;
    uint32_t vertices, count, stride, fvf;
    IndexBuffer* indices;
    std::vector<uint8_t> bytes;
};

// The sprite effect filled to 16384 particles and frozen: the benchmark draws it again and
// again without stepping.
struct DrawScene {
    FrkScene scene;
    std::unique_ptr<QelFrkNode> node;
    std::vector<PEmitter*> emitters;
    std::vector<Draw> draws;
    QelFreeCamera camera{u"FrkDraw", nullptr};
    bool inScene = false;
    bool ok = false;

    DrawScene() {
        node.reset(scene.manager->CreateFrkNode("sprites.psb"));
        if (!node) return;
        node->PlayEffect();
        for (int i = 0; i < 4; ++i) scene.manager->Update(0.5f);
        FrkEffect* effect = node->m_pEffect;
        if (!effect) return;
        int32_t live = 0;
        for (int32_t i = 0; i < effect->m_nEmitterCount; ++i) {
            emitters.push_back(effect->m_pEmitters[i]);
            live += LiveOf(effect->m_pEmitters[i]);
        }
        if (live != kDrawEmitters * kParticlesPerEmitter) return;
        // What the world's frame gives the draw callbacks: the device inside its scene (the
        // recording device draws nothing outside one), the camera of the viewport and the
        // particle render states. The scene stays open for both sides.
        camera.SetPosition({0, 10, -30});
        camera.SetLookAt({0, 0, 0});
        camera.Update();
        camera.UpdateProjection();
        camera.UpdateFrustum();
        scene.manager->SetCamera(&camera);
        scene.manager->SetParticleRenderStates();
        scene.d.device->BeginScene();
        inScene = true;
        // The draws the project side makes, recorded once for the bare side.
        RecordingDevice* backend = scene.d.system->LastDevice();
        backend->drawHook = [this](const DeviceState& s, const DrawCall& c) {
            const StreamBinding& b = s.streams[0];
            const size_t from = b.offset + size_t(c.baseVertex) * b.stride;
            draws.push_back({c.type, c.baseVertex, c.numVertices, c.primitiveCount, b.stride, s.fvf, s.indices,
                             std::vector<uint8_t>(b.buffer->Bytes() + from,
                                                  b.buffer->Bytes() + from + size_t(c.numVertices) * b.stride)});
        };
        DrawOnce();
        backend->drawHook = nullptr;
        ok = draws.size() == size_t(kDrawEmitters);
    }
    ~DrawScene() {
        if (inScene) scene.d.device->EndScene();
        scene.manager->SetCamera(nullptr);
    }
    void DrawOnce() {
        node->SetVisibleMark(true);
        for (PEmitter* e : emitters) FrkParticleEmitter::DrawCallback(e, 0.0f);
    }
    // The draws one pass of `pass` makes on the device.
    template <class Pass>
    size_t CountDraws(Pass pass) {
        RecordingDevice* backend = scene.d.system->LastDevice();
        size_t n = 0;
        backend->drawHook = [&n](const DeviceState&, const DrawCall&) { ++n; };
        pass();
        backend->drawHook = nullptr;
        return n;
    }
};

// 64 playing effects, warmed to their steady particle counts; nodes are not marked visible, so
// nothing is drawn on either side.
struct UpdateScene {
    FrkScene scene;
    std::vector<std::unique_ptr<QelFrkNode>> nodes;
    bool ok = false;
    UpdateScene() {
        for (int i = 0; i < kUpdateEffects; ++i) {
            nodes.emplace_back(scene.manager->CreateFrkNode(i % 2 ? "endless.psb" : "finite.psb"));
            if (!nodes.back()) return;
            nodes.back()->PlayEffect();
        }
        for (int i = 0; i < 120; ++i) scene.manager->Update(1.0f / 60);
        ok = scene.manager->EffectCount() == size_t(kUpdateEffects);
    }
};

// One Frk manager at a time: the draw benchmarks run first on theirs, then the update
// benchmarks on another.
std::unique_ptr<DrawScene> g_draws;
std::unique_ptr<UpdateScene> g_updates;

DrawScene& Draws() {
    g_updates.reset();
    if (!g_draws) g_draws = std::make_unique<DrawScene>();
    return *g_draws;
}

void Draw_project(benchmark::State& state) {
    DrawScene& s = Draws();
    if (!s.ok) {
        state.SkipWithError("the sprite effect did not fill to 16384 particles in 16 draws");
        return;
    }
    for (auto _ : state) s.DrawOnce();
    state.SetItemsProcessed(int64_t(state.iterations()) * kDrawEmitters * kParticlesPerEmitter);
    const size_t drawn = s.CountDraws([&s] { s.DrawOnce(); });
    state.counters["draws"] = double(drawn);
    if (drawn != s.draws.size()) state.SkipWithError("the draw callbacks made another number of draws");
}

void Draw_bare(benchmark::State& state) {
    DrawScene& s = Draws();
    if (!s.ok) {
        state.SkipWithError("the sprite effect did not fill to 16384 particles in 16 draws");
        return;
    }
    Device* device = s.scene.d.device;
    VertexBuffer* vb = nullptr;
    device->CreateVertexBuffer(65536 * 24, USAGE_WRITEONLY, 0, POOL_MANAGED, &vb, nullptr);
    BaseTexture* texture = nullptr;
    device->GetTexture(0, &texture);
    auto pass = [&] {
        for (const Draw& d : s.draws) {
            void* data = nullptr;
            vb->Lock(0, 0, &data, 0);
            std::memcpy(static_cast<uint8_t*>(data) + size_t(d.base) * d.stride, d.bytes.data(), d.bytes.size());
            vb->Unlock();
            device->SetTexture(0, texture);
            device->SetStreamSource(0, vb, 0, d.stride);
            device->SetFVF(d.fvf);
            device->SetIndices(d.indices);
            device->DrawIndexedPrimitive(d.type, d.base, 0, d.vertices, 0, d.count);
        }
    };
    for (auto _ : state) {
        pass();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDrawEmitters * kParticlesPerEmitter);
    state.counters["draws"] = double(s.CountDraws(pass));
    if (texture) texture->Release();
    vb->Release();
}

// The floor under the project side: its two walks of the particle lists (the library's
// post-step reading ages and lives, the draw reading what a vertex needs), with nothing
// computed or written. The records of 16384 particles outgrow the caches the bare side's
// vertices stay in.
void Draw_walk(benchmark::State& state) {
    DrawScene& s = Draws();
    if (!s.ok) {
        state.SkipWithError("the sprite effect did not fill to 16384 particles in 16 draws");
        return;
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (PEmitter* e : s.emitters) {
            for (Particle* p = frkEmitterFirstParticle(e); p; p = frkEmitterNextParticle(e))
                sum += p->age < p->life ? p->age : 0.0f;
            for (Particle* p = frkEmitterFirstParticle(e); p; p = frkEmitterNextParticle(e))
                sum += float(p->frame) + p->position[0] + p->colour[3] + p->size + p->angle + p->extra +
                       p->host.position[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDrawEmitters * kParticlesPerEmitter);
}

constexpr float kFrame = 1.0f / 60;

UpdateScene& Updates() {
    g_draws.reset();
    if (!g_updates) g_updates = std::make_unique<UpdateScene>();
    return *g_updates;
}

void Update_project(benchmark::State& state) {
    UpdateScene& s = Updates();
    if (!s.ok) {
        state.SkipWithError("the 64 effects did not load");
        return;
    }
    for (auto _ : state) s.scene.manager->Update(kFrame);
    state.counters["particles"] = double(frkSystemParticleCount(s.scene.System()));
}

void Update_bare(benchmark::State& state) {
    UpdateScene& s = Updates();
    if (!s.ok) {
        state.SkipWithError("the 64 effects did not load");
        return;
    }
    PSystem* system = s.scene.System();
    for (auto _ : state) frkSystemStep(system, kFrame);
    state.counters["particles"] = double(frkSystemParticleCount(system));
}

}  // namespace

BENCHMARK(Draw_project)->Name("FrkDraw/project")->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(Draw_bare)->Name("FrkDraw/bare")->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(Draw_walk)->Name("FrkDraw/walk")->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(Update_project)->Name("FrkUpdate/project")->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(Update_bare)->Name("FrkUpdate/bare")->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

// The scenes go before the program's statics do.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_draws.reset();
    g_updates.reset();
    return 0;
}
