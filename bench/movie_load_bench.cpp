// Loading an interface movie: a compressed movie of about 350 KB inflated and some ten
// thousand tags (placements, actions, labels, shapes and sprites, as interface movies hold
// them) is read from a file through the header reader and a load run into a movie
// definition, with tag loaders that keep the tag bodies as the player's own loaders do
// (control tags as execute tags holding their bytes, definitions as resources in the movie
// heap). In the same run the bare path reads the same file and inflates it with zlib alone.
// Reports MB/s of inflated data and the time ratio (load run / read and inflate).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchMovieFile.h"
#include "RatioReporter.h"
#include "movieplayer/core/GmvSpriteDefinition.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvParseOptions.h"
#include "movieplayer/load/GmvResourceLibrary.h"
#include "movieplayer/load/GmvZlibState.h"
#include "swf/Movie.h"

namespace {

// The kernel is built once, in a function-local optional, and only if no GSystem is initialized
// yet. It lives until the program exits, so every benchmark in the process shares it.
void StartKernel() {
    static std::optional<GSystem> kernel;
    if (!GSystem::IsInitialized()) kernel.emplace();
}

// ---- Loaders that keep what they read, as the player's do ----

// A control tag with its body stored behind it, run when its frame plays.
class StoredTag : public GmvExecuteTag {
public:
    explicit StoredTag(uint32_t length) : length_(length) {}
    // The body sits right after the object. This is valid only because KeepControlTag allocates
    // sizeof(StoredTag) plus the body length as one block and constructs the tag at its start.
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }

private:
    uint32_t length_;
};

void KeepControlTag(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Nothing of the tag has been read yet, so the bytes left are its whole body. The object and
    // its body share one allocation from the load data.
    const int32_t length = run->GetStream()->GetTagBytesLeft();
    void* mem = run->GetLoadData()->AllocTagData(sizeof(StoredTag) + size_t(length));
    // If the allocation fails, the run is failed and no tag is added.
    if (!mem) return run->Fail("no memory for a tag");
    // Placement new into the tag-data block; nothing here deletes it.
    auto* stored = new (mem) StoredTag(uint32_t(length));
    run->GetStream()->ReadToBuffer(stored->Bytes(), length);
    run->AddExecuteTag(stored);
}

// A character definition whose body the shape readers would decode.
class StoredDefinition : public GmvCharDefinition {
public:
    ~StoredDefinition() override { GMemoryHeap::FreeBlock(bytes_); }
    bool Read(GmvStream* s, int32_t length) {
        // The body goes into the heap that holds the definition itself, with one byte more than
        // its length. Read succeeds only if that allocation worked and the stream delivered
        // exactly length bytes.
        bytes_ = static_cast<uint8_t*>(GMemoryHeap::AllocInHeapOf(this, size_t(length) + 1));
        return bytes_ && s->ReadToBuffer(bytes_, length) == length;
    }

private:
    uint8_t* bytes_ = nullptr;
};

// The first two body bytes are the character id, written low byte first by Definition. Reading
// them first leaves exactly the rest of the body in GetTagBytesLeft.
void KeepDefinition(GmvLoadRun* run, const GmvTagDesc&) {
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    // Placed in the movie heap through the heap-taking operator new; the null check below relies
    // on that operator returning null when it fails.
    auto* def = new (data->GetMovieHeap()) StoredDefinition;
    if (!def) return run->Fail("no memory for a definition");
    // Only a fully read body becomes a resource. Release runs on both paths, so this function
    // keeps no hold on the definition after it returns.
    if (def->Read(run->GetStream(), run->GetStream()->GetTagBytesLeft())) data->AddResource(id, def);
    def->Release();
}

void KeepLabel(GmvLoadRun* run, const GmvTagDesc&) {
    GString label;
    run->GetStream()->ReadString(&label);
    // A label inside a sprite's tag list, such as the "_up" labels MoviePath writes, names a frame
    // of that sprite. Any other label goes to the main movie's frame labels.
    if (GmvSpriteDefinition* sprite = run->GetLoadingSprite())
        sprite->AddFrameName(label, nullptr);
    else
        run->GetLoadData()->AddFrameLabel(label);
}

void KeepSprite(GmvLoadRun* run, const GmvTagDesc&) {
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    auto* sprite = new (data->GetMovieHeap()) GmvSpriteDefinition(data);
    if (!sprite) return run->Fail("no memory for a sprite");
    // The sprite reads its own tag list through the same run, and it becomes a resource only if
    // that read succeeds.
    if (sprite->Read(run, id)) data->AddResource(id, sprite);
    sprite->Release();
}

const GmvTagTable& Loaders() {
    // Built once from the default table with some types replaced. The static outlives every run
    // that SetTagTable points at it. Every type MoviePath writes raw (22, 32, 26 and 12) falls
    // into the first two lists.
    static const GmvTagTable table = [] {
        GmvTagTable t = GmvTagTable::Default();
        for (uint32_t type : {4, 5, 9, 12, 15, 26, 28, 70}) t.SetTagLoader(type, KeepControlTag);
        for (uint32_t type : {2, 22, 32, 83, 37, 11}) t.SetTagLoader(type, KeepDefinition);
        t.SetTagLoader(43, KeepLabel);
        t.SetTagLoader(39, KeepSprite);
        return t;
    }();
    return table;
}

// ---- The movie ----

std::vector<uint8_t> Body(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = uint8_t(rng() % 24);  // shape and placement data compress well
    return b;
}

swf::Tag Definition(uint16_t code, uint16_t id, std::mt19937& rng, size_t n) {
    std::vector<uint8_t> body = {uint8_t(id), uint8_t(id >> 8)};
    const std::vector<uint8_t> rest = Body(rng, n);
    body.insert(body.end(), rest.begin(), rest.end());
    return swf::RawTag(code, body);
}

const std::string& MoviePath() {
    static const std::string path = [] {
        // A fixed seed makes the file the same on every run.
        std::mt19937 rng(42);
        swf::Movie m;
        m.signature = swf::Signature::CWS;
        uint16_t id = 1;
        // Each of the 120 frames holds 6 definitions, alternating 22 and 32 with bodies of 150 to
        // 549 bytes, plus 60 raw 26 tags, one 12 tag and a show frame: 68 tags. A sprite is added
        // every fourth frame (30 in all, each with 12 inner tags) and a label every tenth. That
        // gives 8,160 + 30 + 12 top-level tags and 750 ids, 1 to 750.
        for (int frame = 0; frame < 120; ++frame) {
            for (int d = 0; d < 6; ++d) m.Add(Definition(d % 2 ? 32 : 22, id++, rng, 150 + rng() % 400));
            if (frame % 4 == 0) {
                std::vector<swf::Tag> inner;
                for (int t = 0; t < 10; ++t) inner.push_back(swf::RawTag(26, Body(rng, 12 + rng() % 30)));
                inner.push_back(swf::FrameLabel("_up"));
                inner.push_back(swf::ShowFrameTag());
                m.Add(swf::DefineSprite(id++, inner));
            }
            for (int p = 0; p < 60; ++p) m.Add(swf::RawTag(26, Body(rng, 8 + rng() % 24)));
            m.Add(swf::RawTag(12, Body(rng, 20 + rng() % 120)));
            if (frame % 10 == 0) m.Add(swf::FrameLabel("frame" + std::to_string(frame)));
            m.Add(swf::ShowFrameTag());
        }
        std::vector<uint8_t> bytes;
        std::string error;
        m.Build(bytes, error);
        return WriteBenchMovie("qel_movie_load_bench.swf", bytes);
    }();
    return path;
}

// Bytes 4 to 7 of the movie header hold the inflated length, little-endian, including the 8-byte
// header. For example, bytes 10 27 00 00 give 10,000. If the file cannot be read, the zeroed
// buffer gives 0.
uint32_t InflatedSize() {
    std::ifstream f(MoviePath(), std::ios::binary);
    uint8_t head[8] = {};
    f.read(reinterpret_cast<char*>(head), 8);
    return head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24;
}

void BM_MovieLoad_project(benchmark::State& state) {
    StartKernel();
    const std::string& path = MoviePath();
    // The library, the loader core and its three states are set up once. Each pass makes a new
    // state set, file, definition and run, so every pass loads from scratch.
    auto library = GCountedRef<GmvResourceLibrary>::Adopt(new GmvResourceLibrary(false));
    auto core = GCountedRef<GmvLoaderCore>::Adopt(new GmvLoaderCore(library->GetTable(), false));
    core->AssignState(0, GCountedRef<GmvFileOpener>::Adopt(new GmvFileOpener).Get());
    core->AssignState(0, GCountedRef<GmvParseOptions>::Adopt(new GmvParseOptions(0)).Get());
    core->AssignState(0, GCountedRef<GmvZlibState>::Adopt(new GmvZlibState).Get());
    uint32_t tags = 0;
    for (auto _ : state) {
        auto states = GCountedRef<GmvLoadStateSet>::Adopt(new GmvLoadStateSet(core.Get()));
        auto file = GCountedRef<GFile>::Adopt(states->OpenFile(path.c_str(), 0));
        auto definition = GCountedRef<GmvMovieDefinition>::Adopt(
            new GmvMovieDefinition(GmvIndirectRef(), GmvMovieDefinition::Kind_TagFile, path.c_str()));
        {
            // The run is released at the end of this block, before the definition's load state is
            // checked.
            auto run = GCountedRef<GmvLoadRun>::Adopt(new GmvLoadRun(definition.Get(), states.Get(), 0));
            run->SetTagTable(&Loaders());
            // Execute runs only when the header reads. Otherwise the load-state check below skips
            // the benchmark with an error.
            if (run->ReadHeader(file.Get())) run->Execute();
            // Only the last pass's tag count is reported.
            tags = run->GetTagCount();
        }
        if (definition->GetLoadState() != GmvMovieLoadData::Load_Loaded) state.SkipWithError("the movie did not load");
    }
    state.counters["tags"] = tags;
    // Both sides count the inflated size, header included, so their MB/s share one base.
    state.SetBytesProcessed(int64_t(state.iterations()) * InflatedSize());
}

void BM_MovieLoad_bare(benchmark::State& state) {
    const std::string& path = MoviePath();
    const uint32_t size = InflatedSize();
    // The output buffer is allocated once, outside the timing, so only reading and inflating are
    // timed.
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<uint8_t> packed;
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) packed.insert(packed.end(), chunk, chunk + n);
        std::fclose(f);
        // The first 8 header bytes are stored uncompressed and the rest is one zlib stream. On
        // input outSize is the capacity; on return it is the number of bytes produced.
        uLongf outSize = size - 8;
        uncompress(out.data(), &outSize, packed.data() + 8, uLong(packed.size() - 8));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

BENCHMARK(BM_MovieLoad_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieLoad_bare)->Unit(benchmark::kMillisecond);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
