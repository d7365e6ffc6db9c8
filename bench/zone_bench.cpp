// The zone's character machinery against the bare containers doing the same work.
//
// UpdateStates over 1000 characters with nothing pending, in per-layer mode (three update
// handlers) and in single-request mode (two), against a loop that calls the same handlers
// directly: through the character base, as the virtual operations they are (a class's
// override runs), not as calls the compiler may bind to this file's class. Goal: at most 2
// times as long.
//
// FindCharacter and ResolveCharacter over the 450 characters of a zone (150 players, NPCs
// and summon pets) under the zone lock (held by the loop, as the zone's own steps hold it;
// each lookup still takes it again), against std::map::find on the same keys. Goal: at
// most 1.5 times as long.
//
// A zone move of the demo zone A (the client folder demobuild writes, made as the client's
// process entry makes it, on the recording render system) with the zone entered, against the
// terrain manager's own SetZone and LoadZoneInfo of the same zone, each from the state a
// move leaves before its load: no zone set, the forest cleared and every resource manager
// the move empties released, so both read the zone, its textures and its trees from the
// archives. What the zone adds around the terrain's load: the loaders detached and attached,
// the old zone cleared, resources released, archives unmounted and mounted, the loading
// screen, the marks, the facing. Goal: at most 1.5 times as long.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DemoZoneGame.h"
#include "RatioReporter.h"
#include "common/thread/QelAutoLock.h"
#include "demobuild/DemoBuild.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelTerrainTxtrMgr.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "game/character/QelBaseCharacter.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "netprobe/ClientFolderGame.h"
#include "platform/text/Unicode.h"

namespace {

// The handlers are calls, as a character class's handlers are (they live in its own source
// file): kept out of line, so that the baseline's loop makes the three calls instead of
// folding their bodies into one addition.
class BenchCharacter : public QelBaseCharacter {
public:
    explicit BenchCharacter(uint32_t key = 0) { m_NetKey = key; }
    void InitSoundData() override {}
    [[gnu::noinline]] void StateStay() override { ++ticks; }
    [[gnu::noinline]] void StateActionNone() override { ++ticks; }
    // The stand-in of the no-state's update, which the controller runs as its own operation
    // (a call the compiler binds when no class overrides it).
    [[gnu::noinline]] void StateJumpNone() { ++ticks; }
    uint64_t ticks = 0;
};

std::vector<std::unique_ptr<BenchCharacter>> MakeCharacters(bool perLayer) {
    std::vector<std::unique_ptr<BenchCharacter>> out;
    for (int i = 0; i < 1000; ++i) {
        auto c = std::make_unique<BenchCharacter>(uint32_t(i));
        if (perLayer) c->SetDefaultStates(false, nullptr, &c->GetState(QelBaseCharacter::kStateActionNone), nullptr);
        out.push_back(std::move(c));
    }
    return out;
}

void Update_project(benchmark::State& state) {
    auto characters = MakeCharacters(state.range(0) != 0);
    for (auto _ : state)
        for (auto& c : characters) c->UpdateStates();
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

void Update_bare(benchmark::State& state) {
    auto characters = MakeCharacters(state.range(0) != 0);
    const bool perLayer = state.range(0) != 0;
    for (auto _ : state) {
        for (auto& c : characters) {
            BenchCharacter* p = c.get();
            QelBaseCharacter* base = p;
            base->StateStay();
            if (perLayer) base->StateActionNone();
            p->StateJumpNone();
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

constexpr uint32_t kPerKind = 150;

struct Zone {
    Zone() {
        for (uint32_t i = 0; i < kPerKind; ++i) {
            zone.InsertPlayer(std::make_unique<BenchCharacter>(1000 + i));
            zone.InsertNonPlayer(std::make_unique<BenchCharacter>(2000 + i));
            zone.InsertSummonPet(1000 + i, std::make_unique<BenchCharacter>(3000 + i));
            for (uint32_t base : {1000u, 2000u, 3000u}) keys.push_back(base + i);
        }
        for (uint32_t key : keys) bare[key] = zone.FindCharacter(key);
    }
    QelGameZone zone;
    std::vector<uint32_t> keys;
    std::map<uint32_t, QelBaseCharacter*> bare;
};

void Find_project(benchmark::State& state) {
    Zone z;
    QelAutoLock lock(z.zone, __FILE__, __LINE__);
    for (auto _ : state)
        for (uint32_t key : z.keys) benchmark::DoNotOptimize(z.zone.FindCharacter(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(z.keys.size()));
}

void Resolve_project(benchmark::State& state) {
    Zone z;
    QelAutoLock lock(z.zone, __FILE__, __LINE__);
    for (auto _ : state)
        for (uint32_t key : z.keys) benchmark::DoNotOptimize(z.zone.ResolveCharacter(key).GetPtr());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(z.keys.size()));
}

void Find_bare(benchmark::State& state) {
    Zone z;
    for (auto _ : state)
        for (uint32_t key : z.keys) {
            auto it = z.bare.find(key);
            benchmark::DoNotOptimize(it == z.bare.end() ? nullptr : it->second);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(z.keys.size()));
}

void Move_project(benchmark::State& state) {
    DemoZoneGame demo("zone_bench");
    QelGameZone* zone = demo.Zone();
    if (!zone) {
        state.SkipWithError("the demo game did not start");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(zone->MoveZone(demobuild::kZoneA.proto, {100.0f, 0.0f, 100.0f}, 0, false));
}

void Move_bare(benchmark::State& state) {
    DemoZoneGame demo("zone_bench");
    QelTerrainSceneMgr* terrain = demo.Terrain();
    if (!demo.Zone() || !terrain) {
        state.SkipWithError("the demo game did not start");
        return;
    }
    const MoString name = plat::Utf8ToUtf16(demobuild::kZoneA.terrain).value_or(u"");
    const MoString archive = plat::Utf8ToUtf16(demobuild::kZoneA.archive).value_or(u"");
    // The terrain's own load, without the zone's loading-screen pulses.
    terrain->m_pfnProgress = nullptr;
    for (auto _ : state) {
        // As a move leaves it before its load: the terrain without a zone (with the zone
        // still set, SetZone returns at once), the forest without trees (the patches' trees
        // load their graphics again) and the managers released in the move's order (the
        // patches' textures and meshes are read again).
        state.PauseTiming();
        if (Dendra::CDendraRenderer* trees = demo.Forest()) trees->ClearForest();
        terrain->ResetRoot();
        for (QelRscMgr* manager : {static_cast<QelRscMgr*>(QelTerrainTxtrMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(QelTZoneMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(QelMeshMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(QelMeshTxtrMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(QelBipDataMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(QelAniDataMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(QelFxRscMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(QelFxTxtrMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(FrkTxtrMgr::GetInstance()),
                                   static_cast<QelRscMgr*>(QelSoundRscMgr::GetInstance())})
            if (manager) manager->ReleaseAll();
        state.ResumeTiming();
        terrain->SetZone(name, false);
        terrain->LoadZoneInfo(archive, MoString(), true);
        benchmark::DoNotOptimize(terrain->GetZone());
    }
    if (!terrain->GetZone()) state.SkipWithError("the terrain did not load the zone");
}

}  // namespace

BENCHMARK(Update_project)->Name("UpdateStates/perLayer/project")->Arg(1);
BENCHMARK(Update_bare)->Name("UpdateStates/perLayer/bare")->Arg(1);
BENCHMARK(Update_project)->Name("UpdateStates/singleRequest/project")->Arg(0);
BENCHMARK(Update_bare)->Name("UpdateStates/singleRequest/bare")->Arg(0);
BENCHMARK(Find_project)->Name("FindCharacter/project");
BENCHMARK(Find_bare)->Name("FindCharacter/bare");
BENCHMARK(Resolve_project)->Name("ResolveCharacter/project");
BENCHMARK(Find_bare)->Name("ResolveCharacter/bare");
BENCHMARK(Move_project)->Name("ZoneMove/project")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(Move_bare)->Name("ZoneMove/bare")->Unit(benchmark::kMillisecond)->Iterations(20);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
