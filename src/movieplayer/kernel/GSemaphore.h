#pragma once
// A counting semaphore: a value of units taken between 0 and its maximum.
#include <atomic>

#include "movieplayer/kernel/GMutex.h"
#include "movieplayer/kernel/GWaitCondition.h"

class GSemaphore : public GWaitable, public GAcquireInterface {
public:
    explicit GSemaphore(int maxValue = 1, bool multiWait = false);
    ~GSemaphore() override;

    int GetMaxValue() const { return maxValue_; }
    int GetValue() const { return value_; }
    int GetAvailable() const { return maxValue_ - value_; }

    // Takes n units, waiting up to the limit; false at once when n exceeds the maximum.
    bool ObtainSemaphore(int count = 1, unsigned delayMs = GWait_Infinite);
    // Gives n units back (never below 0).
    bool ReleaseSemaphore(int count = 1);
    int operator++();
    int operator--();
    int operator+=(int count);
    int operator-=(int count);

    // A waitable that is signalled while n units could be taken; null when out of memory.
    GWaitable* CreateWaitableIncrement(int count);

    bool IsSignaled() const override { return maxValue_ - value_ > 0; }
    GAcquireInterface* GetAcquireInterface() override { return this; }
    bool CanAcquire() override { return IsSignaled(); }
    bool TryAcquire() override;
    bool TryAcquireCommit() override { return true; }
    bool TryAcquireCancel() override;

private:
    bool WaitUntil(int need, unsigned delayMs);
    void Changed(bool one);

    int maxValue_;
    std::atomic<int> value_{0};
    GMutex mutex_;
    GWaitCondition condition_;
};
