#pragma once
// Holds a critical section for the lifetime of a scope.
#include "platform/sync/Sync.h"

namespace Dendra {

class CScopedLock {
public:
    explicit CScopedLock(plat::CriticalSection& cs) : m_rLock(cs) { m_rLock.Enter(); }
    ~CScopedLock() { m_rLock.Leave(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    plat::CriticalSection& m_rLock;
};

}  // namespace Dendra
