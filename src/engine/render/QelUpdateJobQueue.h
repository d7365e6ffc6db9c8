#pragma once
// The queue of the render device's object-update worker pool. Jobs live in rings allocated
// once, each job carrying its own kind, object, data pointer and two arguments, so nothing
// is allocated per job and a job's arguments are never shared with another.
//
// Every worker has a ring of its own and the other threads (the main thread, which helps
// while it waits) share one more. A thread posts into its own ring and takes the newest
// job from it, so a walk goes depth first without touching another thread's lock; a thread
// whose ring is empty takes the oldest job of another ring, the largest piece of work left
// there. A ring keeps a few jobs for others; a post beyond them runs at once on the posting
// thread, depth first, as the walk would on one thread. Workers that find nothing spin
// briefly, then sleep on a semaphore that posts wake only while someone sleeps. A stop is a
// flag that only the workers read: the helping main thread never takes it.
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

    // `workers` rings for the workers and one for every other thread, each of `capacity`.
    QelUpdateJobQueue(uint32_t workers, uint32_t capacity);
    ~QelUpdateJobQueue();
    QelUpdateJobQueue(const QelUpdateJobQueue&) = delete;
    QelUpdateJobQueue& operator=(const QelUpdateJobQueue&) = delete;

    // Called by worker `index` (0 to workers - 1) on its own thread before it waits.
    void EnterWorker(uint32_t index);
    // False when the caller's ring is full (the caller then runs the job itself).
    bool Post(const Job& job);
    // Jobs a ring keeps for other threads to take.
    static constexpr uint32_t kKeep = 4;
    // Whether a post should queue its job: while the caller's ring holds kKeep jobs for
    // threads that run dry, the caller runs the job itself, which spares the walk the
    // queue's cost for jobs no other thread would take.
    bool WantsJob() const;
    // One job without waiting.
    bool TryTake(Job* out);
    // One job, waiting at most `timeoutMs` (kInfinite: until a job or the stop comes).
    // kStop only once Stop was called and no job is left, and only when `acceptStop`.
    Taken Wait(Job* out, uint32_t timeoutMs, bool acceptStop);
    // Tells every waiting and future Wait with `acceptStop` to end.
    void Stop(uint32_t workers);

private:
    struct Ring;
    uint32_t OwnRing() const;
    bool AnyQueued() const;

    const uint32_t rings_;
    const uint32_t capacity_;
    std::unique_ptr<Ring[]> ring_;
    std::atomic<int32_t> sleeping_{0};
    std::atomic<bool> stop_{false};
    plat::Semaphore wake_;
};
