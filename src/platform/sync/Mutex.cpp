#include "platform/sync/Mutex.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plat {

// A robust recursive mutex gives both the owner's re-entry and the notice that the owner
// died holding it, which is what a Windows mutex reports as abandoned. The owner and its
// count of holds are kept here too, so that a release by another thread is refused without
// asking pthreads to unlock a mutex that thread does not hold.
struct Mutex::Impl {
    pthread_mutex_t mutex;
    std::atomic<uint32_t> owner{0};
    uint32_t depth = 0;  // changed only by the owner
};

Mutex::Mutex() : impl_(std::make_unique<Impl>()) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&impl_->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() { pthread_mutex_destroy(&impl_->mutex); }

uint32_t Mutex::Wait(uint32_t timeoutMs) {
    int rc;
    if (timeoutMs == kInfinite) {
        rc = pthread_mutex_lock(&impl_->mutex);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(&impl_->mutex);
    } else {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += long(timeoutMs % 1000) * 1'000'000L;
        if (deadline.tv_nsec >= 1'000'000'000L) {
            deadline.tv_nsec -= 1'000'000'000L;
            ++deadline.tv_sec;
        }
        rc = pthread_mutex_clocklock(&impl_->mutex, CLOCK_MONOTONIC, &deadline);
    }
    if (rc == 0) {
        impl_->owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
        ++impl_->depth;
        return kWaitObject0;
    }
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&impl_->mutex);
        // The holds of the thread that died are gone with it: this is the first.
        impl_->owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
        impl_->depth = 1;
        return kWaitAbandoned;
    }
    return kWaitTimeout;
}

bool Mutex::Release() {
    if (impl_->owner.load(std::memory_order_relaxed) != GetCurrentThreadId()) return false;
    if (--impl_->depth == 0) impl_->owner.store(0, std::memory_order_relaxed);
    return pthread_mutex_unlock(&impl_->mutex) == 0;
}

struct Semaphore::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    int32_t count;
    int32_t maximum;
};

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : impl_(std::make_unique<Impl>()) {
    impl_->maximum = maximumCount > 0 ? maximumCount : 1;
    impl_->count = initialCount < 0 ? 0 : (initialCount > impl_->maximum ? impl_->maximum : initialCount);
}

Semaphore::~Semaphore() = default;

uint32_t Semaphore::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(impl_->mutex);
    auto ready = [this] { return impl_->count > 0; };
    if (timeoutMs == kInfinite)
        impl_->cv.wait(lock, ready);
    else if (!impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return kWaitTimeout;
    --impl_->count;
    return kWaitObject0;
}

bool Semaphore::Release(int32_t count, int32_t* previous) {
    {
        std::lock_guard lock(impl_->mutex);
        if (previous) *previous = impl_->count;
        if (count <= 0 || count > impl_->maximum - impl_->count) return false;
        impl_->count += count;
    }
    if (count == 1)
        impl_->cv.notify_one();
    else
        impl_->cv.notify_all();
    return true;
}

}  // namespace plat
