// Reading every entry of a generated archive (3000 entries of every storage kind) by bare name
// through a resource manager's LoadFileData, against MoVDFile::FindEntry and GetData on the
// same entries (ratio goal: at most 1.11, a throughput of at least 0.9 of the direct read);
// and opening that archive from a current index cache, against reading its index (ratio
// goal: at most 0.2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "RatioReporter.h"
#include "common/file/MoStreamUtil.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "mvdtool/MvdWriter.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"

namespace {

// Each index i gives one entry: the name file<i>.bin is unique, while the twelve folders seta to
// setl repeat every 12 entries.
constexpr int kEntries = 3000;

// Load always returns the null resource, so the fixture uses this manager only for its search
// directories and file lookups, never to load resources.
class LookupMgr : public QelRscMgr {
public:
    QelRscHandle<QelRsc> Load(const MoString&) override { return GetNullRsc(); }
};

// Built once through TheFixture and shared by all four benchmarks: the archive on disk, the
// manager searching it, and the entries listed by bare name and by path.
struct Fixture {
    std::filesystem::path folder;
    std::u16string path;
    QelVDiskMgr disks;
    LookupMgr manager;
    std::shared_ptr<MoVDFile> archive;
    std::vector<std::u16string> names, paths;
    size_t bytes = 0;

    Fixture() {
        std::mt19937 rng(2010);
        std::vector<mvd::PackEntry> entries;
        for (int i = 0; i < kEntries; ++i) {
            mvd::PackEntry e;
            const std::u16string name = u"file" + *plat::Utf8ToUtf16(std::to_string(i)) + u".bin";
            e.path = u"data\\set" + std::u16string(1, u'a' + i % 12) + u"\\" + name;
            const size_t size = 512 + rng() % 8192;
            // Three of every four entries (i not a multiple of 4) hold characters drawn from the
            // 26 of the sentence; the others hold random bytes.
            const bool text = i % 4 != 0;
            e.bytes.resize(size);
            for (auto& b : e.bytes) b = text ? uint8_t("the quick brown fox jumps\n"[rng() % 26]) : uint8_t(rng());
            // Text entries take 2 + i % 2 and byte entries take i % 2: i = 4 gives 0, i = 5 gives
            // 3, i = 6 gives 2.
            e.kind = text ? uint16_t(2 + i % 2) : uint16_t(i % 2);
            // The key wraps modulo 256: i = 300 gives 45.
            e.key = uint8_t(1 + i);
            names.push_back(name);
            paths.push_back(u"x\\" + e.path);
            bytes += size;
            entries.push_back(std::move(e));
        }
        std::vector<uint8_t> image;
        std::string error;
        // The inline form, as the game's archives come: reading the index walks the whole file.
        mvd::BuildArchive(entries, image, error, 0, mvd::DataForm::kInline);
        // One folder per process id, so runs at the same time do not share a file; the destructor
        // removes it.
        folder = std::filesystem::temp_directory_path() /
                 ("qel-resource-bench-" + std::to_string(plat::GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "bench.mvd";
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
        path = *plat::Utf8ToUtf16(file.string());
        archive = disks.AddVDisk(path);
        // LoadFileData_project finds entries by bare name only through this search directory.
        manager.AddSearchDir(archive, u"vdisk root\\data\\");
        // One lookup while building, so whatever the manager does on its first lookup is not
        // timed.
        manager.FileExists(u"built.the.index");
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void LoadFileData_project(benchmark::State& state) {
    Fixture& f = TheFixture();
    MoStreamUtil::SetPooling(true);
    for (auto _ : state) {
        for (const std::u16string& name : f.names) {
            MoMappedFile reader;
            if (!f.manager.LoadFileData(reader, name)) state.SkipWithError("not found");
            benchmark::DoNotOptimize(reader.GetData());
        }
    }
    // Every iteration reads every entry once: 10 iterations report 10 times f.bytes.
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

void LoadFileData_bare(benchmark::State& state) {
    Fixture& f = TheFixture();
    MoStreamUtil::SetPooling(true);
    for (auto _ : state) {
        for (const std::u16string& path : f.paths) {
            MoVDEntry* entry = f.archive->FindEntry(path);
            uint8_t* data = entry ? entry->GetData() : nullptr;
            if (!data) state.SkipWithError("not found");
            benchmark::DoNotOptimize(data);
            MoStreamUtil::FreeBuffer(data);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

// Sets the index cache flag and opens the archive once, untimed, so that with the cache on it is
// written before the loop. It then times fresh opens of the same file.
void Open(benchmark::State& state, bool cache) {
    Fixture& f = TheFixture();
    MoVDFile::SetIndexCacheEnabled(cache);
    {
        MoVDFile warm;  // writes the cache when it is on
        warm.Open(f.path);
    }
    for (auto _ : state) {
        MoVDFile archive;
        if (!archive.Open(f.path)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(archive.GetParsedEntryCount());
    }
    // Turned off again, so the flag does not carry into later benchmarks.
    MoVDFile::SetIndexCacheEnabled(false);
}

void Open_project(benchmark::State& state) { Open(state, true); }
void Open_bare(benchmark::State& state) { Open(state, false); }

}  // namespace

BENCHMARK(LoadFileData_project)->Name("LoadFileData/project")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFileData_bare)->Name("LoadFileData/bare")->Unit(benchmark::kMillisecond);
BENCHMARK(Open_project)->Name("Open/project")->Unit(benchmark::kMillisecond);
BENCHMARK(Open_bare)->Name("Open/bare")->Unit(benchmark::kMillisecond);

QEL_BENCHMARK_MAIN_WITH_RATIOS()
