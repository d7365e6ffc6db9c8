// Loading a game-data file of realistic size (some 40 MB, 370,000 rows in 21 tables, links
// between them) against reading the same file and descrambling every block alone. The
// project path also makes, imports and registers every row and binds the links.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDTextRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/io/ByteReader.h"
#include "gbdtool/GbdWriter.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/MappedFile.h"

namespace {

// A table of `Size`-byte rows: a u16, a run of u32 and a closing block of bytes, as the
// packed rows of the real tables mostly are; linked tables carry a single link to the
// texts and a list into the next group.
template <uint16_t Id, uint32_t Size, bool Linked>
struct BenchClass {
    static constexpr uint32_t kWords = (Size - 4) / 8;
    static constexpr SfBDField fields[] = {SfBDU16(2), SfBDU32(4, kWords), SfBDBytes(4 + 4 * kWords, Size - 4 - 4 * kWords)};
    static constexpr SfBDLinkDecl links[] = {SfBDSingleTo(0x0100), SfBDListTo(uint16_t(Id + 0x0100))};
    static constexpr SfBDClass cls{.tableId = Id,
                                   .packedSize = Size,
                                   .fields = fields,
                                   .links = Linked ? std::span<const SfBDLinkDecl>(links) : std::span<const SfBDLinkDecl>()};
};

#define BENCH_TYPE(id, size, linked) SfBDType<BenchClass<id, size, linked>::cls>()
const SfBDTypeEntry kBenchTypes[] = {
    SfBDType<kSfBDText0100, SfBDTextRow>(),
    BENCH_TYPE(0x1000, 12, true),   BENCH_TYPE(0x1100, 16, false),  BENCH_TYPE(0x1200, 22, true),
    BENCH_TYPE(0x1300, 44, false),  BENCH_TYPE(0x1400, 48, true),   BENCH_TYPE(0x1500, 56, false),
    BENCH_TYPE(0x1600, 66, true),   BENCH_TYPE(0x1700, 96, false),  BENCH_TYPE(0x1800, 116, false),
    BENCH_TYPE(0x1900, 132, true),  BENCH_TYPE(0x1a00, 144, false), BENCH_TYPE(0x1b00, 168, true),
    BENCH_TYPE(0x1c00, 212, false), BENCH_TYPE(0x1d00, 264, true),  BENCH_TYPE(0x1e00, 312, false),
    BENCH_TYPE(0x1f00, 332, false), BENCH_TYPE(0x2000, 400, true),  BENCH_TYPE(0x2100, 508, false),
    BENCH_TYPE(0x2200, 1116, false), BENCH_TYPE(0x2300, 1400, false),
};
#undef BENCH_TYPE

SfBDLoadOptions BenchOptions() {
    SfBDLoadOptions options;
    options.types = std::span<const SfBDTypeEntry>(kBenchTypes);
    return options;
}

constexpr const char16_t* kPath = u"gamedata_load_bench.gbd";

// Writes the file once: up to 30,000 rows a table and some 2.4 MB of the larger rows.
const std::vector<uint8_t>& BenchFile() {
    static const std::vector<uint8_t> bytes = [] {
        GbdFile file;
        GbdSection texts{0x0100, {}, {}};
        for (uint32_t k = 0; k < 20000; ++k)
            texts.rows.push_back({GbdTextRow(uint16_t(k), std::string(8 + k % 60, char('a' + k % 26))), {}});
        file.sections.push_back(std::move(texts));
        for (const SfBDTypeEntry& e : std::span(kBenchTypes).subspan(1)) {
            const SfBDClass& cls = *e.cls;
            const uint32_t rows = std::min<uint32_t>(30000, 2400000 / cls.packedSize);
            GbdSection section{cls.tableId, {}, {}};
            section.rows.reserve(rows);
            for (uint32_t k = 0; k < rows; ++k) {
                std::vector<uint8_t> data = GbdPackedRow(cls, uint16_t(k));
                GbdFillFields(cls, data, k + 1);
                section.rows.push_back({std::move(data), {}});
                if (!cls.links.empty() && k % 3 == 0) {
                    file.links.push_back({cls.tableId, uint16_t(k), uint16_t(k % 20000), 0});
                    for (uint16_t t = 0; t < 3; ++t)
                        file.links.push_back({cls.tableId, uint16_t(k), uint16_t((k + t) % 2000), 1});
                }
            }
            file.sections.push_back(std::move(section));
        }
        std::vector<uint8_t> image = WriteGbdImage(file);
        static struct Remover {
            ~Remover() { plat::DeleteFile(kPath); }
        } remover;
        plat::File out;
        out.Open(kPath, "wb");
        out.Write(image.data(), 1, image.size());
        out.Close();
        return image;
    }();
    return bytes;
}


size_t RowsOf(const SfBaseCtrl* store) {
    size_t rows = 0;
    if (store) store->Tables().ForEach([&](uint16_t, const SfBDHandle* h) { rows += h->Count(); });
    return rows;
}

// The same file mapped as the loader maps it and every block descrambled into memory: the
// least work after which the file's data can be read.
// Into `into` when given (at least the file's size), else into a new buffer.
std::unique_ptr<uint8_t[]> DescrambleOnce(uint8_t* into = nullptr) {
    const plat::MappedView view = plat::MapWholeFile(kPath);
    ByteReader reader(view.Data(), view.Size());
    std::unique_ptr<uint8_t[]> data;
    if (!into) {
        data = std::make_unique_for_overwrite<uint8_t[]>(view.Size());
        into = data.get();
    }
    size_t used = 0;
    while (reader.Has(1) && reader.U8() != '\n') {
    }
    while (reader.Has(kSfBDBlockHeaderSize)) {
        SfBDBlockState blockState{reader.U8(), reader.U8()};
        const uint32_t n = reader.U32();
        if (!reader.Has(n)) break;
        SfBDDescrambleCopy(reader.Span(n), into + used, blockState, SfBDKeyTable());
        used += n;
    }
    return data;
}

void Load_project(benchmark::State& state) {
    const size_t size = BenchFile().size();
    size_t rows = 0;
    for (auto _ : state) {
        SfBaseCtrl* store = SfBaseCtrl::LoadFile(kPath, BenchOptions());
        if (!store) {
            state.SkipWithError("the file did not load");
            break;
        }
        state.PauseTiming();
        rows = RowsOf(store);
        delete store;
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

void Load_bare(benchmark::State& state) {
    const size_t size = BenchFile().size();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> data = DescrambleOnce();
        benchmark::DoNotOptimize(data.get());
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

double MsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Gives every free page of the heap back to the system, so the next allocations start cold.
void ColdHeap() { malloc_trim(0); }

// Both paths in turn, so a busy machine slows them alike; the best time of each and their
// ratios are the counters. Each pair starts from the same heap state, pinned rather than left
// to the allocator: glibc otherwise moves its mapping threshold as large blocks come and go
// and trims its heap now and then, so the loader's blocks came sometimes from warm memory and
// sometimes from fresh pages, and the ratios fell into two far-apart groups.
//   cold (project_ms, bare_ms, ratio): the heap holds no free pages; the loader's blocks and
//     the bare path's buffer are all fresh memory and cost their page faults alike.
//   warm (project_warm_ms, bare_warm_ms, ratio_warm): the loader runs right after the
//     previous store was freed, so its blocks come back from the heap warm, as the bare path
//     descrambles into a buffer kept from one load to the next.
// Freeing is left out of every time; the store's teardown is reported on its own.
void Load_interleaved(benchmark::State& state) {
    const size_t size = BenchFile().size();
    const std::unique_ptr<uint8_t[]> warm = std::make_unique<uint8_t[]>(size);
    double bestProject = 1e30, bestProjectWarm = 1e30, bestBare = 1e30, bestBareWarm = 1e30, bestTeardown = 1e30;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        ColdHeap();
        auto t0 = Clock::now();
        SfBaseCtrl* store = SfBaseCtrl::LoadFile(kPath, BenchOptions());
        auto t1 = Clock::now();
        if (RowsOf(store) == 0) {
            state.SkipWithError("the file did not load");
            break;
        }
        auto t2 = Clock::now();
        delete store;
        auto t3 = Clock::now();
        store = SfBaseCtrl::LoadFile(kPath, BenchOptions());
        auto t4 = Clock::now();
        delete store;

        ColdHeap();
        auto t5 = Clock::now();
        std::unique_ptr<uint8_t[]> data = DescrambleOnce();
        benchmark::DoNotOptimize(data.get());
        auto t6 = Clock::now();
        data.reset();
        auto t7 = Clock::now();
        DescrambleOnce(warm.get());
        benchmark::DoNotOptimize(warm.get());
        auto t8 = Clock::now();

        bestProject = std::min(bestProject, MsBetween(t0, t1));
        bestTeardown = std::min(bestTeardown, MsBetween(t2, t3));
        bestProjectWarm = std::min(bestProjectWarm, MsBetween(t3, t4));
        bestBare = std::min(bestBare, MsBetween(t5, t6));
        bestBareWarm = std::min(bestBareWarm, MsBetween(t7, t8));
    }
    state.counters["project_ms"] = bestProject;
    state.counters["project_warm_ms"] = bestProjectWarm;
    state.counters["teardown_ms"] = bestTeardown;
    state.counters["bare_ms"] = bestBare;
    state.counters["bare_warm_ms"] = bestBareWarm;
    state.counters["ratio"] = bestProject / bestBare;
    state.counters["ratio_warm"] = bestProjectWarm / bestBareWarm;
}

}  // namespace

BENCHMARK(Load_project)->Name("GameDataLoad/project")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_bare)->Name("GameDataLoad/bare")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_interleaved)->Name("GameDataLoadBest")->Unit(benchmark::kMillisecond)->Iterations(12);

QEL_BENCHMARK_MAIN_WITH_RATIOS_WARM_HEAP()
