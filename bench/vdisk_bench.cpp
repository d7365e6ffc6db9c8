// Reading every entry of a generated archive (a few hundred entries, several MB, every
// storage kind) through MoVDFile, against inflating the same gzip members straight from
// memory with zlib. The "ratio" lines give the archive's time over zlib's for the compressed
// entries (goal: at most 1.11, a throughput of at least 0.9 of zlib's).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "RatioReporter.h"
#include "common/file/MoStreamUtil.h"
#include "common/vdisk/MoVDFile.h"
#include "mvdtool/MvdWriter.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace {

constexpr int kEntries = 320;

struct Fixture {
    std::filesystem::path folder;
    MoVDFile archive;
    std::vector<MoVDEntry*> all, compressed;
    std::vector<std::vector<uint8_t>> members;  // the stored gzip members of `compressed`
    std::vector<size_t> unpacked;               // their sizes once inflated
    size_t allBytes = 0, compressedBytes = 0;

    Fixture() {
        std::mt19937 rng(2009);
        std::vector<mvd::PackEntry> entries;
        for (int i = 0; i < kEntries; ++i) {
            mvd::PackEntry e;
            e.path = u"data\\folder" + std::u16string(1, u'a' + i % 8) + u"\\file" +
                     *plat::Utf8ToUtf16(std::to_string(i)) + u".bin";
            // Mostly compressible data of 4 to 64 KB; a quarter stored plain or scrambled.
            const size_t size = 4096 + rng() % 61440;
            const bool text = i % 4 != 0;
            e.bytes.resize(size);
            for (auto& b : e.bytes) b = text ? uint8_t("the quick brown fox jumps\n"[rng() % 26]) : uint8_t(rng());
            e.kind = text ? uint16_t(2 + i % 2) : uint16_t(i % 2);
            e.key = uint8_t(1 + i);
            entries.push_back(std::move(e));
        }
        std::vector<uint8_t> image;
        std::string error;
        mvd::BuildArchive(entries, image, error);
        folder = std::filesystem::temp_directory_path() / ("qel-vdisk-bench-" + std::to_string(plat::GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "bench.mvd";
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        archive.Open(*plat::Utf8ToUtf16(file.string()));
        for (const auto& e : entries) {
            MoVDEntry* entry = archive.FindEntry(u"x\\" + e.path);
            all.push_back(entry);
            allBytes += e.bytes.size();
            if (e.kind < 2) continue;
            compressed.push_back(entry);
            compressedBytes += e.bytes.size();
            unpacked.push_back(e.bytes.size());
            const uint8_t* at = image.data() + entry->GetOffset();
            members.emplace_back(at, at + entry->GetStoredSize());
        }
    }
    ~Fixture() {
        archive.Clear();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void ReadEntries(benchmark::State& state, const std::vector<MoVDEntry*>& entries, size_t bytes) {
    MoStreamUtil::SetPooling(true);
    for (auto _ : state) {
        for (MoVDEntry* e : entries) {
            uint8_t* data = e->GetData();
            benchmark::DoNotOptimize(data);
            MoStreamUtil::FreeBuffer(data);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void AllEntries_project(benchmark::State& state) {
    ReadEntries(state, TheFixture().all, TheFixture().allBytes);
}

void Compressed_project(benchmark::State& state) {
    ReadEntries(state, TheFixture().compressed, TheFixture().compressedBytes);
}

// zlib alone: each member inflated from memory, gzip wrapper and CRC-32 checked by zlib,
// into a buffer that already has the right size.
void Compressed_bare(benchmark::State& state) {
    Fixture& f = TheFixture();
    std::vector<uint8_t> out(*std::max_element(f.unpacked.begin(), f.unpacked.end()));
    z_stream z{};
    inflateInit2(&z, MAX_WBITS + 16);
    for (auto _ : state) {
        for (size_t i = 0; i < f.members.size(); ++i) {
            inflateReset(&z);
            z.next_in = f.members[i].data();
            z.avail_in = uInt(f.members[i].size());
            z.next_out = out.data();
            z.avail_out = uInt(f.unpacked[i]);
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    inflateEnd(&z);
    state.SetBytesProcessed(int64_t(state.iterations() * f.compressedBytes));
}

}  // namespace

BENCHMARK(AllEntries_project)->Name("AllEntries/project")->Unit(benchmark::kMillisecond);
BENCHMARK(Compressed_project)->Name("Compressed/project")->Unit(benchmark::kMillisecond);
BENCHMARK(Compressed_bare)->Name("Compressed/bare")->Unit(benchmark::kMillisecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
