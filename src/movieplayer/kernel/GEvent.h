#pragma once
// An event: set stays signalled until reset; a pulse signals once, for one waiter.
#include <atomic>

#include "movieplayer/kernel/GMutex.h"
#include "movieplayer/kernel/GWaitCondition.h"

class GEvent : public GWaitable, public GAcquireInterface {
public:
    explicit GEvent(bool setInitially = false, bool multiWait = false);
    ~GEvent() override;

    // 0 answers the current state without blocking; a pending pulse is consumed by the
    // waiter that sees it.
    bool Wait(unsigned delayMs = GWait_Infinite);
    void SetEvent();
    void ResetEvent();
    void PulseEvent();
    // Threads blocked in Wait and not yet woken.
    unsigned GetWaiterCount() const { return condition_.GetWaiterCount(); }

    bool IsSignaled() const override;
    GAcquireInterface* GetAcquireInterface() override { return this; }
    bool CanAcquire() override { return IsSignaled(); }
    bool TryAcquire() override { return IsSignaled(); }
    bool TryAcquireCommit() override;
    bool TryAcquireCancel() override { return true; }

private:
    void Signal(bool pulse);

    std::atomic<bool> signalled_;
    std::atomic<bool> pulse_{false};
    GMutex mutex_;
    GWaitCondition condition_;
};
