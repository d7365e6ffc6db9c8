// The movie heap against the C runtime's allocator on an allocation mix like the movie
// player's: mostly 16 to 512 bytes, some 4 to 64 KB, resizes, and frees out of order.
// Both run the same operations in the same process. A movie heap lives as long as its
// movie, so what is timed is the steady state: the heap is filled first and emptied
// afterwards, outside the timing. Reports the ratio of the best timed passes (heap /
// malloc) and the heap's footprint over the live bytes at the peak.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GSystem.h"

namespace {

struct Op {
    enum Kind : uint8_t { Alloc, Realloc, Free } kind;
    uint32_t slot;
    uint32_t size;
};

constexpr uint32_t kSlots = 4096;

struct Mix {
    std::vector<Op> fill, steady, empty;
};

Mix MakeMix(unsigned seed, size_t steadyOps) {
    std::mt19937 rng(seed);
    Mix mix;
    std::vector<bool> used(kSlots, false);
    auto pickSize = [&]() -> uint32_t { return rng() % 100 < 93 ? 16 + rng() % 497 : 4096 + rng() % (60 << 10); };
    for (uint32_t s = 0; s < kSlots; s += 2) {
        mix.fill.push_back({Op::Alloc, s, pickSize()});
        used[s] = true;
    }
    for (size_t i = 0; i < steadyOps; ++i) {
        const uint32_t slot = rng() % kSlots;
        if (!used[slot]) {
            mix.steady.push_back({Op::Alloc, slot, pickSize()});
            used[slot] = true;
        } else if (rng() % 4 == 0) {
            mix.steady.push_back({Op::Realloc, slot, pickSize()});
        } else {
            mix.steady.push_back({Op::Free, slot, 0});
            used[slot] = false;
        }
    }
    for (uint32_t s = 0; s < kSlots; ++s)
        if (used[s]) mix.empty.push_back({Op::Free, s, 0});
    return mix;
}

const Mix& TheMix() {
    static const Mix mix = MakeMix(7, 200000);
    return mix;
}

// The movie view heap as the game describes it.
GMemoryHeap::HeapDesc MovieDesc() {
    GMemoryHeap::HeapDesc d;
    d.OptionBits = 0x3;
    d.BlockAlign = 16;
    d.GrowStep = 8192;
    d.ReserveSize = 8192;
    d.LargeBlockSize = 0xFFFFFFFF;
    d.SoftLimit = 0;
    d.HeapTag = 3;
    return d;
}

struct Slots {
    std::vector<void*> ptr = std::vector<void*>(kSlots, nullptr);
    std::vector<uint32_t> size = std::vector<uint32_t>(kSlots, 0);
    size_t live = 0;
};

template <class A, class R, class F>
void Run(const std::vector<Op>& ops, Slots& s, A alloc, R realloc, F release, GMemoryHeap* heap = nullptr,
         size_t* peakLive = nullptr, size_t* footprintAtPeak = nullptr) {
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::Alloc:
            s.ptr[op.slot] = alloc(op.size);
            static_cast<char*>(s.ptr[op.slot])[0] = 1;
            s.live += op.size;
            s.size[op.slot] = op.size;
            break;
        case Op::Realloc:
            s.ptr[op.slot] = realloc(s.ptr[op.slot], op.size);
            s.live = s.live - s.size[op.slot] + op.size;
            s.size[op.slot] = op.size;
            break;
        case Op::Free:
            release(s.ptr[op.slot]);
            s.live -= s.size[op.slot];
            s.size[op.slot] = 0;
            break;
        }
        if (peakLive && s.live > *peakLive) {
            *peakLive = s.live;
            *footprintAtPeak = heap->GetFootprint();
        }
    }
}

void BM_MovieHeapAgainstMalloc(benchmark::State& state) {
    GSysAllocWinAPI sysAlloc;
    GSystem::Init(&sysAlloc);
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap()->CreateChildHeap("MovieView \"bench\"", MovieDesc());
    auto heapAlloc = [heap](size_t n) { return heap->Alloc(n); };
    auto heapRealloc = [](void* p, size_t n) { return GMemoryHeap::ReallocBlock(p, n); };
    auto heapFree = [](void* p) { GMemoryHeap::FreeBlock(p); };
    auto crtAlloc = [](size_t n) { return std::malloc(n); };
    auto crtRealloc = [](void* p, size_t n) { return std::realloc(p, n); };
    auto crtFree = [](void* p) { std::free(p); };
    const Mix& mix = TheMix();
    // The footprint at the peak is taken in a pass of its own: reading it locks the heap,
    // which the timed passes must not pay for while malloc's pay nothing alike.
    size_t peak = 0, footprintAtPeak = 0;
    {
        Slots a;
        Run(mix.fill, a, heapAlloc, heapRealloc, heapFree);
        Run(mix.steady, a, heapAlloc, heapRealloc, heapFree, heap, &peak, &footprintAtPeak);
        Run(mix.empty, a, heapAlloc, heapRealloc, heapFree);
    }
    // Each side keeps its best pass, so a busy machine's stalls fall on neither.
    double heapSeconds = 1e30, mallocSeconds = 1e30;
    for (auto _ : state) {
        Slots a, b;
        Run(mix.fill, a, heapAlloc, heapRealloc, heapFree);
        auto t0 = std::chrono::steady_clock::now();
        Run(mix.steady, a, heapAlloc, heapRealloc, heapFree);
        auto t1 = std::chrono::steady_clock::now();
        Run(mix.empty, a, heapAlloc, heapRealloc, heapFree);

        Run(mix.fill, b, crtAlloc, crtRealloc, crtFree);
        auto t2 = std::chrono::steady_clock::now();
        Run(mix.steady, b, crtAlloc, crtRealloc, crtFree);
        auto t3 = std::chrono::steady_clock::now();
        Run(mix.empty, b, crtAlloc, crtRealloc, crtFree);
        heapSeconds = std::min(heapSeconds, std::chrono::duration<double>(t1 - t0).count());
        mallocSeconds = std::min(mallocSeconds, std::chrono::duration<double>(t3 - t2).count());
    }
    heap->Release();
    GSystem::Destroy();
    state.counters["heap_over_malloc"] = heapSeconds / mallocSeconds;
    state.counters["footprint_over_live"] = double(footprintAtPeak) / double(peak);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mix.steady.size()));
}
BENCHMARK(BM_MovieHeapAgainstMalloc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
