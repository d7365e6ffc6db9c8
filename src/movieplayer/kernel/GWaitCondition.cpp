/*
 * Waiters queue a node with an event of its own, first in first out, under an internal critical
 * section kept apart from the caller's GMutex. Wait queues its node before giving up the mutex, so
 * a Notify sent after the release still finds it. Notify and NotifyAll unlink nodes and set their
 * events. Wait puts its node back on a free list, so nodes are freed only by the destructor.
 */
#include "movieplayer/kernel/GWaitCondition.h"

#include <new>

#include "movieplayer/kernel/GMutex.h"
#include "platform/sync/Sync.h"

struct GWaitCondition::Node {
    plat::Event event{true, false};
    Node* next = nullptr;
    bool queued = false;
};

struct GWaitCondition::State {
    plat::CriticalSection lock{0};
    Node* freeList = nullptr;
    Node* head = nullptr;
    Node* tail = nullptr;
};

GWaitCondition::GWaitCondition() {
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    void* mem = heap ? heap->Alloc(sizeof(State)) : nullptr;
    if (mem) state_ = new (mem) State;
}

GWaitCondition::~GWaitCondition() {
    if (!state_) return;
    auto drop = [](Node* n) {
        while (n) {
            Node* next = n->next;
            n->~Node();
            GMemoryHeap::FreeBlock(n);
            n = next;
        }
    };
    // Nodes still queued are freed along with the free list.
    drop(state_->freeList);
    drop(state_->head);
    state_->~State();
    GMemoryHeap::FreeBlock(state_);
}

bool GWaitCondition::Wait(GMutex* mutex, unsigned delayMs) {
    if (!state_ || !mutex || mutex->LockCount() == 0) return false;
    State& s = *state_;
    s.lock.Enter();
    Node* node = s.freeList;
    if (node) {
        s.freeList = node->next;
    } else {
        GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
        void* mem = heap ? heap->Alloc(sizeof(Node)) : nullptr;
        node = mem ? new (mem) Node : nullptr;
    }
    if (!node) {
        s.lock.Leave();
        return false;
    }
    node->next = nullptr;
    node->queued = true;
    if (s.tail)
        s.tail->next = node;
    else
        s.head = node;
    s.tail = node;
    s.lock.Leave();

    // holds is how often the caller held the mutex (2 after a recursive double lock), and all of
    // them are taken again below.
    const int holds = mutex->ReleaseAllHolds();

    const bool signalled = node->event.Wait(delayMs) == plat::kWaitObject0;
    s.lock.Enter();
    // A node taken off the queue was notified, even when the wait ended by its limit.
    bool result = signalled || !node->queued;
    // A node still queued means the limit ran out without a notification, so it is unlinked by a
    // walk from the head.
    if (node->queued) {
        Node* prev = nullptr;
        for (Node* n = s.head; n; prev = n, n = n->next) {
            if (n != node) continue;
            if (prev)
                prev->next = n->next;
            else
                s.head = n->next;
            if (s.tail == n) s.tail = prev;
            break;
        }
        node->queued = false;
    }
    // The event is reset so that the next waiter using this node does not wake at once.
    node->event.Reset();
    node->next = s.freeList;
    s.freeList = node;
    s.lock.Leave();

    mutex->RetakeHolds(holds);
    return result;
}

void GWaitCondition::Notify() {
    if (!state_) return;
    state_->lock.Enter();
    if (Node* n = state_->head) {
        state_->head = n->next;
        if (!state_->head) state_->tail = nullptr;
        n->queued = false;
        n->event.Set();
    }
    state_->lock.Leave();
}

unsigned GWaitCondition::GetWaiterCount() const {
    if (!state_) return 0;
    state_->lock.Enter();
    unsigned n = 0;
    for (Node* node = state_->head; node; node = node->next) ++n;
    state_->lock.Leave();
    return n;
}

void GWaitCondition::NotifyAll() {
    if (!state_) return;
    state_->lock.Enter();
    // Reading n->next after Set is fine, because a woken waiter must take this lock before it
    // recycles its node.
    for (Node* n = state_->head; n; n = n->next) {
        n->queued = false;
        n->event.Set();
    }
    state_->head = state_->tail = nullptr;
    state_->lock.Leave();
}
