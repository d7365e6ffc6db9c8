#pragma once
// The operating system's waitable mutex and counting semaphore, with the semantics of the
// Windows objects the movie player was written against. Waits take a time limit in
// milliseconds (kInfinite for none) and answer with the wait codes of Sync.h.
#include <cstdint>
#include <memory>

#include "platform/sync/Sync.h"

namespace plat {

// The owner of a mutex ended without releasing it; the waiter now owns it.
constexpr uint32_t kWaitAbandoned = 0x80;

// A mutex owned by one thread at a time, which may take it again (a count of holds);
// created unowned. Only the owner can release it. When the owner ends while holding it,
// the next wait succeeds with kWaitAbandoned.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // kWaitObject0, kWaitAbandoned or kWaitTimeout; 0 ms only tries.
    uint32_t Wait(uint32_t timeoutMs);
    // Drops one hold; false when the calling thread does not own the mutex.
    bool Release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A counting semaphore with a maximum: a wait takes one unit when the count is above 0.
class Semaphore {
public:
    Semaphore(int32_t initialCount, int32_t maximumCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    uint32_t Wait(uint32_t timeoutMs);
    // Adds `count` units; false (and no change) when that would pass the maximum or count
    // is not positive. `previous` receives the count before the release.
    bool Release(int32_t count, int32_t* previous = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
