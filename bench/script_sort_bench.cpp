// Array sorting: 10 000 numbers with NUMERIC, 10 000 strings by text and 10 000 numbers
// through a script compare function, each through the Array class's sort; in the same run
// the same values sorted with std::sort and an equivalent comparison. Each iteration
// refills the array from the same unsorted values on both sides. The ratio lines give the
// cost of the native orders (counted copies, the comparator's conversions, the quicksort
// that is not the library's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "ScriptBenchWorld.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASArraySort.h"
#include "swf/ActionAssembler.h"

namespace {

using scriptbench::TheWorld;
using scriptbench::World;

constexpr int kCount = 10000;

// Made once with a fixed seed, uniform over -1e6 to 1e6. Every iteration on both sides starts from
// these same unsorted values.
const std::vector<double>& Numbers() {
    static const std::vector<double> values = [] {
        std::mt19937 rng(10000);
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        std::vector<double> v(kCount);
        for (double& x : v) x = d(rng);
        return v;
    }();
    return values;
}

// Lowercase words of 4 to 15 letters from a fixed seed; duplicates are possible and kept.
const std::vector<std::string>& Texts() {
    static const std::vector<std::string> values = [] {
        std::mt19937 rng(20000);
        std::vector<std::string> v(kCount);
        for (std::string& s : v) {
            s.resize(4 + rng() % 12);
            for (char& c : s) c = char('a' + rng() % 26);
        }
        return v;
    }();
    return values;
}

// Sorts the array through Array.sort with the given arguments already pushed.
void CallSort(GASRunEnvironment* env, GASArrayObject* array, int argCount) {
    GASScriptValue result;
    // The call sees argCount arguments ending at the stack's current top, which RunProject pushed
    // before the loop.
    GASCallContext call(&result, array, env, argCount, env->Stack().TopIndex());
    GASArraySortMethod(call);
    benchmark::DoNotOptimize(result.GetType());
}

// Pushes the arguments once. Each iteration then empties the array with SetLength(0), refills it
// with fill and sorts it, so the refill is timed along with the sort.
template <class Fill>
void RunProject(benchmark::State& state, Fill fill, const GASScriptValue* first, const GASScriptValue* second) {
    World& w = TheWorld();
    GASRunEnvironment* env = w.sprite->QueryEnvironment();
    GASArrayObject* array = new GASArrayObject(env->GetContext(), nullptr, nullptr);
    int args = 0;
    // second is pushed before first, so first ends up on top of the stack.
    if (second) env->Push(*second), ++args;
    if (first) env->Push(*first), ++args;
    for (auto _ : state) {
        array->SetLength(0);
        fill(env, array);
        CallSort(env, array, args);
    }
    // Pops the pushed arguments so the shared environment's stack is as it was.
    env->Drop(uint32_t(args));
    array->Release();
    // One iteration sorts kCount elements: 10 iterations report 100 000.
    state.counters["elements/s"] = benchmark::Counter(double(state.iterations()) * kCount, benchmark::Counter::kIsRate);
}

void FillNumbers(GASRunEnvironment*, GASArrayObject* array) {
    for (double x : Numbers()) array->PushBack(GASScriptValue(x));
}

void FillTexts(GASRunEnvironment* env, GASArrayObject* array) {
    // Each string is interned again on every refill, as part of the timed work.
    for (const std::string& s : Texts()) array->PushBack(GASScriptValue(env->GetStrings()->Intern(s.c_str())));
}

void BM_NumericProject(benchmark::State& state) {
    // The numeric flag goes in as the only argument.
    const GASScriptValue options{int32_t(GASSort_Numeric)};
    RunProject(state, &FillNumbers, &options, nullptr);
}

void BM_NumericBare(benchmark::State& state) {
    std::vector<double> v;
    for (auto _ : state) {
        // Copy-assigning from Numbers() restores the unsorted order. The copy is timed, just as
        // the array refill is on the other side.
        v = Numbers();
        std::sort(v.begin(), v.end(), [](double a, double b) { return a < b; });
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["elements/s"] = benchmark::Counter(double(state.iterations()) * kCount, benchmark::Counter::kIsRate);
}

// No arguments, so Array.sort runs in its default order on the interned strings.
void BM_TextProject(benchmark::State& state) { RunProject(state, &FillTexts, nullptr, nullptr); }

void BM_TextBare(benchmark::State& state) {
    std::vector<std::string> v;
    for (auto _ : state) {
        v = Texts();
        // std::sort's default order compares std::string by character.
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["elements/s"] = benchmark::Counter(double(state.iterations()) * kCount, benchmark::Counter::kIsRate);
}

// Assembles a two-argument function returning a - b and runs that block once to leave the function
// in global register 3. It then sorts the numbers with that function as the only argument; this
// benchmark has no bare counterpart.
void BM_ScriptCompare(benchmark::State& state) {
    World& w = TheWorld();
    GASRunEnvironment* env = w.sprite->QueryEnvironment();
    std::vector<uint8_t> bytes;
    std::string error;
    const char* text = R"(
        DefineFunction2 "" 3 0x002A (r:1 "a", r:2 "b") {
            Push r:1, r:2
            Subtract
            Return
        }
        StoreRegister 3
        Pop
    )";
    if (!swf::AssembleText(text, bytes, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    GASActionData* data = new GASActionData(bytes.data(), uint32_t(bytes.size()));
    GASActionBlock* block = new GASActionBlock(data);
    data->Release();
    // Running the block only defines the function and stores it; the function itself runs inside
    // the sort.
    block->ExecuteAll(env);
    block->Release();
    const GASScriptValue compare = env->GetGlobalRegister(3);
    RunProject(state, &FillNumbers, &compare, nullptr);
}

}  // namespace

BENCHMARK(BM_NumericProject)->Name("Numeric/project")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericBare)->Name("Numeric/bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextProject)->Name("Text/project")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextBare)->Name("Text/bare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCompare)->Name("ScriptCompare")->Unit(benchmark::kMillisecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
