#pragma once
// An operating-system thread as the movie player's thread class drives it: a stack size, a
// start in the suspended state, a handle that can be waited on and read for the exit code
// after the thread ended, ending from inside with a code, and a suspend count.
//
// Linux cannot stop another running thread from outside: Suspend succeeds only on the
// calling thread itself (which then sleeps until resumed) and fails for any other thread.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

class NativeThread {
public:
    using Routine = uint32_t (*)(void* argument);

    NativeThread();
    // Closes the handle; a thread still running goes on and ends on its own.
    ~NativeThread();
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    // Starts `routine(argument)` on a new thread with the given stack size (0 = the
    // system's default). A suspended thread starts with a suspend count of 1 and runs once
    // Resume brings the count to 0. A handle still holding an earlier thread lets go of it
    // (that thread runs on). False when the thread could not be created.
    bool Start(Routine routine, void* argument, size_t stackBytes, bool suspended);
    bool Started() const;

    // kWaitObject0 once the thread ended (also long after), kWaitTimeout otherwise.
    uint32_t Wait(uint32_t timeoutMs);
    bool HasEnded() const;
    // The routine's result, or the code given to ExitCurrentThread.
    uint32_t ExitCode() const;

    // The previous suspend count; -1 on failure. Only the thread itself can suspend itself:
    // the call then returns once another thread resumed it.
    int32_t Suspend();
    // The previous suspend count (0 when it was not suspended); -1 when never started.
    int32_t Resume();
    // The current suspend count: above 0 only while the thread is held (before it first
    // runs, or asleep in its own Suspend).
    int32_t SuspendCount() const;

    struct Shared;  // the state the handle shares with the running thread

private:
    std::shared_ptr<Shared> shared_;
};

// Ends the calling thread with an exit code, unwinding its stack. Only for threads started
// through NativeThread.
[[noreturn]] void ExitCurrentThread(uint32_t code);

// Applies a Windows thread priority (-15 idle, -2 lowest, -1 below normal, 0 normal,
// 1 above normal, 2 highest, 15 time critical) to the calling thread as far as the system
// allows; false when it refused.
bool SetCurrentThreadPriority(int windowsPriority);
// A priority the calling thread asks for only as advice (the main loop's 15, time
// critical, and its priority-boost switch): kept for the thread and answered back, while
// the system's scheduling is left as it is (no real-time class, no nice value).
bool AdviseCurrentThreadPriority(int windowsPriority);
int AdvisedCurrentThreadPriority();  // 0 (normal) until advised
bool SetCurrentThreadPriorityBoost(bool disableBoost);
bool IsCurrentThreadPriorityBoostDisabled();
// Restricts the calling thread to the processors of the mask (bit n = processor n);
// false when the system refused.
bool SetCurrentThreadAffinity(uint64_t mask);

}  // namespace plat
