/*
 * Tests of GSystem and GMemoryHeap. GSystem::Init builds the root and the global heap over a
 * GSysAlloc, and Destroy takes both down and returns every segment. Most tests run in the
 * KernelTest fixture, which keeps the kernel running over its own allocator alloc_ and gives the
 * global heap through Global(). They check the default description, finding a block's heap from
 * any address inside it, reports for addresses of no heap, the references tying children to
 * parents, trigger-block release, soft limits and their handler, the footprint and used figures,
 * and poisoning of free memory.
 */
#include "movieplayer/kernel/GMemoryHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelTestSupport.h"
#include "movieplayer/kernel/GHeapSegment.h"
#include "movieplayer/kernel/GMemoryRoot.h"
#include "movieplayer/kernel/GSysAllocStatic.h"
#include "platform/memory/Poison.h"

namespace {

using kerneltest::Desc;
using kerneltest::KernelTest;

// Init while running is ignored: the global heap stays, and memory keeps coming from the first
// allocator, as the second one's zero byte count shows.
TEST(GSystem, InitIsIdempotentAndDestroyCanBeRepeated) {
    GSystem::Destroy();  // not running: nothing happens
    EXPECT_FALSE(GSystem::IsInitialized());
    GSysAllocWinAPI first;
    GSysAllocWinAPI second;
    GSystem::Init(&first);
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    ASSERT_NE(global, nullptr);
    GSystem::Init(&second);
    EXPECT_EQ(GMemoryHeap::GetGlobalHeap(), global) << "the second Init changes nothing";
    void* p = global->Alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(first.UsedBytes(), 0u);
    EXPECT_EQ(second.UsedBytes(), 0u);
    // Destroy clears the global heap and the root and gives every segment back to the allocator it
    // came from.
    GSystem::Destroy();
    EXPECT_FALSE(GSystem::IsInitialized());
    EXPECT_EQ(GMemoryHeap::GetGlobalHeap(), nullptr);
    EXPECT_EQ(GMemoryRoot::Get(), nullptr);
    EXPECT_EQ(first.UsedBytes(), 0u) << "every segment went back";
    GSystem::Destroy();
    // Afresh, on the other allocator.
    GSystem::Init(&second);
    ASSERT_NE(GMemoryHeap::GetGlobalHeap(), nullptr);
    EXPECT_NE(GMemoryHeap::GetGlobalHeap()->Alloc(10), nullptr);
    GSystem::Destroy();
}

// A GSystem object starts the kernel when built and stops it when it leaves scope; the second form
// also takes the global heap's description and an allocator.
TEST(GSystem, ObjectFormsStartAndStopTheKernel) {
    {
        GSystem system;  // over the default allocator
        ASSERT_TRUE(GSystem::IsInitialized());
        EXPECT_NE(GMemoryHeap::GetGlobalHeap()->Alloc(64), nullptr);
    }
    EXPECT_FALSE(GSystem::IsInitialized());
    GSysAllocWinAPI alloc;
    {
        GSystem system(kerneltest::Desc(0, 32, 0x8000, 0, 0x40000), &alloc);
        EXPECT_EQ(GMemoryHeap::GetGlobalHeap()->GetDesc().BlockAlign, 32u);
        EXPECT_EQ(GMemoryHeap::GetGlobalHeap()->GetDesc().HeapTag, 1u) << "forced for the global heap";
    }
    EXPECT_FALSE(GSystem::IsInitialized());
}

// The engine takes its unit, grow step, reserve and large-block threshold from the description.
TEST_F(KernelTest, TheDefaultGlobalHeapDescription) {
    const GMemoryHeap::HeapDesc d = Global()->GetDesc();
    EXPECT_EQ(d.OptionBits, 0u);
    EXPECT_EQ(d.BlockAlign, 16u);
    EXPECT_EQ(d.GrowStep, 0x4000u);
    EXPECT_EQ(d.ReserveSize, 0x4000u);
    EXPECT_EQ(d.LargeBlockSize, 0x40000u);
    EXPECT_EQ(d.SoftLimit, 0u);
    EXPECT_EQ(d.HeapTag, 1u);
    EXPECT_EQ(d.ArenaIndex, 0u);
    EXPECT_STREQ(Global()->GetName(), "Global");
    EXPECT_EQ(Global()->GetParent(), nullptr);
    GHeapEngine& e = Global()->Engine();
    EXPECT_EQ(e.UnitBytes(), 16u);
    EXPECT_EQ(e.GrowStep(), 0x4000u);
    EXPECT_EQ(e.ReserveBytes(), 0x4000u);
    EXPECT_EQ(e.LargeThreshold(), 0x40000u);
    EXPECT_FALSE(e.SmallBlocks());
    EXPECT_TRUE(e.Growing());
    EXPECT_EQ(Global()->GetFootprint(), 0x4000u) << "the reserve is taken at once";
}

TEST_F(KernelTest, BlocksAreFoundWithoutNamingTheirHeap) {
    GMemoryHeap* child = Global()->CreateChildHeap("child", Desc(0x2, 16, 0x4000, 0, 0x40000));
    ASSERT_NE(child, nullptr);
    // Sizes run from a single byte to past 0x40000; each must be found from its first and last
    // byte and survive a resize.
    for (size_t size : {1, 16, 100, 128, 129, 4000, 70000, 300000}) {
        void* a = child->Alloc(size);
        ASSERT_NE(a, nullptr) << size;
        std::memset(a, 0xCD, size);
        EXPECT_EQ(GMemoryHeap::GetOwnerHeap(a), child);
        EXPECT_EQ(GMemoryHeap::GetOwnerHeap(static_cast<char*>(a) + size - 1), child);
        EXPECT_GE(GMemoryHeap::GetUsableSize(a), size);
        // AllocInHeapOf accepts any address inside a live block, here its middle, and allocates in
        // that block's heap.
        void* b = GMemoryHeap::AllocInHeapOf(static_cast<char*>(a) + size / 2, 24);
        EXPECT_EQ(GMemoryHeap::GetOwnerHeap(b), child);
        // Growing to 2*size+1 may move the block; the first size bytes come along, checked at the
        // last of them.
        a = GMemoryHeap::ReallocBlock(a, size * 2 + 1);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(static_cast<unsigned char*>(a)[size - 1], 0xCD);
        EXPECT_EQ(GMemoryHeap::GetOwnerHeap(a), child);
        GMemoryHeap::FreeBlock(a);
        GMemoryHeap::FreeBlock(b);
    }
    // Freeing null is accepted.
    GMemoryHeap::FreeBlock(nullptr);
    child->Release();
}

TEST_F(KernelTest, AddressesOfNoHeapAreReportedAndLeftAlone) {
    kerneltest::ReportCounter reports;
    int onStack = 0;
    std::vector<char> outside(64);
    // Five calls with addresses of no heap give four reports in all; ReallocBlock and
    // AllocInHeapOf return null rather than memory.
    GMemoryHeap::FreeBlock(&onStack);
    GMemoryHeap::FreeBlock(outside.data());
    EXPECT_EQ(GMemoryHeap::ReallocBlock(outside.data(), 100), nullptr);
    EXPECT_EQ(GMemoryHeap::AllocInHeapOf(&onStack, 8), nullptr);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(&onStack), nullptr);
    EXPECT_EQ(reports.Count(), 4);
    // A freed large block's pages belong to no heap any more.
    void* big = Global()->Alloc(0x50000);
    ASSERT_NE(big, nullptr);
    GMemoryHeap::FreeBlock(big);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(big), nullptr);
    GMemoryHeap::FreeBlock(big);
    EXPECT_EQ(reports.Count(), 5);
}

// Each child adds a reference to its parent, so the parent's count is the creator's one plus one
// per child.
TEST_F(KernelTest, ChildHeapsHoldTheirParents) {
    const size_t before = Global()->GetRefCount();
    GMemoryHeap* parent = Global()->CreateChildHeap("parent", Desc(0, 16, 0x4000, 0, 0x40000));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(Global()->GetRefCount(), int32_t(before + 1));
    GMemoryHeap* a = parent->CreateChildHeap("a", Desc(0, 16, 0x4000, 0, 0x40000));
    GMemoryHeap* b = parent->CreateChildHeap("b", Desc(0, 16, 0x4000, 0, 0x40000));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(parent->GetRefCount(), 3);
    // Children are kept newest first, with siblings linked onward from there.
    EXPECT_EQ(parent->GetFirstChild(), b) << "newest first";
    EXPECT_EQ(b->GetNextSibling(), a);
    EXPECT_EQ(a->GetNextSibling(), nullptr);
    EXPECT_STREQ(a->GetName(), "a");
    void* inA = a->Alloc(1000);
    ASSERT_NE(inA, nullptr);
    // The creator lets go of the parent: its children keep it alive.
    parent->Release();
    EXPECT_EQ(parent->GetRefCount(), 2);
    b->Release();
    EXPECT_EQ(parent->GetRefCount(), 1);
    EXPECT_EQ(parent->GetFirstChild(), a);
    // The last child's release takes the parent held only by it.
    a->Release();
    // Going with its last child, the parent also dropped its hold on the global heap, and a's
    // block maps to no heap.
    EXPECT_EQ(Global()->GetRefCount(), int32_t(before));
    EXPECT_EQ(Global()->GetFirstChild(), nullptr);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(inA), nullptr);
}

// The creator never calls Release: ReleaseWhenFreed makes freeing data stand in for it, so the
// heap lives until data is freed, whatever other blocks do.
TEST_F(KernelTest, AReleaseTriggerBlockTakesItsHeapAlong) {
    GMemoryHeap* movie = Global()->CreateChildHeap("MovieData \"a.swf\"", Desc(0x4, 16, 8192, 0, 0xFFFFFFFF));
    ASSERT_NE(movie, nullptr);
    void* data = movie->Alloc(500);
    void* other = movie->Alloc(40);
    movie->ReleaseWhenFreed(data);
    GMemoryHeap::FreeBlock(other);
    EXPECT_EQ(Global()->GetFirstChild(), movie);
    GMemoryHeap::FreeBlock(data);
    EXPECT_EQ(Global()->GetFirstChild(), nullptr) << "the heap went after the free";
}

// Destroy with heaps still referenced and blocks still live takes them all down and returns every
// byte to alloc_.
TEST_F(KernelTest, ShutdownDestroysHeapsStillHeld) {
    GMemoryHeap* a = Global()->CreateChildHeap("a", Desc(0, 16, 0x4000, 0x4000, 0x40000));
    ASSERT_NE(a, nullptr);
    GMemoryHeap* aa = a->CreateChildHeap("aa", Desc(0, 16, 0x4000, 0, 0x40000));
    ASSERT_NE(aa, nullptr);
    EXPECT_NE(aa->Alloc(5000), nullptr);
    EXPECT_GT(alloc_.UsedBytes(), 0u);
    GSystem::Destroy();
    EXPECT_EQ(alloc_.UsedBytes(), 0u);
    GSystem::Init(&alloc_);  // for TearDown
}

// Limits round up to a multiple of 0x4000, e.g. 0x13001 to 0x14000 and 0x18001 to 0x1C000. The
// floor at the footprint applies only once an earlier limit exists.
TEST_F(KernelTest, SetLimitNeverDropsBelowTheFootprintOnceALimitExists) {
    struct Case {
        size_t first;   // 0 = no earlier limit
        size_t second;
        uint32_t expected;
    };
    // Each heap holds five 16 KB segments: a footprint of 0x14000.
    const Case cases[] = {
        {0, 0x1000, 0x4000},             // no limit yet: taken as it is, rounded up
        {0, 0x13001, 0x14000},
        {0x40000, 0x1000, 0x14000},      // below the footprint: raised to it
        {0x8000, 0x1000, 0x14000},       // even when the earlier limit was lower still
        {0x40000, 0x18001, 0x1C000},     // above the footprint: as asked, rounded up
        {0x40000, 0x80000, 0x80000},
    };
    for (const auto& c : cases) {
        GMemoryHeap* h = Global()->CreateChildHeap("limited", Desc(0x4, 16, 0x4000, 0, 0xFFFFFFFF));
        ASSERT_NE(h, nullptr);
        std::vector<void*> blocks;
        // Two 0x3000 blocks can't share one 0x4000 segment, so each block takes its own.
        for (int i = 0; i < 5; ++i) blocks.push_back(h->Alloc(0x3000));
        ASSERT_EQ(h->GetFootprint(), 5u * 0x4000);
        // A zero first value leaves the heap without an earlier limit.
        if (c.first) h->SetLimit(c.first);
        h->SetLimit(c.second);
        EXPECT_EQ(h->GetDesc().SoftLimit, c.expected) << c.first << " " << c.second;
        for (void* p : blocks) GMemoryHeap::FreeBlock(p);
        h->Release();
    }
}

// apart's own 0x4000 shows in no total, neither its own nor the global heap's, while its child's
// 0x8000 shows in both.
TEST_F(KernelTest, AHeapApartFromTotalsStillCountsItsChildren) {
    GMemoryHeap* apart = Global()->CreateChildHeap("apart", Desc(0x1005, 16, 0x4000, 0x4000, 0x40000));
    ASSERT_NE(apart, nullptr);
    GMemoryHeap* child = apart->CreateChildHeap("child", Desc(0x4, 16, 0x4000, 0x8000, 0x40000));
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(apart->IsThreadSafe());
    EXPECT_EQ(apart->GetFootprint(), 0x4000u);
    EXPECT_EQ(child->GetFootprint(), 0x8000u);
    EXPECT_EQ(apart->GetTotalFootprint(), 0x8000u);
    EXPECT_EQ(Global()->GetTotalFootprint(), Global()->GetFootprint() + 0x8000u);
    void* p = child->Alloc(1000);
    // Used space follows the same rule: apart's total is its child's alone.
    EXPECT_EQ(apart->GetTotalUsedSpace(), child->GetUsedSpace());
    EXPECT_GE(child->GetUsedSpace(), 1000u);
    GMemoryHeap::FreeBlock(p);
    child->Release();
    apart->Release();
}

// Records what a heap asks its limit handler.
class RecordingHandler : public GHeapLimitHandler {
public:
    // Counts each call and keeps the extra bytes asked for; while answers remain, it raises the
    // soft limit by raiseBy and returns true, and otherwise it returns false.
    bool OnLimitReached(GMemoryHeap* heap, size_t extra) override {
        ++reached;
        lastExtra = extra;
        if (answers > 0) {
            --answers;
            heap->SetLimit(heap->GetDesc().SoftLimit + raiseBy);
            return true;
        }
        return false;
    }
    // Records the size of each segment the heap gives back.
    void OnSegmentReleased(GMemoryHeap*, size_t bytes) override { released.push_back(bytes); }
    int reached = 0;
    size_t lastExtra = 0;
    int answers = 0;
    size_t raiseBy = 0x4000;
    std::vector<size_t> released;
};

TEST_F(KernelTest, TheLimitHandlerDecidesWhetherTheHeapGrows) {
    GMemoryHeap* h = Global()->CreateChildHeap("h", Desc(0x4, 16, 0x4000, 0, 0xFFFFFFFF));
    ASSERT_NE(h, nullptr);
    RecordingHandler handler;
    h->SetLimitHandler(&handler);
    h->SetLimit(0x4000);
    // The first block fits in the first 0x4000 segment, within the limit, so the handler isn't
    // asked.
    void* a = h->Alloc(0x3000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(handler.reached, 0);
    // The next segment would pass the limit by one segment; the handler says no.
    EXPECT_EQ(h->Alloc(0x3000), nullptr);
    EXPECT_EQ(handler.reached, 1);
    EXPECT_EQ(handler.lastExtra, 0x4000u);
    // Now it raises the limit once and answers true: asked again, the heap grows.
    handler.answers = 1;
    // With the limit raised to 0x8000 the heap takes a second segment.
    void* b = h->Alloc(0x3000);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(handler.reached, 2);
    EXPECT_EQ(h->GetFootprint(), 0x8000u);
    // Without a handler the limit is soft.
    h->SetLimitHandler(nullptr);
    // With no handler the limit doesn't stop growth, so a third segment comes.
    void* c = h->Alloc(0x3000);
    EXPECT_NE(c, nullptr);
    // The handler is set again before the frees so that each released segment is recorded, 0x4000
    // apiece.
    h->SetLimitHandler(&handler);
    GMemoryHeap::FreeBlock(c);
    GMemoryHeap::FreeBlock(b);
    GMemoryHeap::FreeBlock(a);
    ASSERT_FALSE(handler.released.empty());
    for (size_t bytes : handler.released) EXPECT_EQ(bytes, 0x4000u);
    h->SetLimitHandler(nullptr);
    h->Release();
}

TEST_F(KernelTest, TheMemoryReportFigures) {
    GMemoryHeap* child = Global()->CreateChildHeap("child", Desc(0, 16, 0x4000, 0, 0x40000));
    void* p = Global()->Alloc(3000);
    void* q = child->Alloc(20000);
    ASSERT_TRUE(p && q);
    const size_t ownFootprint = Global()->GetFootprint();
    const size_t totalFootprint = Global()->GetTotalFootprint();
    const size_t ownUsed = Global()->GetUsedSpace();
    const size_t totalUsed = Global()->GetTotalUsedSpace();
    EXPECT_EQ(totalFootprint, ownFootprint + child->GetFootprint());
    EXPECT_EQ(totalUsed, ownUsed + child->GetUsedSpace());
    EXPECT_GE(ownUsed, 3000u);
    EXPECT_LE(ownUsed, ownFootprint);
    EXPECT_GE(totalUsed, 23000u);
    // The root's bytes equal the global heap's total footprint, since every heap lies under it.
    EXPECT_EQ(GMemoryRoot::Get()->UsedBytes(), totalFootprint);
    GMemoryHeap::FreeBlock(p);
    GMemoryHeap::FreeBlock(q);
    child->Release();
}

TEST_F(KernelTest, ArenasDoNotExist) {
    GMemoryHeap::HeapDesc d = Desc(0, 16, 0x4000, 0, 0x40000);
    d.ArenaIndex = 1;
    const int32_t before = Global()->GetRefCount();
    // A nonzero ArenaIndex is refused, and the failed creation leaves the global heap's reference
    // count as it was.
    EXPECT_EQ(Global()->CreateChildHeap("arena", d), nullptr);
    EXPECT_EQ(Global()->GetRefCount(), before);
}

TEST_F(KernelTest, FreeMemoryIsPoisonedInTheSanitizerBuild) {
    if (!plat::MemoryPoisoningActive()) GTEST_SKIP() << "only the sanitizer build marks free memory";
    GMemoryHeap* h = Global()->CreateChildHeap("h", Desc(0x2, 16, 0x4000, 0, 0x40000));
    auto* medium = static_cast<uint8_t*>(h->Alloc(1024));
    auto* tiny = static_cast<uint8_t*>(h->Alloc(64));
    auto* keep = static_cast<uint8_t*>(h->Alloc(1024));
    ASSERT_TRUE(medium && tiny && keep);
    EXPECT_FALSE(plat::IsMemoryPoisoned(medium + 512));
    // For both sizes tried, freeing marks the block's memory as poisoned, while a live block's
    // memory stays unmarked.
    GMemoryHeap::FreeBlock(medium);
    GMemoryHeap::FreeBlock(tiny);
    EXPECT_TRUE(plat::IsMemoryPoisoned(medium + 512));
    EXPECT_TRUE(plat::IsMemoryPoisoned(tiny + 32));
    EXPECT_FALSE(plat::IsMemoryPoisoned(keep + 512));
    GMemoryHeap::FreeBlock(keep);
    h->Release();
}

}  // namespace
