/*
 * Tests the background request queue: the sequence numbers that pushes return, the refusal of a
 * name that is still pending, removal by target, the order SortIfNeeded leaves, and the distance
 * watch that posts a message to a test render window. Each request is built on the heap and handed
 * to the queue, which holds it until Pop returns it; the test then deletes every popped request.
 * Load and PopAll build terrain loads at a chosen squared distance and drain a queue into a list
 * of names to compare. The last test sorts while a second thread keeps rewriting the positions the
 * requests read.
 */
#include "engine/loading/QelBgRequestQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>

#include "engine/loading/LoadingTestSupport.h"
#include "engine/loading/QelBGTerrain.h"
#include "engine/loading/QelResetEvent.h"
#include "engine/loading/QelSMemEvent.h"

using namespace loadingtest;

namespace {

// A request of a type the engine does not know.
class OtherEvent : public QelRscEvent {
public:
    // The type goes straight to the base, so the sort sees only that type, the name and the
    // priority, and no distance.
    OtherEvent(int32_t type, const MoString& name, uint32_t priority = 0) : QelRscEvent(type) {
        SetName(name);
        SetPriority(priority);
    }
    void LogPush() override {}
    bool Execute() override { return true; }
};

// A load request at a squared distance `d` from its viewer (on the x axis).
QelBGTerrain* Load(const MoString& name, uint32_t priority, float d, const float* viewer) {
    // The load sits at x = sqrt(d) with the viewer at the origin, as every caller here has it, so
    // its squared distance is d; for example, d = 100 puts it at x = 10.
    auto* r = new QelBGTerrain;
    r->SetName(name);
    r->SetPriority(priority);
    r->SetViewerPosition(viewer);
    r->SetPosition(std::sqrt(d), 0.0f, 0.0f);
    return r;
}

// Pop also returns null while the front is not queued, so the drain can stop before the queue is
// empty; each name is narrowed to std::string so it can be compared with the expected lists.
std::vector<std::string> PopAll(QelBgRequestQueue& queue) {
    std::vector<std::string> names;
    while (QelRscEvent* r = queue.Pop()) {
        names.push_back(Narrow(r->GetName()));
        delete r;
    }
    return names;
}

const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

TEST(QelBgRequestQueue, PushUniqueRefusesAPendingNameUntilItIsPopped) {
    QelBgRequestQueue queue;
    uint32_t sequence = 0;
    auto first = std::make_unique<QelBGTerrain>();
    first->SetName(u"patch_3_4");
    auto second = std::make_unique<QelBGTerrain>();
    second->SetName(u"patch_3_4");
    ASSERT_TRUE(queue.PushUnique(first.get(), &sequence));
    // The queue holds the first request once it is accepted, so the unique_ptr lets go of it; the
    // refused second request stays owned here.
    QelRscEvent* queued = first.release();
    EXPECT_EQ(sequence, 1u);
    EXPECT_EQ(queued->GetState(), QelRscEvent::kStateQueued);
    EXPECT_FALSE(queue.PushUnique(second.get(), &sequence));
    EXPECT_EQ(queue.GetSize(), 1u);
    // A refused push leaves the request's state untouched.
    EXPECT_EQ(second->GetState(), QelRscEvent::kStateNew);

    QelRscEvent* popped = queue.Pop();
    EXPECT_EQ(popped, queued);
    delete popped;
    EXPECT_FALSE(queue.IsNamePending(u"patch_3_4"));
    // Popping frees the name, so the same request is accepted now.
    ASSERT_TRUE(queue.PushUnique(second.get(), &sequence));
    second.release();
    EXPECT_EQ(sequence, 1u) << "the emptied queue counts from 1 again";
}

TEST(QelBgRequestQueue, RequestsForTargetsThatGoAreRemoved) {
    QelBgRequestQueue queue;
    RecordingRsc kept, gone, other;
    const float viewer[3] = {0.0f, 0.0f, 0.0f};
    const struct {
        const char16_t* name;
        QelRsc* target;
    } requests[] = {{u"a", &gone}, {u"b", &kept}, {u"c", &gone}, {u"d", &other}};
    for (const auto& r : requests) {
        QelBGTerrain* load = Load(r.name, 1, 1.0f, viewer);
        load->SetTargetRsc(r.target);
        uint32_t sequence = 0;
        ASSERT_TRUE(queue.PushUnique(load, &sequence));
    }
    queue.Push(new OtherEvent(QelRscEvent::kTypeSMem, u"event"));
    // Three are removed (a, c and d), because each has one of the listed targets; the event has no
    // target and stays, so b and the event remain.
    EXPECT_EQ(queue.RemoveByTarget({&gone, &other}), 3u);
    EXPECT_EQ(queue.GetSize(), 2u);
    EXPECT_FALSE(queue.IsNamePending(u"a")) << "a removed name may be pushed again";
    EXPECT_TRUE(queue.IsNamePending(u"b"));
    // With no sorting, b comes out before the event it was pushed ahead of, and it counts as
    // running until FinishRunning.
    QelRscEvent* running = queue.Pop();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->GetName(), u"b");
    EXPECT_TRUE(queue.IsRunningFor({&kept}));
    EXPECT_FALSE(queue.IsRunningFor({&gone}));
    EXPECT_EQ(queue.RemoveByTarget({&kept}), 0u) << "the running request is not in the queue";
    delete running;
    queue.FinishRunning();
    EXPECT_FALSE(queue.IsRunningFor({&kept}));
}

TEST(QelBgRequestQueue, PopOnAnEmptyQueueAndTheSequenceRestartingAt1) {
    QelBgRequestQueue queue;
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.GetFrontSequence(), 0u);
    EXPECT_EQ(queue.Push(Load(u"a", 0, 0, kOrigin)), 1u);
    EXPECT_EQ(queue.Push(Load(u"b", 0, 0, kOrigin)), 2u);
    // PushFront takes the next number too, but its request becomes the front, which is why the
    // front sequence is 3.
    EXPECT_EQ(queue.PushFront(new QelResetEvent), 3u);
    EXPECT_EQ(queue.GetFrontSequence(), 3u);
    delete queue.Pop();
    delete queue.Pop();
    // Two pops remove the reset and a, and b is still queued.
    EXPECT_EQ(queue.Push(Load(u"c", 0, 0, kOrigin)), 4u) << "not empty yet: the count goes on";
    delete queue.Pop();
    delete queue.Pop();
    EXPECT_TRUE(queue.IsEmpty());
    // The queue is empty after b and c are popped, so numbering restarts.
    EXPECT_EQ(queue.Push(Load(u"d", 0, 0, kOrigin)), 1u);
}

TEST(QelBgRequestQueue, AFrontThatIsNotQueuedBlocksPop) {
    QelBgRequestQueue queue;
    QelBGTerrain* r = Load(u"a", 0, 0, kOrigin);
    queue.Push(r);
    // The state is set back by hand; Pop then declines the front and leaves it in place.
    r->SetState(QelRscEvent::kStateNew);
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.GetSize(), 1u);
    r->SetState(QelRscEvent::kStateQueued);
    delete queue.Pop();
}

TEST(QelBgRequestQueue, CurrentNameIsEmptyOnceTheQueueIsEmpty) {
    QelBgRequestQueue queue;
    queue.Push(Load(u"a", 0, 0, kOrigin));
    queue.Push(Load(u"b", 0, 0, kOrigin));
    EXPECT_EQ(queue.GetFrontName(), u"a");
    delete queue.Pop();
    EXPECT_EQ(queue.GetCurrentName(), u"a");
    EXPECT_EQ(queue.GetFrontName(), u"b");
    delete queue.Pop();
    // Once the last request is popped, the current name is cleared rather than kept as b.
    EXPECT_EQ(queue.GetCurrentName(), u"");
    EXPECT_EQ(queue.GetFrontName(), u"");
}

struct OrderCase {
    const char* what;
    std::function<void(QelBgRequestQueue&)> fill;
    std::vector<std::string> expected;
};

TEST(QelBgRequestQueue, SortOrders) {
    const OrderCase cases[] = {
        {"priority first, then the nearer load",
         [](QelBgRequestQueue& q) {
             // Priority 5 goes before 0, and inside priority 5, squared distance 4 beats 100.
             q.Push(Load(u"p0", 0, 1, kOrigin));
             q.Push(Load(u"p5 far", 5, 100, kOrigin));
             q.Push(Load(u"p5 near", 5, 4, kOrigin));
         },
         {"p5 near", "p5 far", "p0"}},
        {"a reset at the front goes behind every request of higher priority",
         [](QelBgRequestQueue& q) {
             // The reset, which has the default priority 0, comes after p3 and p1 but stays ahead
             // of p0.
             q.Push(Load(u"p0", 0, 1, kOrigin));
             q.Push(Load(u"p3", 3, 9, kOrigin));
             q.Push(Load(u"p1", 1, 1, kOrigin));
             q.PushFront(new OtherEvent(QelRscEvent::kTypeReset, u"reset"));
         },
         {"p3", "p1", "reset", "p0"}},
        {"a system-memory event stays behind the loads queued before it",
         [](QelBgRequestQueue& q) {
             // The two earlier loads sort only among themselves, nearer first, ahead of smem;
             // nearest after stays behind it, and only priority 2 passes the event.
             q.Push(Load(u"far before", 0, 81, kOrigin));
             q.Push(Load(u"near before", 0, 1, kOrigin));
             q.Push(new OtherEvent(QelRscEvent::kTypeSMem, u"smem"));
             q.Push(Load(u"nearest after", 0, 0.25f, kOrigin));
             q.Push(Load(u"high after", 2, 50, kOrigin));
         },
         {"high after", "near before", "far before", "smem", "nearest after"}},
        {"a type above 10 keeps its place among its priority",
         [](QelBgRequestQueue& q) {
             // Types 11 and 200 hold their places in priority 1: b far stays ahead of eleven, and
             // a near and a far are reordered only between eleven and two hundred.
             q.Push(Load(u"b far", 1, 64, kOrigin));
             q.Push(new OtherEvent(11, u"eleven", 1));
             q.Push(Load(u"a far", 1, 49, kOrigin));
             q.Push(Load(u"a near", 1, 4, kOrigin));
             q.Push(new OtherEvent(200, u"two hundred", 1));
             q.Push(new OtherEvent(12, u"twelve, higher", 2));
         },
         {"twelve, higher", "b far", "eleven", "a near", "a far", "two hundred"}},
        {"equal keys keep their order",
         [](QelBgRequestQueue& q) {
             // Equal priority and distance: the sort must be stable.
             q.Push(Load(u"one", 2, 9, kOrigin));
             q.Push(Load(u"two", 2, 9, kOrigin));
             q.Push(Load(u"three", 2, 9, kOrigin));
         },
         {"one", "two", "three"}},
    };
    for (const OrderCase& c : cases) {
        QelBgRequestQueue queue;
        // Without this call SortIfNeeded changes nothing, as the next test shows.
        queue.SetSortEnabled(1);
        c.fill(queue);
        queue.SortIfNeeded();
        EXPECT_EQ(PopAll(queue), c.expected) << c.what;
    }
}

TEST(QelBgRequestQueue, WithoutSortingTheQueueKeepsItsOrder) {
    QelBgRequestQueue queue;
    queue.Push(Load(u"p0", 0, 1, kOrigin));
    queue.Push(Load(u"p5", 5, 1, kOrigin));
    queue.SortIfNeeded();
    EXPECT_EQ(PopAll(queue), (std::vector<std::string>{"p0", "p5"}));
}

TEST(QelBgRequestQueue, ClearDeletesEveryRequestAndForgetsTheNames) {
    QelBgRequestQueue queue;
    uint32_t sequence = 0;
    ASSERT_TRUE(queue.PushUnique(Load(u"a", 0, 0, kOrigin), &sequence));
    queue.Push(new QelSMemEvent);
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_FALSE(queue.IsNamePending(u"a"));
}

// The window gathers the message ids the queue posts; each Take returns only what arrived since
// the one before.
class QueueWatch : public ::testing::Test {
protected:
    RenderWindow window;
};

TEST_F(QueueWatch, ArmedWithNothingWatchedItFiresOnlyWhenTheQueueRunsEmpty) {
    QelBgRequestQueue queue;
    // The watch takes a squared radius, here 100 (10 units), so the load at 400 (20 units) is
    // outside and popping it does not fire the watch.
    queue.ArmWatch(10.0f * 10.0f);
    QelBGTerrain* outside = Load(u"outside", 0, 400, kOrigin);
    // This computes and caches the distance the watch reads; a load never measured caches 0 and
    // counts as inside, as the third watch test shows.
    outside->GetDistanceSq();
    queue.Push(outside);
    delete queue.Pop();
    EXPECT_TRUE(window.Take().empty());
    EXPECT_TRUE(queue.IsWatchArmed());
    // The loader fires the watch when it finds its queue empty.
    queue.FireWatch();
    EXPECT_EQ(window.Take(), (std::vector<uint32_t>{0x430}));
    EXPECT_FALSE(queue.IsWatchArmed());
    queue.FireWatch();
    EXPECT_TRUE(window.Take().empty()) << "once, then disarmed";
}

TEST_F(QueueWatch, ItFiresWhenTheLastWatchedRequestIsPopped) {
    QelBgRequestQueue queue;
    QelBGTerrain* before = Load(u"before", 0, 1, kOrigin);
    before->GetDistanceSq();
    queue.Push(before);  // queued before arming: not watched
    // Squared radius 25: the near loads at 9 fall inside and the far one at 100 falls outside.
    queue.ArmWatch(25.0f);
    for (const char16_t* name : {u"near 1", u"near 2"}) {
        QelBGTerrain* r = Load(name, 0, 9, kOrigin);
        r->GetDistanceSq();
        queue.Push(r);
    }
    QelBGTerrain* far = Load(u"far", 0, 100, kOrigin);
    far->GetDistanceSq();
    queue.Push(far);
    delete queue.Pop();  // before
    delete queue.Pop();  // near 1
    EXPECT_TRUE(window.Take().empty());
    delete queue.Pop();  // near 2: the last watched one
    EXPECT_EQ(window.Take(), (std::vector<uint32_t>{0x430}));
    delete queue.Pop();  // far
    EXPECT_TRUE(window.Take().empty());
}

TEST_F(QueueWatch, ARequestWhoseDistanceWasNeverComputedCountsAsInside) {
    QelBgRequestQueue queue;
    queue.ArmWatch(1.0f);
    QelBGTerrain* r = Load(u"unmeasured", 0, 1e6f, kOrigin);
    // Nothing has read the distance yet, so the cache still holds 0, which is within a squared
    // radius of 1.
    EXPECT_EQ(r->GetCachedDistanceSq(), 0.0f);
    queue.Push(r);
    delete queue.Pop();
    EXPECT_EQ(window.Take(), (std::vector<uint32_t>{0x430}));
}

// The main thread moves the viewer and the loads' own positions while the loader thread
// sorts; the sort takes each distance once and must stay sound (and free of races).
TEST(QelBgRequestQueue, SortingThousandsWhileAnotherThreadMovesThePositions) {
    constexpr int kRequests = 3000;
    QelBgRequestQueue queue;
    queue.SetSortEnabled(1);
    float viewer[3] = {0.0f, 0.0f, 0.0f};
    std::vector<std::array<float, 3>> positions(kRequests);
    // Fixed seeds make every run build the same requests and the same moves.
    std::mt19937 rng(7);
    for (int i = 0; i < kRequests; ++i) {
        auto* r = new QelBGTerrain;
        r->SetName(u"load " + MoString(plat::Utf8ToUtf16(std::to_string(i)).value()));
        r->SetPriority(rng() % 4);
        positions[i] = {float(rng() % 1000), float(rng() % 1000), 0.0f};
        r->SetViewerPosition(viewer);
        // The load reads its position through this pointer into positions, which the mover thread
        // keeps rewriting during the sort.
        r->SetTrackedPosition(positions[i].data());
        // One event every 500 requests, so 6 in all (i = 0, 500, ..., 2500).
        if (i % 500 == 0)
            queue.Push(new OtherEvent(QelRscEvent::kTypeSMem, u"smem"));
        queue.Push(r);
    }
    std::atomic<bool> stop{false};
    plat::Thread mover;
    ASSERT_TRUE(mover.Start([&] {
        std::mt19937 moves(11);
        while (!stop.load()) {
            // Every write goes through StorePosition, which is also used for the viewer the loads
            // point to.
            QelBGEntity::StorePosition(viewer, float(moves() % 1000), float(moves() % 1000), 0.0f);
            auto& p = positions[moves() % kRequests];
            QelBGEntity::StorePosition(p.data(), float(moves() % 1000), float(moves() % 1000), 0.0f);
        }
        return 0u;
    }));
    for (int round = 0; round < 20; ++round) {
        // Each marker changes the queue, so that every round gives SortIfNeeded something to sort.
        queue.Push(new OtherEvent(12, u"marker"));  // the queue changed: sort again
        queue.SortIfNeeded();
    }
    stop = true;
    ASSERT_EQ(mover.Wait(kLimitMs), plat::kWaitObject0);
    // Starting at the largest value lets the first priority pass; after that, no popped priority
    // may be higher than the one before it.
    uint32_t previous = ~0u;
    size_t popped = 0;
    while (QelRscEvent* r = queue.Pop()) {
        EXPECT_LE(r->GetPriority(), previous);
        previous = r->GetPriority();
        delete r;
        ++popped;
    }
    // 3000 loads, 3000/500 = 6 events and 20 markers: 3026.
    EXPECT_EQ(popped, size_t(kRequests + kRequests / 500 + 20));
}

}  // namespace
