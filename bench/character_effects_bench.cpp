// The characters' effect managers: 200 managers with 30 registered effects each, 15 of them
// active and looping. (1) CharEffectPurge: PurgeFinishedEffects on every manager (nothing
// has finished: the walk over the active list under the lock) against the same walk over a
// plain vector of the same entries without the lock and the maps. (2) CharEffectEnable:
// SetEffectEnable (enable, not deferred) for every active id of every manager (the id's
// lookup, the active test and the looping effect left playing) against the same steps over
// plain vectors: the entry by index, a linear search of the active vector, the same test;
// and the same plain steps with only the manager's lock taken per id (bare_locked).
// Goal for both: at most 2 times the plain walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "cfxtool/CfxModel.h"
#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelEffectMgr.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace {

constexpr int kCharacters = 200;
constexpr int kEffects = 30;
constexpr int kActive = 15;

cfx::Effect Glow() {
    cfx::Effect e;
    e.name = u"glow";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    e.root = root;
    return e;
}

// 200 characters' managers, each on a node of its own, with 30 effects registered under the
// ids 0 to 29, the first 15 looping and active.
struct Characters {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("character_effects_bench-" + std::to_string(plat::GetCurrentProcessId()));
    QelFxRscMgr resources;
    QelFxManager manager;
    std::vector<std::unique_ptr<QelSceneNode>> nodes;
    std::vector<std::unique_ptr<QelEffectMgr>> managers;
    bool ok = true;

    Characters() {
        g_bVDiskOnly = false;
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> bytes = cfx::Write(Glow()).bytes;
        std::ofstream(dir / "glow.cfx", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        resources.AddSearchDir(nullptr, plat::Utf8ToUtf16(dir.string() + "/").value_or(u""));
        for (int c = 0; c < kCharacters; ++c) {
            nodes.push_back(std::make_unique<QelSceneNode>(u"char", nullptr));
            managers.push_back(std::make_unique<QelEffectMgr>(nodes.back().get()));
            QelEffectMgr& m = *managers.back();
            for (int i = 0; i < kEffects; ++i) {
                const std::string name = "effect" + std::to_string(i);
                QelFxUserController* fx = m.GetOrCreateFx(MoString(name.begin(), name.end()), u"glow.cfx");
                if (!fx) {
                    ok = false;
                    return;
                }
                fx->m_bPersistent = i < kActive;
                m.RegisterFxEffect(i, fx);
                if (i < kActive) m.SetEffectEnable(i, true, false, false);
            }
        }
    }
    ~Characters() {
        for (auto& m : managers) m->RemoveAllEffects();
        managers.clear();
        nodes.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The plain side: per character a vector of the registered effects (by id) and a vector of
// the active ones.
struct PlainCharacter {
    std::vector<QelFxUserController*> byId;
    std::vector<QelFxUserController*> active;
};

std::vector<PlainCharacter> PlainOf(const Characters& characters) {
    std::vector<PlainCharacter> plain(kCharacters);
    for (int c = 0; c < kCharacters; ++c)
        for (int i = 0; i < kEffects; ++i) {
            QelFxUserController* fx = characters.managers[size_t(c)]->FindEffect(i);
            plain[size_t(c)].byId.push_back(fx);
            if (characters.managers[size_t(c)]->IsFxActive(fx)) plain[size_t(c)].active.push_back(fx);
        }
    return plain;
}

bool Finished(QelFxUserController& fx) { return fx.IsStopped(); }
bool KeepsPlaying(QelFxUserController& fx) { return !Finished(fx) && (fx.m_bPersistent || fx.IsLooping()); }

// The characters, or none (the run marked) when the effect does not load.
std::unique_ptr<Characters> Make(benchmark::State& state) {
    auto characters = std::make_unique<Characters>();
    if (characters->ok) return characters;
    state.SkipWithError("the effect did not load");
    return nullptr;
}

void Purge_project(benchmark::State& state) {
    const auto made = Make(state);
    if (!made) return;
    Characters& characters = *made;
    for (auto _ : state)
        for (auto& m : characters.managers) m->PurgeFinishedEffects();
    if (characters.managers.front()->GetActiveCount() != size_t(kActive)) state.SkipWithError("an effect was purged");
}

void Purge_bare(benchmark::State& state) {
    const auto made = Make(state);
    if (!made) return;
    Characters& characters = *made;
    std::vector<PlainCharacter> plain = PlainOf(characters);
    for (auto _ : state)
        for (PlainCharacter& c : plain) {
            auto keep = c.active.begin();
            for (auto it = c.active.begin(); it != c.active.end(); ++it) {
                if (*it && Finished(**it) && !(*it)->m_bHidden) {
                    (*it)->Detach();
                    continue;
                }
                *keep++ = *it;
            }
            c.active.erase(keep, c.active.end());
            benchmark::DoNotOptimize(c.active.data());
        }
}

void Enable_project(benchmark::State& state) {
    const auto made = Make(state);
    if (!made) return;
    Characters& characters = *made;
    for (auto _ : state)
        for (auto& m : characters.managers)
            for (int i = 0; i < kActive; ++i) m->SetEffectEnable(i, true, false, false);
}

void Enable_bare(benchmark::State& state) {
    const auto made = Make(state);
    if (!made) return;
    Characters& characters = *made;
    std::vector<PlainCharacter> plain = PlainOf(characters);
    for (auto _ : state)
        for (PlainCharacter& c : plain)
            for (int i = 0; i < kActive; ++i) {
                QelFxUserController* fx = c.byId[size_t(i)];
                if (!fx) continue;
                const bool active = std::find(c.active.begin(), c.active.end(), fx) != c.active.end();
                if (!active) {
                    c.active.push_back(fx);
                } else if (KeepsPlaying(*fx)) {
                    continue;
                }
                fx->Start();
            }
}

// The plain steps with only the manager's lock added: each id's lookup and active test under
// one hold of a lock per character, as SetEffectEnable takes it. Its time over the plain
// walk's is the part of the ratio the lock alone costs.
void Enable_bareLocked(benchmark::State& state) {
    const auto made = Make(state);
    if (!made) return;
    Characters& characters = *made;
    std::vector<PlainCharacter> plain = PlainOf(characters);
    std::vector<QelThreadLock> locks(plain.size());
    for (auto _ : state)
        for (size_t c = 0; c < plain.size(); ++c)
            for (int i = 0; i < kActive; ++i) {
                QelFxUserController* fx = nullptr;
                bool active = false;
                {
                    QelAutoLock lock(locks[c], __FILE__, __LINE__);
                    fx = plain[c].byId[size_t(i)];
                    if (!fx) continue;
                    active = std::find(plain[c].active.begin(), plain[c].active.end(), fx) != plain[c].active.end();
                }
                if (!active) {
                    plain[c].active.push_back(fx);
                } else if (KeepsPlaying(*fx)) {
                    continue;
                }
                fx->Start();
            }
}

}  // namespace

BENCHMARK(Purge_project)->Name("CharEffectPurge/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(Purge_bare)->Name("CharEffectPurge/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(Enable_project)->Name("CharEffectEnable/project")->Unit(benchmark::kMicrosecond);
BENCHMARK(Enable_bare)->Name("CharEffectEnable/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(Enable_bareLocked)->Name("CharEffectEnable/bare_locked")->Unit(benchmark::kMicrosecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()
