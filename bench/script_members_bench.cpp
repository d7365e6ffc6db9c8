// Member reads and writes by interned name on script objects of 8 and 64 members, and the
// interning of names that exist already, against std::unordered_map<std::string, double>
// doing the same lookups in the same run. Reports the time ratios (script / map).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "RatioReporter.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/script/GASRefCountCollector.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/script/GASStringTable.h"

namespace {

// One kernel, string table and collector for the whole run.
struct ScriptWorld {
    // The allocator member is already built when the body runs. GSystem::Init gets it before the
    // string table and collector are made from the global heap.
    ScriptWorld() {
        GSystem::Init(&alloc);
        strings = new GASStringTable(GMemoryHeap::GetGlobalHeap());
        strings->InitBuiltins();
        collector = new GASRefCountCollector(GMemoryHeap::GetGlobalHeap());
    }
    // Lives as long as the world, which is never deleted, so the kernel's allocator stays valid
    // until the process exits.
    GSysAllocWinAPI alloc;
    GASStringTable* strings;
    GASRefCountCollector* collector;
};

ScriptWorld& World() {
    // Made on the first call and never deleted, so nothing of the script kernel is torn down at
    // exit.
    static ScriptWorld* world = new ScriptWorld;
    return *world;
}

// Both sides get the same names: count 3 gives member_0, member_7919 and member_15838. Distinct i
// give distinct names.
std::vector<std::string> Names(int64_t count) {
    std::vector<std::string> names;
    for (int64_t i = 0; i < count; ++i) names.push_back("member_" + std::to_string(i * 7919));
    return names;
}

// Interns the names and sets each member once before timing. The loop then reads every member by
// its interned handle.
void BM_MemberGetProject(benchmark::State& state) {
    ScriptWorld& w = World();
    const GASStringContext context(w.strings, w.collector, 7);
    GASScriptObject* object = new GASScriptObject(w.collector);
    std::vector<GASInternedString> names;
    for (const std::string& n : Names(state.range(0))) {
        names.push_back(w.strings->Intern(n.c_str()));
        object->SetMemberRaw(context, names.back(), GASScriptValue(1.0), 0);
    }
    GASScriptValue out;
    for (auto _ : state) {
        for (const GASInternedString& name : names) {
            object->GetMember(context, name, &out);
            benchmark::DoNotOptimize(out.GetNumberRaw());
        }
    }
    object->Release();
}

// Each find hashes the whole std::string key. Every name was inserted, so find never returns end
// here.
void BM_MemberGetBare(benchmark::State& state) {
    std::unordered_map<std::string, double> map;
    const std::vector<std::string> names = Names(state.range(0));
    for (const std::string& n : names) map[n] = 1.0;
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(map.find(name)->second);
    }
}

// The members already exist from the untimed setup, so the timed SetMember calls overwrite them.
void BM_MemberSetProject(benchmark::State& state) {
    ScriptWorld& w = World();
    const GASStringContext context(w.strings, w.collector, 7);
    GASScriptObject* object = new GASScriptObject(w.collector);
    std::vector<GASInternedString> names;
    for (const std::string& n : Names(state.range(0))) {
        names.push_back(w.strings->Intern(n.c_str()));
        object->SetMemberRaw(context, names.back(), GASScriptValue(1.0), 0);
    }
    double v = 0;
    for (auto _ : state) {
        // v grows across iterations, so each write stores a new number.
        for (const GASInternedString& name : names) object->SetMember(context, name, GASScriptValue(v += 1), 0);
    }
    object->Release();
}

// map[name] on an existing key only overwrites the stored double.
void BM_MemberSetBare(benchmark::State& state) {
    std::unordered_map<std::string, double> map;
    const std::vector<std::string> names = Names(state.range(0));
    for (const std::string& n : names) map[n] = 1.0;
    double v = 0;
    for (auto _ : state) {
        for (const std::string& name : names) map[name] = (v += 1);
    }
    // Keeps the map's writes from being discarded as unused.
    benchmark::DoNotOptimize(map.size());
}

// kept holds every name interned before timing, so CreateStringLen is measured on names that exist
// already.
void BM_InternProject(benchmark::State& state) {
    ScriptWorld& w = World();
    const std::vector<std::string> names = Names(state.range(0));
    std::vector<GASInternedString> kept;
    for (const std::string& n : names) kept.push_back(w.strings->Intern(n.c_str()));
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(w.strings->CreateStringLen(name.data(), name.size()));
    }
}

// The map's counterpart of interning an existing name is a single find.
void BM_InternBare(benchmark::State& state) {
    std::unordered_map<std::string, double> map;
    const std::vector<std::string> names = Names(state.range(0));
    for (const std::string& n : names) map[n] = 1.0;
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(map.find(name));
    }
}

}  // namespace

// Objects of 8 and 64 members; interning runs with 64 names only.
BENCHMARK(BM_MemberGetProject)->Name("MemberGet/project")->Arg(8)->Arg(64);
BENCHMARK(BM_MemberGetBare)->Name("MemberGet/bare")->Arg(8)->Arg(64);
BENCHMARK(BM_MemberSetProject)->Name("MemberSet/project")->Arg(8)->Arg(64);
BENCHMARK(BM_MemberSetBare)->Name("MemberSet/bare")->Arg(8)->Arg(64);
BENCHMARK(BM_InternProject)->Name("Intern/project")->Arg(64);
BENCHMARK(BM_InternBare)->Name("Intern/bare")->Arg(64);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
