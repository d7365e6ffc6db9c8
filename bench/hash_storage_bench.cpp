// GmvHashStorage against std::unordered_map on pointer keys, as the thread registry and the
// resource lists use it: inserting a set of pointers, then finding each of them and as many
// absent ones. Both run in the same process; reports the time ratio (storage / map).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <unordered_map>
#include <vector>

#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/kernel/GmvHashStorage.h"

namespace {

struct Entry {
    const void* key;
    int value;
};
struct EntryHash {
    uint32_t operator()(const Entry& e) const { return GPointerHash()(e.key); }
    uint32_t operator()(const void* k) const { return GPointerHash()(k); }
};
struct EntryMatch {
    bool operator()(const Entry& e, const void* k) const { return e.key == k; }
};

void BM_HashStorageAgainstUnorderedMap(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    GSysAllocWinAPI sysAlloc;
    GSystem::Init(&sysAlloc);
    // Pointers as a heap hands them out: 16-byte aligned, scattered.
    std::vector<const void*> present, absent;
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < count; ++i) {
        present.push_back(reinterpret_cast<const void*>((rng() & 0x7FFFFFFFFFF0ull) | 0x10));
        absent.push_back(reinterpret_cast<const void*>((rng() & 0x7FFFFFFFFFF0ull) | 0x20));
    }
    double storageSeconds = 0, mapSeconds = 0;
    int64_t found = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            GmvHashStorage<Entry, EntryHash, EntryMatch> table;
            for (size_t i = 0; i < count; ++i) table.Add(Entry{present[i], int(i)});
            for (size_t i = 0; i < count; ++i) {
                found += table.FindIndex(present[i]) >= 0;
                found += table.FindIndex(absent[i]) >= 0;
            }
        }
        auto t1 = std::chrono::steady_clock::now();
        {
            std::unordered_map<const void*, int> map;
            for (size_t i = 0; i < count; ++i) map.emplace(present[i], int(i));
            for (size_t i = 0; i < count; ++i) {
                found += map.count(present[i]);
                found += map.count(absent[i]);
            }
        }
        auto t2 = std::chrono::steady_clock::now();
        storageSeconds += std::chrono::duration<double>(t1 - t0).count();
        mapSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(found);
    GSystem::Destroy();
    state.counters["storage_over_map"] = storageSeconds / mapSeconds;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count) * 3);
}
BENCHMARK(BM_HashStorageAgainstUnorderedMap)->Arg(64)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
