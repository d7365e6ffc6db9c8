#include "common/memory/TracedAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

uint32_t Word(const void* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Switches trace mode on for one scope. Nothing else may allocate inside it: a block must
// be freed in the mode that made it, and with the global operators routed here every
// allocation of the thread would be traced.
struct TraceMode {
    explicit TraceMode(uint32_t mode) { g_TracedAllocMode = mode; }
    ~TraceMode() { g_TracedAllocMode = 0; }
};

TEST(TracedAlloc, PlainBlocksAreUsableAndNullFreesNothing) {
    char* p = static_cast<char*>(TracedAlloc(100, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5a, 100);
    TracedFree(p);
    TracedFree(nullptr);
    void* zero = TracedAlloc(0, "", 0);
    EXPECT_NE(zero, nullptr);
    TracedFree(zero);
}

// One count per block taken, in the plain and the trace mode and through the array form;
// the count is the calling thread's own.
TEST(TracedAlloc, EachBlockTakenCountsOnItsThread) {
    const uint64_t before = TracedAllocCount();
    void* plain = TracedAlloc(10, "", 0);
    int* array = new (__FILE__, __LINE__) int[4]();
    EXPECT_EQ(TracedAllocCount() - before, 2u);
    {
        TraceMode trace(kTracedAllocTrace);
        TracedFree(TracedAlloc(10, "", 0));
    }
    EXPECT_EQ(TracedAllocCount() - before, 3u);
    TracedFree(plain);
    delete[] array;
    EXPECT_EQ(TracedAllocCount() - before, 3u) << "freeing takes nothing";
    uint64_t other = 0;
    std::thread([&other] {
        const uint64_t start = TracedAllocCount();
        TracedFree(TracedAlloc(10, "", 0));
        other = TracedAllocCount() - start;
    }).join();
    EXPECT_EQ(other, 1u);
}

struct Throws {
    explicit Throws(bool t) {
        if (t) throw std::runtime_error("ctor");
    }
    char pad[24];
};

TEST(TracedAlloc, SiteTaggedNewPairsWithDeleteAndWithAThrowingConstructor) {
    Throws* ok = new (__FILE__, __LINE__) Throws(false);
    delete ok;
    int* arr = new (__FILE__, __LINE__) int[16]();
    EXPECT_EQ(arr[15], 0);
    delete[] arr;
    // The matching placement delete frees the block; the leak checker would see it otherwise.
    EXPECT_THROW(new (__FILE__, __LINE__) Throws(true), std::runtime_error);
}

#if !QEL_SANITIZE
int g_handlerCalls = 0;
void GiveUpHandler() {
    ++g_handlerCalls;
    std::set_new_handler(nullptr);
}

TEST(TracedAlloc, FailureCallsTheNewHandlerThenThrowsBadAlloc) {
    EXPECT_THROW(TracedAlloc(size_t(1) << 62, "", 0), std::bad_alloc);
    g_handlerCalls = 0;
    std::set_new_handler(GiveUpHandler);
    EXPECT_THROW(TracedAlloc(size_t(1) << 62, "", 0), std::bad_alloc);
    EXPECT_EQ(g_handlerCalls, 1);
    std::set_new_handler(nullptr);
}
#endif

TEST(TracedAlloc, TraceModeFramesTheBlockAndCountsItsBytes) {
    struct Seen {
        uint32_t head, size, trailer;
    } zero{}, five{};
    int64_t before, afterAlloc, afterFree;
    {
        TraceMode mode(kTracedAllocTrace);
        before = TracedBytes();
        uint8_t* z = static_cast<uint8_t*>(TracedAlloc(0, "", 0));
        uint8_t* f = static_cast<uint8_t*>(TracedAlloc(5, "", 0));
        zero = {Word(z - 8), Word(z - 4), Word(z)};
        five = {Word(f - 8), Word(f - 4), Word(f + 5)};
        afterAlloc = TracedBytes();
        TracedFree(z);
        TracedFree(f);
        afterFree = TracedBytes();
    }
    EXPECT_EQ(zero.head, kTracedHeadGuard);
    EXPECT_EQ(zero.size, 0u);
    EXPECT_EQ(zero.trailer, kTracedTrailerGuard) << "a zero-byte block's trailer follows its size";
    EXPECT_EQ(five.head, kTracedHeadGuard);
    EXPECT_EQ(five.size, 5u);
    EXPECT_EQ(five.trailer, kTracedTrailerGuard);
    EXPECT_EQ(afterAlloc - before, 5);
    EXPECT_EQ(afterFree, before);
}

// Traced blocks of a long run add up past 2 GiB; the count does not wrap there. The blocks
// are reserved, hardly touched: only their guard words are written.
TEST(TracedAlloc, TheTracedByteCountGoesPastTwoGigabytes) {
    constexpr size_t kBlock = size_t(0x48000000);  // 1.125 GiB
    int64_t before, afterAlloc, afterFree;
    {
        TraceMode mode(kTracedAllocTrace);
        before = TracedBytes();
        void* a = TracedAlloc(kBlock, "", 0);
        void* b = TracedAlloc(kBlock, "", 0);
        afterAlloc = TracedBytes();
        TracedFree(a);
        TracedFree(b);
        afterFree = TracedBytes();
    }
    EXPECT_EQ(afterAlloc - before, int64_t(2 * kBlock));
    EXPECT_EQ(afterFree, before);
}

TEST(TracedAlloc, TraceModeFreesAnUntracedBlockThroughThePlainPath) {
    void* plain = TracedAlloc(40, "", 0);
    int64_t before, after;
    {
        TraceMode mode(kTracedAllocTrace);
        before = TracedBytes();
        TracedFree(plain);
        after = TracedBytes();
    }
    EXPECT_EQ(after, before);
}

// A block image the test owns, laid out as a traced block of 8 data bytes.
struct FakeBlock {
    alignas(16) uint8_t bytes[8 + 8 + 4];
    uint8_t* Data() { return bytes + 8; }
    void Set(uint32_t head, uint32_t size, uint32_t trailer) {
        std::memcpy(bytes, &head, 4);
        std::memcpy(bytes + 4, &size, 4);
        std::memcpy(bytes + 16, &trailer, 4);
    }
};

TEST(TracedAlloc, DamagedOrAlreadyFreedBlocksAreLeftAlone) {
    struct Case {
        const char* what;
        uint32_t size, trailer;
    };
    const Case cases[] = {
        {"overrun trailer", 8, 0x41414141},
        {"freed size bit", 8 | kTracedFreedSizeBit, kTracedTrailerGuard},
    };
    for (const Case& c : cases) {
        FakeBlock block;
        block.Set(kTracedHeadGuard, c.size, c.trailer);
        int64_t before, after;
        {
            TraceMode mode(kTracedAllocTrace);
            before = TracedBytes();
            TracedFree(block.Data());  // freeing this image would crash
            after = TracedBytes();
        }
        EXPECT_EQ(after, before) << c.what;
        EXPECT_EQ(Word(block.bytes), kTracedHeadGuard) << c.what;
    }
}

TEST(TracedAllocDeathTest, StrictModeRaisesOnADoubleFree) {
    FakeBlock block;
    block.Set(kTracedHeadGuard, 8 | kTracedFreedSizeBit, kTracedTrailerGuard);
    EXPECT_DEATH(
        {
            g_TracedAllocMode = kTracedAllocTrace | kTracedAllocStrict;
            TracedFree(block.Data());
        },
        "code 0xBAD22222 flags 0xC0000025");
}

}  // namespace
