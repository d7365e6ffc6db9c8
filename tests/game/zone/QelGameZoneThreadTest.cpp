// The zone and the loader thread: a request runs on its character while the character
// leaves the zone and the loader stops; characters are resolved from another thread while
// the game thread inserts, parks and destroys them; leave waits for the path-finder thread.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/loading/LoadingTestSupport.h"
#include "engine/loading/QelBGPlayerChr.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "game/character/CharacterTestSupport.h"
#include "game/zone/QelGameZone.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"

namespace {

using loadingtest::Gate;
using loadingtest::MarkerRecorder;

// What happened, in order, from any thread.
struct Events {
    // Appends under the mutex, so the loader, helper and game threads can all record at once; the
    // order of the list is the order in which they took the lock.
    void Add(const std::string& e) {
        std::lock_guard lock(mutex);
        list.push_back(e);
    }
    // Returns the position of the first exact match, or list.size() when the event is absent, so a
    // missing event compares after every recorded one in the ordering checks.
    size_t IndexOf(const std::string& e) {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == e) return i;
        return list.size();
    }
    // Guards list; tests read list directly only after the other threads are joined, or take this
    // lock themselves.
    std::mutex mutex;
    std::vector<std::string> list;
};

// A test character that records its destruction, with an extra "destroyed while held" line first
// when IsHeld() is still true as it dies.
class Tracked : public chartest::TestCharacter {
public:
    // events must outlive the character; each test declares its Events before its zone, so the
    // zone and its characters are destroyed first.
    Tracked(uint32_t key, Events* events) : TestCharacter(key), events_(events) {}
    ~Tracked() override {
        if (IsHeld()) events_->Add("destroyed while held " + std::to_string(m_NetKey));
        events_->Add("destroyed " + std::to_string(m_NetKey));
    }

private:
    Events* events_;
};

// A character request that blocks in its run until released, and tells its deletion.
class BlockingRequest : public QelBGPlayerChr {
public:
    // started and release may be null, which skips that half of the handshake in Execute.
    BlockingRequest(Events* events, Gate* started, Gate* release, std::string name)
        : events_(events), started_(started), release_(release), name_(std::move(name)) {
        SetName(u"blocking");
    }
    // The deletion line lets a test tell a request the loader dropped from one that ran, since
    // only a run adds "ran".
    ~BlockingRequest() override { events_->Add("deleted " + name_); }
    // Opens started to tell the test this request is now in its run on the loader thread, then
    // blocks on release before running the base request and recording "ran".
    bool Execute() override {
        if (started_) started_->Open();
        if (release_) release_->WaitOpen();
        QelBGPlayerChr::Execute();
        events_->Add("ran " + name_);
        return true;
    }

private:
    Events* events_;
    Gate* started_;
    Gate* release_;
    std::string name_;
};

// Checks that the loader's stop finishes both requests, one run and one dropped, before either
// held character is destroyed.
TEST(QelGameZoneThreads, TheLoadersStopComesBeforeTheCharactersGo) {
    Events events;
    QelGameZone zone;
    zone.InsertNonPlayer(std::make_unique<Tracked>(1, &events));
    zone.InsertNonPlayer(std::make_unique<Tracked>(2, &events));
    MarkerRecorder markers;
    QelCommonBgLoader loader;
    loader.SetThreaded(true);
    loader.Initialize();
    // The loader is started threaded, and requests are pushed only once the recorder has seen the
    // "S" marker once.
    ASSERT_TRUE(markers.WaitFor(u"S", 1));

    Gate started, release;
    auto* running = new BlockingRequest(&events, &started, &release, "running");
    running->SetTargetId(1);
    running->SetLookup(&zone);
    // The hold taken here is what makes DestroyCharacter park the character instead of destroying
    // it, as the parked count of 2 below shows.
    running->HoldTarget(zone.FindNonPlayer(1));
    auto* queued = new BlockingRequest(&events, nullptr, nullptr, "queued");
    queued->SetTargetId(2);
    queued->SetLookup(&zone);
    queued->HoldTarget(zone.FindNonPlayer(2));
    loader.PushRequest(running);
    // Waiting for started makes running the request inside Execute, so queued stays in the queue
    // behind it and cannot run before the reset.
    ASSERT_TRUE(started.WaitOpen());
    loader.PushRequest(queued);

    // The characters leave the zone while the requests hold them: parked, none destroyed.
    zone.DestroyCharacter(zone.TakeNonPlayer(1));
    zone.DestroyCharacter(zone.TakeNonPlayer(2));
    // Both characters were taken out of the zone but are still held, so both sit in the parked
    // list and no "destroyed" event exists yet.
    EXPECT_EQ(zone.GetParkedCount(), 2u);

    // The loader's stop: the reset waits for the running request, which goes on once the
    // reset is in the queue; the queued request is dropped with its handle.
    plat::Thread helper;
    // The helper releases running only once the loader's front item name starts with
    // "BgResetEvent", so the reset is already queued; releasing earlier would let queued run
    // before the reset.
    ASSERT_TRUE(helper.Start([&]() -> uint32_t {
        while (loader.GetFrontName().rfind(u"BgResetEvent", 0) != 0) plat::YieldThread();
        release.Open();
        return 0;
    }));
    // RequestReset is asynchronous; WaitResetDone returns kWaitObject0 only if the reset completes
    // within kLimitMs.
    loader.RequestReset();
    ASSERT_EQ(loader.WaitResetDone(loadingtest::kLimitMs), plat::kWaitObject0);
    // The loader thread is joined before the zone is cleared, so no request can still touch a
    // character while it is destroyed.
    loader.Terminate();
    loadingtest::JoinOrDie(loader, "stop");
    helper.Wait();
    // The test expects nothing left parked once the loader has let go of both holds and the
    // non-players are cleared.
    zone.ClearNonPlayer();
    EXPECT_EQ(zone.GetParkedCount(), 0u);
    const size_t ran = events.IndexOf("ran running");
    const size_t dropped = events.IndexOf("deleted queued");
    const size_t first = std::min(events.IndexOf("destroyed 1"), events.IndexOf("destroyed 2"));
    // Guards the comparisons below: without at least one "destroyed" event, first would be
    // list.size() and both checks would pass vacuously.
    ASSERT_LT(first, events.list.size());
    EXPECT_LT(ran, first);
    EXPECT_LT(dropped, first);
    EXPECT_EQ(events.IndexOf("ran queued"), events.list.size()) << "a dropped request never runs";
}

// 300 rounds insert keys 1 to 8 and take and destroy them on the test thread, while a second
// thread resolves the same keys in a tight loop.
TEST(QelGameZoneThreads, ResolvingFromAnotherThreadWhileCharactersComeAndGo) {
    Events events;
    QelGameZone zone;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> found{0};
    plat::Thread loaderSide;
    ASSERT_TRUE(loaderSide.Start([&]() -> uint32_t {
        while (!done.load()) {
            for (uint32_t key = 1; key <= 8; ++key) {
                // An empty pin means the key is not in the zone at that moment; a live pin keeps
                // its character from being destroyed, so the cast and the key read below touch a
                // live object.
                QelRscPin h = zone.ResolveCharacter(key);
                if (!h) continue;
                auto* c = dynamic_cast<QelBaseCharacter*>(h.GetPtr());
                // found is only counted, never asserted; the test checks the destruction count.
                if (c && c->m_NetKey == key) ++found;
            }
        }
        return 0;
    }));
    for (int round = 0; round < 300; ++round) {
        for (uint32_t key = 1; key <= 8; ++key) zone.InsertNonPlayer(std::make_unique<Tracked>(key, &events));
        for (uint32_t key = 1; key <= 8; ++key) zone.DestroyCharacter(zone.TakeNonPlayer(key));
        // A character the resolver had pinned when DestroyCharacter ran is parked; this frees
        // those whose pins have since been dropped.
        zone.DestroyParkedCharacters();
    }
    done = true;
    loaderSide.Wait();
    // After the resolver is joined no pin remains, so this last pass must empty the parked list.
    zone.DestroyParkedCharacters();
    EXPECT_EQ(zone.GetParkedCount(), 0u);
    std::lock_guard lock(events.mutex);
    // 300 rounds of 8 give 2400 lines; each Tracked writes one "destroyed" line, so any extra
    // "destroyed while held" line would break the count.
    EXPECT_EQ(events.list.size(), 300u * 8u);
}

TEST(QelGameZoneThreads, APinHandedToAnotherThreadHoldsUntilDroppedThere) {
    Events events;
    QelGameZone zone;
    zone.InsertNonPlayer(std::make_unique<Tracked>(8, &events));
    // The pin is taken before the character leaves, so DestroyCharacter parks it: parked count 1.
    QelRscPin pin = zone.ResolveCharacter(8);
    zone.DestroyCharacter(zone.TakeNonPlayer(8));
    EXPECT_EQ(zone.GetParkedCount(), 1u);
    plat::Thread other;
    ASSERT_TRUE(other.Start([&]() -> uint32_t {
        // Moving the pin makes the other thread the one that releases the hold.
        QelRscPin taken = std::move(pin);
        zone.DestroyParkedCharacters();
        EXPECT_EQ(zone.GetParkedCount(), 1u) << "held by the pin this thread has";
        // Dropping the hold on this thread lets the test thread's next DestroyParkedCharacters
        // free the character.
        taken.Reset();
        return 0;
    }));
    other.Wait();
    zone.DestroyParkedCharacters();
    EXPECT_EQ(zone.GetParkedCount(), 0u);
    // Index 0 means "destroyed 8" is the only and first event, with no "destroyed while held" line
    // before it.
    EXPECT_EQ(events.IndexOf("destroyed 8"), 0u);
}

// Random appears and leaves of players and NPCs, fading and deletion ticks and zone moves
// while the loader thread runs requests on them that are held and let go at random: every
// character is destroyed once, none while a request holds it.
TEST(QelGameZoneThreads, RandomAppearsAndLeavesWithBackgroundLoads) {
    // Creates, targets, releases and removes characters at random while the loader runs requests
    // on them.
    Events events;
    QelGameZone zone;
    MarkerRecorder markers;
    QelCommonBgLoader loader;
    loader.SetThreaded(true);
    loader.Initialize();
    ASSERT_TRUE(markers.WaitFor(u"S", 1));
    // A fixed seed makes the 600 steps and their interleaving of actions reproducible.
    std::mt19937 random(90);
    // A deque keeps each Gate at a fixed address as more are added; closed and the requests keep
    // pointers into it.
    std::deque<Gate> gates;
    std::vector<Gate*> closed;
    std::set<uint32_t> inView;
    uint32_t nextKey = 1;
    // Opens one still-closed gate chosen at random and drops it from closed; it does nothing when
    // every gate is open.
    const auto releaseOne = [&] {
        if (closed.empty()) return;
        const size_t i = random() % closed.size();
        closed[i]->Open();
        closed.erase(closed.begin() + std::ptrdiff_t(i));
    };
    for (int step = 0; step < 600; ++step) {
        // what is 0 to 6: 0 (or an empty view) inserts, 1 pushes a request, 2 releases one, 3
        // disappears, 4 and 5 run the queues, and 6 clears the non-players with a 1-in-8 chance.
        const uint32_t what = random() % 7;
        if (what == 0 || inView.empty()) {
            auto character = std::make_unique<Tracked>(nextKey, &events);
            // About half of the new characters become players, inserted into the player list, and
            // the rest NPCs.
            if (random() % 2) {
                character->kind = QelBaseCharacter::kCharKindPlayer;
                zone.InsertPlayer(std::move(character));
            } else {
                zone.InsertNonPlayer(std::move(character));
            }
            // Keys are never reused, so nextKey - 1 is the number of characters created, which the
            // final count compares against.
            inView.insert(nextKey++);
        } else if (what == 1) {
            auto it = inView.begin();
            std::advance(it, random() % inView.size());
            // Each request gets its own closed gate, so it blocks the loader in Execute until
            // releaseOne picks that gate.
            Gate* release = &gates.emplace_back();
            closed.push_back(release);
            auto* request = new BlockingRequest(&events, nullptr, release, "r" + std::to_string(step));
            request->SetTargetId(int32_t(*it));
            request->SetLookup(&zone);
            // FindCharacter is used because the key may belong to a player or an NPC.
            request->HoldTarget(zone.FindCharacter(*it));
            loader.PushRequest(request);
        } else if (what == 2) {
            releaseOne();
        } else if (what == 3) {
            auto it = inView.begin();
            std::advance(it, random() % inView.size());
            // A random disappear kind of 0 to 3; the key leaves inView, so no later request
            // targets it, while the zone may still be fading or deleting it.
            zone.ReceiveDisappear(*it, uint8_t(random() % 4));
            inView.erase(it);
        } else if (what == 4 || what == 5) {
            zone.UpdateFadingQueue();
            zone.UpdateDeleteCharQueue();
        } else if (random() % 8 == 0) {
            zone.ClearNonPlayer();
            inView.clear();
        }
    }
    // Every request let go; the loader's stop drops what is still queued.
    while (!closed.empty()) releaseOne();
    loader.RequestReset();
    ASSERT_EQ(loader.WaitResetDone(loadingtest::kLimitMs), plat::kWaitObject0);
    loader.Terminate();
    loadingtest::JoinOrDie(loader, "stop");
    zone.ClearNonPlayer();
    zone.DestroyParkedCharacters();
    EXPECT_EQ(zone.GetParkedCount(), 0u);
    EXPECT_EQ(zone.GetFadingCount(), 0u);
    std::lock_guard lock(events.mutex);
    size_t destroyed = 0;
    std::set<std::string> once;
    for (const std::string& e : events.list) {
        // rfind(x, 0) is a prefix test; no character may have died while a request still held it.
        EXPECT_EQ(e.rfind("destroyed while held", 0), std::string::npos) << e;
        // Counts only plain "destroyed KEY" lines; the set catches a key destroyed twice.
        if (e.rfind("destroyed ", 0) == 0 && e.rfind("destroyed while", 0) != 0) {
            ++destroyed;
            EXPECT_TRUE(once.insert(e).second) << e;
        }
    }
    EXPECT_EQ(destroyed, nextKey - 1) << "every character once";
}

// Checks that the zone's Leave joins its path thread before releasing any character.
TEST(QelGameZoneThreads, LeaveWaitsForThePathThread) {
    Events events;
    QelGameZone zone;
    zone.InsertNonPlayer(std::make_unique<Tracked>(1, &events));
    std::atomic<bool> sawCharacter{false};
    // The thread is started here and then handed to the zone, which owns it from that point.
    auto path = std::make_unique<plat::Thread>();
    ASSERT_TRUE(path->Start([&]() -> uint32_t {
        // Leave holds the zone lock while it joins: wait until another thread holds it.
        for (;;) {
            // TryEnter succeeds while nobody holds the zone lock; the loop leaves only once the
            // main thread's Leave holds the lock while it joins this thread.
            if (!zone.TryEnter()) break;
            // Qualified so it calls the lock's Leave, which releases the zone lock, and not the
            // zone's Leave.
            zone.QelThreadLock::Leave();
            plat::YieldThread();
        }
        // Nothing is released yet.
        std::lock_guard lock(events.mutex);
        // True only if character 1 was not yet destroyed when this thread ran past the lock.
        sawCharacter = events.list.empty();
        return 0;
    }));
    zone.SetPathThread(std::move(path));
    zone.Leave();
    EXPECT_TRUE(sawCharacter.load());
    // After Leave the zone no longer holds a path thread, since it was joined and released.
    EXPECT_FALSE(zone.HasPathThread());
    // The character is released by Leave after the join, as the first and only event.
    EXPECT_EQ(events.IndexOf("destroyed 1"), 0u);
}

}  // namespace
