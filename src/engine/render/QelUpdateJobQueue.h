#pragma once
// The queue of the render device's object-update worker pool: jobs in a ring allocated
// once, each carrying its own kind, object, data pointer and two arguments, so nothing is
// allocated per job and a job's arguments are never shared with another. Workers that
// find the ring empty spin briefly, then sleep on a semaphore that posts wake only while
// someone sleeps. A stop is a flag that only the workers read: the main thread, which
// helps through TryTake and Wait with a time-out, never takes it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/Mutex.h"
#include "platform/sync/Sync.h"

class QelUpdateJobQueue {
public:
    enum Kind : uint32_t { kStop = 0, kNode = 1, kQuadTree = 2, kFunction = 3 };
    struct Job {
        uint32_t kind;
        int32_t second;
        void* object;
        void* data;
        void* first;
    };
    enum class Taken { kJob, kEmpty, kStop };

    explicit QelUpdateJobQueue(uint32_t capacity);
    QelUpdateJobQueue(const QelUpdateJobQueue&) = delete;
    QelUpdateJobQueue& operator=(const QelUpdateJobQueue&) = delete;

    // False when the ring is full (the caller then runs the job itself).
    bool Post(const Job& job);
    // One job without waiting.
    bool TryTake(Job* out);
    // One job, waiting at most `timeoutMs` (kInfinite: until a job or the stop comes).
    // kStop only once Stop was called and no job is left, and only when `acceptStop`.
    Taken Wait(Job* out, uint32_t timeoutMs, bool acceptStop);
    // Tells every waiting and future Wait with `acceptStop` to end.
    void Stop(uint32_t workers);
    uint32_t Capacity() const { return capacity_; }

private:
    const uint32_t capacity_;
    std::unique_ptr<Job[]> ring_;
    uint32_t head_ = 0;
    uint32_t count_ = 0;
    plat::CriticalSection lock_{4000};
    std::atomic<uint32_t> queued_{0};
    std::atomic<int32_t> sleeping_{0};
    std::atomic<bool> stop_{false};
    plat::Semaphore wake_;
};
