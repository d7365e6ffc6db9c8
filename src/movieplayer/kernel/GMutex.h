#pragma once
// The movie player's mutex. A recursive one may be taken again by its owner and counts its
// holds; a non-recursive one is a semaphore of one unit, which its owner cannot take twice.
#include <atomic>

#include "movieplayer/kernel/GWaitable.h"

class GWaitCondition;

class GMutex : public GWaitable, public GAcquireInterface {
public:
    explicit GMutex(bool recursive = true, bool multiWait = false);
    ~GMutex() override;

    void Lock();
    bool TryLock();
    void Unlock();
    bool IsLockedByAnotherThread();
    // How many holds the owner has (0 = free).
    int LockCount() const;

    bool IsSignaled() const override;
    GAcquireInterface* GetAcquireInterface() override;
    bool CanAcquire() override;
    bool TryAcquire() override;
    bool TryAcquireCommit() override;
    bool TryAcquireCancel() override;

    class Locker {
    public:
        explicit Locker(GMutex* m) : m_(m) { m_->Lock(); }
        ~Locker() { m_->Unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        GMutex* m_;
    };

private:
    friend class GWaitCondition;
    struct State;
    bool WaitHandle(unsigned delayMs);
    bool ReleaseHandle();
    // For a condition wait: lets go of every hold (and tells the wait handlers), and takes
    // them all again afterwards.
    int ReleaseAllHolds();
    void RetakeHolds(int holds);

    State* state_ = nullptr;
};
