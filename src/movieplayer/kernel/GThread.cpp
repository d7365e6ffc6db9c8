#include "movieplayer/kernel/GThread.h"

#include <new>

#include "movieplayer/kernel/GMutex.h"
#include "movieplayer/kernel/GWaitCondition.h"
#include "movieplayer/kernel/GmvHashStorage.h"
#include "platform/sync/Sync.h"
#include "platform/time/Clock.h"

namespace {

struct GThreadRegistry {
    GmvPointerSet<GThread> threads;
    GMutex mutex;
    GWaitCondition condition;
    uint32_t creatorThread = plat::GetCurrentThreadId();
};

std::atomic<GThreadRegistry*> g_registry{nullptr};
plat::CriticalSection g_registryCreation;

GThreadRegistry* Registry(bool create) {
    GThreadRegistry* r = g_registry.load(std::memory_order_acquire);
    if (r || !create) return r;
    g_registryCreation.Enter();
    r = g_registry.load();
    if (!r) {
        GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
        void* mem = heap ? heap->Alloc(sizeof(GThreadRegistry)) : nullptr;
        if (mem) {
            r = new (mem) GThreadRegistry;
            g_registry.store(r, std::memory_order_release);
        }
    }
    g_registryCreation.Leave();
    return r;
}

bool AddToRegistry(GThread* t) {
    GThreadRegistry* r = Registry(true);
    if (!r) return false;
    r->mutex.Lock();
    const bool ok = r->threads.Add(t);
    r->mutex.Unlock();
    return ok;
}

void RemoveFromRegistry(GThread* t) {
    GThreadRegistry* r = Registry(false);
    if (!r) return;
    r->mutex.Lock();
    r->threads.Remove(static_cast<GThread*>(t));
    if (r->threads.Empty()) r->condition.Notify();
    r->mutex.Unlock();
}

}  // namespace

GThread::GThread(size_t stackBytes, int64_t processorMask)
    : GWaitable(true), stackBytes_(stackBytes), processorMask_(processorMask) {}

GThread::GThread(ThreadFn function, void* userData, size_t stackBytes, int64_t processorMask,
                 ThreadState initialState)
    : GWaitable(true), function_(function), userData_(userData), stackBytes_(stackBytes),
      processorMask_(processorMask) {
    if (initialState != Stopped) Start(initialState);
}

GThread::GThread(const CreateParams& p)
    : GWaitable(true), function_(p.ThreadFunction), userData_(p.UserData), stackBytes_(p.StackBytes),
      processorMask_(p.ProcessorMask), priorityLevel_(p.PriorityLevel) {
    if (p.InitialState != Stopped) Start(p.InitialState);
}

GThread::~GThread() = default;

int GThread::WindowsPriority(int level) {
    switch (level) {
    case CriticalPriority: return 15;
    case HighestPriority: return 2;
    case AboveNormalPriority: return 1;
    case NormalPriority: return 0;
    case BelowNormalPriority: return -1;
    case LowestPriority: return -2;
    case IdlePriority: return -15;
    default: return 0;
    }
}

int GThread::Run() { return function_ ? function_(this, userData_) : 0; }

void GThread::OnExit() {}

void GThread::SetFlags(uint32_t set, uint32_t clear) {
    uint32_t old = flags_.load();
    while (!flags_.compare_exchange_weak(old, (old & ~clear) | set)) {
    }
}

void GThread::SetExitFlag(bool on) {
    if (on)
        SetFlags(Flag_Exit, 0);
    else
        SetFlags(0, Flag_Exit);
}

GThread::ThreadState GThread::GetThreadState() const {
    if (IsSuspended()) return Paused;
    return (flags_.load() & Flag_Running) ? Active : Stopped;
}

bool GThread::Start(ThreadState state) {
    if (state == Stopped) return false;
    if (IsSuspended() || (flags_.load() & Flag_Running)) {
        if (!GWaitable::Wait(GWait_Infinite)) return false;
    }
    AddRef();  // a running thread keeps its object alive
    if (!AddToRegistry(this)) {
        Release();
        return false;
    }
    exitCode_ = 0;
    // A paused thread is made suspended, its suspension counted before it exists, so an
    // immediate Resume cannot be lost.
    flags_ = Flag_Running | (state == Paused ? uint32_t(Flag_StartSuspended) : 0u);
    if (!native_.Start(ThreadRoutine, this, stackBytes_, state == Paused)) {
        flags_ = 0;
        RemoveFromRegistry(this);
        Release();
        return false;
    }
    return true;
}

uint32_t GThread::ThreadRoutine(void* self) {
    auto* t = static_cast<GThread*>(self);
    if (t->processorMask_ != -1) plat::SetCurrentThreadAffinity(uint64_t(t->processorMask_));
    plat::SetCurrentThreadPriority(WindowsPriority(t->priorityLevel_));
    t->SetFlags(0, Flag_StartSuspended);
    t->exitCode_ = t->Run();
    const int code = t->exitCode_;
    t->FinishSteps();  // the object may be gone after this
    return uint32_t(code);
}

void GThread::FinishSteps() {
    HandlerArray* handlers = HoldHandlers();
    // One change, so that no moment shows the thread neither running nor finished (a
    // Start in that moment would find its new run marked finished).
    SetFlags(Flag_Finished, Flag_Running);
    Release();  // the object may be gone from here on
    CallHandlers(handlers);
    DropHandlers(handlers);
    // Last, so that FinishAllThreads returns only when no finishing thread touches the
    // kernel any more. Only the pointer's value is used: an equal entry of a newer object
    // at the same address would stand for it just as well.
    RemoveFromRegistry(this);
}

void GThread::Exit(int exitCode) {
    OnExit();
    exitCode_ = exitCode;
    FinishSteps();
    plat::ExitCurrentThread(uint32_t(exitCode));
}

// The suspend count is the native thread's own: counting it and falling asleep happen under
// one lock there, so a Resume can neither come between them nor be lost.
bool GThread::Suspend() {
    if (!(flags_.load() & Flag_Running)) return false;
    return native_.Suspend() >= 0;
}

bool GThread::Resume() {
    if (!(flags_.load() & Flag_Running)) return false;
    return native_.Resume() > 0;
}

bool GThread::Sleep(unsigned seconds) {
    plat::Sleep(seconds * 1000);
    return true;
}

bool GThread::MSleep(unsigned milliseconds) {
    plat::Sleep(milliseconds);
    return true;
}

int GThread::GetCPUCount() { return int(plat::GetProcessorCount()); }

void GThread::FinishAllThreads() {
    GThreadRegistry* r = Registry(false);
    if (!r) return;
    r->mutex.Lock();
    while (!r->threads.Empty()) r->condition.Wait(&r->mutex);
    r->mutex.Unlock();
    g_registry.store(nullptr, std::memory_order_release);
    r->~GThreadRegistry();
    GMemoryHeap::FreeBlock(r);
}
