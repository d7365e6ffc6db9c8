/*
 * Frees script objects by reference counting and reclaims cycles among them with a separate
 * collector. Release frees an object whose count reaches zero, children first, through a
 * thread-local stack. An object whose count only drops is colored purple and buffered as a
 * possible cycle root, in a paged array whose free slots form an index chain. Collect marks from
 * the purple roots, subtracting the counts they hold on each other, then scans back in whatever
 * still has an outside count, and destroys what is left white. AdvanceFrame decides once a frame,
 * from the root count, a threshold and the frames since the last run, whether to collect.
 */
#include "movieplayer/script/GASRefCountCollector.h"

#include <cstring>
#include <vector>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/script/GASFuncRef.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/script/GASScriptValue.h"

namespace {
// Set during a run and while Buffer adds a slot, so neither can start a nested run.
constexpr uint8_t kRunning = 0x1;
// A walk step after an object's children: queue it for freeing.
constexpr int kQueueAfterChildren = -1;

// One step of Walk: an object and the visit op to apply to its children, or kQueueAfterChildren.
struct PendingVisit {
    GASCollectable* object;
    int op;
};

// An object whose count reached zero; its children are released before it goes.
struct PendingFree {
    GASCollectable* object;
    // False on first sight: the children are released then, and the entry is met again to destroy
    // the object.
    bool childrenReleased;
};

// Per thread: each movie's collector runs on the movie's thread.
struct PendingWork {
    std::vector<PendingVisit> visits;
    // walking and freeing mark that an outer Walk or Free is draining its stack; calls made from
    // inside it only push, so the depth stays flat however long a chain of objects is.
    bool walking = false;
    std::vector<PendingFree> frees;
    bool freeing = false;
};
thread_local PendingWork t_pending;
}  // namespace

void GASCollectable::Finalize() {}
GASCollectable::~GASCollectable() = default;
void GASCollectable::SetPrimitiveValue(GASRunEnvironment*, const GASScriptValue&) {}
void GASCollectable::GetPrimitiveValue(GASScriptValue* out) const { out->SetUndefined(); }
void* GASCollectable::QueryUserData() const { return nullptr; }
GmvScriptCharacter* GASCollectable::QueryCharacter() const { return nullptr; }

// Finalize runs while the object is still whole, then the object deletes itself.
void GASCollectable::Destroy() {
    Finalize();
    delete this;
}

void GASCollectable::Release() {
    if (GetRefCount() == 0) return;  // already on its way out
    --countWord_;
    if (GetRefCount() == 0) {
        GASRefCountCollector::Free(this);
        return;
    }
    // A count that drops without reaching zero may leave a cycle, so the object becomes a purple
    // candidate root; if it is already purple it was offered before. Without a collector it is
    // only colored.
    if (GetColor() == Color_Purple) return;
    SetColor(Color_Purple);
    if (!IsBuffered() && collector_) collector_->Buffer(this);
}

GASRefCountCollector::GASRefCountCollector(GMemoryHeap* heap) : heap_(heap) {}

GASRefCountCollector::~GASRefCountCollector() {
    // One more run, so cycles left at shutdown are destroyed before the pages go.
    Collect();
    // Whatever is still buffered is alive and held from outside; it stops being a root.
    for (uint32_t i = 0; i < rootCount_; ++i) {
        const uintptr_t entry = Slot(i);
        // Odd entries are free-chain links, not objects.
        if (entry & 1) continue;
        GASCollectable* object = reinterpret_cast<GASCollectable*>(entry);
        object->countWord_ &= ~GASCollectable::kBuffered;
        object->rootIndex_ = -1;
        // Cleared so later Releases of these objects no longer reach this collector.
        object->collector_ = nullptr;
    }
    FreePages();
}

void GASRefCountCollector::FreePages() {
    for (uint32_t i = 0; i < pageCount_; ++i) GMemoryHeap::FreeBlock(pages_[i]);
    if (pages_) GMemoryHeap::FreeBlock(pages_);
    pages_ = nullptr;
    rootCount_ = pageCount_ = pageCapacity_ = 0;
    freeHead_ = -1;
}

bool GASRefCountCollector::Resize(uint32_t count) {
    // Pages are whole, so kPageEntries + 1 roots need two pages. Pages are only ever added here; a
    // smaller count just lowers rootCount_.
    const uint32_t needPages = (count + kPageEntries - 1) / kPageEntries;
    while (pageCount_ < needPages) {
        if (pageCount_ == pageCapacity_) {
            const uint32_t capacity = pageCapacity_ + kPageTableStep;
            // The page table grows by kPageTableStep entries and keeps the old pointers; a null
            // heap or a failed allocation returns false with rootCount_ unchanged.
            void* table = heap_ ? heap_->Alloc(sizeof(uintptr_t*) * capacity) : nullptr;
            if (!table) return false;
            if (pages_) {
                std::memcpy(table, pages_, sizeof(uintptr_t*) * pageCount_);
                GMemoryHeap::FreeBlock(pages_);
            }
            pages_ = static_cast<uintptr_t**>(table);
            pageCapacity_ = capacity;
        }
        void* page = heap_->Alloc(sizeof(uintptr_t) * kPageEntries);
        if (!page) return false;
        pages_[pageCount_++] = static_cast<uintptr_t*>(page);
    }
    rootCount_ = count;
    return true;
}

bool GASRefCountCollector::PushRoot(GASCollectable* object) {
    const uint32_t index = rootCount_;
    if (!Resize(index + 1)) return false;
    Slot(index) = reinterpret_cast<uintptr_t>(object);
    object->rootIndex_ = int32_t(index);
    return true;
}

void GASRefCountCollector::Buffer(GASCollectable* object) {
    object->countWord_ |= GASCollectable::kBuffered;
    // Reuses the most recently freed slot: with freeHead_ 5 and slot 5 holding 7, the object goes
    // into slot 5 and freeHead_ becomes 7 >> 1 = 3.
    if (freeHead_ >= 0) {
        const uint32_t index = uint32_t(freeHead_);
        freeHead_ = int32_t(Slot(index) >> 1);
        // The end-of-chain value written by Unbuffer maps back to -1.
        if (freeHead_ == int32_t(UINTPTR_MAX >> 1)) freeHead_ = -1;
        Slot(index) = reinterpret_cast<uintptr_t>(object);
        object->rootIndex_ = int32_t(index);
        return;
    }
    // No run may start while the slot is being added; a run already going on (a destructor
    // releasing an object) keeps its lock.
    const uint8_t before = flags_;
    flags_ |= kRunning;
    bool pushed = PushRoot(object);
    if (!pushed && !(before & kRunning)) {
        // Out of buffer memory: one run may make room.
        flags_ &= uint8_t(~kRunning);
        Stats stats;
        Collect(&stats);
        flags_ |= kRunning;
        if (stats.freed != 0) pushed = PushRoot(object);
    }
    // With no slot, the object is made black and unbuffered: it stays alive and is no candidate
    // root until a later Release turns it purple again.
    if (!pushed) {
        object->SetColor(GASCollectable::Color_Black);
        object->countWord_ &= ~GASCollectable::kBuffered;
        object->rootIndex_ = -1;
    }
    // Restores the caller's running state rather than clearing it.
    flags_ = before;
}

void GASRefCountCollector::Unbuffer(GASCollectable* object) {
    const int32_t index = object->rootIndex_;
    object->countWord_ &= ~GASCollectable::kBuffered;
    object->rootIndex_ = -1;
    // An index outside the live roots, as a run that already emptied the buffer leaves, needs no
    // slot work.
    if (index < 0 || uint32_t(index) >= rootCount_) return;
    // The last slot is dropped just by shrinking the count, so roots unbuffered from the end leave
    // no free slots.
    if (uint32_t(index) + 1 == rootCount_) {
        rootCount_ = uint32_t(index);
        return;
    }
    // A free slot keeps the next free index, odd so it is never taken for an object.
    Slot(uint32_t(index)) = (freeHead_ < 0 ? (UINTPTR_MAX >> 1) : uintptr_t(freeHead_)) * 2 + 1;
    freeHead_ = index;
}

void GASRefCountCollector::Queue(GASCollectable* object) {
    // Queuing twice is ignored; nextQueued_ links a single stack headed by queued_.
    if (object->GetColor() == GASCollectable::Color_Queued) return;
    object->SetColor(GASCollectable::Color_Queued);
    object->nextQueued_ = queued_;
    queued_ = object;
}

void GASRefCountCollector::Free(GASCollectable* object) {
    PendingWork& w = t_pending;
    w.frees.push_back({object, false});
    if (w.freeing) return;
    w.freeing = true;
    // Children go before their parent, as a recursive release would free them: a chain then
    // leaves the root buffer from its last slot back.
    while (!w.frees.empty()) {
        GASCollectable* o = w.frees.back().object;
        if (!w.frees.back().childrenReleased) {
            w.frees.back().childrenReleased = true;
            o->VisitChildren(GASVisit_ReleaseChildren);  // children reaching zero stack up above
            continue;
        }
        w.frees.pop_back();
        o->SetColor(GASCollectable::Color_Black);
        // Unbuffered before Destroy, so no root slot keeps pointing at freed memory.
        if (o->IsBuffered()) o->collector_->Unbuffer(o);
        o->Destroy();
    }
    w.freeing = false;
}

// Uses the same flat stack as Free, for the mark, scan and collect traversals that VisitObject
// starts.
void GASRefCountCollector::Walk(GASCollectable* object, int op) {
    PendingWork& w = t_pending;
    w.visits.push_back({object, op});
    if (w.walking) return;
    w.walking = true;
    while (!w.visits.empty()) {
        const PendingVisit v = w.visits.back();
        w.visits.pop_back();
        if (v.op == kQueueAfterChildren) {
            // Queued objects keep their collector word as the queue link.
            if (v.object->GetColor() != GASCollectable::Color_Queued) v.object->collector_->Queue(v.object);
            continue;
        }
        // The marker goes below the children's visits, which VisitChildren pushes on top, so it
        // pops only after every child has been handled.
        if (v.op == GASVisit_CollectWhite) w.visits.push_back({v.object, kQueueAfterChildren});
        v.object->VisitChildren(v.op);
    }
    w.walking = false;
}

// One traversal step for a child reached through a reference; the count shares countWord_ with
// flag bits, so ++ and -- change it directly.
void GASRefCountCollector::VisitObject(GASCollectable* c, int op) {
    if (!c) return;
    switch (op) {
    case GASVisit_ReleaseChildren:
        c->Release();
        break;
    case GASVisit_MarkGray:
        // Each reference followed takes one off the child's count, but the child is walked only
        // the first time it turns gray.
        --c->countWord_;
        if (c->GetColor() != GASCollectable::Color_Gray) {
            c->SetColor(GASCollectable::Color_Gray);
            Walk(c, GASVisit_MarkGray);
        }
        break;
    case GASVisit_ScanBlack:
        // Puts back the count for each reference and blackens whatever was gray or white for the
        // time being.
        ++c->countWord_;
        if (c->GetColor() != GASCollectable::Color_Black) {
            c->SetColor(GASCollectable::Color_Black);
            Walk(c, GASVisit_ScanBlack);
        }
        break;
    // Buffered white objects are left to the roots loop in Collect, which queues them itself.
    case GASVisit_CollectWhite:
        // The object is queued once its children are.
        if (c->GetColor() == GASCollectable::Color_White && !c->IsBuffered()) {
            c->SetColor(GASCollectable::Color_Black);
            Walk(c, GASVisit_CollectWhite);
        }
        break;
    case GASVisit_Scan:
        if (c->GetColor() == GASCollectable::Color_Gray) {
            // A gray object that still has a count is referred to from outside the candidate set,
            // so it and all it reaches survive.
            if (c->GetRefCount() > 0) {
                c->SetColor(GASCollectable::Color_Black);
                Walk(c, GASVisit_ScanBlack);
            } else {
                c->SetColor(GASCollectable::Color_White);
                Walk(c, GASVisit_Scan);
            }
        }
        break;
    default:
        break;
    }
}

void GASRefCountCollector::VisitFuncRef(const GASFuncRef& ref, int op) {
    // References flagged as not counted hold no count, so they are skipped to keep subtraction and
    // restoration balanced.
    if (!(ref.flags & GASFuncRef::Flag_FunctionNotCounted)) VisitObject(ref.function, op);
    if (!(ref.flags & GASFuncRef::Flag_BoundNotCounted)) VisitObject(ref.bound, op);
}

// Only object, function-reference and property values refer to collectable objects; other values
// are skipped.
void GASRefCountCollector::VisitValue(const GASScriptValue& value, int op) {
    switch (value.GetType()) {
    case GASScriptValue::Object:
        VisitObject(value.GetObjectRaw(), op);
        break;
    case GASScriptValue::FunctionRef:
        VisitFuncRef(value.GetFuncRefRaw(), op);
        break;
    case GASScriptValue::Property:
        VisitObject(value.GetPropertyRaw(), op);
        break;
    default:
        break;
    }
}

// Example: A and B refer only to each other, each with count 1, and A is buffered purple. Mark
// grays A and drops B to 0, then A to 0; Scan finds both at 0 and whitens them; Collect queues B
// after its children, then A, and destroys both, so freed is 2. With an outside reference to B
// (count 2), B keeps 1, turns black and gives A its count back.
bool GASRefCountCollector::Collect(Stats* stats) {
    Stats total;
    // A nested call or an empty buffer returns false with zero stats.
    if ((flags_ & kRunning) || rootCount_ == 0) {
        if (stats) *stats = total;
        return false;
    }
    flags_ |= kRunning;
    // Repeats while destroying objects has buffered new roots.
    while (rootCount_ != 0) {
        // Mark: purple roots turn gray and take away the counts they hold on each other.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < rootCount_; ++i) {
            const uintptr_t entry = Slot(i);
            if (entry & 1) continue;
            GASCollectable* object = reinterpret_cast<GASCollectable*>(entry);
            if (object->GetColor() == GASCollectable::Color_Purple) {
                object->SetColor(GASCollectable::Color_Gray);
                object->VisitChildren(GASVisit_MarkGray);
            } else {
                // A root that is no longer purple is unbuffered here but keeps its slot; the later
                // loops pass it over by color.
                object->countWord_ &= ~GASCollectable::kBuffered;
                object->rootIndex_ = -1;
            }
            Slot(kept++) = entry;
        }
        rootCount_ = kept;
        // The compaction dropped every odd free entry, so the free chain is empty.
        freeHead_ = -1;
        // Scan: what still has a count is held from outside, with everything it reaches.
        for (uint32_t i = 0; i < kept; ++i) {
            GASCollectable* object = reinterpret_cast<GASCollectable*>(Slot(i));
            if (object->GetColor() != GASCollectable::Color_Gray) continue;
            if (object->GetRefCount() > 0) {
                object->SetColor(GASCollectable::Color_Black);
                object->VisitChildren(GASVisit_ScanBlack);
            } else {
                object->SetColor(GASCollectable::Color_White);
                object->VisitChildren(GASVisit_Scan);
            }
        }
        // Collect: white roots and the white objects they reach are garbage.
        for (uint32_t i = 0; i < kept; ++i) {
            GASCollectable* object = reinterpret_cast<GASCollectable*>(Slot(i));
            object->countWord_ &= ~GASCollectable::kBuffered;
            object->rootIndex_ = -1;
            if (object->GetColor() == GASCollectable::Color_White) {
                object->SetColor(GASCollectable::Color_Black);
                object->VisitChildren(GASVisit_CollectWhite);
                Queue(object);
            }
        }
        // Every slot was unbuffered in the loop above, so the whole buffer empties.
        rootCount_ = 0;
        freeHead_ = -1;
        uint32_t freed = 0;
        // Finalizers release names and strings; new roots they make wait for the next pass.
        while (queued_) {
            GASCollectable* object = queued_;
            queued_ = object->nextQueued_;
            // The queue link overwrote collector_, so it is restored before Destroy.
            object->collector_ = this;
            object->Destroy();
            ++freed;
        }
        total.rootsHandled += kept;
        total.freed += freed;
    }
    flags_ &= uint8_t(~kRunning);
    ++runs_;
    if (stats) *stats = total;
    return true;
}

// Called once a frame. A run happens when the roots exceed threshold_ (with minThreshold_ set), or
// when maxFrames_ frames have passed and the roots exceed minThreshold_.
void GASRefCountCollector::AdvanceFrame() {
    ++framesSinceRun_;
    ++totalFrames_;
    const uint32_t n = rootCount_;
    if (n > peak_) peak_ = n;
    const bool overThreshold = minThreshold_ != 0 && n > threshold_;
    const bool overFrames = maxFrames_ != 0 && framesSinceRun_ >= maxFrames_ && n > minThreshold_;
    if (!overThreshold && !overFrames) {
        lastCheckCount_ = n;
        return;
    }
    Stats stats;
    Collect(&stats);
    const uint32_t h = stats.rootsHandled;
    // A run that handled more than minThreshold_ roots resets peak_ and threshold_ before they are
    // raised again.
    if (h > minThreshold_) {
        peak_ = n;
        threshold_ = minThreshold_;
    }
    // A run may handle more roots than were counted (destructors buffer new ones); the
    // difference then counts as none instead of wrapping to a threshold no movie reaches.
    const uint32_t remaining = h > n ? 0 : n - h;
    if (remaining > threshold_) threshold_ = remaining;
    // Decay example: threshold_ 1000 with peak_ 500 gives 700, which replaces it; with peak_ 800
    // it stays 1000.
    const uint32_t decayed = uint32_t(double(threshold_) * 0.7);
    if (peak_ < decayed) threshold_ = decayed;
    lastRunFrame_ = totalFrames_;
    framesSinceRun_ = 0;
    peakAtLastRun_ = peak_;
    lastHandled_ = h;
    lastCheckCount_ = n;
}

// Runs whatever the heuristics say, unless a run is already going on, and restarts the frame
// count.
void GASRefCountCollector::ForceCollect() {
    const uint32_t n = rootCount_;
    Collect();
    framesSinceRun_ = 0;
    lastCheckCount_ = n;
    if (n > peak_) peak_ = n;
}

void GASRefCountCollector::CollectAndReset() {
    ForceCollect();
    // Pages are freed only when the run left the buffer empty and no outer run holds it.
    if (!(flags_ & kRunning) && rootCount_ == 0) FreePages();
    peak_ = 0;
    threshold_ = minThreshold_;
}
