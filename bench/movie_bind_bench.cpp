// Loading and binding an interface movie as the game does: a compressed movie of some 300 KB
// inflated and thousands of tags (bitmaps, sprites with placements and labels, placements,
// removals, labels, exports, and definition tags the player skips for now) goes through
// GmvLoader::LoadMovie with flags 3, on a fresh loader each time so that nothing is shared
// between rounds; the bitmaps stay CPU images, made when the movie is bound. In the same run the bare path reads the same file and inflates it with
// zlib alone. Reports MB/s of inflated data and the time ratio (load and bind / read and
// inflate).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchMovieFile.h"
#include "RatioReporter.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvZlibState.h"
#include "swf/Bitmaps.h"
#include "swf/Movie.h"

namespace {

void StartKernel() {
    static std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
}

// The benchmark's movie must load without a word; anything logged fails the run.
class SilentLog : public GmvLogSink {
public:
    void LogMessageVarg(int, const char*, std::span<const plat::FormatArg>) override { ++messages; }
    int messages = 0;
};

// A closed outline of 40 to 120 straight and curved edges, filled and stroked, as an
// interface's panels and icons are drawn: some 200 to 600 bytes of records.
swf::Tag Shape(std::mt19937& rng, uint16_t id, int version) {
    swf::ShapeTag t;
    t.id = id;
    t.version = version;
    t.bounds = t.edgeBounds = swf::Rect{-4000, 4000, -4000, 4000};
    t.shape.fills = {swf::FillStyle::Solid({uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255})};
    t.shape.lines = {swf::LineStyle{20, {20, 20, 20, 255}}};
    t.shape.records = {swf::ShapeRecord::Style(std::nullopt, 1, 1), swf::ShapeRecord::Move(0, 0)};
    int32_t x = 0, y = 0;
    const int edges = 40 + int(rng() % 80);
    for (int e = 0; e + 1 < edges; ++e) {
        const int32_t dx = int32_t(rng() % 200) - 100, dy = int32_t(rng() % 200) - 100;
        if (e % 4 == 3) {
            t.shape.records.push_back(swf::ShapeRecord::Curve(dx / 2, dy / 2, dx - dx / 2, dy - dy / 2));
        } else {
            t.shape.records.push_back(swf::ShapeRecord::Line(dx, dy));
        }
        x += dx;
        y += dy;
    }
    t.shape.records.push_back(swf::ShapeRecord::Line(-x, -y));
    return swf::DefineShape(t);
}

swf::Tag Place(std::mt19937& rng, uint16_t id, uint16_t depth) {
    swf::PlaceTag p;
    p.depth = depth;
    p.characterId = id;
    swf::Matrix m;
    m.translateX = int32_t(rng() % 8000);
    m.translateY = int32_t(rng() % 6000);
    p.matrix = m;
    if (rng() % 3 == 0) p.name = "item" + std::to_string(depth);
    return swf::PlaceObject2(p, 8);
}

const std::string& MoviePath() {
    static const std::string path = [] {
        std::mt19937 rng(7);
        swf::Movie m;
        m.signature = swf::Signature::CWS;
        uint16_t id = 1;
        std::vector<swf::AssetEntry> exports;
        for (int frame = 0; frame < 100; ++frame) {
            for (int d = 0; d < 5; ++d) {
                m.Add(Shape(rng, id, d % 2 ? 3 : 2));
                ++id;
            }
            std::vector<swf::Tag> inner;
            for (int t = 0; t < 8; ++t) inner.push_back(Place(rng, uint16_t(id - 1 - t % 5), uint16_t(t + 1)));
            inner.push_back(swf::FrameLabel("_up"));
            inner.push_back(swf::ShowFrameTag());
            inner.push_back(swf::RemoveObject2(1));
            inner.push_back(swf::ShowFrameTag());
            const uint16_t sprite = id++;
            m.Add(swf::DefineSprite(sprite, inner));
            exports.push_back({sprite, "Symbol" + std::to_string(sprite)});
            if (frame % 10 == 9) {
                m.Add(swf::ExportAssets(exports));
                exports.clear();
            }
            if (frame % 3 == 0) {
                swf::LosslessBitmap bitmap;
                bitmap.id = id++;
                bitmap.version = 2;
                bitmap.width = bitmap.height = 24;
                for (int i = 0; i < 24 * 24; ++i)
                    bitmap.pixels.push_back({uint8_t(rng() % 4 * 60), uint8_t(i), 0x80, uint8_t(i % 3 ? 255 : 128)});
                m.Add(swf::DefineBitsLossless(bitmap));
            }
            for (int p = 0; p < 30; ++p) m.Add(Place(rng, sprite, uint16_t(p + 1)));
            m.Add(swf::RemoveObject2(uint16_t(1 + rng() % 30)));
            if (frame % 5 == 0) m.Add(swf::FrameLabel("frame" + std::to_string(frame)));
            m.Add(swf::ShowFrameTag());
        }
        std::vector<uint8_t> bytes;
        std::string error;
        m.Build(bytes, error);
        return WriteBenchMovie("qel_movie_bind_bench.swf", bytes);
    }();
    return path;
}

uint32_t InflatedSize() {
    std::ifstream f(MoviePath(), std::ios::binary);
    uint8_t head[8] = {};
    f.read(reinterpret_cast<char*>(head), 8);
    return head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24;
}

void BM_MovieBind_project(benchmark::State& state) {
    StartKernel();
    const std::string& path = MoviePath();
    auto opener = GCountedRef<GmvFileOpener>::Adopt(new GmvFileOpener);
    auto zlib = GCountedRef<GmvZlibState>::Adopt(new GmvZlibState);
    auto log = GCountedRef<SilentLog>::Adopt(new SilentLog);
    auto maker = GCountedRef<GmvImageMaker>::Adopt(new GmvImageMaker(true));
    uint32_t frames = 0;
    for (auto _ : state) {
        GmvLoader loader(opener.Get(), zlib.Get(), nullptr);
        loader.AssignState(State_Log, log.Get());
        loader.AssignState(State_ImageMaker, maker.Get());
        GCountedRef<GmvMovieBinding> b = loader.LoadMovie(path.c_str(), 3);
        if (!b || b->GetBindState() != 0x302 || log->messages) {
            state.SkipWithError("the movie did not load and bind cleanly");
            break;
        }
        frames = b->GetLoadingFrame();
    }
    state.counters["frames"] = frames;
    state.SetBytesProcessed(int64_t(state.iterations()) * InflatedSize());
}

void BM_MovieBind_bare(benchmark::State& state) {
    const std::string& path = MoviePath();
    const uint32_t size = InflatedSize();
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<uint8_t> packed;
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) packed.insert(packed.end(), chunk, chunk + n);
        std::fclose(f);
        uLongf outSize = size - 8;
        uncompress(out.data(), &outSize, packed.data() + 8, uLong(packed.size() - 8));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

BENCHMARK(BM_MovieBind_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieBind_bare)->Unit(benchmark::kMillisecond);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
