// The zone's tick against the character updates it is made of.
//
// A crowd: 300 NPCs and 150 players, each given one movement every 250 ms, and 30 NPCs
// appearing and 30 leaving each second, over 60 s of 10 ms ticks on the driven clock. The
// project runs the zone's tick (the walks, the limit pass, the fading and deletion queues,
// distance blending, levels of detail); the baseline calls UpdateCharacter on the same
// characters and makes and deletes the same arriving and leaving NPCs directly. Goal: at
// most 1.3 times as long. Beside it, the allocations per tick of each (counted at malloc).
//
// The limit pass over 5000 players (their models still loading, so the walk updates none of
// them) against computing the same ground distances and a plain std::sort of them. Goal: at
// most 2 times as long.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "game/character/QelBaseCharacter.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Every allocation of the program passes here (the allocator and operator new end in it).
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace {

class Crowd : public QelBaseCharacter {
public:
    Crowd(uint32_t key, uint8_t kind) : kind_(kind) { m_NetKey = key; }
    void InitSoundData() override {}
    uint8_t GetCharKind() override { return kind_; }

private:
    uint8_t kind_;
};

constexpr uint32_t kNpcs = 300;
constexpr uint32_t kPlayers = 150;
constexpr uint32_t kTicks = 6000;

float Coordinate(uint32_t key, uint32_t salt) { return float((key * 2654435761u + salt * 40503u) % 4000u) * 0.1f; }

std::unique_ptr<Crowd> Make(uint32_t key, uint8_t kind) {
    auto c = std::make_unique<Crowd>(key, kind);
    c->m_Position = {Coordinate(key, 1), 0.0f, Coordinate(key, 2)};
    return c;
}

// One movement each 250 ms for every character: a share of them each tick.
template <class Each>
void MoveShare(uint32_t tick, uint32_t count, Each each) {
    for (uint32_t i = tick % 25; i < count; i += 25) each(i);
}

void CrowdTick_project(benchmark::State& state) {
    plat::TestClock clock{1000};
    QelGame game;
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto zone = std::make_unique<QelGameZone>();
        zone->m_bGameStarted = 1;
        zone->m_bZoneLoaded = 1;
        std::vector<QelBaseCharacter*> all;
        for (uint32_t i = 0; i < kPlayers; ++i)
            all.push_back(zone->InsertPlayer(Make(10000 + i, QelBaseCharacter::kCharKindPlayer)));
        for (uint32_t i = 0; i < kNpcs; ++i)
            all.push_back(zone->InsertNonPlayer(Make(20000 + i, QelBaseCharacter::kCharKindMonster)));
        uint32_t next = 30000;
        std::deque<uint32_t> arrived;
        const uint64_t before = g_allocations.load();
        state.ResumeTiming();
        for (uint32_t t = 0; t < kTicks; ++t) {
            clock.Advance(10);
            MoveShare(t, uint32_t(all.size()), [&](uint32_t i) {
                QelBaseCharacter* c = all[i];
                c->UpdateElapsed(Coordinate(i, t), 0.0f, Coordinate(i, t + 7), 0.0f, 0);
            });
            if (t % 10 == 0 || t % 10 == 3 || t % 10 == 6) {
                zone->InsertNonPlayer(Make(next, QelBaseCharacter::kCharKindMonster));
                arrived.push_back(next++);
                if (arrived.size() > 20) {
                    std::unique_ptr<QelBaseCharacter> leaving = zone->TakeNonPlayer(arrived.front());
                    arrived.pop_front();
                    leaving->Disappear();
                    zone->PushFadingQueue(std::move(leaving));
                }
            }
            zone->UpdateFrame();
        }
        state.PauseTiming();
        allocations += g_allocations.load() - before;
        zone.reset();
        state.ResumeTiming();
    }
    state.counters["allocations_per_tick"] = double(allocations) / double(state.iterations() * kTicks);
}

void CrowdTick_bare(benchmark::State& state) {
    plat::TestClock clock{1000};
    QelGame game;
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Crowd>> all;
        for (uint32_t i = 0; i < kPlayers; ++i) all.push_back(Make(10000 + i, QelBaseCharacter::kCharKindPlayer));
        for (uint32_t i = 0; i < kNpcs; ++i) all.push_back(Make(20000 + i, QelBaseCharacter::kCharKindMonster));
        const size_t fixed = all.size();
        uint32_t next = 30000;
        std::deque<std::unique_ptr<Crowd>> arrived;
        const uint64_t before = g_allocations.load();
        state.ResumeTiming();
        for (uint32_t t = 0; t < kTicks; ++t) {
            clock.Advance(10);
            MoveShare(t, uint32_t(fixed), [&](uint32_t i) {
                all[i]->UpdateElapsed(Coordinate(i, t), 0.0f, Coordinate(i, t + 7), 0.0f, 0);
            });
            if (t % 10 == 0 || t % 10 == 3 || t % 10 == 6) {
                arrived.push_back(Make(next++, QelBaseCharacter::kCharKindMonster));
                if (arrived.size() > 20) arrived.pop_front();
            }
            for (auto& c : all) c->UpdateCharacter();
            for (auto& c : arrived) c->UpdateCharacter();
        }
        state.PauseTiming();
        allocations += g_allocations.load() - before;
        all.clear();
        arrived.clear();
        state.ResumeTiming();
    }
    state.counters["allocations_per_tick"] = double(allocations) / double(state.iterations() * kTicks);
}

constexpr uint32_t kLimitPlayers = 5000;

void LimitPass_project(benchmark::State& state) {
    plat::TestClock clock{1000};
    QelGame game;
    QelGameZone zone;
    for (uint32_t i = 0; i < kLimitPlayers; ++i) {
        auto c = Make(10000 + i, QelBaseCharacter::kCharKindPlayer);
        c->SetBgLoadingState(true);
        zone.InsertPlayer(std::move(c));
    }
    for (auto _ : state) {
        clock.Advance(201);
        zone.UpdatePlayer();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLimitPlayers);
}

void LimitPass_bare(benchmark::State& state) {
    std::vector<std::unique_ptr<Crowd>> players;
    for (uint32_t i = 0; i < kLimitPlayers; ++i) players.push_back(Make(10000 + i, QelBaseCharacter::kCharKindPlayer));
    std::vector<float> distances;
    for (auto _ : state) {
        distances.clear();
        for (const auto& p : players) distances.push_back(p->m_Position.x * p->m_Position.x + p->m_Position.z * p->m_Position.z);
        std::sort(distances.begin(), distances.end());
        benchmark::DoNotOptimize(distances.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLimitPlayers);
}

}  // namespace

BENCHMARK(CrowdTick_project)->Name("CrowdTick/project")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CrowdTick_bare)->Name("CrowdTick/bare")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LimitPass_project)->Name("LimitPass/project");
BENCHMARK(LimitPass_bare)->Name("LimitPass/bare");

QEL_BENCHMARK_MAIN_WITH_RATIOS()
