#pragma once
// The plain scope guard: enters the lock (blocking, no spinning) and leaves it at the end
// of the scope, also when an exception passes.
#include "common/thread/QelThreadLock.h"

class QelLockGuard {
public:
    explicit QelLockGuard(QelThreadLock& lock) : lock_(&lock) { lock_->Enter(); }
    ~QelLockGuard() { Leave(); }
    QelLockGuard(const QelLockGuard&) = delete;
    QelLockGuard& operator=(const QelLockGuard&) = delete;

    // Leaves early; the end of the scope then leaves nothing more.
    void Leave() {
        if (!held_) return;
        held_ = false;
        lock_->Leave();
    }

private:
    QelThreadLock* lock_;
    bool held_ = true;
};
