// The per-frame update of a zone's characters against the one ground query each update
// needs.
//
// UpdateCharacter of 450 characters (300 NPCs and 150 players of the character base) on the
// demo's zone A (the client folder demobuild writes, made as the client's process entry
// makes it, on the recording render system): half of them walk (each tick a movement message
// moves them on), the others stand; every tenth glides and every tenth fades. Against the
// terrain's own height query at the same 450 positions in the same run. Goal: at most 4
// times as long. Beside it, the heap blocks one tick of the update takes (allocs_per_tick).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DemoZoneGame.h"
#include "RatioReporter.h"
#include "common/memory/TracedAlloc.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "game/character/QelBaseCharacter.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

class BenchCharacter : public QelBaseCharacter {
public:
    BenchCharacter(uint32_t key, uint8_t kind) : kind_(kind) { m_NetKey = key; }
    void InitSoundData() override {}
    uint8_t GetCharKind() override { return kind_; }

private:
    uint8_t kind_;
};

constexpr int kCharacters = 450;
constexpr int kPlayers = 150;

struct Crowd {
    Crowd() : demo_("character_update_bench") {
        terrain = demo_.Terrain();
        zone = demo_.Zone();
        if (!terrain || !zone) return;
        for (int i = 0; i < kCharacters; ++i) {
            const bool player = i < kPlayers;
            auto made = std::make_unique<BenchCharacter>(uint32_t(5000 + i),
                                                         player ? QelBaseCharacter::kCharKindPlayer
                                                                : QelBaseCharacter::kCharKindMonster);
            QelBaseCharacter* c = player ? zone->InsertPlayer(std::move(made)) : zone->InsertNonPlayer(std::move(made));
            c->SetCharNode(new QelSceneNode(u"bench" + std::u16string(1, char16_t(0x100 + i)), nullptr));
            const plat::d3dx::Vector3 at{Position(i, 0)};
            c->SetCharPosition(at, true);
            c->m_ServerPos = at;
            if (i % 2 == 0) c->MoveToward({at.x + 10.0f, 0.0f, at.z});
            c->UpdateStates();
            characters.push_back(c);
        }
    }
    // Within the terrain's loaded window round the zone's start; walkers step along x.
    static plat::d3dx::Vector3 Position(int i, uint32_t tick) {
        const float step = i % 2 == 0 ? float(tick % 40) * 0.5f : 0.0f;
        return {60.0f + float(i % 30) * 2.5f + step, 0.0f, 890.0f + float(i / 30) * 4.0f};
    }
    // One tick: the movement messages of the walkers, glides and fades kept running, and the
    // update of every character.
    void Tick() {
        ++tick;
        for (int i = 0; i < kCharacters; ++i) {
            QelBaseCharacter* c = characters[size_t(i)];
            if (i % 2 == 0) {
                const plat::d3dx::Vector3 p = Position(i, tick);
                c->UpdateElapsed(p.x, 0.0f, p.z, 0.0f, 0);
            }
            if (i % 10 == 1 && !c->m_bGliding)
                c->StartGlide(c->m_Position, Position(i + 2, tick), plat::TimeGetTime(), 300);
            if (i % 10 == 3 && !c->m_bFading) {
                c->m_bFading = 1;
                c->m_nAlpha = 240;
                c->m_nAlphaStep = -5;
            }
        }
        zone->m_LoadTokens[0] = zone->m_LoadTokens[1] = zone->m_LoadTokens[2] = 1;
        for (QelBaseCharacter* c : characters) c->UpdateCharacter();
    }

    QelTerrainSceneMgr* terrain = nullptr;
    QelGameZone* zone = nullptr;
    std::vector<QelBaseCharacter*> characters;
    uint32_t tick = 0;

private:
    DemoZoneGame demo_;
};

Crowd& TheCrowd() {
    static Crowd crowd;
    return crowd;
}

void Update_project(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    if (!crowd.zone || crowd.characters.size() != kCharacters) {
        state.SkipWithError("the demo game did not start");
        return;
    }
    const uint64_t before = TracedAllocCount();
    for (auto _ : state) crowd.Tick();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
    state.counters["allocs_per_tick"] = double(TracedAllocCount() - before) / double(state.iterations());
}

void Update_bare(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    if (!crowd.terrain) {
        state.SkipWithError("the demo game did not start");
        return;
    }
    uint32_t tick = 0;
    for (auto _ : state) {
        ++tick;
        for (int i = 0; i < kCharacters; ++i) {
            const plat::d3dx::Vector3 p = Crowd::Position(i, tick);
            float height = 0.0f;
            uint16_t layer = 0;
            uint8_t attribute = QelBaseCharacter::kNoAttribute;
            benchmark::DoNotOptimize(crowd.terrain->GetWalkLayer(p.x, p.z, &height, &layer, &attribute, nullptr, true));
            benchmark::DoNotOptimize(height);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

BENCHMARK(Update_project)->Name("UpdateCharacter450/project");
BENCHMARK(Update_bare)->Name("UpdateCharacter450/bare");

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
