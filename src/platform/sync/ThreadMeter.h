#pragma once
// What a worker thread meters about itself to decide when to pause: its own processor time
// and the page faults of the process. Tests script these readings, the processor count and
// failing thread creations through ThreadScript, so that every pause rule and every failure
// path runs on any machine.
#include <cstdint>
#include <functional>

namespace plat {

// The calling thread's processor time spent in the kernel and in user mode, each in
// 100-nanosecond units; false when the system cannot tell.
bool GetCurrentThreadTimes(uint64_t* kernelTime, uint64_t* userTime);
// The process's page faults so far (minor and major); false when the system cannot tell.
bool GetProcessPageFaultCount(uint32_t* count);

// Replaces the answers above (and GetProcessorCount, and the success of plat::Thread::Start)
// while it lives. One at a time; what is not set keeps the real answer. The sources run on
// whatever thread asks, so they must be safe to call from any thread.
class ThreadScript {
public:
    ThreadScript();
    ~ThreadScript();
    ThreadScript(const ThreadScript&) = delete;
    ThreadScript& operator=(const ThreadScript&) = delete;

    // The next `count` thread creations fail.
    void FailThreadCreations(uint32_t count);
    // 0 gives the real count back.
    void SetProcessorCount(uint32_t count);
    // The calling thread's processor time: the source answers the total, reported as user
    // time (the kernel time then reads 0).
    void SetThreadTimes(std::function<uint64_t()> source);
    void SetPageFaults(std::function<uint32_t()> source);
};

// For the platform's own use: consumes one scripted creation failure, if any is left.
bool TakeScriptedThreadCreationFailure();
// The scripted processor count, 0 when none.
uint32_t ScriptedProcessorCount();

}  // namespace plat
