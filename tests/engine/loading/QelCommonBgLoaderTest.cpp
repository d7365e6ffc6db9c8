#include "engine/loading/QelCommonBgLoader.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/util/MoException.h"
#include "engine/loading/LoadingTestSupport.h"
#include "engine/loading/QelBGPlayerChrLOD.h"
#include "engine/loading/QelBGTerrain.h"
#include "platform/crash/Exception.h"
#include "platform/sync/ThreadMeter.h"
#include "platform/time/Clock.h"

using namespace loadingtest;

namespace {

constexpr uint32_t kWmApp = 0x8000;

// A terrain request that counts its deletion.
class CountedLoad : public QelBGTerrain {
public:
    CountedLoad(const MoString& name, QelRsc* target, std::atomic<int>* deleted) : deleted_(deleted) {
        SetName(name);
        SetFileName(name);
        SetTargetRsc(target);
    }
    ~CountedLoad() override { ++*deleted_; }

private:
    std::atomic<int>* deleted_;
};

// A request whose Execute throws once `gate` opens (and tells when it has started).
class ThrowingLoad : public QelBGTerrain {
public:
    ThrowingLoad(Gate* started, Gate* gate) : started_(started), gate_(gate) { SetName(u"throws"); }
    bool Execute() override {
        started_->Open();
        gate_->WaitOpen();
        throw MoException(1, u"the file is gone", u"ThrowingLoad::Execute");
    }

private:
    Gate* started_;
    Gate* gate_;
};

int32_t HandleIt(plat::EXCEPTION_POINTERS*) { return plat::EXCEPTION_EXECUTE_HANDLER; }

// The marker recorder lives longer than the loader, whose thread calls it to the end.
struct Loader {
    MarkerRecorder markers;
    QelCommonBgLoader loader;

    explicit Loader(bool threaded = true) {
        loader.SetThreaded(threaded);
        loader.Initialize();
        EXPECT_TRUE(markers.WaitFor(u"S", 1)) << "the thread goes idle on its empty queue";
    }
    // Waits for the next idle moment after now: everything pushed before has run.
    void WaitIdle(size_t idleBefore) { ASSERT_TRUE(markers.WaitFor(u"S", idleBefore + 1)); }
    void Stop() {
        loader.RequestReset();
        ASSERT_EQ(loader.WaitResetDone(kLimitMs), plat::kWaitObject0);
        loader.Terminate();
        JoinOrDie(loader, "stop");
    }
};

TEST(QelCommonBgLoader, InitializeStartsOneThreadNamedCommonBgLoader) {
    LogCapture log;
    Loader l;
    plat::Thread* thread = l.loader.GetThreadHandle();
    ASSERT_NE(thread, nullptr);
    l.loader.Initialize();
    EXPECT_EQ(l.loader.GetThreadHandle(), thread);
    EXPECT_EQ(l.loader.GetName(), u"CommonBgLoader");
    EXPECT_EQ(log.Count("[QelCommonBgLoader::Initialize]"), 2u);
    EXPECT_EQ(log.Count("[QelThreadControl::CreateThread] (CommonBgLoader)"), 1u);
    EXPECT_TRUE(l.loader.IsIdle());
    l.Stop();
    EXPECT_TRUE(l.loader.HasExited());
    EXPECT_EQ(log.Count("[QelCommonBgLoader::Execute]: Terminated"), 1u);
}

TEST(QelCommonBgLoader, MarkerIdsAndTheDebugLinesOfTheThread) {
    static std::string lines;
    static std::mutex linesMutex;
    lines.clear();
    const auto previous = SetQelDebugTraceHook([](const char* format, std::span<const plat::FormatArg> args) {
        std::lock_guard lock(linesMutex);
        lines += plat::VFormatToStringA(format, args);
    });
    int32_t ids[4];
    for (int32_t& id : ids) {
        QelCommonBgLoader loader;
        id = loader.GetMarkerId();
    }
    // Each next loader: two more, within 40..46.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(ids[i], 40 + (ids[i - 1] - 40 + 2) % 8);
    {
        Loader l;
        l.Stop();
        const std::string id = std::to_string(l.loader.GetMarkerId());
        std::lock_guard lock(linesMutex);
        EXPECT_NE(lines.find("CommonBgLoader::Executed (" + id + ")\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find("CommonBgLoader::Terminated (" + id + ")\n"), std::string::npos) << lines;
        EXPECT_EQ(l.markers.States().back(), u'D');
    }
    SetQelDebugTraceHook(previous);
}

TEST(QelCommonBgLoader, PushingWhileNotThreadedRunsTheRequestAtOnce) {
    Loader l(false);
    RecordingRsc target;
    std::atomic<int> deleted{0};
    EXPECT_EQ(l.loader.PushRequest(new CountedLoad(u"now.bin", &target, &deleted)), 0u);
    EXPECT_EQ(target.Calls(), (std::vector<std::string>{"rsc Load now.bin"}));
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(l.loader.GetQueueSize(), 0u);
    EXPECT_EQ(l.loader.GetFrontName(), u"");
    // Not accepting: the same.
    l.loader.SetThreaded(true);
    l.loader.SetAccepting(false);
    EXPECT_EQ(l.loader.PushRequest(new CountedLoad(u"also.bin", &target, &deleted)), 0u);
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_EQ(l.loader.PushRequest(nullptr), 0u);
}

TEST(QelCommonBgLoader, QueuedRequestsRunOnTheThreadAndADuplicateIsDeleted) {
    Loader l;
    RecordingRsc target;
    Gate started, gate;
    target.onCall = [&](const std::string& call, QelRscEvent*) {
        if (call != "Load first.bin") return;
        started.Open();
        gate.WaitOpen();
    };
    std::atomic<int> deleted{0};
    const size_t idle = l.markers.Count(u"S");
    EXPECT_EQ(l.loader.PushRequest(new CountedLoad(u"first.bin", &target, &deleted)), 1u);
    ASSERT_TRUE(started.WaitOpen());
    const uint32_t second = l.loader.PushRequest(new CountedLoad(u"second.bin", &target, &deleted));
    EXPECT_GT(second, 0u);
    EXPECT_EQ(l.loader.PushRequest(new CountedLoad(u"second.bin", &target, &deleted)), 0u);
    EXPECT_EQ(deleted.load(), 1) << "the duplicate goes at once";
    EXPECT_FALSE(l.loader.IsBefore(second)) << "the second is still queued";
    gate.Open();
    // The push of the second request woke the loader while it was busy, and the wake
    // latches: after the second request it goes idle, wakes once more to an empty queue and
    // goes idle again.
    l.WaitIdle(idle + 1);
    EXPECT_TRUE(l.loader.IsBefore(second));
    EXPECT_EQ(target.Calls(), (std::vector<std::string>{"rsc Load first.bin", "rsc Load second.bin"}));
    EXPECT_EQ(deleted.load(), 3);
    EXPECT_TRUE(l.loader.IsIdle());
    l.Stop();
}

// A detail-level request whose target pushes it again, kept, until it has run `runs` times.
class RequeuingTarget : public RecordingRsc {
public:
    RequeuingTarget(QelCommonBgLoader* loader, int runs) : loader_(loader), runs_(runs) {}
    void AdditionalBGLoading(QelRscEvent* request) override {
        RecordingRsc::AdditionalBGLoading(request);
        if (++seen < runs_) {
            request->SetKeep(true);
            pushResults.push_back(loader_->PushRequest(request));
        }
    }
    int seen = 0;
    std::vector<uint32_t> pushResults;

private:
    QelCommonBgLoader* loader_;
    int runs_;
};

class CountedLOD : public QelBGPlayerChrLOD {
public:
    CountedLOD(QelRsc* target, std::atomic<int>* deleted) : deleted_(deleted) {
        SetName(u"7_1_100");
        HoldTarget(target);
        SetCallDirect(true);
    }
    ~CountedLOD() override { ++*deleted_; }

private:
    std::atomic<int>* deleted_;
};

TEST(QelCommonBgLoader, AKeptRequestQueuingItselfAgainRunsAgainAndIsDeletedOnce) {
    for (bool threaded : {true, false}) {
        Loader l(threaded);
        RequeuingTarget target(&l.loader, 4);
        RecordingLookup lookup;
        std::atomic<int> deleted{0};
        auto* request = new CountedLOD(&target, &deleted);
        request->SetLookup(&lookup);
        const size_t idle = l.markers.Count(u"S");
        const uint32_t sequence = l.loader.PushRequest(request);
        if (threaded) {
            EXPECT_EQ(sequence, 1u);
            l.WaitIdle(idle);
            // Each push from the running request queued it again.
            for (uint32_t r : target.pushResults) EXPECT_GT(r, 0u);
        } else {
            EXPECT_EQ(sequence, 0u);
            // Each nested push neither ran nor queued it: the run repeated it.
            EXPECT_EQ(target.pushResults, (std::vector<uint32_t>{0, 0, 0}));
        }
        EXPECT_EQ(target.seen, 4) << threaded;
        EXPECT_EQ(target.pushResults.size(), 3u) << threaded;
        EXPECT_EQ(deleted.load(), 1) << threaded;
        l.Stop();
    }
}

// A target that keeps its request on the first run only, without queuing it again.
class KeepingTarget : public RecordingRsc {
public:
    void AdditionalBGLoading(QelRscEvent* request) override {
        RecordingRsc::AdditionalBGLoading(request);
        if (++seen == 1) request->SetKeep(true);
    }
    std::atomic<int> seen{0};
};

TEST(QelCommonBgLoader, AKeptRequestFromTheQueueIsLeftToItsOwnerWithItsFlagCleared) {
    Loader l;
    KeepingTarget target;
    RecordingLookup lookup;
    std::atomic<int> deleted{0};
    auto* request = new CountedLOD(&target, &deleted);
    request->SetLookup(&lookup);
    const size_t idle = l.markers.Count(u"S");
    EXPECT_EQ(l.loader.PushRequest(request), 1u);
    l.WaitIdle(idle);
    EXPECT_EQ(target.seen.load(), 1) << "not run again";
    EXPECT_EQ(deleted.load(), 0) << "not deleted";
    EXPECT_FALSE(request->IsKeep());
    l.Stop();
    delete request;
    EXPECT_EQ(deleted.load(), 1);
}

TEST(QelCommonBgLoader, KickOnAnIdleLoaderWithAnEmptyQueueDoesNothing) {
    Loader l;
    EXPECT_TRUE(l.loader.IsIdle());
    const size_t passes = l.markers.Count(u"A");
    l.loader.Kick();
    EXPECT_FALSE(l.loader.HasPendingWake());
    EXPECT_EQ(l.loader.GetQueue()->GetRunState(), QelBgRequestQueue::kRunStateIdle);
    EXPECT_EQ(l.markers.Count(u"A"), passes);
    l.Stop();
}

TEST(QelCommonBgLoader, SystemMemoryAndNearbyMessagesReachTheRenderWindowInOrder) {
    RenderWindow window;
    Loader l;
    l.loader.SetSortEnabled(1);
    RecordingRsc target;
    Gate started, gate;
    // Each load posts its own message to the window when it runs, so the window's queue
    // shows where 0x428 and 0x430 came among the loads.
    target.onCall = [&](const std::string& call, QelRscEvent*) {
        if (call == "Load A") {
            started.Open();
            gate.WaitOpen();
        }
        plat::PostMessageW(window.hwnd, kWmApp + uint32_t(call.back()), 0, 0);
    };
    std::atomic<int> deleted{0};
    auto push = [&](const char16_t* name, uint32_t priority) {
        auto* r = new CountedLoad(name, &target, &deleted);
        r->SetPriority(priority);
        return l.loader.PushRequest(r);
    };
    const size_t idle = l.markers.Count(u"S");
    push(u"A", 0);
    ASSERT_TRUE(started.WaitOpen());  // the rest waits behind the running load
    push(u"B", 0);
    l.loader.PushSMemEvent();
    push(u"D", 0);
    push(u"F", 3);  // sorted ahead of the event
    l.loader.ArmNearbyNotify(100.0f);
    push(u"E", 0);  // the one watched load
    gate.Open();
    l.WaitIdle(idle);
    const auto app = [](char c) { return kWmApp + uint32_t(c); };
    EXPECT_EQ(window.Take(), (std::vector<uint32_t>{app('A'), app('F'), app('B'), 0x428, app('D'), 0x430, app('E')}));
    EXPECT_EQ(deleted.load(), 5);

    // Armed with nothing pushed after: it fires when the loader finds its queue empty.
    const size_t idleAgain = l.markers.Count(u"S");
    l.loader.ArmNearbyNotify(5.0f);
    l.WaitIdle(idleAgain);
    EXPECT_EQ(window.Take(), (std::vector<uint32_t>{0x430}));
    l.Stop();
}

struct PauseCase {
    uint32_t faults;
    uint32_t processors;
    bool throttle;
    int32_t extraSleep;
    uint32_t pauseMs;
};

const PauseCase kPauseCases[] = {
    {5, 1, true, 0, 16},   {6, 1, true, 0, 20},  {100, 1, true, 0, 46},  {100, 1, false, 0, 1},
    {5, 4, true, 0, 0},    {6, 4, true, 0, 4},   {6, 4, true, 1, 5},     {100, 4, true, 1, 31},
    {100, 4, false, 1, 1}, {61, 2, true, 3, 33}, {58, 2, true, 0, 30},
};

TEST(QelCommonBgLoader, PauseRule) {
    for (const PauseCase& c : kPauseCases)
        EXPECT_EQ(QelCommonBgLoader::PauseMs(c.faults, c.processors, c.throttle, c.extraSleep), c.pauseMs)
            << c.faults << " faults, " << c.processors << " processors, throttle " << c.throttle << ", extra "
            << c.extraSleep;
}

// The loader thread meters its own processor time and the page faults the last request
// caused, and pauses through the platform's sleep, which moves the test clock.
TEST(QelCommonBgLoader, ThePassesPauseByTheRuleWhileWorkRemains) {
    for (const PauseCase& c : kPauseCases) {
        plat::TestClock clock(5000);
        plat::ThreadScript script;
        script.SetProcessorCount(c.processors);
        std::atomic<uint64_t> cpu{0};
        // Every pass looks like 20 ms of processor time.
        script.SetThreadTimes([&] { return cpu.fetch_add(200000); });
        std::atomic<uint32_t> faults{1000};
        script.SetPageFaults([&] { return faults.load(); });

        Loader l;
        l.loader.SetThrottle(c.throttle);
        l.loader.SetExtraSleep(c.extraSleep);
        RecordingRsc target;
        Gate gate;
        std::atomic<uint32_t> secondAt{0};
        target.onCall = [&](const std::string& call, QelRscEvent*) {
            if (call == "Load first") gate.WaitOpen();
            if (call == "Load second") secondAt = plat::GetTickCount();
            faults += c.faults;
        };
        std::atomic<int> deleted{0};
        const size_t idle = l.markers.Count(u"S");
        l.loader.PushRequest(new CountedLoad(u"first", &target, &deleted));
        l.loader.PushRequest(new CountedLoad(u"second", &target, &deleted));
        gate.Open();
        l.WaitIdle(idle);
        // One pause, between the two; none after the second, since no work remained.
        EXPECT_EQ(secondAt.load(), 5000 + c.pauseMs) << c.faults << " faults, " << c.processors << " processors";
        EXPECT_EQ(l.markers.Count(u"X"), 1u);
        EXPECT_EQ(l.loader.GetLastPassTick(), 5000 + c.pauseMs);
        l.Stop();
    }
}

// The engine main's stop sequence, run many times with requests queued behind a running
// one: the reset empties the queue without running what it held.
TEST(QelCommonBgLoader, TheStopSequenceWithRequestsQueued) {
    for (int round = 0; round < 30; ++round) {
        Loader l;
        RecordingRsc target;
        Gate started, gate;
        target.onCall = [&](const std::string& call, QelRscEvent*) {
            if (call != "Load running") return;
            started.Open();
            gate.WaitOpen();
        };
        std::atomic<int> deleted{0};
        l.loader.PushRequest(new CountedLoad(u"running", &target, &deleted));
        ASSERT_TRUE(started.WaitOpen());
        for (int i = 0; i < 20; ++i)
            l.loader.PushRequest(new CountedLoad(u"queued" + MoString(1, char16_t(u'A' + i)), &target, &deleted));
        l.loader.RequestReset();
        gate.Open();
        ASSERT_EQ(l.loader.WaitResetDone(kLimitMs), plat::kWaitObject0) << "round " << round;
        EXPECT_EQ(deleted.load(), 21);
        EXPECT_EQ(target.Calls().size(), 1u);
        l.loader.Terminate();
        EXPECT_EQ(l.loader.WaitForThread(), plat::kWaitObject0);
        EXPECT_TRUE(l.loader.HasExited());
    }
}

// A reset or a termination that arrives just after the thread found its queue empty and
// before it sleeps (the marker hook holds the thread at "S" while the test acts).
TEST(QelCommonBgLoader, AResetOrTerminationBetweenTheEmptyCheckAndTheWaitIsNotLost) {
    for (int round = 0; round < 60; ++round) {
        const bool terminate = round % 2;
        Loader l;
        std::atomic<bool> armed{true};
        Gate inWindow, go;
        l.markers.SetOnMarker([&](char16_t state) {
            if (state == u'S' && armed.exchange(false)) {
                inWindow.Open();
                go.WaitOpen();
            }
        });
        // A pass, so that the thread comes to "S" again with the hook armed.
        RecordingRsc target;
        std::atomic<int> deleted{0};
        l.loader.PushRequest(new CountedLoad(u"one", &target, &deleted));
        ASSERT_TRUE(inWindow.WaitOpen());
        if (terminate) {
            l.loader.Terminate();
            go.Open();
            JoinOrDie(l.loader, "terminate in the window");
        } else {
            l.loader.RequestReset();
            go.Open();
            ASSERT_EQ(l.loader.WaitResetDone(kLimitMs), plat::kWaitObject0) << "round " << round;
            l.loader.Terminate();
            JoinOrDie(l.loader, "reset in the window");
        }
        EXPECT_TRUE(l.loader.HasExited());
        l.markers.SetOnMarker(nullptr);
    }
}

// The thread died of an exception: the stop sequence returns at once, also for a reset
// wait that began while the thread still ran.
TEST(QelCommonBgLoader, TheStopSequenceAfterTheThreadDiedOfAnException) {
    const auto previous = SetQelExceptionFilterHook(&HandleIt);
    for (int round = 0; round < 20; ++round) {
        LogCapture log;
        Loader l;
        Gate started, gate;
        l.loader.PushRequest(new ThrowingLoad(&started, &gate));
        ASSERT_TRUE(started.WaitOpen());
        const bool waitFirst = round % 2;
        if (waitFirst) {
            l.loader.RequestReset();  // queued behind the running request, never consumed
            gate.Open();
            ASSERT_EQ(l.loader.WaitResetDone(kLimitMs), plat::kWaitObject0) << "round " << round;
            JoinOrDie(l.loader, "died");
        } else {
            gate.Open();
            JoinOrDie(l.loader, "died");
            l.loader.RequestReset();
            EXPECT_EQ(l.loader.WaitResetDone(kLimitMs), 0u);
        }
        EXPECT_TRUE(l.loader.HasThreadEnded());
        EXPECT_FALSE(l.loader.HasExited()) << "an abnormal end";
        l.loader.Terminate();
        EXPECT_EQ(l.loader.WaitForThread(), plat::kWaitObject0);
        EXPECT_EQ(log.Count("[EXCEPTION] RAISED at "), 1u);
        EXPECT_EQ(log.Count(" in Thread CommonBgLoader."), 1u);
    }
    SetQelExceptionFilterHook(previous);
}

// Pushes and the stop racing freely, and loaders deleted while their thread runs (as the
// engine main does when background loading is off).
TEST(QelCommonBgLoader, StopsAndDeletionsRacingWithPushes) {
    for (int round = 0; round < 100; ++round) {
        RecordingRsc target;
        std::atomic<int> deleted{0};
        {
            Loader l(round % 3 != 0);
            for (int i = 0; i < round % 7; ++i)
                l.loader.PushRequest(new CountedLoad(u"r" + MoString(1, char16_t(u'a' + i)), &target, &deleted));
            if (round % 2) l.Stop();
            // Otherwise the destructor stops and joins the running thread.
        }
        EXPECT_EQ(deleted.load(), round % 7) << "every request deleted once, round " << round;
    }
}

TEST(QelCommonBgLoader, AFailedThreadCreationLeavesALoaderThatStopsAtOnce) {
    LogCapture log;
    plat::ThreadScript script;
    script.FailThreadCreations(1);
    QelCommonBgLoader loader;
    loader.SetThreaded(true);
    loader.Initialize();
    EXPECT_TRUE(loader.IsTerminating());
    EXPECT_TRUE(loader.IsThreadGone());
    RecordingRsc target;
    std::atomic<int> deleted{0};
    // Terminating: requests run at once.
    EXPECT_EQ(loader.PushRequest(new CountedLoad(u"now", &target, &deleted)), 0u);
    EXPECT_EQ(deleted.load(), 1);
    loader.RequestReset();
    EXPECT_EQ(loader.WaitResetDone(plat::kInfinite), 0u);
    loader.Terminate();
    EXPECT_EQ(log.Count("[QelThreadControl::CreateThread][Create Thread[CommonBgLoader] failed"), 1u);
}

}  // namespace
