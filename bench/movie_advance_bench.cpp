// Advancing a playing movie: 200 clips on the root, each with a four-frame timeline of ten
// child clips (2,200 clips in all) that removes and places three of its children every few
// frames, and an onEnterFrame handler on a tenth of the clips; 600 frames a round on a fresh
// movie root. In the same run a minimal player walks the same display-list shape: per frame
// and character one virtual call and the world matrix and colour transform product, and for
// the tenth with a handler one call of an empty function object. Reports the time ratio and
// the characters per frame.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchMovieFile.h"
#include "RatioReporter.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvZlibState.h"
#include "swf/Movie.h"
#include "swf/ScriptCompiler.h"

namespace {

constexpr int kClips = 200;
constexpr int kChildren = 10;
constexpr int kFrames = 600;

void StartKernel() {
    static std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
}

swf::Tag Place(uint16_t id, uint16_t depth, const std::string& name) {
    swf::PlaceTag p;
    p.depth = depth;
    p.characterId = id;
    p.name = name;
    p.matrix = swf::Matrix::Translate(depth * 40, depth * 20);
    return swf::PlaceObject2(p, 8);
}

std::vector<uint8_t> MovieBytes() {
    swf::Movie m;
    m.frameRate = 12 << 8;
    m.Add(swf::DefineSprite(2, {swf::ShowFrameTag(), swf::ShowFrameTag()}));
    std::vector<swf::Tag> inner;
    for (int k = 1; k <= kChildren; ++k) inner.push_back(Place(2, uint16_t(k), "k" + std::to_string(k)));
    inner.push_back(swf::ShowFrameTag());
    inner.push_back(swf::ShowFrameTag());
    for (int k = 1; k <= 3; ++k) inner.push_back(swf::RemoveObject2(uint16_t(k)));
    inner.push_back(swf::ShowFrameTag());
    inner.push_back(swf::ShowFrameTag());
    m.Add(swf::DefineSprite(1, inner));
    for (int c = 0; c < kClips; ++c) m.Add(Place(1, uint16_t(c + 1), "c" + std::to_string(c)));
    std::vector<uint8_t> script;
    std::string error;
    swf::CompileScript("stop(); for (var i = 0; i < 200; i++) { var c = _root['c' + i]; c.onEnterFrame = function() {};"
                       " c.k5.onEnterFrame = function() {}; }",
                       swf::CompileOptions{}, script, error);
    m.Add(swf::DoAction(script));
    m.Add(swf::ShowFrameTag());
    m.Add(swf::ShowFrameTag());
    std::vector<uint8_t> bytes;
    m.Build(bytes, error);
    return bytes;
}

const std::string& MoviePath() {
    static const std::string path = WriteBenchMovie("qel_movie_advance_bench.swf", MovieBytes());
    return path;
}

size_t CountClips(GmvSprite* s) {
    size_t n = 1;
    GmvDepthList& list = s->GetDisplayList();
    for (size_t i = 0; i < list.GetCount(); ++i)
        if (list.GetAt(i)->QueryObjectType() == GASObjectType_Sprite) n += CountClips(static_cast<GmvSprite*>(list.GetAt(i)));
    return n;
}

void BM_MovieAdvance_project(benchmark::State& state) {
    StartKernel();
    auto opener = GCountedRef<GmvFileOpener>::Adopt(new GmvFileOpener);
    auto zlib = GCountedRef<GmvZlibState>::Adopt(new GmvZlibState);
    GmvLoader loader(opener.Get(), zlib.Get(), nullptr);
    GCountedRef<GmvMovieBinding> binding = loader.LoadMovie(MoviePath().c_str(), 3);
    if (!binding) {
        state.SkipWithError("the movie did not load");
        return;
    }
    size_t clips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GmvMovieRoot* root = GmvMovieRoot::CreateInstance(binding.Get());
        state.ResumeTiming();
        for (int f = 0; f < kFrames; ++f) root->Tick(1.0f / 12.0f, 0);
        state.PauseTiming();
        clips = CountClips(root->GetRoot());
        root->Release();
        state.ResumeTiming();
    }
    state.counters["characters_per_frame"] = double(clips);
}

// The minimal player: nodes with a matrix, a colour transform, children and an optional
// handler, stepped through one virtual call each.
struct Node {
    virtual ~Node() = default;
    virtual void Step(const GMatrix2D& parentMatrix, const GmvColorTransform& parentCxform) {
        GMatrix2D world = parentMatrix;
        world.Prepend(matrix);
        GmvColorTransform cx = parentCxform;
        cx.Concatenate(cxform);
        benchmark::DoNotOptimize(world);
        benchmark::DoNotOptimize(cx);
        if (handler) handler();
        for (auto& c : children) c->Step(world, cx);
    }
    GMatrix2D matrix;
    GmvColorTransform cxform;
    std::function<void()> handler;
    std::vector<std::unique_ptr<Node>> children;
};

std::unique_ptr<Node> MakeChild(int k) {
    auto n = std::make_unique<Node>();
    n->matrix = GMatrix2D(1, 0, float(k * 40), 0, 1, float(k * 20));
    if (k == 5) n->handler = [] {};
    return n;
}

void BM_MovieAdvance_bare(benchmark::State& state) {
    size_t clips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Node root;
        for (int c = 0; c < kClips; ++c) {
            auto clip = std::make_unique<Node>();
            clip->handler = [] {};
            for (int k = 1; k <= kChildren; ++k) clip->children.push_back(MakeChild(k));
            root.children.push_back(std::move(clip));
        }
        state.ResumeTiming();
        for (int f = 0; f < kFrames; ++f) {
            // Every clip's timeline removes three children at its third frame and places them
            // again when it wraps.
            for (auto& clip : root.children) {
                if (f % 4 == 2) clip->children.erase(clip->children.begin(), clip->children.begin() + 3);
                if (f % 4 == 0 && clip->children.size() < size_t(kChildren))
                    for (int k = 3; k >= 1; --k) clip->children.insert(clip->children.begin(), MakeChild(k));
            }
            root.Step(GMatrix2D(), GmvColorTransform());
        }
        clips = 1 + root.children.size() * (1 + kChildren);
    }
    state.counters["characters_per_frame"] = double(clips);
}

BENCHMARK(BM_MovieAdvance_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieAdvance_bare)->Unit(benchmark::kMillisecond);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
