/*
 * Tests the reference-counting base classes. A new object starts at a count of one and its last
 * Release destroys it once, even when two threads race, and frees it into the heap it came from.
 * AddRefNotZero refuses an object whose count is zero. An object has one weak proxy, and that
 * proxy outlives the object. GCountedRef holders release what they hold. Each test resets
 * g_destroyed first, because it counts destructor runs across all three classes.
 */
#include "movieplayer/kernel/GRefCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KernelTestSupport.h"

namespace {

using kerneltest::KernelTest;

// Atomic because, in the two-thread test, the destructor may run on the second thread.
std::atomic<int> g_destroyed{0};

class Counted : public GRefCountImpl {
public:
    ~Counted() override { ++g_destroyed; }
    int payload = 7;
};

class Plain : public GRefCountNTSImpl {
public:
    ~Plain() override { ++g_destroyed; }
};

class WeakTarget : public GRefCountWeakSupportImpl {
public:
    ~WeakTarget() override { ++g_destroyed; }
};

TEST_F(KernelTest, ObjectsStartAtOneAndLiveInTheirHeap) {
    g_destroyed = 0;
    GMemoryHeap* heap = Global()->CreateChildHeap("objects", kerneltest::Desc(0, 16, 0x4000, 0, 0x40000));
    // The placement form puts the object in the child heap, while plain new puts b in the global
    // heap, as the next checks confirm.
    auto* a = new (heap) Counted;
    auto* b = new Plain;
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(a), heap);
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(b), Global());
    // The count goes from 1 to 2 and back to 1, so nothing is destroyed until the second Release.
    b->AddRef();
    b->Release();
    EXPECT_EQ(g_destroyed, 0);
    b->Release();
    a->Release();
    EXPECT_EQ(g_destroyed, 2);
    // A nonzero value here would mean the object was freed somewhere other than its own heap.
    EXPECT_EQ(heap->GetUsedSpace(), 0u) << "freed into the heap it came from";
    heap->Release();
}

TEST_F(KernelTest, TwoThreadsReleasingDestroyOnce) {
    // Two hundred rounds give the two Release calls many chances to interleave.
    for (int round = 0; round < 200; ++round) {
        g_destroyed = 0;
        auto* obj = new Counted;
        obj->AddRef();  // counts 2: one release on each thread
        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go) {
            }
            obj->Release();
        });
        go = true;
        obj->Release();
        other.join();
        ASSERT_EQ(g_destroyed, 1) << round;
    }
}

TEST_F(KernelTest, AddRefNotZeroRefusesADyingObject) {
    g_destroyed = 0;
    auto* obj = new Counted;
    EXPECT_TRUE(obj->AddRefNotZero());
    EXPECT_EQ(obj->GetRefCount(), 2);
    obj->Release();
    obj->Release();
    EXPECT_EQ(g_destroyed, 1);
    // What a cache sees of an object whose last release is under way: a count of 0.
    struct Dying : GRefCountImpl {
        // The local test class can reach the count directly. The object lives on the stack and is
        // never released, so forcing its count to zero deletes nothing.
        void CountReachedZero() { refCount_ = 0; }
    };
    Dying dying;
    dying.CountReachedZero();
    EXPECT_FALSE(dying.AddRefNotZero());
    EXPECT_EQ(dying.GetRefCount(), 0);
}

TEST_F(KernelTest, AWeakProxyOutlivesItsOwner) {
    g_destroyed = 0;
    auto* target = new WeakTarget;
    GWeakProxy* p1 = target->CreateWeakProxy();
    GWeakProxy* p2 = target->CreateWeakProxy();
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2) << "one proxy per object";
    // Creating the proxy gives it one reference for the owner and one for each call to
    // CreateWeakProxy, so 1 + 2 = 3.
    EXPECT_EQ(p1->GetRefCount(), 3) << "the owner's and two holders'";
    EXPECT_EQ(GMemoryHeap::GetOwnerHeap(p1), GMemoryHeap::GetOwnerHeap(target));
    p2->Release();
    // The weak reference takes its own reference on the proxy. The count goes from 3 to 2 after p2
    // is released, up to 3 here, and back to 2 (p1 and weak) once the owner is destroyed.
    GWeakRef<WeakTarget> weak(target);
    EXPECT_EQ(weak.Get(), target);
    target->Release();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_FALSE(p1->IsAlive());
    EXPECT_EQ(p1->GetRefCount(), 2);
    p1->Release();
}

TEST_F(KernelTest, CountedHoldersReleaseWhatTheyHold) {
    g_destroyed = 0;
    {
        GCountedRef<Counted> empty;
        EXPECT_FALSE(empty);
        // Adopt takes over the object's initial reference without adding one, so the count is 1
        // and the copy makes it 2.
        auto held = GCountedRef<Counted>::Adopt(new Counted);
        GCountedRef<Counted> copy = held;
        EXPECT_EQ(held->GetRefCount(), 2);
        copy = GCountedRef<Counted>();
        EXPECT_EQ(held->GetRefCount(), 1);
        GCountedRefNTS<Plain> plain = GCountedRefNTS<Plain>::Adopt(new Plain);
        EXPECT_EQ(g_destroyed, 0);
    }
    // Leaving the scope released the last holder of each object.
    EXPECT_EQ(g_destroyed, 2);
}

}  // namespace
