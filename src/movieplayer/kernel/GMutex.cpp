/*
 * Backs each GMutex with a State taken from the global heap, holding a platform Mutex (recursive)
 * or a one-unit Semaphore plus an atomic hold count. The handle does the blocking, and lockCount
 * only tracks holds. The acquire-interface methods let a multi-object wait probe and take the
 * mutex. ReleaseAllHolds and RetakeHolds let a condition wait drop and restore every hold.
 */
#include "movieplayer/kernel/GMutex.h"

#include <new>

#include "platform/sync/Mutex.h"

// The owner's view of a locked mutex it may take again: always available.
class GMutexOwnerInterface : public GAcquireInterface {
public:
    explicit GMutexOwnerInterface(GMutex* m) : m_(m) {}
    bool CanAcquire() override { return true; }
    bool TryAcquire() override { return m_->TryAcquire(); }
    bool TryAcquireCommit() override { return m_->TryAcquireCommit(); }
    bool TryAcquireCancel() override { return m_->TryAcquireCancel(); }

private:
    GMutex* m_;
};

struct GMutex::State {
    explicit State(GMutex* m, bool rec) : recursive(rec), owner(m) {
        if (recursive)
            new (&handle.mutex) plat::Mutex();
        else
            new (&handle.semaphore) plat::Semaphore(1, 1);
    }
    ~State() {
        if (recursive)
            handle.mutex.~Mutex();
        else
            handle.semaphore.~Semaphore();
    }
    union Handle {
        Handle() {}
        ~Handle() {}
        plat::Mutex mutex;
        plat::Semaphore semaphore;
    } handle;
    bool recursive;
    std::atomic<int> lockCount{0};
    GMutexOwnerInterface owner;
};

GMutex::GMutex(bool recursive, bool multiWait) : GWaitable(multiWait) {
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    void* mem = heap ? heap->Alloc(sizeof(State)) : nullptr;
    // Without a global heap or memory, state_ stays null: Lock does nothing, TryLock fails and
    // LockCount reports 0.
    if (mem) state_ = new (mem) State(this, recursive);
}

GMutex::~GMutex() {
    if (state_) {
        state_->~State();
        GMemoryHeap::FreeBlock(state_);
    }
}

bool GMutex::WaitHandle(unsigned delayMs) {
    const uint32_t r = state_->recursive ? state_->handle.mutex.Wait(delayMs) : state_->handle.semaphore.Wait(delayMs);
    // A mutex whose owner ended while holding it is ours now.
    return r == plat::kWaitObject0 || r == plat::kWaitAbandoned;
}

bool GMutex::ReleaseHandle() {
    return state_->recursive ? state_->handle.mutex.Release() : state_->handle.semaphore.Release(1);
}

void GMutex::Lock() {
    if (state_ && WaitHandle(GWait_Infinite)) ++state_->lockCount;
}

bool GMutex::TryLock() {
    if (!state_ || !WaitHandle(0)) return false;
    ++state_->lockCount;
    return true;
}

void GMutex::Unlock() {
    if (!state_) return;
    // before is the count ahead of the decrement; handlers run only when the handle release
    // succeeds and this was the last hold, so a recursive count going from 2 to 1 releases the
    // handle but calls none.
    const int before = state_->lockCount--;
    HandlerArray* handlers = HoldHandlers();
    if (ReleaseHandle() && before == 1) CallHandlers(handlers);
    DropHandlers(handlers);
}

int GMutex::LockCount() const { return state_ ? state_->lockCount.load() : 0; }

bool GMutex::IsLockedByAnotherThread() {
    if (!state_ || state_->lockCount == 0) return false;
    // A zero-delay wait fails while another thread holds the mutex; if it succeeds, the extra hold
    // is counted and then undone through Unlock.
    if (!WaitHandle(0)) return true;
    ++state_->lockCount;
    Unlock();
    return false;
}

bool GMutex::IsSignaled() const { return LockCount() == 0; }

GAcquireInterface* GMutex::GetAcquireInterface() {
    // When holds exist and the caller can still take the handle at once, the handle is given
    // straight back and the owner interface, which always reports acquirable, is returned.
    if (state_ && state_->lockCount > 0 && WaitHandle(0)) {
        ReleaseHandle();
        return &state_->owner;
    }
    return this;
}

bool GMutex::CanAcquire() {
    if (!state_) return false;
    if (state_->lockCount == 0) return true;
    if (!WaitHandle(0)) return false;
    ReleaseHandle();
    return true;
}

bool GMutex::TryAcquire() { return TryLock(); }
bool GMutex::TryAcquireCommit() { return true; }

bool GMutex::TryAcquireCancel() {
    Unlock();
    return true;
}

int GMutex::ReleaseAllHolds() {
    // Example: three holds on a recursive mutex mean three handle releases, while a semaphore is
    // released once whatever the count; the count is returned for RetakeHolds.
    const int holds = state_->lockCount.exchange(0);
    const int releases = state_->recursive ? holds : 1;
    for (int i = 0; i < releases; ++i) ReleaseHandle();
    CallWaitHandlers();
    return holds;
}

void GMutex::RetakeHolds(int holds) {
    const int takes = state_->recursive ? holds : 1;
    for (int i = 0; i < takes; ++i) WaitHandle(GWait_Infinite);
    state_->lockCount = holds;
}
