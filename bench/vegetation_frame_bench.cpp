// The vegetation frame and the grass refill against plain baselines in the same run, on the
// recording backend with recording off.
//
// Frame: the world's vegetation step (light and sun hand-over, UpdateFrame with the camera,
// UpdateFrame with its one cull, billboard updates and the grass cull round the point looked
// at, then the draws of passes 1 and 2; with no terrain here no grass cell is refilled, so the
// grass pass draws no blade) for 8 base trees and 20,000 instances over a fixed loop of 64 views,
// against issuing the same device calls directly from a list made once: every call of one
// recorded loop, its resources replaced by stand-ins of the same kinds and sizes, its
// constants by the same registers and counts. The billboard vertices the project writes as
// cells enter the view are its own work (buffer locks are not calls the list holds). Goal: at
// most 2.
//
// Grass refill: CDendraRenderer::RefillGrass of every visible grass cell of a generated zone
// whose patches grow 3,200 blades (the patch under each cell, its grass cells, the ground's
// height, normal and shade at every blade), against writing the same vertex bytes into the
// same cell buffers without the terrain's questions. Goal: at most 4.
//
// Grass floor: the part of the refill that no terrain question makes: the five random draws
// each blade takes (the cell pick, the position's two and the size's two, in extended
// precision as the blades' places depend on them) and the same writes, against the writes
// alone. What the refill spends above it is the terrain's questions and the vertex packing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "common/vdisk/MoDataFile.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchObjInfo.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "enginerun/EngineWindow.h"
#include "mvdtool/MvdWriter.h"
#include "platform/render/D3DTypes.h"
#include "platform/render/RecordingBackend.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolDevice.h"
#include "vegetation/core/StRandom.h"
#include "vegetation/render/CGrassRI.h"
#include "vegtool/DemoTrees.h"
#include "vegtool/ShaderMake.h"
#include "zonetool/ZoneMake.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::d3d;

// Name of the tree archive and of the texture folder; Mount appends ".mvd".
constexpr const char* kTreeFolder = "Tree_bench";
constexpr int kBaseTrees = 8;
constexpr int kInstances = 20000;
constexpr int kViews = 64;

// The engine the world and the renderer run on, the tree shaders and the bench's tree archive
// registered for the data-file opener as the game registers them.
struct Engine {
    // The recording system stays installed with the scratch device; the render device's own
    // device, made with its window, is the one the renderer draws on.
    tooldevice::ScratchDevice scratch;
    enginerun::EngineWindow window{1024, 768};
    QelVDiskMgr disks;
    QelTZoneMgr zones;
    QelLightMgr lights;
    QelRender render;
    QelShaderMgr shaders;
    fs::path folder = fs::temp_directory_path() / "vegetation_frame_bench";
    std::vector<std::shared_ptr<MoVDFile>> archives;
    std::vector<vegtool::ShaderFile> shaderFiles;
    // The render window's device; the renderer and both Frame benches draw on it.
    Device* device = nullptr;
    // Recording backend of the scratch device; Frame() reads it to capture one loop.
    RecordingDevice* calls = nullptr;

    Engine() {
        // A failure is only printed, and construction goes on with whatever GetDevice returns.
        if (!render.CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60, false, true, false,
                                       false))
            std::fprintf(stderr, "no render window\n");
        device = render.GetDevice();
        calls = scratch.Backend();
        fs::create_directories(folder);
        std::vector<mvd::PackEntry> shaderEntries;
        // Shader models 2 and 3 go into one archive under TreeShader\. Names are widened char by
        // char, so only ASCII names keep their meaning.
        for (int model : {2, 3}) {
            std::vector<vegtool::ShaderFile> files;
            std::string error;
            if (!vegtool::MakeVegetationShaders(model, &files, &error)) std::fprintf(stderr, "%s\n", error.c_str());
            for (const vegtool::ShaderFile& f : files) {
                shaderEntries.push_back({u"TreeShader\\" + std::u16string(f.name.begin(), f.name.end()), f.bytes});
                shaderFiles.push_back(f);
            }
        }
        Mount("ShaderObject.mvd", shaderEntries);
        // Eight base trees: the demo kinds' files under eight names, their textures shared.
        std::vector<mvd::PackEntry> trees;
        // The bytes are kept by file name so the eight base trees can reuse them.
        std::map<std::string, std::vector<uint8_t>> kinds;
        for (vegtool::DemoFile& f : vegtool::DemoForestFiles()) {
            kinds[f.name] = f.bytes;
            trees.push_back({std::u16string(f.name.begin(), f.name.end()), std::move(f.bytes)});
        }
        // Base i takes names[i % 3]: tree0 oak, tree1 pine, tree2 birch, tree3 oak, and on to
        // tree7 pine. A name missing from the demo files gets an empty entry from operator[].
        const char* const names[] = {"oak.srt", "pine.srt", "birch.srt"};
        for (int i = 0; i < kBaseTrees; ++i) {
            const std::string name = "tree" + std::to_string(i) + ".srt";
            trees.push_back({std::u16string(name.begin(), name.end()), kinds[names[i % 3]]});
        }
        Mount(std::string(kTreeFolder) + ".mvd", trees);
    }
    ~Engine() {
        for (const auto& a : archives) UnregisterVDisk(a.get());
    }
    // Builds the archive, writes it to the folder, opens and registers it. The shared_ptr is kept
    // only if both steps succeed; every failure is only printed.
    void Mount(const std::string& name, const std::vector<mvd::PackEntry>& entries) {
        std::vector<uint8_t> image;
        std::string error;
        if (!mvd::BuildArchive(entries, image, error)) std::fprintf(stderr, "%s\n", error.c_str());
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        auto archive = std::make_shared<MoVDFile>();
        // A path that cannot be converted becomes an empty string.
        if (archive->Open(plat::Utf8ToUtf16((folder / name).string()).value_or(u"")) && RegisterVDisk(archive))
            archives.push_back(archive);
        else
            std::fprintf(stderr, "cannot mount %s\n", name.c_str());
    }
    // Linear search by name through model 2 files, then model 3 files. Returns the first match, or
    // nullptr.
    const vegtool::ShaderFile* Shader(const std::string& name) const {
        for (const vegtool::ShaderFile& f : shaderFiles)
            if (f.name == name) return &f;
        return nullptr;
    }
};

Engine& TheEngine() {
    // Built once, on first use, by whichever bench runs first.
    static Engine engine;
    return engine;
}

// The world's vegetation step for one view, the grass centred on the point looked at (the
// local player's stand-in).
void VegetationStep(Dendra::CDendraRenderer& trees, QelCamera& camera) {
    static const float kSun[3] = {0.3f, -0.8f, 0.5f};
    const plat::d3dx::Vector3 at = camera.GetLookAt();
    // Grass is centred on the look-at point, not the eye.
    trees.m_afGrassCentre[0] = at.x;
    trees.m_afGrassCentre[1] = at.y;
    trees.m_afGrassCentre[2] = at.z;
    trees.SetLightDir(kSun);
    Dendra::StMaterialInfo sun;
    trees.ApplySunLighting(sun);
    // The camera UpdateFrame comes first, then the one with no arguments; the header calls this
    // second one the call that does the single cull.
    trees.UpdateFrame(&camera);
    trees.UpdateFrame();
    trees.Render(1);
    trees.Render(2);
}

// ---- Frame --------------------------------------------------------------------------------------

// One device call of the list: its kind and up to six numeric arguments, resources by the
// index of their stand-in.
struct Call {
    // One kind per device call the list can replay.
    enum Kind { kRenderState, kSamplerState, kStageState, kTexture, kDeclaration, kVertexShader, kPixelShader,
                kStream, kIndices, kVsConstants, kPsConstants, kDraw } kind;
    // Argument meanings depend on kind. A resource index of ~0u means null.
    uint32_t a[6] = {};
};

struct FrameScene {
    std::unique_ptr<Dendra::CDendraRenderer> trees;
    std::vector<std::unique_ptr<QelFreeCamera>> views;
    // Decoded calls of one recorded loop, replayed in order by Frame/bare.
    std::vector<Call> calls;
    // Stand-ins of the list's resources.
    std::vector<VertexBuffer*> vbs;
    std::vector<IndexBuffer*> ibs;
    std::vector<Texture*> textures;
    std::vector<VertexDeclaration*> declarations;
    std::vector<VertexShader*> vertexShaders;
    std::vector<PixelShader*> pixelShaders;
    // Only the first unmatched name is kept. A non-empty value makes Comparable skip both Frame
    // benches.
    std::string unlisted;  // a kind of call the list cannot issue
    // Set when any recorded line contains " -> ".
    bool refused = false;
    size_t draws = 0;
};

// Takes the text between the first '(' and the last ')' and splits it on every ", ". For example,
// "SetTexture(0, tex7)" gives {"0", "tex7"}. Empty parentheses or a missing parenthesis give no
// arguments.
std::vector<std::string> Arguments(const std::string& call) {
    std::vector<std::string> out;
    const size_t open = call.find('('), close = call.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) return out;
    std::string rest = call.substr(open + 1, close - open - 1);
    size_t at = 0;
    while (true) {
        const size_t comma = rest.find(", ", at);
        out.push_back(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
    }
    return out;
}

// The list of one recorded loop: the names of states back to their numbers, every resource
// tag to a stand-in sized for what the draws read of it.
void MakeList(FrameScene& s, const std::vector<std::string>& recorded) {
    // Each map inverts a name function over 0..255. If two numbers share a name, the later one
    // wins.
    std::map<std::string, uint32_t> renderStates, samplerStates, stageStates, primitives;
    for (uint32_t i = 0; i < 256; ++i) {
        renderStates[RenderStateName(i)] = i;
        samplerStates[SamplerStateName(i)] = i;
        stageStates[TextureStageStateName(i)] = i;
    }
    for (uint32_t i = 1; i <= 6; ++i) primitives[PrimitiveTypeName(i)] = i;
    std::map<std::string, uint32_t> vbIndex, ibIndex, texIndex, declIndex, vsIndex, psIndex;
    std::vector<uint64_t> vbBytes, ibBytes;
    // "null" maps to ~0u. Each new tag takes the next index, and a repeated tag keeps its first
    // one: tags a, b, a give 0, 1, 0.
    auto slot = [](std::map<std::string, uint32_t>& index, const std::string& tag) {
        if (tag == "null") return ~0u;
        return index.emplace(tag, uint32_t(index.size())).first->second;
    };
    // The last stream source, offset, stride and index buffer carry from line to line, so each
    // draw sizes what is bound at that point.
    uint32_t stream = ~0u, stride = 0, offset = 0, indices = ~0u;
    for (const std::string& line : recorded) {
        if (line.find(" -> ") != std::string::npos) s.refused = true;
        const std::string name = line.substr(0, line.find('('));
        // Lines starting with "ConstantTable::" are skipped.
        if (name.rfind("ConstantTable::", 0) == 0) continue;  // the helper's own line, not a device call
        const std::vector<std::string> args = Arguments(line);
        // A missing argument reads as 0. Non-numeric text makes std::stoul throw.
        auto num = [&](size_t i) { return i < args.size() ? uint32_t(std::stoul(args[i])) : 0u; };
        Call c{};
        // A state name not in the map falls through to the unlisted branch.
        if (name == "SetRenderState" && args.size() == 2 && renderStates.count(args[0])) {
            c.kind = Call::kRenderState;
            c.a[0] = renderStates[args[0]];
            c.a[1] = uint32_t(std::stoul(args[1]));
        } else if (name == "SetSamplerState" && args.size() == 3 && samplerStates.count(args[1])) {
            c.kind = Call::kSamplerState;
            c.a[0] = num(0);
            c.a[1] = samplerStates[args[1]];
            c.a[2] = num(2);
        } else if (name == "SetTextureStageState" && args.size() == 3 && stageStates.count(args[1])) {
            c.kind = Call::kStageState;
            c.a[0] = num(0);
            c.a[1] = stageStates[args[1]];
            c.a[2] = num(2);
        } else if (name == "SetTexture" && args.size() == 2) {
            c.kind = Call::kTexture;
            c.a[0] = num(0);
            c.a[1] = slot(texIndex, args[1]);
        } else if (name == "SetVertexDeclaration" && args.size() == 1) {
            c.kind = Call::kDeclaration;
            c.a[0] = slot(declIndex, args[0]);
        } else if (name == "SetVertexShader" && args.size() == 1) {
            c.kind = Call::kVertexShader;
            c.a[0] = slot(vsIndex, args[0]);
        } else if (name == "SetPixelShader" && args.size() == 1) {
            c.kind = Call::kPixelShader;
            c.a[0] = slot(psIndex, args[0]);
        } else if (name == "SetStreamSource" && args.size() == 4 && num(0) == 0) {
            c.kind = Call::kStream;
            c.a[0] = stream = slot(vbIndex, args[1]);
            c.a[1] = offset = num(2);
            c.a[2] = stride = num(3);
            if (stream != ~0u && vbBytes.size() <= stream) vbBytes.resize(stream + 1, 0);
        } else if (name == "SetIndices" && args.size() == 1) {
            c.kind = Call::kIndices;
            c.a[0] = indices = slot(ibIndex, args[0]);
            if (indices != ~0u && ibBytes.size() <= indices) ibBytes.resize(indices + 1, 0);
        } else if ((name == "SetVertexShaderConstantF" || name == "SetPixelShaderConstantF") && args.size() == 2) {
            // Character 3 is 'V' in SetVertexShaderConstantF and 'P' in SetPixelShaderConstantF.
            c.kind = name[3] == 'V' ? Call::kVsConstants : Call::kPsConstants;
            c.a[0] = num(0);
            c.a[1] = num(1);
        } else if (name == "DrawIndexedPrimitive" && args.size() == 6 && primitives.count(args[0])) {
            c.kind = Call::kDraw;
            c.a[0] = primitives[args[0]];
            for (int i = 1; i < 6; ++i) c.a[i] = num(size_t(i));
            const uint32_t type = c.a[0], count = c.a[5];
            // Index count by primitive type: a list of 100 triangles reads 300 indices, a strip of
            // 100 reads 102; any other type reads count.
            const uint64_t listed = type == PT_TRIANGLELIST ? 3ull * count
                                    : type == PT_TRIANGLESTRIP ? count + 2ull
                                    : type == PT_LINELIST ? 2ull * count
                                    : type == PT_LINESTRIP ? count + 1ull
                                                           : count;
            // The buffer must reach offset + (base + min + count) * stride. For example, offset 0
            // and 400 vertices of stride 32 need 12,800 bytes. The largest need over all draws is
            // kept.
            if (stream != ~0u)
                vbBytes[stream] = std::max<uint64_t>(vbBytes[stream],
                                                     offset + (uint64_t(c.a[1]) + c.a[2] + c.a[3]) * stride);
            // Indices are 32-bit, so start 60 with 300 listed indices needs 1,440 bytes.
            if (indices != ~0u) ibBytes[indices] = std::max<uint64_t>(ibBytes[indices], (c.a[4] + listed) * 4);
            ++s.draws;
        } else {
            if (s.unlisted.empty()) s.unlisted = name;
            // Unmatched lines are not added to calls.
            continue;
        }
        s.calls.push_back(c);
    }
    Engine& engine = TheEngine();
    Device* device = engine.device;
    for (uint64_t bytes : vbBytes) {
        VertexBuffer* vb = nullptr;
        device->CreateVertexBuffer(uint32_t(std::max<uint64_t>(bytes, 64)), USAGE_WRITEONLY, 0, POOL_MANAGED, &vb, nullptr);
        s.vbs.push_back(vb);
    }
    for (uint64_t bytes : ibBytes) {
        IndexBuffer* ib = nullptr;
        device->CreateIndexBuffer(uint32_t(std::max<uint64_t>(bytes, 64)), USAGE_WRITEONLY, FMT_INDEX32, POOL_MANAGED,
                                  &ib, nullptr);
        s.ibs.push_back(ib);
    }
    // 4x4 textures: one per distinct tag, whatever the recorded texture's size.
    for (size_t i = 0; i < texIndex.size(); ++i) {
        Texture* t = nullptr;
        device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr);
        s.textures.push_back(t);
    }
    static const VertexElement kElements[] = {{0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
                                              DECL_END};
    for (size_t i = 0; i < declIndex.size(); ++i) {
        VertexDeclaration* d = nullptr;
        device->CreateVertexDeclaration(kElements, &d);
        s.declarations.push_back(d);
    }
    const vegtool::ShaderFile* vs = engine.Shader("BranchVertex_v3.fso");
    const vegtool::ShaderFile* ps = engine.Shader("BranchPixel_v3.fso");
    for (size_t i = 0; i < vsIndex.size() && vs; ++i) {
        VertexShader* v = nullptr;
        device->CreateVertexShader(reinterpret_cast<const uint32_t*>(vs->bytes.data()), uint32_t(vs->bytes.size()), &v);
        s.vertexShaders.push_back(v);
    }
    for (size_t i = 0; i < psIndex.size() && ps; ++i) {
        PixelShader* p = nullptr;
        device->CreatePixelShader(reinterpret_cast<const uint32_t*>(ps->bytes.data()), uint32_t(ps->bytes.size()), &p);
        s.pixelShaders.push_back(p);
    }
}

// A fixed loop of views walking round the forest's middle and looking ahead and down.
std::vector<std::unique_ptr<QelFreeCamera>> Views() {
    // Eyes lie on a circle of radius 600 round (2000, 2000) at height 40, each looking 100 units
    // along the tangent down to height 20. For v = 0 the eye is at (2600, 40, 2000) and the
    // look-at point is (2600, 20, 2100).
    std::vector<std::unique_ptr<QelFreeCamera>> views;
    for (int v = 0; v < kViews; ++v) {
        const float a = 6.2831853f * float(v) / float(kViews);
        auto camera = std::make_unique<QelFreeCamera>(u"bench", nullptr);
        const float x = 2000.0f + 600.0f * std::cos(a), z = 2000.0f + 600.0f * std::sin(a);
        camera->SetPosition({x, 40.0f, z});
        camera->SetLookAt({x - 100.0f * std::sin(a), 20.0f, z + 100.0f * std::cos(a)});
        views.push_back(std::move(camera));
    }
    return views;
}

FrameScene& Frame() {
    // Built once by an immediately invoked lambda, on the first call from either Frame bench.
    static FrameScene scene = [] {
        Engine& engine = TheEngine();
        FrameScene s;
        s.trees = std::make_unique<Dendra::CDendraRenderer>();
        Dendra::CDendraRenderer& trees = *s.trees;
        trees.ResetDistances();
        Dendra::CDendraRenderer::CheckAlphaToCoverageSupport();
        if (!trees.LoadShader(false)) std::fprintf(stderr, "the tree shaders did not load\n");
        trees.SetTextureFolder(kTreeFolder);
        // 20,000 instances of the eight trees spread over 4,000 x 4,000 units.
        uint32_t seed = 12345;
        // Linear congruential step; the top 24 bits are scaled to [0, 1).
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < kInstances; ++i) {
            QelPatchObjInfo record;
            // Instance i uses base tree i % 8.
            const std::string name = "tree" + std::to_string(i % kBaseTrees) + ".srt";
            record.file = std::u16string(name.begin(), name.end());
            const std::string title = "t" + std::to_string(i);
            record.name = std::u16string(title.begin(), title.end());
            record.type = 1;
            record.position[0] = 4000.0f * next();
            record.position[2] = 4000.0f * next();
            record.yaw = 6.2831853f * next();
            record.scale = 0.8f + 0.4f * next();
            if (!trees.AddTree(&record)) std::fprintf(stderr, "tree %d was not added\n", i);
        }
        // The forest is built only after all 20,000 trees are added.
        trees.BuildForest();
        trees.ResetWind();
        trees.RequestRefresh();
        trees.SetGrassTexture("grass.png");
        s.views = Views();
        RecordingDevice* backend = engine.calls;
        Device* device = engine.device;
        device->BeginScene();
        // Two whole loops run unrecorded, so the recorded loop follows a full pass over all 64
        // views.
        for (int loop = 0; loop < 2; ++loop)
            for (auto& view : s.views) VegetationStep(trees, *view);
        // Exactly one loop is recorded and decoded. Recording is then turned off for the timed
        // runs.
        backend->SetRecording(true);
        backend->ClearCalls();
        for (auto& view : s.views) VegetationStep(trees, *view);
        MakeList(s, backend->Calls());
        backend->ClearCalls();
        backend->SetRecording(false);
        return s;
    }();
    return scene;
}

// Both Frame benches skip when the device refused a call, when nothing was drawn, or when a call
// could not be listed.
bool Comparable(benchmark::State& state, const FrameScene& s) {
    if (s.refused) {
        state.SkipWithError("the device refused a call of the project's frame");
        return false;
    }
    if (s.draws == 0) {
        state.SkipWithError("the project's frames drew nothing");
        return false;
    }
    if (!s.unlisted.empty()) {
        state.SkipWithError(("the list cannot issue the frame's " + s.unlisted + " calls").c_str());
        return false;
    }
    return true;
}

void BM_FrameProject(benchmark::State& state) {
    FrameScene& s = Frame();
    if (!Comparable(state, s)) return;
    for (auto _ : state)
        for (auto& view : s.views) VegetationStep(*s.trees, *view);
    const Dendra::SForestRenderStats& stats = s.trees->Stats();
    state.counters["draws_per_loop"] = double(s.draws);
    // Billboard count of the last view of the last loop.
    state.counters["billboards_last_view"] = double(stats.m_aanCounts[Dendra::SForestRenderStats::BILLBOARDS][0]);
}

void BM_FrameBare(benchmark::State& state) {
    FrameScene& s = Frame();
    if (!Comparable(state, s)) return;
    Device* device = TheEngine().device;
    // 256 zeroed float4 registers. Every constant upload reads from here with the recorded start
    // register and count.
    static float constants[4 * 256] = {};
    // Collects any failed draw; it is checked only after timing.
    bool failed = false;
    for (auto _ : state) {
        for (const Call& c : s.calls) {
            switch (c.kind) {
            case Call::kRenderState: device->SetRenderState(RenderStateType(c.a[0]), c.a[1]); break;
            case Call::kSamplerState: device->SetSamplerState(c.a[0], SamplerStateType(c.a[1]), c.a[2]); break;
            case Call::kStageState: device->SetTextureStageState(c.a[0], TextureStageStateType(c.a[1]), c.a[2]); break;
            case Call::kTexture: device->SetTexture(c.a[0], c.a[1] == ~0u ? nullptr : s.textures[c.a[1]]); break;
            case Call::kDeclaration:
                device->SetVertexDeclaration(c.a[0] == ~0u ? nullptr : s.declarations[c.a[0]]);
                break;
            case Call::kVertexShader:
                device->SetVertexShader(c.a[0] == ~0u ? nullptr : s.vertexShaders[c.a[0]]);
                break;
            case Call::kPixelShader: device->SetPixelShader(c.a[0] == ~0u ? nullptr : s.pixelShaders[c.a[0]]); break;
            case Call::kStream:
                device->SetStreamSource(0, c.a[0] == ~0u ? nullptr : s.vbs[c.a[0]], c.a[1], c.a[2]);
                break;
            case Call::kIndices: device->SetIndices(c.a[0] == ~0u ? nullptr : s.ibs[c.a[0]]); break;
            case Call::kVsConstants: device->SetVertexShaderConstantF(c.a[0], constants, c.a[1]); break;
            case Call::kPsConstants: device->SetPixelShaderConstantF(c.a[0], constants, c.a[1]); break;
            case Call::kDraw:
                failed |= Failed(device->DrawIndexedPrimitive(PrimitiveType(c.a[0]), int32_t(c.a[1]), c.a[2], c.a[3],
                                                              c.a[4], c.a[5]));
                break;
            }
        }
    }
    if (failed) state.SkipWithError("the list's draws were refused");
    state.counters["calls_per_loop"] = double(s.calls.size());
}

// ---- Grass refill --------------------------------------------------------------------------------

struct GrassScene {
    std::unique_ptr<QelWorld> world;
    Dendra::CDendraRenderer* trees = nullptr;
    std::unique_ptr<QelFreeCamera> camera;
    // The cells with a buffer, and the bytes a refill wrote into each.
    std::vector<Dendra::CGrassCell*> cells;
    // The bytes read back after the first refill, one vector per cell in cells. Both bare benches
    // write them back unchanged.
    std::vector<std::vector<uint8_t>> bytes;
    size_t blades = 0;
};

GrassScene& Grass() {
    static GrassScene scene = [] {
        Engine& engine = TheEngine();
        GrassScene s;
        zonew::MakeOptions o;
        o.name = u"grassbench";
        o.rows = o.cols = 8;
        o.cells = 32;
        o.cellSize = 8.0f;
        o.objects = 0;
        o.sounds = false;
        o.grassTexture = u"grass.png";
        // 400 blades in each of eight channels is 3,200 blades a patch.
        o.grassBlades = 400;  // eight channels: 3,200 blades a patch
        const fs::path folder = engine.folder / "zone";
        std::string error;
        if (!zonew::WriteZoneFolder(o, folder.string(), error)) std::fprintf(stderr, "%s\n", error.c_str());
        const MoString data = plat::Utf8ToUtf16(folder.string()).value_or(u"") + u"/";
        // Mounts the zone archive and adds its terrain folder as a search directory before the
        // world is made.
        engine.zones.AddSearchDir(engine.disks.AddVDisk(data + o.name + u".mvd"), u"vdisk root\\zoneterrain\\");
        s.world = std::make_unique<QelWorld>(u"grass");
        s.trees = s.world->GetDendraRenderer();
        if (!s.trees->LoadShader(false)) std::fprintf(stderr, "the tree shaders did not load\n");
        s.trees->SetTextureFolder(kTreeFolder);
        QelTerrainSceneMgr* terrain = s.world->GetTerrainSceneMgr();
        terrain->m_strDataFolder = data;
        terrain->SetZone(o.name + u".ezo", false);
        // All 8 x 8 patches are loaded, then the grass mask, then the patches are finished.
        for (uint32_t r = 0; r < o.rows; ++r)
            for (uint32_t c = 0; c < o.cols; ++c) {
                QelPatch* patch = terrain->GetPatchByIndex(c, r);
                patch->Load(patch->GetFileName());
            }
        terrain->ClearLoadedPatches();
        terrain->LoadGrassMask(u"grassbench.gmk", false);
        terrain->FinishAllPatches();
        s.trees->BuildForest();
        // Looking down on the zone's middle: the grass cells round the eye get buffers.
        s.camera = std::make_unique<QelFreeCamera>(u"bench", nullptr);
        s.camera->SetPosition({1024.0f, 400.0f, 1024.0f});
        // The look-at point is offset 6 units in z, so the view is not exactly vertical.
        s.camera->SetLookAt({1024.0f, 0.0f, 1030.0f});
        engine.device->BeginScene();
        s.trees->UpdateFrame(s.camera.get());
        s.trees->UpdateFrame();
        // Refill-all is set before the first refill so every cell near the eye gets filled.
        s.trees->m_bRefillAll = 1;
        s.trees->RefillGrass();
        for (const auto& entry : s.trees->Grass().GetCells()) {
            // GetCells returns const cells; the cast lets the benches keep non-const pointers.
            auto* cell = const_cast<Dendra::CGrassCell*>(&entry.second);
            Dendra::CGeometryBufferRI* buffer = Dendra::CGrassRI::CellBuffer(*cell);
            // Cells with no buffer, no vertex buffer or no blades are skipped. A failed lock also
            // skips the cell.
            if (!buffer || !buffer->HasVertexBuffer() || cell->m_nNumBlades <= 0) continue;
            // Four vertices per blade: 3,200 blades with a 32-byte vertex would be 409,600 bytes.
            const uint32_t size = uint32_t(cell->m_nNumBlades) * 4 * buffer->VertexSize();
            void* p = nullptr;
            VertexBuffer* vb = buffer->DirectX9().m_pVertexBuffer;
            if (Failed(vb->Lock(0, size, &p, LOCK_READONLY))) continue;
            s.bytes.emplace_back(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size);
            vb->Unlock();
            s.cells.push_back(cell);
            s.blades += size_t(cell->m_nNumBlades);
        }
        return s;
    }();
    return scene;
}

void BM_GrassProject(benchmark::State& state) {
    GrassScene& s = Grass();
    if (s.cells.empty()) {
        state.SkipWithError("no grass cell was refilled");
        return;
    }
    for (auto _ : state) {
        // The flag is set again before every timed refill.
        s.trees->m_bRefillAll = 1;
        s.trees->RefillGrass();
    }
    state.counters["cells"] = double(s.cells.size());
    state.counters["blades"] = double(s.blades);
}

void BM_GrassBare(benchmark::State& state) {
    GrassScene& s = Grass();
    if (s.cells.empty()) {
        state.SkipWithError("no grass cell was refilled");
        return;
    }
    for (auto _ : state)
        for (size_t i = 0; i < s.cells.size(); ++i) {
            Dendra::CGeometryBufferRI* buffer = Dendra::CGrassRI::CellBuffer(*s.cells[i]);
            // The vertex count is the saved byte count over the vertex size, so each write covers
            // the same span the refill wrote.
            buffer->OverwriteVertices(0, uint32_t(s.bytes[i].size() / buffer->VertexSize()), s.bytes[i].data());
        }
}

void BM_GrassFloor(benchmark::State& state) {
    GrassScene& s = Grass();
    if (s.cells.empty()) {
        state.SkipWithError("no grass cell was refilled");
        return;
    }
    Dendra::StRandom random;
    float sink = 0.0f;
    for (auto _ : state) {
        // A reset each iteration replays the same sequence of draws.
        random.Reset();
        for (size_t i = 0; i < s.cells.size(); ++i) {
            for (int32_t b = 0; b < s.cells[i]->m_nNumBlades; ++b) {
                // The cell pick, then two positions in 0..10 and two sizes in 1..2: five draws per
                // blade.
                sink += float(random.Next() & 1u);
                sink += random.GetFloat(0.0f, 10.0f) + random.GetFloat(0.0f, 10.0f);
                sink += random.GetFloat(1.0f, 2.0f) + random.GetFloat(1.0f, 2.0f);
            }
            Dendra::CGeometryBufferRI* buffer = Dendra::CGrassRI::CellBuffer(*s.cells[i]);
            buffer->OverwriteVertices(0, uint32_t(s.bytes[i].size() / buffer->VertexSize()), s.bytes[i].data());
        }
        // Keeps the draws from being removed as unused.
        benchmark::DoNotOptimize(sink);
    }
}

}  // namespace

BENCHMARK(BM_FrameProject)->Name("Frame/project")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBare)->Name("Frame/bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrassProject)->Name("GrassRefill/project")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrassBare)->Name("GrassRefill/bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrassFloor)->Name("GrassFloor/project")->Unit(benchmark::kMillisecond);
// GrassBare is registered a second time as the baseline under the GrassFloor name.
BENCHMARK(BM_GrassBare)->Name("GrassFloor/bare")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // RatioReporter prints the ratios between paired benches.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
