/*
 * Acquires several waitable objects at once through their acquire interfaces. Taking all is
 * two-phase: each object is tried in order, then every take is committed, or the ones taken are
 * cancelled newest first. While waiting, a handler added to each object pulses a local event when
 * the objects look acquirable, and the caller retries until success or the time limit. The
 * handlers are removed before returning because they point at stack data.
 */
#include "movieplayer/kernel/GAcquireInterface.h"

#include <new>

#include "movieplayer/kernel/GEvent.h"
#include "movieplayer/kernel/GTimer.h"
#include "movieplayer/kernel/GWaitable.h"

GAcquireInterface::~GAcquireInterface() = default;
bool GAcquireInterface::CanAcquire() { return true; }
bool GAcquireInterface::TryAcquire() { return true; }
bool GAcquireInterface::TryAcquireCommit() { return true; }
bool GAcquireInterface::TryAcquireCancel() { return true; }

// A function-local static, built on first use and shared by every caller.
GDefaultAcquireInterface* GDefaultAcquireInterface::GetDefaultAcquireInterface() {
    static GDefaultAcquireInterface instance;
    return &instance;
}

namespace {

// The interfaces of the objects: up to 32 on the stack, more in the global heap.
class InterfaceList {
public:
    // More than 32 objects need a heap list; if that allocation fails, Ok() is false and no
    // interface is fetched.
    InterfaceList(GWaitable* const* objects, unsigned count) : count_(count) {
        list_ = count <= 32 ? local_
                            : static_cast<GAcquireInterface**>(
                                  GMemoryHeap::GetGlobalHeap()->Alloc(count * sizeof(GAcquireInterface*)));
        if (list_)
            for (unsigned i = 0; i < count; ++i) list_[i] = objects[i]->GetAcquireInterface();
    }
    ~InterfaceList() {
        if (list_ && list_ != local_) GMemoryHeap::FreeBlock(list_);
    }
    bool Ok() const { return list_ != nullptr; }
    GAcquireInterface* operator[](unsigned i) const { return list_[i]; }
    unsigned Count() const { return count_; }

private:
    GAcquireInterface* local_[32];
    GAcquireInterface** list_;
    unsigned count_;
};

// Example with three objects where the second refuses: taken stops at 1, nothing is committed, and
// object 0 gets TryAcquireCancel.
bool TryAll(const InterfaceList& list) {
    unsigned taken = 0;
    while (taken < list.Count() && list[taken]->TryAcquire()) ++taken;
    if (taken == list.Count()) {
        for (unsigned i = 0; i < taken; ++i) list[i]->TryAcquireCommit();
        return true;
    }
    while (taken > 0) list[--taken]->TryAcquireCancel();
    return false;
}

// Objects are tried in index order, so the lowest available index wins and only it is committed.
int TryFirst(GWaitable* const* objects, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        GAcquireInterface* a = objects[i]->GetAcquireInterface();
        if (a->TryAcquire()) {
            a->TryAcquireCommit();
            return int(i);
        }
    }
    return -1;
}

struct MultiContext {
    GWaitable* const* objects;
    unsigned count;
    GEvent* event;
    bool all;
};

// CanAcquire is only a hint: after the pulse the waiter retries, may still fail, and then waits
// again.
void PulseWhenAcquirable(void* data) {
    auto* c = static_cast<MultiContext*>(data);
    unsigned ready = 0;
    for (unsigned i = 0; i < c->count; ++i)
        if (c->objects[i]->GetAcquireInterface()->CanAcquire()) ++ready;
    if (c->all ? ready == c->count : ready > 0) c->event->PulseEvent();
}

// Adds the handler to every object; on an object without multi-wait support the handlers
// already added are removed (newest first) and the answer is false.
bool AddHandlers(MultiContext& c) {
    for (unsigned i = 0; i < c.count; ++i) {
        if (!c.objects[i]->AddWaitHandler(PulseWhenAcquirable, &c)) {
            while (i > 0) c.objects[--i]->RemoveWaitHandler(PulseWhenAcquirable, &c);
            return false;
        }
    }
    return true;
}

void RemoveHandlers(MultiContext& c) {
    for (unsigned i = 0; i < c.count; ++i) c.objects[i]->RemoveWaitHandler(PulseWhenAcquirable, &c);
}

}  // namespace

bool GAcquireInterface::AcquireMultipleObjects(GWaitable* const* objects, unsigned count, unsigned delayMs) {
    if (count == 0) return true;
    InterfaceList list(objects, count);
    if (!list.Ok()) return false;
    if (TryAll(list)) return true;
    if (delayMs == 0) return false;
    GEvent event(false, false);
    MultiContext context{objects, count, &event, true};
    if (!AddHandlers(context)) return false;
    // Retried after registration, so a release between the first try and adding the handlers,
    // which would pulse nobody, is not missed.
    bool result = TryAll(list);
    const uint64_t start = GTimer::GetTicks();
    while (!result) {
        // Remaining time is measured from start; a timeout or failed wait ends the loop with the
        // last result.
        const unsigned left = GRemainingDelay(delayMs, start);
        if (left == 0 || !event.Wait(left)) break;
        result = TryAll(list);
    }
    RemoveHandlers(context);
    return result;
}

int GAcquireInterface::AcquireOneOfMultipleObjects(GWaitable* const* objects, unsigned count, unsigned delayMs) {
    int index = TryFirst(objects, count);
    // A count of 0 also returns -1, since TryFirst finds nothing.
    if (index >= 0 || delayMs == 0 || count == 0) return index;
    GEvent event(false, false);
    MultiContext context{objects, count, &event, false};
    if (!AddHandlers(context)) return -1;
    index = TryFirst(objects, count);
    const uint64_t start = GTimer::GetTicks();
    while (index < 0) {
        const unsigned left = GRemainingDelay(delayMs, start);
        if (left == 0 || !event.Wait(left)) break;
        index = TryFirst(objects, count);
    }
    RemoveHandlers(context);
    return index;
}
