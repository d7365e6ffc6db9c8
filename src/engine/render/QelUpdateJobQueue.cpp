#include "engine/render/QelUpdateJobQueue.h"

#include <chrono>
#include <thread>

namespace {

// Spins before a worker sleeps: the jobs of a walk come in bursts, and a sleeping worker
// costs the poster a wake-up call.
constexpr int kSpins = 2000;

}  // namespace

QelUpdateJobQueue::QelUpdateJobQueue(uint32_t capacity)
    : capacity_(capacity), ring_(new Job[capacity]), wake_(0, 0x3fffffff) {}

bool QelUpdateJobQueue::Post(const Job& job) {
    lock_.Enter();
    if (count_ == capacity_) {
        lock_.Leave();
        return false;
    }
    ring_[(head_ + count_) % capacity_] = job;
    ++count_;
    queued_.fetch_add(1, std::memory_order_seq_cst);
    lock_.Leave();
    if (sleeping_.load(std::memory_order_seq_cst) > 0) wake_.Release(1);
    return true;
}

bool QelUpdateJobQueue::TryTake(Job* out) {
    if (queued_.load(std::memory_order_seq_cst) == 0) return false;
    lock_.Enter();
    if (count_ == 0) {
        lock_.Leave();
        return false;
    }
    *out = ring_[head_];
    head_ = (head_ + 1) % capacity_;
    --count_;
    queued_.fetch_sub(1, std::memory_order_seq_cst);
    lock_.Leave();
    return true;
}

QelUpdateJobQueue::Taken QelUpdateJobQueue::Wait(Job* out, uint32_t timeoutMs, bool acceptStop) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < kSpins; ++i) {
            if (TryTake(out)) return Taken::kJob;
            if (acceptStop && stop_.load(std::memory_order_acquire)) return Taken::kStop;
            if (queued_.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
        }
        uint32_t left = plat::kInfinite;
        if (timeoutMs != plat::kInfinite) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (uint64_t(spent.count()) >= timeoutMs) return Taken::kEmpty;
            left = timeoutMs - uint32_t(spent.count());
        }
        sleeping_.fetch_add(1, std::memory_order_seq_cst);
        // A post between the spin and the count above saw no sleeper: look once more.
        if (queued_.load(std::memory_order_seq_cst) != 0 || (acceptStop && stop_.load(std::memory_order_acquire))) {
            sleeping_.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        const uint32_t r = wake_.Wait(left);
        sleeping_.fetch_sub(1, std::memory_order_seq_cst);
        if (r != plat::kWaitObject0 && timeoutMs != plat::kInfinite) {
            if (TryTake(out)) return Taken::kJob;
            return Taken::kEmpty;
        }
    }
}

void QelUpdateJobQueue::Stop(uint32_t workers) {
    stop_.store(true, std::memory_order_release);
    if (workers) wake_.Release(int32_t(workers));
}
