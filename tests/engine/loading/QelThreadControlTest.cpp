/*
 * Drives QelThreadControl and small subclasses of it through the thread lifecycle: creation with a
 * name, resume, sleep on the wake event, Terminate, the owner's Signal and the join. Each step is
 * checked against exact log lines counted through LogCapture. Further tests cover a failed
 * creation, ThreadProc given no object, the pending-wake rule of Signal and Wait, exceptions
 * thrown by a body, destruction of a running thread and priority reset. The exception test shares
 * three global counters with its hooks and resets them for each case.
 */
#include "engine/loading/QelThreadControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <thread>

#include "common/util/MoException.h"
#include "engine/loading/LoadingTestSupport.h"
#include "platform/crash/Exception.h"
#include "platform/sync/ThreadMeter.h"

using namespace loadingtest;

namespace {

// A thread body that sleeps on its wake event until termination is requested. Its own
// destructor stops the thread, as every class whose body uses the object must.
class Sleeper : public QelThreadControl {
public:
    // A null flag means the body reports its end to nobody.
    explicit Sleeper(std::atomic<bool>* ended = nullptr) : ended_(ended) {}
    ~Sleeper() override { StopAndJoin(); }
    uint32_t Execute() override {
        // The flag is read only after Wait returns, so a Terminate alone leaves the body blocked
        // until someone signals; wakes counts every return from Wait, the last one included.
        while (!IsTerminating()) {
            Wait(plat::kInfinite);
            ++wakes;
        }
        if (ended_) *ended_ = true;
        // A nonzero value, so the exit-code check can show that the thread procedure's own 0
        // replaces it.
        return 7;
    }
    std::atomic<int> wakes{0};

private:
    // Not owned: each test declares the flag before the Sleeper, so it outlives the destructor's
    // join.
    std::atomic<bool>* ended_;
};

// An object that was never named reports "0x0", and CreateThread with an empty name replaces an
// earlier InitMember name with "0x0" as well.
TEST(QelThreadControl, AThreadWithoutANameIsCalled0x0) {
    LogCapture log;
    QelThreadControl unnamed;
    EXPECT_EQ(unnamed.GetName(), u"0x0");
    EXPECT_EQ(log.Count("[QelThreadControl::InitMember] (0x0)"), 1u);

    unnamed.InitMember(u"Named");
    EXPECT_EQ(unnamed.GetName(), u"Named");
    // The base class's body ends without any Signal, so the join below completes on its own.
    ASSERT_TRUE(unnamed.CreateThread(u""));
    EXPECT_EQ(unnamed.GetName(), u"0x0");
    JoinOrDie(unnamed, "unnamed");
    EXPECT_TRUE(unnamed.HasExited());
}

TEST(QelThreadControl, CreatesSuspendedResumesAndLogsItsSteps) {
    LogCapture log;
    {
        std::atomic<bool> ended{false};
        Sleeper sleeper(&ended);
        ASSERT_TRUE(sleeper.CreateThread(u"Worker"));
        // The resume line is already logged when CreateThread returns, so the thread is resumed
        // inside that call.
        EXPECT_EQ(log.Count("[QelThreadControl::Terminate]: Resume Thread (Worker)"), 1u);
        EXPECT_EQ(log.Count("[QelThreadControl::CreateThread] (Worker) "), 1u);
        // Terminate only once the body sleeps: a body that has not reached its loop yet would
        // see the request at once, end, and log its own Terminate before the check below.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (!sleeper.IsWaiting() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        // Fails the test if the body has not reached its Wait within kLimitMs.
        ASSERT_TRUE(sleeper.IsWaiting());
        sleeper.Terminate();
        EXPECT_EQ(log.Count("[QelThreadControl::Terminate]: Terminate Thread (Worker)"), 1u);
        // Terminate wakes nobody: the owner signals.
        sleeper.Signal();
        // The log line for this wait shows the same result, as Result(0).
        EXPECT_EQ(sleeper.WaitForThread(), plat::kWaitObject0);
        EXPECT_EQ(log.Count("[QelThreadControl::Terminate]: WaitFor Thread (Worker) , Result(0)"), 1u);
        EXPECT_TRUE(ended.load());
        // The thread procedure ends with 0, whatever the body returned, and calls Terminate
        // itself after the body.
        EXPECT_EQ(sleeper.GetThreadHandle()->ExitCode(), 0u);
        EXPECT_TRUE(sleeper.HasExited());
        EXPECT_TRUE(sleeper.HasThreadEnded());
        // Two lines: one from the owner's Terminate and one from the thread procedure after the
        // body returned.
        EXPECT_EQ(log.Count("[QelThreadControl::Terminate]: Terminate Thread (Worker)"), 2u);
        EXPECT_NE(sleeper.GetThreadId(), 0u);
    }
}

TEST(QelThreadControl, AFailedCreationSetsBothFlagsAndLogsOnce) {
    LogCapture log;
    plat::ThreadScript script;
    // Only the next creation fails.
    script.FailThreadCreations(1);
    QelThreadControl control;
    EXPECT_FALSE(control.CreateThread(u"Doomed"));
    EXPECT_TRUE(control.IsTerminating());
    EXPECT_TRUE(control.HasExited());
    EXPECT_EQ(control.GetThreadHandle(), nullptr);
    EXPECT_TRUE(control.IsThreadGone());
    EXPECT_EQ(log.Count("[QelThreadControl::CreateThread][Create Thread[Doomed] failed"), 1u);
    EXPECT_EQ(log.Count("Function: QelLib::QelThreadControl::CreateThread, Line: 111"), 1u);
    // No line containing "created" is written on failure.
    EXPECT_EQ(log.Count("created"), 0u);
    // A thread-less object stays usable: nothing to wait for.
    EXPECT_EQ(control.WaitForThread(), QelThreadControl::kWaitFailed);
}

// ThreadProc gives 65535 both when called directly and when it is a real thread's entry.
TEST(QelThreadControl, ANullObjectEndsTheThreadWith65535) {
    EXPECT_EQ(QelThreadControl::ThreadProc(nullptr), 65535u);
    plat::Thread thread;
    ASSERT_TRUE(thread.Start([] { return QelThreadControl::ThreadProc(nullptr); }));
    ASSERT_EQ(thread.Wait(kLimitMs), plat::kWaitObject0);
    EXPECT_EQ(thread.ExitCode(), 65535u);
}

TEST(QelThreadControl, ASignalBeforeWaitMakesThatWaitReturnAtOnce) {
    QelThreadControl control;
    ASSERT_TRUE(control.CreateThread(u"Quick"));
    JoinOrDie(control, "quick");
    // The thread has ended, so nobody consumes this signal; it stays pending as a wake.
    control.Signal();
    EXPECT_TRUE(control.HasPendingWake());
    EXPECT_EQ(control.Wait(0), plat::kWaitObject0);
    EXPECT_FALSE(control.IsWaiting());
    // The wait consumed the signal.
    EXPECT_EQ(control.Wait(0), plat::kWaitTimeout);
}

// The thread wakes, and before it waits again the owner signals: that signal is not lost.
TEST(QelThreadControl, ASignalArrivingWhileTheThreadWakesIsKept) {
    // The body opens woke after its first wait and then blocks until the owner has signalled a
    // second time, so that signal lands between the two waits.
    class Twice : public QelThreadControl {
    public:
        ~Twice() override { StopAndJoin(); }
        uint32_t Execute() override {
            first = Wait(kLimitMs);
            woke.Open();
            signalled.WaitOpen();
            second = Wait(kLimitMs);
            return 0;
        }
        Gate woke, signalled;
        std::atomic<uint32_t> first{99}, second{99};
    };
    // Fifty rounds vary the timing of the second Signal against the body's second Wait.
    for (int round = 0; round < 50; ++round) {
        Twice twice;
        ASSERT_TRUE(twice.CreateThread(u"Twice"));
        twice.Signal();
        ASSERT_TRUE(twice.woke.WaitOpen());
        twice.Signal();
        twice.signalled.Open();
        JoinOrDie(twice, "twice");
        EXPECT_EQ(twice.first.load(), plat::kWaitObject0);
        EXPECT_EQ(twice.second.load(), plat::kWaitObject0) << "round " << round;
    }
}

// Written by the hooks on the thread and read only after the Thrower has been joined.
std::atomic<int> g_filterCalls{0};
std::atomic<uint32_t> g_filterCode{0};
std::atomic<int> g_postCalls{0};

// Records the exception code, or 0 when the pointers or their record are null, and asks for the
// handler to run.
int32_t TakeException(plat::EXCEPTION_POINTERS* pointers) {
    ++g_filterCalls;
    g_filterCode = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0;
    return plat::EXCEPTION_EXECUTE_HANDLER;
}

void CountPost() { ++g_postCalls; }

struct ExceptionCase {
    const char* what;
    std::function<void()> raise;
    bool filterInstalled;
};

TEST(QelThreadControl, AnExceptionInTheBodyGoesThroughTheHooksAndEndsTheThreadWith0) {
    const ExceptionCase cases[] = {
        {"MoException", [] { throw MoException(5, u"broken", u"Thrower::Execute"); }, true},
        {"allocation failure", [] { throw std::bad_alloc(); }, true},
        {"anything else", [] { throw 42; }, true},
        {"no filter installed", [] { throw MoException(); }, false},
    };
    for (const ExceptionCase& c : cases) {
        class Thrower : public QelThreadControl {
        public:
            explicit Thrower(std::function<void()> raise) : raise_(std::move(raise)) {}
            ~Thrower() override { StopAndJoin(); }
            uint32_t Execute() override {
                raise_();
                return 0;
            }
            void Terminate() override {
                ++terminates;
                QelThreadControl::Terminate();
            }
            std::atomic<int> terminates{0};

        private:
            std::function<void()> raise_;
        };
        LogCapture log;
        g_filterCalls = 0;
        g_filterCode = 0;
        g_postCalls = 0;
        // The previous hooks are saved here and put back at the end of each case.
        const auto previousFilter = SetQelExceptionFilterHook(c.filterInstalled ? &TakeException : nullptr);
        const auto previousPost = SetQelPostExceptionHook(&CountPost);
        {
            Thrower thrower(c.raise);
            ASSERT_TRUE(thrower.CreateThread(u"Thrower"));
            JoinOrDie(thrower, c.what);
            EXPECT_EQ(thrower.GetThreadHandle()->ExitCode(), 0u) << c.what;
            // HasExited stays false on the exception path while HasThreadEnded becomes true, so
            // the two flags tell a thrown body from a normal end.
            EXPECT_FALSE(thrower.HasExited()) << c.what;
            EXPECT_TRUE(thrower.HasThreadEnded()) << c.what;
            EXPECT_TRUE(thrower.IsThreadGone()) << c.what;
            EXPECT_EQ(thrower.terminates.load(), 0) << "the body's Terminate does not run: " << c.what;
            EXPECT_EQ(thrower.WaitForThread(), plat::kWaitObject0) << c.what;
        }
        // The filter runs once and only when it is installed; the post hook runs in every case.
        EXPECT_EQ(g_filterCalls.load(), c.filterInstalled ? 1 : 0) << c.what;
        if (c.filterInstalled) {
            // All three kinds of thrown value report the same code, EXCEPTION_CPP.
            EXPECT_EQ(g_filterCode.load(), plat::EXCEPTION_CPP) << c.what;
        }
        EXPECT_EQ(g_postCalls.load(), 1) << c.what;
        EXPECT_EQ(log.Count("[EXCEPTION] RAISED at "), 1u) << c.what;
        EXPECT_EQ(log.Count(" in Thread Thrower."), 1u) << c.what;
        SetQelExceptionFilterHook(previousFilter);
        SetQelPostExceptionHook(previousPost);
    }
}

TEST(QelThreadControl, DestroyingARunningThreadControlStopsAndJoinsIt) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> ended{false};
        {
            Sleeper sleeper(&ended);
            ASSERT_TRUE(sleeper.CreateThread(u"Sleeper"));
            // Odd rounds signal first.
            if (round % 2) sleeper.Signal();  // sometimes awake, sometimes asleep when it goes
        }
        // The body ran to its end before the destructor returned.
        EXPECT_TRUE(ended.load()) << "round " << round;
    }
}

TEST(QelThreadControl, ResetPriorityGoesBackToNormalAndAnswersThePrevious) {
    Sleeper sleeper;
    ASSERT_TRUE(sleeper.CreateThread(u"Prio"));
    sleeper.GetThreadHandle()->SetPriority(2);
    // ResetPriority returns the priority it found and sets it back to 0, so a second call returns
    // 0.
    EXPECT_EQ(sleeper.ResetPriority(), 2);
    EXPECT_EQ(sleeper.GetThreadHandle()->Priority(), 0);
    EXPECT_EQ(sleeper.ResetPriority(), 0);
}

}  // namespace
