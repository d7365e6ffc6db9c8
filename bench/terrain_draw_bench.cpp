// Terrain drawing and mask loading against plain baselines in the same run.
//
// Drawing: frames of a window of 11 x 11 tessellated patches of a generated zone (16 cells a
// patch, four layers) through QelTerrainSceneMgr::Render on the recording backend, inside a
// scene (the fixed-function drawers: the shader manager has no terrain effect here), against a
// baseline that issues, from a flat list of the same patches' vertex buffers, the same number
// of each kind of device call the project's frame made (stream, index, texture, transform,
// render, stage and sampler states, shaders, vertex format, and its draws with their primitive
// counts), counted from one project frame. Goal: at most 1.5.
//
// Masks: QelTerrainSceneMgr::LoadMask on a zone of 512 x 512 cells (the archive mounted, the
// file found and read, the cells copied into the byte grid, the world grid and the patches'
// cells), against a plain loop that reads the same file and copies the same bytes into the
// same world grid and patch cells. Goal: at most 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "RatioReporter.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "mvdtool/MvdWriter.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolDevice.h"
#include "zonetool/ZoneMake.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::d3d;

struct Engine {
    tooldevice::ScratchDevice device;
    QelVDiskMgr disks;
    QelTZoneMgr zones;
    QelLightMgr lights;
    QelRender render;
    // The patches take their index buffers from the shader manager; it has no terrain
    // effect here, so the frame draws through the fixed-function path.
    QelShaderMgr shaders;
    Engine() { QelRender::PublishD3DDevice(device.Get()); }
    ~Engine() { QelRender::PublishD3DDevice(nullptr); }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

MoString Folder(const fs::path& p) { return plat::Utf8ToUtf16(p.string()).value_or(u"") + u"/"; }

// ---- Drawing -------------------------------------------------------------------------------------

constexpr uint32_t kWindow = 11;

struct DrawScene {
    std::unique_ptr<QelWorld> world;
    QelTerrainSceneMgr* terrain = nullptr;
    std::unique_ptr<QelFreeCamera> camera;
    std::vector<QelPatch*> patches;
    // How many of each call one project frame made.
    std::map<std::string, size_t> counts;
    // The primitive count of each of its draws, in order; whether the device refused a call.
    std::vector<uint32_t> primitives;
    bool refused = false;
    Texture* texture = nullptr;
    IndexBuffer* indices = nullptr;
};

DrawScene& Scene() {
    static DrawScene scene = [] {
        Engine& engine = TheEngine();
        zonew::MakeOptions o;
        o.name = u"drawbench";
        o.rows = o.cols = kWindow;
        o.cells = 16;
        o.cellSize = 8.0f;
        o.objects = 0;
        o.masks = o.sounds = false;
        const fs::path folder = fs::temp_directory_path() / "terrain_draw_bench";
        std::string error;
        if (!zonew::WriteZoneFolder(o, folder.string(), error)) std::fprintf(stderr, "%s\n", error.c_str());
        engine.zones.AddSearchDir(engine.disks.AddVDisk(Folder(folder) + o.name + u".mvd"), u"vdisk root\\zoneterrain\\");
        DrawScene s;
        s.world = std::make_unique<QelWorld>(u"bench");
        s.terrain = s.world->GetTerrainSceneMgr();
        s.terrain->m_strDataFolder = Folder(folder);
        s.terrain->SetZone(o.name + u".ezo", false);
        for (uint32_t r = 0; r < kWindow; ++r)
            for (uint32_t c = 0; c < kWindow; ++c) {
                QelPatch* patch = s.terrain->GetPatchByIndex(c, r);
                patch->Load(patch->GetFileName());
                patch->CreateDeviceObjects();
                patch->Tessellate();
                s.patches.push_back(patch);
                s.terrain->m_VisiblePatchEntities.insert(patch);
            }
        s.terrain->ClearLoadedPatches();
        s.terrain->m_bActive = 1;
        s.camera = std::make_unique<QelFreeCamera>(u"bench", s.world.get());
        RecordingDevice* calls = engine.device.Backend();
        // Frames are drawn inside a scene, as the world's frame draws them: outside one every
        // draw is refused before it reaches the backend.
        engine.device.Get()->BeginScene();
        s.terrain->Render(s.camera.get());
        calls->ClearCalls();
        s.terrain->Render(s.camera.get());
        for (const std::string& call : calls->Calls()) {
            ++s.counts[call.substr(0, call.find('('))];
            if (call.find(" -> ") != std::string::npos) s.refused = true;
            if (call.rfind("DrawIndexedPrimitive(", 0) == 0)
                s.primitives.push_back(uint32_t(std::stoul(call.substr(call.rfind(',') + 1))));
        }
        calls->ClearCalls();
        Device* device = engine.device.Get();
        device->CreateTexture(64, 64, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &s.texture, nullptr);
        device->CreateIndexBuffer(16 * 16 * 6 * 2, 0, FMT_INDEX16, POOL_MANAGED, &s.indices, nullptr);
        return s;
    }();
    return scene;
}

// The kinds of call the baseline issues; a frame that made any other, or had one refused,
// is no fair comparison.
const char* const kBareCalls[] = {"SetRenderState", "SetTextureStageState", "SetSamplerState", "SetTransform",
                                  "SetTexture",     "SetIndices",           "SetStreamSource", "DrawIndexedPrimitive",
                                  "SetVertexShader", "SetPixelShader",      "SetFVF"};

bool Comparable(benchmark::State& state, const DrawScene& s) {
    if (s.refused) {
        state.SkipWithError("the device refused a call of the project's frame");
        return false;
    }
    if (s.primitives.empty()) {
        state.SkipWithError("the project's frame drew no patch");
        return false;
    }
    for (const auto& [name, n] : s.counts)
        if (std::find(std::begin(kBareCalls), std::end(kBareCalls), name) == std::end(kBareCalls)) {
            state.SkipWithError(("the baseline does not make the frame's " + name + " calls").c_str());
            return false;
        }
    return true;
}

void BM_DrawProject(benchmark::State& state) {
    DrawScene& s = Scene();
    if (!Comparable(state, s)) return;
    RecordingDevice* calls = TheEngine().device.Backend();
    for (auto _ : state) {
        s.terrain->Render(s.camera.get());
        calls->ClearCalls();
    }
}

void BM_DrawBare(benchmark::State& state) {
    DrawScene& s = Scene();
    if (!Comparable(state, s)) return;
    Device* device = TheEngine().device.Get();
    RecordingDevice* calls = TheEngine().device.Backend();
    auto count = [&](const char* name) {
        const auto it = s.counts.find(name);
        return it == s.counts.end() ? size_t(0) : it->second;
    };
    const size_t streams = count("SetStreamSource");
    const size_t textures = count("SetTexture"), transforms = count("SetTransform");
    const size_t states = count("SetRenderState"), stages = count("SetTextureStageState");
    const size_t samplers = count("SetSamplerState"), indexSets = count("SetIndices");
    const size_t vertexShaders = count("SetVertexShader"), pixelShaders = count("SetPixelShader");
    const size_t formats = count("SetFVF");
    const MatrixValue identity{};
    for (auto _ : state) {
        for (size_t i = 0; i < states; ++i) device->SetRenderState(RS_LIGHTING, uint32_t(i & 1));
        for (size_t i = 0; i < stages; ++i) device->SetTextureStageState(0, TSS_COLOROP, 4);
        for (size_t i = 0; i < samplers; ++i) device->SetSamplerState(0, SAMP_MINFILTER, 2);
        for (size_t i = 0; i < transforms; ++i) device->SetTransform(16, &identity);
        for (size_t i = 0; i < vertexShaders; ++i) device->SetVertexShader(nullptr);
        for (size_t i = 0; i < pixelShaders; ++i) device->SetPixelShader(nullptr);
        for (size_t i = 0; i < formats; ++i) device->SetFVF(QelPatch::kVertexFormat);
        for (size_t i = 0; i < textures; ++i) device->SetTexture(uint32_t(i & 1), s.texture);
        for (size_t i = 0; i < indexSets; ++i) device->SetIndices(s.indices);
        for (size_t i = 0; i < streams; ++i)
            device->SetStreamSource(0, s.patches[i % s.patches.size()]->GetVertexBuffer(), 0, 72);
        for (const uint32_t primitives : s.primitives)
            device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 289, 0, primitives);
        calls->ClearCalls();
    }
}

// ---- Mask loading ----------------------------------------------------------------------------

constexpr uint32_t kMaskPatches = 8;
constexpr uint32_t kMaskCells = 64;  // 8 x 64 = 512 cells a side

struct MaskScene {
    std::unique_ptr<QelTerrainSceneMgr> terrain;
    fs::path folder = fs::temp_directory_path() / "terrain_mask_bench";
    std::vector<uint8_t> file;
};

MaskScene& Masks() {
    static MaskScene scene = [] {
        Engine& engine = TheEngine();
        MaskScene s;
        zonew::MakeOptions o;
        o.name = u"maskbench";
        o.rows = o.cols = kMaskPatches;
        o.cells = kMaskCells;
        o.cellSize = 4.0f;
        o.objects = 0;
        o.layers = 1;
        o.sounds = false;
        std::string error;
        if (!zonew::WriteZoneFolder(o, s.folder.string(), error)) std::fprintf(stderr, "%s\n", error.c_str());
        engine.zones.AddSearchDir(engine.disks.AddVDisk(Folder(s.folder) + o.name + u".mvd"),
                                  u"vdisk root\\zoneterrain\\");
        s.terrain = std::make_unique<QelTerrainSceneMgr>(nullptr);
        s.terrain->m_strDataFolder = Folder(s.folder);
        s.terrain->SetZone(o.name + u".ezo", false);
        for (uint32_t r = 0; r < kMaskPatches; ++r)
            for (uint32_t c = 0; c < kMaskPatches; ++c) {
                QelPatch* patch = s.terrain->GetPatchByIndex(c, r);
                patch->Load(patch->GetFileName());
            }
        s.terrain->ClearLoadedPatches();
        s.file = zonew::MovementMaskBytes(o);
        std::ofstream(s.folder / "maskbench.msk", std::ios::binary)
            .write(reinterpret_cast<const char*>(s.file.data()), std::streamsize(s.file.size()));
        // The world grid and the byte grid are made by the first load, as a zone move makes them.
        s.terrain->LoadMask(u"maskbench.msk", false);
        return s;
    }();
    return scene;
}

void BM_MaskProject(benchmark::State& state) {
    MaskScene& s = Masks();
    for (auto _ : state) {
        s.terrain->LoadMask(u"maskbench.msk", false);
        if (!s.terrain->m_bMaskLoaded) state.SkipWithError("the mask did not load");
    }
}

void BM_MaskBare(benchmark::State& state) {
    MaskScene& s = Masks();
    QelTerrainSceneMgr& t = *s.terrain;
    const uint32_t side = kMaskPatches * kMaskCells;
    QelMHGridCell* world = t.GetWorldGrid(0, 0);
    std::vector<uint8_t> grid(size_t(side) * side);
    for (auto _ : state) {
        std::ifstream in(s.folder / "maskbench.msk", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::memcpy(grid.data(), bytes.data() + 4, std::min(grid.size(), bytes.size() - 4));
        for (uint32_t r = 0; r < side; ++r)
            for (uint32_t c = 0; c < side; ++c) {
                const uint8_t kind = grid[size_t(r) * side + c];
                QelMHGridCell& w = world[size_t(r) * side + c];
                if (w.vMGrid.empty()) w.vMGrid.emplace_back();
                w.vMGrid[0].mask = kind;
                QelPatch* patch = t.GetPatches() + (c / kMaskCells) + size_t(r / kMaskCells) * kMaskPatches;
                QelMHGridCell& cell = patch->m_pMHGrid[(r % kMaskCells) * kMaskCells + c % kMaskCells];
                if (!cell.vMGrid.empty()) cell.vMGrid[0].mask = kind;
            }
        benchmark::DoNotOptimize(world);
    }
}

}  // namespace

BENCHMARK(BM_DrawProject)->Name("Draw/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawBare)->Name("Draw/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskProject)->Name("Mask/project")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskBare)->Name("Mask/bare")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
