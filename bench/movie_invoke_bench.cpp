// The game's calls into a movie: a script function of a loaded movie called 100,000 times
// through InvokeText with the pattern "%d,%ls,%b" (values read by the pattern, the result
// turned into text) and, in the same run, through CallPathValues with the same values typed
// already and the result as a host value. Reports the time ratio, which is what the text
// patterns and results cost over the typed call.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "BenchMovieFile.h"
#include "RatioReporter.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/script/GmvHostValue.h"
#include "swf/Movie.h"
#include "swf/ScriptCompiler.h"

namespace {

constexpr int kCalls = 100000;

void StartKernel() {
    static std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
}

const std::string& MoviePath() {
    static const std::string path = [] {
        swf::Movie m;
        m.frameRate = 12 << 8;
        std::vector<uint8_t> script;
        std::string error;
        swf::CompileScript("var win = {}; win.setData = function(n, s, b) { return b ? n + s : s; };",
                           swf::CompileOptions{}, script, error);
        m.Add(swf::DoAction(script));
        m.Add(swf::ShowFrameTag());
        std::vector<uint8_t> bytes;
        m.Build(bytes, error);
        return WriteBenchMovie("qel_movie_invoke_bench.swf", bytes);
    }();
    return path;
}

// A root of the movie for one benchmark, released at its end.
class Movie {
public:
    Movie() {
        StartKernel();
        opener_ = GCountedRef<GmvFileOpener>::Adopt(new GmvFileOpener);
        zlib_ = GCountedRef<GmvZlibState>::Adopt(new GmvZlibState);
        loader_.emplace(opener_.Get(), zlib_.Get(), nullptr);
        binding_ = loader_->LoadMovie(MoviePath().c_str(), 3);
        if (binding_) root = GmvMovieRoot::CreateInstance(binding_.Get());
    }
    ~Movie() {
        if (root) root->Release();
    }
    GmvMovieRoot* root = nullptr;

private:
    GCountedRef<GmvFileOpener> opener_;
    GCountedRef<GmvZlibState> zlib_;
    std::optional<GmvLoader> loader_;
    GCountedRef<GmvMovieBinding> binding_;
};

void BM_Invoke_project_text(benchmark::State& state) {
    Movie movie;
    if (!movie.root) {
        state.SkipWithError("the movie did not load");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            const char* text = movie.root->InvokeText("win.setData", "%d,%ls,%b", i, u"abc", true);
            bytes += text ? 1 : 0;
            benchmark::DoNotOptimize(text);
        }
    }
    state.counters["calls"] = double(kCalls);
    benchmark::DoNotOptimize(bytes);
}

void BM_Invoke_bare_text(benchmark::State& state) {
    Movie movie;
    if (!movie.root) {
        state.SkipWithError("the movie did not load");
        return;
    }
    GmvHostValue args[3];
    args[0].type = GmvHostValue::Number;
    args[1].type = GmvHostValue::WideString;
    args[1].payload.wideText = u"abc";
    args[2].type = GmvHostValue::Boolean;
    args[2].payload.b = true;
    GmvHostValue result;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            args[0].payload.d = double(i);
            movie.root->CallPathValues("win.setData", &result, args, 3);
            benchmark::DoNotOptimize(result);
        }
    }
    GASReleaseHostValue(&result);
    state.counters["calls"] = double(kCalls);
}

}  // namespace

BENCHMARK(BM_Invoke_project_text)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Invoke_bare_text)->Unit(benchmark::kMillisecond)->Iterations(3);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
