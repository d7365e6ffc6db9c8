#pragma once
// The movie player's thread. A started thread holds a reference to itself until it ends,
// is listed in the process-wide thread registry, and can be waited for like any waitable
// (signalled once finished). Nothing in the player starts one; the class is complete all
// the same.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GWaitable.h"
#include "platform/sync/NativeThread.h"

class GThread : public GWaitable, public GAcquireInterface {
public:
    using ThreadFn = int (*)(GThread* thread, void* userData);

    enum ThreadState { Stopped = 0, Active = 1, Paused = 2 };
    enum ThreadPriority {
        CriticalPriority = 0,
        HighestPriority = 1,
        AboveNormalPriority = 2,
        NormalPriority = 3,
        BelowNormalPriority = 4,
        LowestPriority = 5,
        IdlePriority = 6,
    };
    enum : uint32_t {
        Flag_Running = 0x1,
        Flag_Finished = 0x2,
        Flag_StartSuspended = 0x8,
        Flag_Exit = 0x10,
    };
    static constexpr size_t kDefaultStackBytes = 0x20000;

    struct CreateParams {
        ThreadFn ThreadFunction = nullptr;
        void* UserData = nullptr;
        size_t StackBytes = kDefaultStackBytes;
        int64_t ProcessorMask = -1;
        ThreadState InitialState = Stopped;
        int PriorityLevel = NormalPriority;
    };

    explicit GThread(size_t stackBytes = kDefaultStackBytes, int64_t processorMask = -1);
    GThread(ThreadFn function, void* userData, size_t stackBytes = kDefaultStackBytes,
            int64_t processorMask = -1, ThreadState initialState = Stopped);
    explicit GThread(const CreateParams& params);
    ~GThread() override;

    virtual int Run();
    virtual void OnExit();
    virtual bool Start(ThreadState state = Active);
    // From inside the thread: ends it with the code.
    [[noreturn]] virtual void Exit(int exitCode);

    // Only the thread itself can suspend itself here: from another thread this is false.
    bool Suspend();
    bool Resume();
    bool IsFinished() const { return (flags_.load() & Flag_Finished) != 0; }
    bool GetExitFlag() const { return (flags_.load() & Flag_Exit) != 0; }
    void SetExitFlag(bool on);
    bool IsSuspended() const { return native_.SuspendCount() > 0; }
    ThreadState GetThreadState() const;
    int GetExitCode() const { return exitCode_; }
    uint32_t GetFlags() const { return flags_.load(); }

    static bool Sleep(unsigned seconds);
    static bool MSleep(unsigned milliseconds);
    static int GetCPUCount();
    // Waits until every started thread has ended (it does not ask them to stop: their
    // code watches the exit flag), then lets the registry go.
    static void FinishAllThreads();
    // The Windows priority a level selects.
    static int WindowsPriority(int level);

    bool IsSignaled() const override { return IsFinished(); }
    GAcquireInterface* GetAcquireInterface() override { return this; }
    bool CanAcquire() override { return IsFinished(); }
    bool TryAcquire() override { return IsFinished(); }
    bool TryAcquireCommit() override { return true; }
    bool TryAcquireCancel() override { return true; }

private:
    static uint32_t ThreadRoutine(void* self);
    void FinishSteps();
    void SetFlags(uint32_t set, uint32_t clear);

    ThreadFn function_ = nullptr;
    void* userData_ = nullptr;
    std::atomic<uint32_t> flags_{0};
    size_t stackBytes_;
    int64_t processorMask_;
    int priorityLevel_ = NormalPriority;
    plat::NativeThread native_;
    int exitCode_ = 0;
};
