/*
 * Tests QelRscPin, a movable holder that keeps a QelRsc alive in one of two ways. A pin built with
 * a QelPinCounts uses a per-thread cell, marking the resource held without touching its reference
 * count. A pin built without one adds a reference. Moving hands the hold over, assigning drops the
 * replaced hold, and a pin dropped on another thread, or after its own thread ended, still lets
 * its hold go. When more threads pin at once than there are kCells cells, the extra threads fall
 * back to counted references.
 */
#include "engine/resource/QelRscPin.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A resource its owner deletes, as the zone's characters are: Release only counts down.
class Owned : public QelRsc {
public:
    bool Load(const MoString&) override { return true; }
    void Unload() override {}
    // Only the count drops; the object is never deleted, so stack objects can be pinned.
    void Release() override { DropRef(); }
    // Held covers both kinds of hold: a cell in counts or a shared reference.
    bool Held() const { return counts.Held() || GetRefCount() != 0; }
    QelPinCounts counts;
};

TEST(QelRscPin, HoldsUntilDroppedMovedOrReplaced) {
    Owned a, b;
    QelRscPin empty;
    EXPECT_FALSE(empty);
    {
        QelRscPin pin(&a, a.counts);
        ASSERT_TRUE(pin);
        EXPECT_EQ(pin.GetPtr(), &a);
        EXPECT_TRUE(a.counts.Held());
        EXPECT_EQ(a.GetRefCount(), 0) << "a thread with a cell counts nothing shared";
        QelRscPin moved(std::move(pin));
        EXPECT_FALSE(pin);
        EXPECT_TRUE(a.counts.Held());
        moved = QelRscPin(&b, b.counts);
        EXPECT_FALSE(a.counts.Held()) << "the replaced pin is dropped";
        EXPECT_TRUE(b.counts.Held());
        QelRscPin two(&b, b.counts);
        moved.Reset();
        EXPECT_TRUE(b.counts.Held()) << "the second pin still holds";
    }
    EXPECT_FALSE(b.counts.Held());
    // A pin of null holds nothing and gives a null pointer.
    EXPECT_EQ(QelRscPin(nullptr, a.counts).GetPtr(), nullptr);
}

TEST(QelRscPin, ACountedPinHoldsAReference) {
    Owned a;
    {
        QelRscPin pin(&a);
        EXPECT_EQ(a.GetRefCount(), 1);
        EXPECT_FALSE(a.counts.Held());
    }
    EXPECT_EQ(a.GetRefCount(), 0);
}

TEST(QelRscPin, APinDroppedOnAnotherThreadLetsGoThere) {
    Owned a;
    QelRscPin mine(&a, a.counts);
    // The pin taken on the main thread is moved to another thread and destroyed there, and the
    // hold goes with it.
    std::thread([&] {
        QelRscPin taken = std::move(mine);
        EXPECT_TRUE(a.counts.Held());
    }).join();
    EXPECT_FALSE(a.counts.Held());

    // A pin taken on a thread that has ended, dropped by the main thread after another
    // thread took the freed cell over and used it.
    QelRscPin left;
    // This thread ends while left still holds its cell.
    std::thread([&] { left = QelRscPin(&a, a.counts); }).join();
    std::thread([&] {
        QelRscPin again(&a, a.counts);
        EXPECT_TRUE(a.counts.Held());
    }).join();
    EXPECT_TRUE(a.counts.Held()) << "the pin of the ended thread still holds";
    left.Reset();
    EXPECT_FALSE(a.counts.Held());
}

TEST(QelRscPin, ThreadsBeyondTheCellsTakeCountedReferences) {
    Owned a;
    // The latch keeps kCells + 4 pins alive at once. Once the cells are used up, at least the four
    // extra pins must be counted references.
    constexpr int kThreads = QelPinCounts::kCells + 4;
    std::latch pinned(kThreads), release(1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            QelRscPin pin(&a, a.counts);
            pinned.count_down();
            release.wait();
        });
    pinned.wait();
    EXPECT_TRUE(a.Held());
    EXPECT_GE(a.GetRefCount(), kThreads - QelPinCounts::kCells);
    release.count_down();
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(a.Held());
    EXPECT_EQ(a.GetRefCount(), 0);
}

TEST(QelRscPin, PinsAndDropsFromManyThreadsBalance) {
    Owned a;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            std::vector<QelRscPin> kept;
            for (int n = 0; n < 2000; ++n) {
                // Pins are taken under the owner's lock; the test's lock is this mutex.
                static std::mutex lock;
                {
                    std::lock_guard guard(lock);
                    // Every third pin is dropped at once; the rest go when kept is destroyed as
                    // its thread ends, and Held false shows the pins and drops balanced.
                    kept.emplace_back(&a, a.counts);
                }
                if (n % 3 == 0) kept.pop_back();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(a.Held());
}

}  // namespace
