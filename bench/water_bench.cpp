// Goal: the extra scene manager's per-frame collection of a sea over a large zone (a zone of
// 32 x 32 patches of 64 cells of 10 units, so 65 x 65 = 4,225 tiles: 8,450 water entities in
// its "SimpleWater" and "Lake" branches), CollectRenderLists with the lakes as the water
// source, culled against the sea's far plane, is at least half as fast as a plain loop of
// QelCamera::CullAABB over an array of the same boxes with the same far plane (ratio at most
// 2). Also counts the lake quads the frame draws (one per visible lake region).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "common/io/ByteReader.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/render/QelLakeWater.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "zonetool/ZoneMake.h"

namespace {

constexpr uint32_t kPatches = 32, kCells = 64;
constexpr float kCellSize = 10.0f;

struct Stage {
    std::unique_ptr<QelWorld> world = std::make_unique<QelWorld>(u"water");
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    QelExtSceneMgr* ext = world->GetExtSceneMgr();
    QelCamera* camera = world->GetGameCamera(u"GameCamera");
    std::vector<QelAABB> boxes;

    Stage() {
        zonew::ZoneFile z;
        z.cellsPerPatch = kCells;
        z.patchCols = z.patchRows = kPatches;
        z.cellsX = z.cellsZ = kPatches * kCells;
        z.cellSize = kCellSize;
        const std::vector<uint8_t> bytes = zonew::ZoneBytes(z);
        QelRscHandle<QelTZone> zone(new QelTZone);
        zone->LoadTZone(ByteReader(bytes.data(), bytes.size()));
        zone->SetLoaded(true);
        terrain->m_spZone = zone;
        const float side = float(kPatches * kCells) * kCellSize;
        terrain->AddWater({-1.0f, 0.0f, -1.0f}, {side + 1.0f, 10.0f, side + 1.0f}, 5.0f);
        ext->m_bWaterOff1 = 0;
        // Over the middle of the sea, looking across it.
        camera->SetLookAt({side * 0.5f + 100.0f, 0.0f, side * 0.5f + 3000.0f});
        camera->SetPosition({side * 0.5f, 60.0f, side * 0.5f});
        camera->SetProjection(QelCamera::kDefaultFieldOfView, 4.0f / 3.0f, 1.0f, 3000.0f, 3000.0f);
        camera->Update();
        camera->UpdateProjection();
        camera->UpdateFrustum();
        for (const auto& lake : terrain->GetLakeWaters()) boxes.push_back(*lake->GetBoundBox());
    }
    ~Stage() { world.reset(); }
};

Stage& TheStage() {
    static Stage stage;
    return stage;
}

void Collect_project(benchmark::State& state) {
    Stage& s = TheStage();
    for (auto _ : state) {
        s.ext->CollectRenderLists(s.camera);
        benchmark::DoNotOptimize(s.ext->GetWaterList().data());
    }
    // The frame's lake quads, counted outside the timing: the drawing's work, not the
    // collection's.
    size_t quads = 0;
    for (QelEntity* entity : s.ext->GetWaterList())
        if (auto* lake = dynamic_cast<QelLakeWater*>(entity)) quads += lake->GetRegions().size();
    state.counters["entities"] = double(s.terrain->GetLakeWaters().size() + s.terrain->GetSeaWaters().size());
    state.counters["lake_quads"] = double(quads);
}

void Collect_bare(benchmark::State& state) {
    Stage& s = TheStage();
    size_t seen = 0;
    for (auto _ : state) {
        const float far = s.camera->GetCullingFar();
        s.camera->SetCullingFar(QelExtSceneMgr::kWaterFar);
        s.camera->UpdateFrustum();
        seen = 0;
        for (const QelAABB& box : s.boxes) seen += s.camera->CullAABB(box) != QelCamera::kOutside;
        s.camera->SetCullingFar(far);
        s.camera->UpdateFrustum();
        benchmark::DoNotOptimize(seen);
    }
    state.counters["lake_quads"] = double(seen);
}

BENCHMARK(Collect_project)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(Collect_bare)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
    MedianRatioReporter reporter("ratio of the water collection to the plain culling loop", "Collect_project",
                                 "Collect_bare", 3);
    RunInterleaved(argc, argv, reporter);
    return 0;
}
