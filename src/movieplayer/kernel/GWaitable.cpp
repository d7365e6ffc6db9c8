/*
 * Implements multi-wait support: a reference-counted, lock-guarded array of handler/data pairs
 * that an object calls when it may have become signalled. Wait registers a handler that pulses a
 * local event once the object reports signalled, then sleeps on that event until a recheck
 * succeeds or the limit is spent. Acquire goes through the acquire interface instead. The array is
 * counted apart from its object, so HoldHandlers lets a caller run the handlers after unlocking,
 * or even after the object is gone.
 */
#include "movieplayer/kernel/GWaitable.h"

#include <atomic>
#include <cstring>

#include "movieplayer/kernel/GEvent.h"
#include "movieplayer/kernel/GMutex.h"
#include "movieplayer/kernel/GTimer.h"
#include "platform/sync/Sync.h"

class GWaitable::HandlerArray {
public:
    struct Entry {
        WaitHandler handler;
        void* data;
    };

    static HandlerArray* Create() {
        GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
        void* mem = heap ? heap->Alloc(sizeof(HandlerArray)) : nullptr;
        return mem ? new (mem) HandlerArray : nullptr;
    }
    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        // The count starts at 1 for the owning GWaitable, and each HoldHandlers adds one. The last
        // Release frees the entries and then the array.
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        GMemoryHeap::FreeBlock(entries_);
        this->~HandlerArray();
        GMemoryHeap::FreeBlock(this);
    }

    bool Add(WaitHandler handler, void* data) {
        lock_.Enter();
        bool ok = true;
        if (count_ == capacity_) {
            // n + n/4, rounded up to 16 entries; never shrinks.
            const size_t want = ((count_ + count_ / 4) + 16) & ~size_t(15);
            void* grown = entries_ ? GMemoryHeap::ReallocBlock(entries_, want * sizeof(Entry))
                                   : GMemoryHeap::GetGlobalHeap()->Alloc(want * sizeof(Entry));
            if (grown) {
                entries_ = static_cast<Entry*>(grown);
                capacity_ = want;
            } else {
                ok = false;
            }
        }
        if (ok) entries_[count_++] = {handler, data};
        lock_.Leave();
        return ok;
    }

    bool Remove(WaitHandler handler, void* data) {
        lock_.Enter();
        bool found = false;
        for (size_t i = 0; i < count_; ++i) {
            if (entries_[i].handler == handler && entries_[i].data == data) {
                // Later entries move down one place and keep their order; only the first match is
                // removed.
                std::memmove(&entries_[i], &entries_[i + 1], (count_ - i - 1) * sizeof(Entry));
                --count_;
                found = true;
                break;
            }
        }
        lock_.Leave();
        return found;
    }

    size_t Count() {
        lock_.Enter();
        const size_t n = count_;
        lock_.Leave();
        return n;
    }

    void Call() {
        lock_.Enter();
        // Handlers run with the lock held. A single entry is copied out before its call, and
        // several are copied into a block; if that block cannot be had, none are called.
        if (count_ == 1) {
            const Entry e = entries_[0];
            e.handler(e.data);
        } else if (count_ > 1) {
            // A handler may change the list: call the entries of a copy.
            const size_t n = count_;
            auto* copy = static_cast<Entry*>(GMemoryHeap::GetGlobalHeap()->Alloc(n * sizeof(Entry)));
            if (copy) {
                std::memcpy(copy, entries_, n * sizeof(Entry));
                for (size_t i = 0; i < n; ++i) copy[i].handler(copy[i].data);
                GMemoryHeap::FreeBlock(copy);
            }
        }
        lock_.Leave();
    }

private:
    std::atomic<int32_t> refCount_{1};
    Entry* entries_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    plat::CriticalSection lock_{0};
};

unsigned GRemainingDelay(unsigned delayMs, uint64_t startTicks) {
    if (delayMs == GWait_Infinite) return GWait_Infinite;
    // Ticks are microseconds: a 500 ms limit started 200,000 ticks ago leaves 300 ms, and
    // GWait_Infinite passes through untouched.
    const uint64_t elapsedMs = (GTimer::GetTicks() - startTicks) / 1000;
    return elapsedMs >= delayMs ? 0 : unsigned(delayMs - elapsedMs);
}

GWaitable::GWaitable(bool multiWait) {
    if (multiWait) handlers_ = HandlerArray::Create();
}

GWaitable::~GWaitable() {
    if (handlers_) handlers_->Release();
}

bool GWaitable::IsSignaled() const { return true; }

GAcquireInterface* GWaitable::GetAcquireInterface() { return GDefaultAcquireInterface::GetDefaultAcquireInterface(); }

bool GWaitable::AddWaitHandler(WaitHandler handler, void* data) {
    return handlers_ && handlers_->Add(handler, data);
}

bool GWaitable::RemoveWaitHandler(WaitHandler handler, void* data) {
    return handlers_ && handlers_->Remove(handler, data);
}

size_t GWaitable::GetWaitHandlerCount() const { return handlers_ ? handlers_->Count() : 0; }

void GWaitable::CallWaitHandlers() {
    if (handlers_) handlers_->Call();
}

GWaitable::HandlerArray* GWaitable::HoldHandlers() {
    if (handlers_) handlers_->AddRef();
    return handlers_;
}

void GWaitable::DropHandlers(HandlerArray* array) {
    if (array) array->Release();
}

void GWaitable::CallHandlers(HandlerArray* array) {
    if (array) array->Call();
}

void GWaitable::UnlockAndCallHandlers(GMutex* mutex) {
    HandlerArray* handlers = HoldHandlers();
    mutex->Unlock();
    CallHandlers(handlers);
    DropHandlers(handlers);
}

namespace {
struct WaitContext {
    GWaitable* object;
    GEvent* event;
};
void PulseWhenSignaled(void* data) {
    auto* c = static_cast<WaitContext*>(data);
    // Only a signalled object wakes the waiter, so handler calls made for other changes are
    // ignored.
    if (c->object->IsSignaled()) c->event->PulseEvent();
}
}  // namespace

bool GWaitable::Wait(unsigned delayMs) {
    if (IsSignaled()) return true;
    if (delayMs == 0) return false;
    GEvent event(false, false);
    WaitContext context{this, &event};
    if (!AddWaitHandler(PulseWhenSignaled, &context)) return false;
    // The object is checked again after registering, because a signal arriving between the first
    // check and AddWaitHandler would have called no handler of this wait.
    bool result = IsSignaled();
    const uint64_t start = GTimer::GetTicks();
    while (!result) {
        const unsigned left = GRemainingDelay(delayMs, start);
        // Each wait gets only the time still left, so wakeups that find the object unsignalled do
        // not extend the limit.
        if (left == 0 || !event.Wait(left)) break;
        result = IsSignaled();
    }
    // The handler is removed before returning, since context and event live in this stack frame.
    RemoveWaitHandler(PulseWhenSignaled, &context);
    return result;
}

bool GWaitable::Acquire(unsigned delayMs) {
    GWaitable* self = this;
    // Acquiring a one-element set succeeds when index 0 is returned.
    return GAcquireInterface::AcquireOneOfMultipleObjects(&self, 1, delayMs) == 0;
}
