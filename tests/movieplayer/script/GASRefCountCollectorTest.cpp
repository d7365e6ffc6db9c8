/*
 * Drives GASRefCountCollector through objects registered with it. A new object starts with one
 * reference, a Release that leaves the count above zero buffers it once as a possible root, and
 * the last Release frees it and takes it out of the buffer. Collect and ForceCollect scan the
 * buffered roots, free cycles that nothing outside holds and finalize each freed object once.
 * AdvanceFrame runs only when the root count exceeds the threshold. CountedObject counts its
 * finalizer runs and can release another object from its destructor, so a run can buffer new roots
 * while it frees.
 */
#include "movieplayer/script/GASRefCountCollector.h"

#include <gtest/gtest.h>

#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/support/ScriptTestCore.h"

namespace {

using scripttest::ScriptTest;

// Counts its finalizer runs and may release one more object from its destructor.
class CountedObject : public GASScriptObject {
public:
    // finalized points at a counter the fixture owns, which must outlive the object.
    CountedObject(GASRefCountCollector* collector, int* finalized)
        : GASScriptObject(collector), finalized_(finalized) {}
    ~CountedObject() override {
        // This Release happens while a run is freeing this object, so the released object can
        // enter the buffer in the middle of the run.
        if (releaseOnDestroy) releaseOnDestroy->Release();
    }
    void Finalize() override {
        ++*finalized_;
        GASScriptObject::Finalize();
    }
    GASScriptObject* releaseOnDestroy = nullptr;

private:
    int* finalized_;
};

class CollectorTest : public ScriptTest {
protected:
    // Two objects that refer to each other through members.
    void MakeCycle(CountedObject** a, CountedObject** b) {
        *a = new CountedObject(&movie->collector, &finalized);
        *b = new CountedObject(&movie->collector, &finalized);
        (*a)->SetMemberRaw(Context(), S("other"), GASScriptValue(static_cast<GASScriptObject*>(*b)), 0);
        (*b)->SetMemberRaw(Context(), S("other"), GASScriptValue(static_cast<GASScriptObject*>(*a)), 0);
    }
    int finalized = 0;
};

TEST_F(CollectorTest, UnreachableCycleIsFreedOnceByOneRun) {
    CountedObject *a, *b;
    MakeCycle(&a, &b);
    // MakeCycle leaves each object with count 2, one from creation and one from the other's
    // member. These Releases drop both to 1, so both enter the buffer.
    a->Release();
    b->Release();
    EXPECT_EQ(movie->collector.GetRootCount(), 2u);
    GASRefCountCollector::Stats stats;
    EXPECT_TRUE(movie->collector.Collect(&stats));
    EXPECT_EQ(finalized, 2);
    EXPECT_EQ(stats.freed, 2u);
    EXPECT_EQ(movie->collector.GetRootCount(), 0u);
    movie->collector.Collect();
    EXPECT_EQ(finalized, 2);
}

TEST_F(CollectorTest, ObjectReleasedTwiceIsBufferedOnce) {
    GASScriptObject* o = new GASScriptObject(&movie->collector);
    o->AddRef();
    o->AddRef();
    const uint32_t roots = movie->collector.GetRootCount();
    o->Release();
    o->Release();
    EXPECT_EQ(movie->collector.GetRootCount(), roots + 1);
    EXPECT_TRUE(o->IsBuffered());
    o->Release();  // the last count takes it out of the buffer
    EXPECT_EQ(movie->collector.GetRootCount(), roots);
}

TEST_F(CollectorTest, CycleHeldFromOutsideSurvives) {
    CountedObject *a, *b;
    MakeCycle(&a, &b);
    GASScriptValue holder(static_cast<GASScriptObject*>(a));
    a->Release();
    b->Release();
    movie->collector.ForceCollect();
    EXPECT_EQ(finalized, 0);
    // a keeps one count from holder and one from b's member, and b keeps one from a's member. A
    // run that leaves the cycle alive must put every count back as it found it.
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_EQ(b->GetRefCount(), 1u);
    GASScriptValue out;
    ASSERT_TRUE(a->GetMember(Context(), S("other"), &out));
    EXPECT_EQ(out.GetObjectRaw(), b);
    // Dropping out and holder leaves the cycle reachable from nothing, so the second run frees
    // both objects.
    out.SetUndefined();
    holder.SetUndefined();
    movie->collector.ForceCollect();
    EXPECT_EQ(finalized, 2);
}

TEST_F(CollectorTest, FramePolicyWaitsForMoreThanAThousandRoots) {
    std::vector<GASScriptObject*> held;
    auto bufferOne = [&] {
        GASScriptObject* o = new GASScriptObject(&movie->collector);
        o->AddRef();
        o->Release();  // count 1, a possible root
        held.push_back(o);
    };
    for (int i = 0; i < 1000; ++i) bufferOne();
    const uint32_t runs = movie->collector.GetRunCount();
    movie->collector.AdvanceFrame();
    // Exactly 1000 buffered roots leave the frame without a run.
    EXPECT_EQ(movie->collector.GetRunCount(), runs);
    bufferOne();
    movie->collector.AdvanceFrame();
    // The 1001st root makes the frame run, and the run empties the buffer even though every held
    // object survives.
    EXPECT_EQ(movie->collector.GetRunCount(), runs + 1);
    EXPECT_EQ(movie->collector.GetRootCount(), 0u);
    bufferOne();
    // ForceCollect runs with a single root, whatever the threshold.
    movie->collector.ForceCollect();
    EXPECT_EQ(movie->collector.GetRunCount(), runs + 2);
    for (GASScriptObject* o : held) o->Release();
}

// Destructors that buffer new roots make a run handle more roots than were counted; the
// threshold must not wrap and stop all later runs.
TEST_F(CollectorTest, ThresholdAfterARunThatHandledMoreRootsThanCounted) {
    GASRefCountCollector& gc = movie->collector;
    // A minimum of 2 followed by a run on an empty buffer sets the threshold to 2.
    gc.SetMinThreshold(2);
    gc.CollectAndReset();
    ASSERT_EQ(gc.GetThreshold(), 2u);
    GASScriptObject* outside = new GASScriptObject(&gc);
    outside->AddRef();
    CountedObject *a, *b, *c;
    MakeCycle(&a, &b);
    c = new CountedObject(&gc, &finalized);
    a->releaseOnDestroy = outside;  // buffered while the run frees a
    c->AddRef();
    a->Release();
    b->Release();
    c->Release();
    const uint32_t runs = gc.GetRunCount();
    gc.AdvanceFrame();  // 3 roots above 2: runs, and handles the fourth one a made
    EXPECT_EQ(gc.GetRunCount(), runs + 1);
    EXPECT_EQ(finalized, 2);
    EXPECT_LE(gc.GetThreshold(), 3u);
    // Each of these enters the buffer at count 1 and leaves it when freed, so only the four kept
    // below remain as roots.
    for (int i = 0; i < 4; ++i) {
        GASScriptObject* o = new GASScriptObject(&gc);
        o->AddRef();
        o->Release();
        o->Release();
    }
    GASScriptObject* keep[4];
    for (GASScriptObject*& o : keep) {
        o = new GASScriptObject(&gc);
        o->AddRef();
        o->Release();
    }
    gc.AdvanceFrame();
    // Four roots exceed a threshold of at most 3, so this frame must run.
    EXPECT_EQ(gc.GetRunCount(), runs + 2);
    for (GASScriptObject* o : keep) o->Release();
    c->Release();
    outside->Release();
}

}  // namespace

namespace {

// A chain of objects far longer than the native stack could walk one frame per link.
constexpr int kChainLength = 200000;

TEST_F(CollectorTest, LongChainsAreFreedAndCollectedWithoutNativeRecursion) {
    struct Case {
        const char* what;
        bool cycle;  // the last link points back to the first: only a run frees it
    };
    // Without a cycle, releasing first frees the chain link by link. With a cycle, first keeps a
    // count from last, so nothing is freed until Collect.
    for (const Case c : {Case{"dropped", false}, Case{"collected", true}}) {
        finalized = 0;
        CountedObject* first = new CountedObject(&movie->collector, &finalized);
        CountedObject* last = first;
        for (int i = 1; i < kChainLength; ++i) {
            auto* next = new CountedObject(&movie->collector, &finalized);
            last->SetMemberRaw(Context(), S("next"), GASScriptValue(static_cast<GASScriptObject*>(next)), 0);
            // Each link ends with one count, held through the previous link's next member.
            next->Release();
            last = next;
        }
        if (c.cycle) last->SetMemberRaw(Context(), S("next"), GASScriptValue(static_cast<GASScriptObject*>(first)), 0);
        first->Release();
        if (c.cycle) {
            EXPECT_EQ(finalized, 0) << c.what;
            movie->collector.Collect();
        }
        EXPECT_EQ(finalized, kChainLength) << c.what;
        // A root count of zero shows that every link left the buffer as it was freed.
        EXPECT_EQ(movie->collector.GetRootCount(), 0u) << c.what;
    }
}

}  // namespace
