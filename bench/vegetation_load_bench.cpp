// Loading a generated tree of about 20 MB against only opening it through OpenDataFile and
// reading its bytes into a block, the first half of every load. Reports load time / read
// time as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/vdisk/MoDataFile.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/Memory.h"
#include "vegetation/tree/CCore.h"
#include "vegtool/SrtGenerate.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generates the large tree in the given coordinate system and texture convention, writes it in the
// given byte order, and truncates or creates the temporary file with those bytes. The unnamed
// stream is closed at the end of its statement, so the file is complete when the path is returned.
std::string WriteFile(const char* name, uint32_t coordSys, bool convention, bool bigEndian) {
    vegtool::SrtGenerateOptions o;
    o.large = true;
    o.coordSys = coordSys;
    o.textureConvention = convention;
    vegtool::SrtWriteOptions w;
    w.bigEndian = bigEndian;
    const vegtool::SrtImage image = vegtool::WriteSrt(vegtool::GenerateTree(o), w);
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.bytes.data()),
                                                std::streamsize(image.bytes.size()));
    return path;
}

// Runs in the game's settings: system 3, the flipped texture convention.
void Load(benchmark::State& state, const std::string& path) {
    // Set once before the loop, so both benchmarks load under the same settings, whatever system
    // their file was written in.
    Dendra::CCoordSys::SetCoordSys(3);
    Dendra::CCore::SetTextureConvention(true);
    double read = 0, load = 0;
    uint32_t size = 0;
    for (auto _ : state) {
        // The read side times opening, allocating and reading. Freeing the block comes after t1
        // and is left out.
        auto t0 = Clock::now();
        uint8_t* block = nullptr;
        if (std::unique_ptr<MoDataFile> file = OpenDataFile(path.c_str())) {
            // The length is cut to 32 bits. The size of the last iteration's file is what the MB
            // and bytes counters report.
            size = uint32_t(file->GetLength());
            block = Dendra::TrackedNewBytes(size);
            if (!block || file->Read(block, int32_t(size)) != int32_t(size)) state.SkipWithError("read failed");
        }
        auto t1 = Clock::now();
        Dendra::TrackedDeleteBytes(block);
        read += std::chrono::duration<double>(t1 - t0).count();

        auto t2 = Clock::now();
        Dendra::CTree tree;
        const bool ok = tree.LoadTree(path.c_str());
        auto t3 = Clock::now();
        if (!ok) state.SkipWithError("the tree did not load");
        load += std::chrono::duration<double>(t3 - t2).count();
        // Only the load is the reported iteration time; the read time feeds just the ratio.
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
        Dendra::CCore::ReleaseGlobals();
    }
    // A total load of 0.5 s against a total read of 0.1 s gives a ratio of 5. The ratio stays 0
    // when no read time was added.
    state.counters["ratio"] = read > 0 ? load / read : 0;
    state.counters["MB"] = double(size) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

void BM_LoadNative(benchmark::State& state) {
    // Static, so the file is written once, on the first run, and reused by later runs.
    static const std::string path = WriteFile("vegbench_native.srt", 3, true, false);
    Load(state, path);
}
BENCHMARK(BM_LoadNative)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadBigEndianConverted(benchmark::State& state) {
    // Written in system 1, with the unflipped convention and big-endian, unlike the settings Load
    // sets.
    static const std::string path = WriteFile("vegbench_converted.srt", 1, false, true);
    Load(state, path);
}
BENCHMARK(BM_LoadBigEndianConverted)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
