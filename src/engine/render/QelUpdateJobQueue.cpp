#include "engine/render/QelUpdateJobQueue.h"

#include <chrono>

#include "platform/time/Clock.h"

namespace {

// Spins before a worker sleeps: the jobs of a walk come in bursts, and a sleeping worker
// costs the poster a wake-up call.
constexpr int kSpins = 256;

// The ring of the calling thread, when it is a worker of that queue.
thread_local const QelUpdateJobQueue* t_queue = nullptr;
thread_local uint32_t t_ring = 0;

}  // namespace

struct alignas(64) QelUpdateJobQueue::Ring {
    plat::CriticalSection lock{4000};
    std::unique_ptr<Job[]> jobs;
    uint32_t head = 0;
    uint32_t count = 0;
    // The count for the owner to read without the lock.
    std::atomic<uint32_t> queued{0};
    // Whether the ring holds jobs, for other threads to peek at without the lock. It is
    // written only when that changes and sits on a line of its own, so threads looking for
    // work do not pull the owner's lines away after every job.
    alignas(64) std::atomic<bool> hasJobs{false};
};

QelUpdateJobQueue::QelUpdateJobQueue(uint32_t workers, uint32_t capacity)
    : rings_(workers + 1), capacity_(capacity), ring_(new Ring[workers + 1]), wake_(0, 0x3fffffff) {
    for (uint32_t i = 0; i < rings_; ++i) ring_[i].jobs.reset(new Job[capacity]);
}

QelUpdateJobQueue::~QelUpdateJobQueue() = default;

void QelUpdateJobQueue::EnterWorker(uint32_t index) {
    t_queue = this;
    t_ring = index + 1;
}

uint32_t QelUpdateJobQueue::OwnRing() const { return t_queue == this ? t_ring : 0; }

bool QelUpdateJobQueue::AnyQueued() const {
    for (uint32_t i = 0; i < rings_; ++i)
        if (ring_[i].hasJobs.load(std::memory_order_seq_cst)) return true;
    return false;
}

bool QelUpdateJobQueue::Post(const Job& job) {
    Ring& r = ring_[OwnRing()];
    r.lock.Enter();
    if (r.count == capacity_) {
        r.lock.Leave();
        return false;
    }
    r.jobs[(r.head + r.count) % capacity_] = job;
    if (r.count++ == 0) r.hasJobs.store(true, std::memory_order_seq_cst);
    r.queued.store(r.count, std::memory_order_relaxed);
    r.lock.Leave();
    if (sleeping_.load(std::memory_order_seq_cst) > 0) wake_.Release(1);
    return true;
}

bool QelUpdateJobQueue::TryTake(Job* out) {
    const uint32_t own = OwnRing();
    // The newest job of the own ring first: a walk goes on below the node it just did.
    {
        Ring& r = ring_[own];
        if (r.hasJobs.load(std::memory_order_relaxed)) {
            r.lock.Enter();
            if (r.count != 0) {
                --r.count;
                r.queued.store(r.count, std::memory_order_relaxed);
                *out = r.jobs[(r.head + r.count) % capacity_];
                if (r.count == 0) r.hasJobs.store(false, std::memory_order_seq_cst);
                r.lock.Leave();
                return true;
            }
            r.lock.Leave();
        }
    }
    // Then the oldest job of another ring, the largest piece of work left there.
    for (uint32_t step = 1; step < rings_; ++step) {
        Ring& r = ring_[(own + step) % rings_];
        if (!r.hasJobs.load(std::memory_order_relaxed)) continue;
        r.lock.Enter();
        if (r.count != 0) {
            *out = r.jobs[r.head];
            r.head = (r.head + 1) % capacity_;
            r.queued.store(r.count - 1, std::memory_order_relaxed);
            if (--r.count == 0) r.hasJobs.store(false, std::memory_order_seq_cst);
            r.lock.Leave();
            return true;
        }
        r.lock.Leave();
    }
    return false;
}

bool QelUpdateJobQueue::WantsJob() const {
    return ring_[OwnRing()].queued.load(std::memory_order_relaxed) < kKeep;
}

QelUpdateJobQueue::Taken QelUpdateJobQueue::Wait(Job* out, uint32_t timeoutMs, bool acceptStop) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < kSpins; ++i) {
            if (TryTake(out)) return Taken::kJob;
            if (acceptStop && stop_.load(std::memory_order_acquire)) return Taken::kStop;
            plat::YieldThread();
        }
        uint32_t left = plat::kInfinite;
        if (timeoutMs != plat::kInfinite) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (uint64_t(spent.count()) >= timeoutMs) return Taken::kEmpty;
            left = timeoutMs - uint32_t(spent.count());
        }
        sleeping_.fetch_add(1, std::memory_order_seq_cst);
        // A post between the spin and the count above saw no sleeper: look once more.
        if (AnyQueued() || (acceptStop && stop_.load(std::memory_order_acquire))) {
            sleeping_.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        const uint32_t r = wake_.Wait(left);
        sleeping_.fetch_sub(1, std::memory_order_seq_cst);
        if (r != plat::kWaitObject0 && timeoutMs != plat::kInfinite) return TryTake(out) ? Taken::kJob : Taken::kEmpty;
    }
}

void QelUpdateJobQueue::Stop(uint32_t workers) {
    stop_.store(true, std::memory_order_release);
    if (workers) wake_.Release(int32_t(workers));
}
