// Terrain heights and patch loading against plain baselines in the same run.
//
// Heights: a generated zone of 8 x 8 patches of 64 cells (flat, plane and waves), queried at
// 300,000 seeded random points through QelTerrainSceneMgr::GetTerrainInfo ("info") and
// through the layer list of QelTerrainSceneMgr::GetHeight ("layers"), against the same
// triangle-plane height computed from one flat row-major array of the zone's vertex heights
// without patch lookup, locks or layer lists ("bare"). Goals: at most 4 for info, at most 8
// for the layer list (to be revised after the first measurement).
//
// Loading: QelPatch::LoadPatch on generated patch files of 64 cells with objects and height
// layers, against a walk of the same bytes with the plain ChunkReader that copies the vertex
// payloads into one flat array. Goal: at most 2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "RatioReporter.h"
#include "common/io/ByteReader.h"
#include "common/file/Chunk.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "toolsupport/ToolDevice.h"
#include "platform/text/Unicode.h"
#include "zonetool/ZoneMake.h"

namespace {

namespace fs = std::filesystem;

// The zone is 8 x 8 patches of 64 cells of 4 units each, so kSide is 512 cells and the zone is
// 2048 units a side.
constexpr uint32_t kPatches = 8;
constexpr uint32_t kCells = 64;
constexpr float kCellSize = 4.0f;
constexpr uint32_t kSide = kPatches * kCells;  // cells per zone side
constexpr size_t kPoints = 300000;

// The engine parts a zone needs, for the whole run.
struct Engine {
    tooldevice::ScratchDevice device;
    QelVDiskMgr disks;
    QelTZoneMgr zones;
    // Publishes the scratch device to QelRender for the rest of the run and withdraws it on
    // destruction.
    Engine() { QelRender::PublishD3DDevice(device.Get()); }
    ~Engine() { QelRender::PublishD3DDevice(nullptr); }
};

// A function-local static, so the engine is made on first use and lives until exit.
Engine& TheEngine() {
    static Engine engine;
    return engine;
}

struct Zone {
    std::unique_ptr<QelTerrainSceneMgr> terrain;
    std::vector<float> heights;  // (kSide + 1)^2, row-major, row 0 at the far edge
    // The (x, z) query points, each at least 0.5 inside the zone's edges.
    std::vector<std::pair<float, float>> points;
};

// Writes a generated zone folder to the temp directory, mounts its archive and search dir, and
// loads all 64 patches. It then samples the same surface into heights and draws kPoints seeded
// points. A failed write is only reported on stderr, and setup goes on.
Zone MakeZone(zonew::Terrain surface, const char* name) {
    Engine& engine = TheEngine();
    zonew::MakeOptions o;
    o.name = std::u16string(name, name + std::strlen(name));
    o.rows = o.cols = kPatches;
    o.cells = kCells;
    o.cellSize = kCellSize;
    o.terrain = surface;
    o.objects = 0;
    const fs::path folder = fs::temp_directory_path() / ("terrain_bench_" + std::string(name));
    std::string error;
    if (!zonew::WriteZoneFolder(o, folder.string(), error)) std::fprintf(stderr, "%s\n", error.c_str());
    const MoString data = plat::Utf8ToUtf16(folder.string()).value_or(u"") + u"/";
    engine.zones.AddSearchDir(engine.disks.AddVDisk(data + o.name + u".mvd"), u"vdisk root\\zoneterrain\\");
    Zone zone;
    zone.terrain = std::make_unique<QelTerrainSceneMgr>(nullptr);
    zone.terrain->m_strDataFolder = data;
    zone.terrain->SetZone(o.name + u".ezo", false);
    for (uint32_t r = 0; r < kPatches; ++r)
        for (uint32_t c = 0; c < kPatches; ++c) {
            // GetPatchByIndex takes the column first.
            QelPatch* patch = zone.terrain->GetPatchByIndex(c, r);
            patch->Load(patch->GetFileName());
        }
    zone.terrain->ClearLoadedPatches();
    const float depth = kCellSize * float(kSide);
    // Row r lies at z = 2048 - 4r, so r = 0 is the far edge at 2048 and r = 512 is z = 0. The
    // array holds 513 x 513 = 263,169 heights.
    for (uint32_t r = 0; r <= kSide; ++r)
        for (uint32_t c = 0; c <= kSide; ++c)
            zone.heights.push_back(zonew::SurfaceHeight(o, kCellSize * float(c), depth - kCellSize * float(r)));
    std::mt19937 random(7);
    // Keeping points 0.5 inside the edges makes every cell index at most 511, so BareHeight's r +
    // 1 and c + 1 stay within the 513-wide rows. Seed 7 gives the same points every run.
    std::uniform_real_distribution<float> place(0.5f, depth - 0.5f);
    for (size_t i = 0; i < kPoints; ++i) zone.points.emplace_back(place(random), place(random));
    return zone;
}

// All three zones are built together on the first call, before the first Heights loop starts
// timing. Index 0 is flat, 1 is plane and 2 is waves, matching the captures below.
Zone& ZoneOf(int surface) {
    static Zone zones[3] = {MakeZone(zonew::Terrain::kFlat, "flat"), MakeZone(zonew::Terrain::kPlane, "plane"),
                            MakeZone(zonew::Terrain::kWaves, "waves")};
    return zones[surface];
}

// The same triangle of the cell's parity, straight from the height array.
float BareHeight(const std::vector<float>& h, float x, float z) {
    // Maps x and z to a cell of the row-major array. With zp = 2048 - z, c = floor(x / 4) and r =
    // floor(zp / 4); fx and fz are the fractions within the cell. For example, x = 6 and z = 2038
    // give zp = 10, c = 1, r = 2 and fx = fz = 0.5.
    const float depth = kCellSize * float(kSide);
    const float zp = depth - z;
    const int c = int(x / kCellSize);
    const int r = int(zp / kCellSize);
    const float fx = x / kCellSize - float(c);
    const float fz = zp / kCellSize - float(r);
    const size_t w = kSide + 1;
    const float h00 = h[size_t(r) * w + size_t(c)], h01 = h[size_t(r) * w + size_t(c) + 1];
    const float h10 = h[size_t(r + 1) * w + size_t(c)], h11 = h[size_t(r + 1) * w + size_t(c) + 1];
    // Heights over the cell as the triangle plane through the corners.
    if ((r + c) % 2 == 0) return fx > fz ? h00 + (h01 - h00) * fx + (h11 - h01) * fz : h00 + (h11 - h10) * fx + (h10 - h00) * fz;
    // Odd cells, such as r + c = 3, split along the h01-h10 diagonal. Here fx + fz = 1.0 picks the
    // triangle h11, h10, h01 and gives h11 + 0.5(h10 - h11) + 0.5(h01 - h11). Even cells split
    // along h00-h11 and choose by fx > fz.
    return fx + fz >= 1.0f ? h11 + (h10 - h11) * (1.0f - fx) + (h01 - h11) * (1.0f - fz)
                           : h00 + (h01 - h00) * fx + (h10 - h00) * fz;
}

// Mode 0 times GetTerrainInfo, 1 the layer list of GetHeight and 2 BareHeight. The zone is fetched
// before the loop, so its setup is never timed.
void Heights(benchmark::State& state, int surface, int mode) {
    Zone& zone = ZoneOf(surface);
    float sum = 0.0f;
    for (auto _ : state) {
        for (const auto& [x, z] : zone.points) {
            if (mode == 0) {
                float h = 0.0f;
                zone.terrain->GetTerrainInfo(x, z, &h, nullptr, nullptr);
                sum += h;
            } else if (mode == 1) {
                // Room for kPickRecords + 1 records; only the first record's height is summed, and
                // count is not read.
                QelLayerRecord records[QelPatch::kPickRecords + 1];
                uint32_t count = 0;
                zone.terrain->GetHeight(x, z, &count, records);
                sum += records[0].height;
            } else {
                sum += BareHeight(zone.heights, x, z);
            }
        }
    }
    // Summing every height and passing the sum to DoNotOptimize keeps the compiler from dropping
    // the queries.
    benchmark::DoNotOptimize(sum);
    // Items are points, so the report gives queries per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}

// ---- Loading -------------------------------------------------------------------------------------

struct PatchFiles {
    // The bytes of each patch file as written, in the order the zone set lists them.
    std::vector<std::vector<uint8_t>> bytes;
    QelRscHandle<QelTZone> zone;
    fs::path folder = fs::temp_directory_path() / "terrain_bench_patches";
};

PatchFiles& Patches() {
    static PatchFiles files = [] {
        PatchFiles f;
        zonew::MakeOptions o;
        o.name = u"load";
        o.rows = o.cols = 2;
        o.cells = kCells;
        o.cellSize = kCellSize;
        o.objects = 64;
        const zonew::ZoneSet set = zonew::MakeZoneSet(o);
        fs::create_directories(f.folder);
        for (const auto& [place, patch] : set.patches) {
            f.bytes.push_back(zonew::PatchBytes(patch));
            const std::string name = "load_" + std::to_string(place.first) + "_" + std::to_string(place.second) + ".epa";
            std::ofstream(f.folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(f.bytes.back().data()), std::streamsize(f.bytes.back().size()));
        }
        const std::vector<uint8_t> zoneBytes = zonew::ZoneBytes(set.zone);
        f.zone = QelRscHandle<QelTZone>(new QelTZone);
        f.zone->LoadTZone(ByteReader(zoneBytes.data(), zoneBytes.size()));
        return f;
    }();
    return files;
}

// Each iteration constructs and loads four patches from scratch, named load_<i/2>_<i%2>.epa. These
// are the names the files were written under when their places are 0 and 1.
void BM_LoadProject(benchmark::State& state) {
    // Makes sure the engine, and so the published device, exists before patches load.
    TheEngine();
    PatchFiles& files = Patches();
    // The flag is cleared for the loop and set back to true after it. The patch files are plain
    // files in the temp folder, not in a mounted archive.
    g_bVDiskOnly = false;
    QelTerrainSceneMgr terrain(nullptr);
    terrain.m_spZone = files.zone;
    const MoString folder = plat::Utf8ToUtf16(files.folder.string()).value_or(u"") + u"/";
    for (auto _ : state) {
        for (uint32_t i = 0; i < 4; ++i) {
            QelPatch patch;
            patch.SetZone(files.zone);
            patch.Init(int32_t(i / 2 * kCells), int32_t(i / 2), int32_t(i % 2), int32_t(i % 2 * kCells), &terrain);
            patch.SetName(folder + u"load_" + MoString(1, char16_t(u'0' + i / 2)) + u"_" + MoString(1, char16_t(u'0' + i % 2)) + u".epa");
            // A failed load marks the benchmark as errored.
            if (!patch.LoadPatch()) state.SkipWithError("a patch did not load");
        }
    }
    terrain.m_spZone.Reset();
    g_bVDiskOnly = true;
}

// Reads each of the four files whole and walks its chunks, copying only payloads of the tag range
// into one flat array. vertices is cleared per file, so it holds one file's payload at a time.
void BM_LoadBare(benchmark::State& state) {
    PatchFiles& files = Patches();
    std::vector<uint8_t> vertices;
    for (auto _ : state) {
        for (size_t i = 0; i < files.bytes.size(); ++i) {
            // The file read whole, as the project's path reads it, then walked.
            std::ifstream in(files.folder / ("load_" + std::to_string(i / 2) + "_" + std::to_string(i % 2) + ".epa"),
                             std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            vertices.clear();
            // The first 4 bytes of each file come before the chunks and are passed over.
            ChunkReader walk(bytes.data() + 4, bytes.size() - 4);
            walk.SetZeroSizeSkipsNothing(true);
            MoChunkHeader h;
            while (walk.NextHeader(h)) {
                if (h.tag == 0x3008 || h.tag == 0x3018 || h.tag == 0x3032 || h.tag == 0x3052 || h.tag == 0x3040 ||
                    h.tag == 0x3050)
                    continue;  // containers: their chunks follow
                // Each chunk's size counts its 8-byte header, so body = size - 8. A size below 8,
                // or a body running past the buffer, ends the walk for that file.
                if (h.size < 8 || !walk.Content().Has(h.size - 8)) break;
                const size_t body = h.size - 8;
                // Bodies of tags 0x3010 to 0x3016 are copied; every other leaf chunk is skipped by
                // its body length.
                if (h.tag >= 0x3010 && h.tag <= 0x3016) {
                    const auto span = walk.Content().Span(body);
                    vertices.insert(vertices.end(), span.begin(), span.end());
                } else {
                    walk.Content().Skip(body);
                }
            }
            benchmark::DoNotOptimize(vertices.data());
        }
    }
}

}  // namespace

// The arguments are the surface index of ZoneOf and the mode of Heights. Each bare entry does the
// same mode-2 work and is registered once beside each project mode, so every project mode has a
// baseline under its own name.
BENCHMARK_CAPTURE(Heights, flat/project_info, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, flat/bare_info, 0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, flat/project_layers, 0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, flat/bare_layers, 0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, plane/project_info, 1, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, plane/bare_info, 1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, plane/project_layers, 1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, plane/bare_layers, 1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, waves/project_info, 2, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, waves/bare_info, 2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, waves/project_layers, 2, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Heights, waves/bare_layers, 2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProject)->Name("load/project")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBare)->Name("load/bare")->Unit(benchmark::kMillisecond);

// RatioReporter is passed as the display reporter, so the results are printed through it.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
