#pragma once
// The one lock type of the program: a re-entrant critical section with spin count 4000,
// embedded in the object whose state it guards and taken through QelAutoLock or
// QelLockGuard.
#include "platform/sync/Sync.h"

class QelThreadLock {
public:
    QelThreadLock() : section_(4000) {}
    virtual ~QelThreadLock() = default;
    QelThreadLock(const QelThreadLock&) = delete;
    QelThreadLock& operator=(const QelThreadLock&) = delete;

    void Enter() { section_.Enter(); }
    bool TryEnter() { return section_.TryEnter(); }
    void Leave() { section_.Leave(); }
    plat::CriticalSection& Section() { return section_; }

private:
    plat::CriticalSection section_;
};
