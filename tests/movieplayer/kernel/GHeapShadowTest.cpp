// A seeded, bounded run of allocations, resizes and frees over several heaps, checked
// after every step against a shadow model of what must be true: every live block keeps
// its bytes and its heap, no two blocks overlap, and the heaps' footprints add up to what
// the root handed out.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GMemoryRoot.h"
#include "movieplayer/kernel/GSysAllocStatic.h"

namespace {

using kerneltest::Desc;

// One entry per live block: the heap that owns it, the size asked for, and the seed its bytes were
// filled from.
struct Shadow {
    GMemoryHeap* heap;
    size_t size;
    uint8_t seed;
};

// The i>>8 term shifts the pattern by one in each successive 256-byte stretch, so bytes copied 256
// bytes off don't match. For example, seed 0 and i=300 give 2100+1=2101, stored as 53.
uint8_t PatternByte(uint8_t seed, size_t i) { return uint8_t(seed + i * 7 + (i >> 8)); }

void Fill(uint8_t* p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i) p[i] = PatternByte(seed, i);
}

bool Holds(const uint8_t* p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != PatternByte(seed, i)) return false;
    return true;
}

// Seventy in a hundred sizes are 1 to 512 bytes, twenty are 513 to 16896, eight are 16384 to
// 131071 and two are 131072 to 622591.
size_t PickSize(std::mt19937& rng) {
    const unsigned r = rng() % 100;
    if (r < 70) return 1 + rng() % 512;
    if (r < 90) return 513 + rng() % (16 << 10);
    if (r < 98) return (16 << 10) + rng() % (112 << 10);
    return (128 << 10) + rng() % (480 << 10);
}

// Needs the kernel running; it adds four children, one nested inside "lists", so blocks go to
// heaps of differing descriptions.
void RunShadowModel(unsigned seed, int steps) {
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    ASSERT_NE(global, nullptr);
    std::vector<GMemoryHeap*> heaps = {
        global,
        global->CreateChildHeap("lists", Desc(0x2, 16, 0x4000, 0, 0x40000)),
        global->CreateChildHeap("movie", Desc(0x3, 16, 8192, 8192, 0xFFFFFFFF)),
        global->CreateChildHeap("images", Desc(0x4, 64, 4096, 0, 0x10000)),
    };
    heaps.push_back(heaps[1]->CreateChildHeap("nested", Desc(0x6, 32, 0x8000, 0x8000, 0)));
    for (GMemoryHeap* h : heaps) ASSERT_NE(h, nullptr);

    std::mt19937 rng(seed);
    // Keyed by start address, so lower_bound finds a block's neighbours in address order.
    std::map<uintptr_t, Shadow> live;
    // Compares a block with the live block starting at or above it and with the one just below it;
    // the block must not itself be in live.
    auto checkPlace = [&](uint8_t* p, size_t size) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        auto next = live.lower_bound(a);
        if (next != live.end()) {
            ASSERT_GE(next->first, a + size) << "overlaps the next block";
        }
        if (next != live.begin()) {
            auto prev = std::prev(next);
            ASSERT_LE(prev->first + prev->second.size, a) << "overlaps the previous block";
        }
    };
    for (int step = 0; step < steps; ++step) {
        const unsigned op = rng() % 100;
        // With nothing live the step always allocates; otherwise 45 in 100 steps allocate, 25
        // resize and 30 free.
        if (live.empty() || op < 45) {
            GMemoryHeap* h = heaps[rng() % heaps.size()];
            const size_t size = PickSize(rng);
            const bool aligned = rng() % 8 == 0;
            // Alignments run from 8 (1<<3) to 4096 (1<<12) and are used on one step in eight.
            const size_t align = size_t(1) << (3 + rng() % 10);
            auto* p = static_cast<uint8_t*>(aligned ? h->AllocAligned(size, align) : h->Alloc(size));
            ASSERT_NE(p, nullptr) << "step " << step;
            if (aligned) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
            }
            ASSERT_EQ(GMemoryHeap::GetOwnerHeap(p), h);
            ASSERT_GE(GMemoryHeap::GetUsableSize(p), size);
            checkPlace(p, size);
            const uint8_t s = uint8_t(rng());
            Fill(p, size, s);
            live[reinterpret_cast<uintptr_t>(p)] = {h, size, s};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            auto* p = reinterpret_cast<uint8_t*>(it->first);
            const Shadow sh = it->second;
            ASSERT_TRUE(Holds(p, sh.size, sh.seed)) << "step " << step;
            ASSERT_EQ(GMemoryHeap::GetOwnerHeap(p + sh.size - 1), sh.heap);
            // The entry is erased before the resize so that the block's own old place doesn't
            // count as an overlap in checkPlace.
            live.erase(it);
            if (op < 70) {
                // rng()%300 - 150 moves the size by -150 to +149, and a result below one becomes
                // one; one resize in four picks a fresh size instead.
                const long nudged = long(sh.size) + long(rng() % 300) - 150;
                const size_t size = rng() % 4 == 0 ? PickSize(rng) : size_t(nudged < 1 ? 1 : nudged);
                auto* q = static_cast<uint8_t*>(GMemoryHeap::ReallocBlock(p, size));
                ASSERT_NE(q, nullptr) << "step " << step;
                ASSERT_EQ(GMemoryHeap::GetOwnerHeap(q), sh.heap);
                // Only the bytes both sizes share must survive: the shorter of the old and new
                // sizes.
                ASSERT_TRUE(Holds(q, std::min(size, sh.size), sh.seed)) << "step " << step;
                checkPlace(q, size);
                // The whole new size is refilled with the same seed, so later checks also cover a
                // grown tail.
                Fill(q, size, sh.seed);
                live[reinterpret_cast<uintptr_t>(q)] = {sh.heap, size, sh.seed};
            } else {
                GMemoryHeap::FreeBlock(p);
            }
        }
        // Every 64 steps, each heap's used space must lie between its live bytes and its
        // footprint, and the footprints of all heaps must add up to what the root holds.
        if (step % 64 == 0) {
            size_t footprints = 0;
            for (GMemoryHeap* h : heaps) {
                footprints += h->GetFootprint();
                size_t liveBytes = 0;
                for (const auto& [a, s] : live)
                    if (s.heap == h) liveBytes += s.size;
                ASSERT_GE(h->GetUsedSpace(), liveBytes) << h->GetName();
                ASSERT_LE(h->GetUsedSpace(), h->GetFootprint()) << h->GetName();
            }
            ASSERT_EQ(footprints, GMemoryRoot::Get()->UsedBytes()) << "step " << step;
        }
    }
    for (const auto& [a, s] : live) {
        ASSERT_TRUE(Holds(reinterpret_cast<uint8_t*>(a), s.size, s.seed));
        GMemoryHeap::FreeBlock(reinterpret_cast<void*>(a));
    }
    // Index 0 is the global heap, which stays; the children are released from the last created
    // down.
    for (size_t i = heaps.size() - 1; i > 0; --i) heaps[i]->Release();
    EXPECT_EQ(GMemoryRoot::Get()->UsedBytes(), global->GetFootprint());
    EXPECT_EQ(global->GetFirstChild(), nullptr);
}

TEST(GHeapShadowModel, OverTheVirtualMemoryAllocator) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // Each seed gets a fresh allocator with its own Init and Destroy, and must leave nothing
        // in use.
        GSysAllocWinAPI alloc(0x10000, 16 << 20);
        GSystem::Init(&alloc);
        RunShadowModel(seed, 6000);
        GSystem::Destroy();
        EXPECT_EQ(alloc.UsedBytes(), 0u);
    }
}

TEST(GHeapShadowModel, OverStaticRegions) {
    constexpr size_t kRegion = 48 << 20;
    kerneltest::FixedRegion region(0x340000000000, 2 * kRegion);
    ASSERT_NE(region.Base(), nullptr);
    for (unsigned seed : {4u, 5u}) {
        // The first region starts 100 bytes into the reservation, off any page border. The second
        // starts 4096 bytes past the first's end and, being 8192 bytes shorter, ends 4096 bytes
        // before the reservation does.
        GSysAllocStatic alloc(region.Base() + 100, kRegion, region.Base() + kRegion + 4096, kRegion - 8192);
        GSystem::Init(&alloc);
        RunShadowModel(seed, 6000);
        GSystem::Destroy();
        EXPECT_EQ(alloc.UsedBytes(), 0u);
    }
}

}  // namespace
