/*
 * Tests the buffer pool behind MoStreamUtil, a global store that AllocBuffer, FreeBuffer and Clear
 * share and that SetPooling switches on or off. A freed buffer stays idle with its recorded size
 * and is reused whole for the smallest request it fits. Allocations and releases run a trim, at
 * most once a second, that frees idle buffers older than an age limit. IdleAgeLimit shrinks that
 * limit as the pool's total bytes grow. The fixture starts each test from an empty pooled state on
 * a test clock that it advances by hand.
 */
#include "common/file/MoStreamUtil.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process/Process.h"
#include "platform/time/Clock.h"

namespace {

// One mebibyte, 1048576 bytes.
constexpr size_t kMiB = 1 << 20;

// Pooling on, an empty pool, a clock the test drives; everything given back at the end.
class PoolTest : public ::testing::Test {
protected:
    // The test clock starts well away from zero. The pool is set to pooling on and emptied, since
    // it is global state shared by every test.
    PoolTest() : clock_(1'000'000) {
        MoStreamUtil::SetPooling(true);
        MoStreamUtil::Clear();
    }
    ~PoolTest() override {
        MoStreamUtil::Clear();
        MoStreamUtil::SetPooling(false);
    }
    // An allocation and a release: each runs the trim. An idle small buffer must exist, so
    // that the poke takes it rather than a big one.
    void Poke() { MoStreamUtil::FreeBuffer(MoStreamUtil::AllocBuffer(16)); }

    plat::TestClock clock_;
};

TEST_F(PoolTest, AFreedBufferIsHandedOutAgainWholeToASmallerRequest) {
    uint8_t* big = MoStreamUtil::AllocBuffer(4096);
    MoStreamUtil::FreeBuffer(big);
    EXPECT_EQ(MoStreamUtil::IdleCount(), 1u);
    uint8_t* again = MoStreamUtil::AllocBuffer(100);
    EXPECT_EQ(again, big);
    EXPECT_EQ(MoStreamUtil::IdleCount(), 0u);
    // TotalBytes counts the 4096 bytes of the reused buffer, not the 100 requested.
    EXPECT_EQ(MoStreamUtil::TotalBytes(), 4096u) << "its recorded size stays";
    MoStreamUtil::FreeBuffer(again);
}

TEST_F(PoolTest, TheSmallestIdleBufferThatFitsIsChosen) {
    uint8_t* a = MoStreamUtil::AllocBuffer(8000);
    uint8_t* b = MoStreamUtil::AllocBuffer(2000);
    uint8_t* c = MoStreamUtil::AllocBuffer(500);
    MoStreamUtil::FreeBuffer(a);
    MoStreamUtil::FreeBuffer(b);
    MoStreamUtil::FreeBuffer(c);
    // c, at 500 bytes, is too small. b is the smallest of the two that fit, then a is the only one
    // left that fits.
    EXPECT_EQ(MoStreamUtil::AllocBuffer(1000), b);
    EXPECT_EQ(MoStreamUtil::AllocBuffer(1000), a);
    uint8_t* fresh = MoStreamUtil::AllocBuffer(9000);
    EXPECT_NE(fresh, c);
    // The 9000-byte request fits no idle buffer, so a new one is made, and the total becomes
    // 19500, with c still idle.
    EXPECT_EQ(MoStreamUtil::TotalBytes(), 8000u + 2000 + 500 + 9000);
    MoStreamUtil::FreeBuffer(a);
    MoStreamUtil::FreeBuffer(b);
    MoStreamUtil::FreeBuffer(fresh);
}

TEST(MoStreamUtilAge, ShrinksAsThePoolGrows) {
    struct Case {
        size_t total;
        uint32_t limit;
    };
    // Up to 2 MiB (2097152 bytes) the limit is 5000 ms. Each further MiB started lowers it by
    // 1000: 4000 past 2 MiB, 3000 past 3 MiB and 2000 past 4 MiB up to exactly 5 MiB. The floor is
    // 1000 past 5 MiB, which still holds at 64 MiB.
    const Case cases[] = {{0, 5000},           {2097152, 5000},     {2097153, 4000}, {3145729, 3000},
                          {4194305, 2000},     {5242880, 2000},     {5242881, 1000}, {64 * kMiB, 1000}};
    for (const auto& c : cases) EXPECT_EQ(MoStreamUtil::IdleAgeLimit(c.total), c.limit) << c.total;
}

TEST_F(PoolTest, IdleBuffersGoBackAfterTheAgeOfThePoolsSize) {
    struct Case {
        size_t bigSize;
        uint32_t waitMs;
        bool freed;
    };
    // The pool totals bigSize plus 16 bytes, so 1 MiB falls in the 5000 ms band, 6 MiB in the 1000
    // ms band and 2.5 MiB in the 4000 ms band. A buffer is freed only when idle longer than the
    // limit: 5001 frees, 5000 keeps.
    const Case cases[] = {
        {1 * kMiB, 5000, false},     {1 * kMiB, 5001, true},     {6 * kMiB, 1000, false},
        {6 * kMiB, 1001, true},      {5 * kMiB / 2, 4001, true}, {5 * kMiB / 2, 3999, false},
    };
    for (const auto& c : cases) {
        MoStreamUtil::Clear();
        // Moving the clock 10 seconds puts the last trim more than a second back, so the Poke
        // below is allowed to trim.
        clock_.Advance(10000);
        uint8_t* small = MoStreamUtil::AllocBuffer(16);
        uint8_t* big = MoStreamUtil::AllocBuffer(c.bigSize);
        MoStreamUtil::FreeBuffer(big);
        MoStreamUtil::FreeBuffer(small);
        clock_.Advance(c.waitMs);
        Poke();
        // Only the 16-byte buffer the Poke reused and handed back remains idle when the big one
        // was freed.
        EXPECT_EQ(MoStreamUtil::IdleBytes(), c.freed ? 16u : c.bigSize + 16) << c.bigSize << " after " << c.waitMs;
    }
}

TEST_F(PoolTest, TrimsRunAtMostOnceASecond) {
    clock_.Advance(10000);
    uint8_t* small = MoStreamUtil::AllocBuffer(16);
    uint8_t* big = MoStreamUtil::AllocBuffer(kMiB);
    MoStreamUtil::FreeBuffer(big);
    MoStreamUtil::FreeBuffer(small);
    clock_.Advance(4500);
    Poke();  // trims; the big buffer is 4500 ms idle and stays
    clock_.Advance(900);
    // This trim is skipped because only 900 ms have passed since the last one.
    Poke();  // 5400 ms idle, but only 900 ms after the last trim
    EXPECT_EQ(MoStreamUtil::IdleBytes(), kMiB + 16);
    clock_.Advance(100);
    // 1000 ms after the last trim, a trim runs again, and the big buffer, now 5500 ms idle, goes.
    Poke();
    EXPECT_EQ(MoStreamUtil::IdleBytes(), 16u);
}

TEST_F(PoolTest, ClearFreesIdleBuffersAndKeepsThoseInUse) {
    uint8_t* kept = MoStreamUtil::AllocBuffer(300);
    MoStreamUtil::FreeBuffer(MoStreamUtil::AllocBuffer(700));
    MoStreamUtil::Clear();
    EXPECT_EQ(MoStreamUtil::IdleCount(), 0u);
    EXPECT_EQ(MoStreamUtil::TotalBytes(), 300u);
    // A buffer in use when Clear runs keeps its memory and can still be written.
    kept[299] = 1;
    MoStreamUtil::FreeBuffer(kept);
    MoStreamUtil::Clear();
    EXPECT_EQ(MoStreamUtil::TotalBytes(), 0u);
}

TEST_F(PoolTest, ABufferHandedBackTwiceIsReportedAndKeptOnce) {
    std::string debug;
    auto old = plat::SetDebugOutputSink([&](std::string_view s) { debug += s; });
    uint8_t* b = MoStreamUtil::AllocBuffer(64);
    MoStreamUtil::FreeBuffer(b);
    MoStreamUtil::FreeBuffer(b);
    plat::SetDebugOutputSink(old);
    EXPECT_EQ(MoStreamUtil::IdleCount(), 1u);
    // The second release is reported on the debugger output with a message containing "twice".
    EXPECT_NE(debug.find("twice"), std::string::npos);
    MoStreamUtil::FreeBuffer(nullptr);
}

TEST_F(PoolTest, BuffersOutlivePoolingSwitches) {
    MoStreamUtil::SetPooling(false);
    uint8_t* plain = MoStreamUtil::AllocBuffer(32);
    MoStreamUtil::SetPooling(true);
    uint8_t* pooled = MoStreamUtil::AllocBuffer(32);
    // A buffer made while pooling was off is released directly, even with pooling now on.
    MoStreamUtil::FreeBuffer(plain);  // made without the pool: freed, never pooled
    EXPECT_EQ(MoStreamUtil::IdleCount(), 0u);
    MoStreamUtil::SetPooling(false);
    // A pooled buffer released with pooling off is released directly and drops out of TotalBytes.
    MoStreamUtil::FreeBuffer(pooled);  // known to the pool: freed and forgotten
    EXPECT_EQ(MoStreamUtil::IdleCount(), 0u);
    EXPECT_EQ(MoStreamUtil::TotalBytes(), 0u);
}

}  // namespace
