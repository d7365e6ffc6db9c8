#include "engine/loading/QelCommonBgLoader.h"

#include <algorithm>
#include <atomic>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/loading/QelRscEvent.h"
#include "platform/sync/ThreadMeter.h"
#include "platform/sys/SystemInfo.h"
#include "platform/time/Clock.h"

namespace {

std::atomic<int32_t> g_loaderCount{0};

// The one-letter thread states the marker hook hears: sleeping, a pass, a request loaded,
// a pause, done.
constexpr char16_t kMarkSleep[] = {u'S', 0};
constexpr char16_t kMarkPass[] = {u'A', 0};
constexpr char16_t kMarkLoaded[] = {u'L', 0};
constexpr char16_t kMarkPause[] = {u'X', 0};
constexpr char16_t kMarkDone[] = {u'D', 0};

uint32_t PageFaultsNow() {
    uint32_t count = 0;
    return plat::GetProcessPageFaultCount(&count) ? count : 0;
}

// The thread's kernel and user times, each kept in its low 32 bits as the meter counts.
struct ThreadTimes {
    uint32_t kernel = 0;
    uint32_t user = 0;
    static ThreadTimes Now() {
        uint64_t kernel = 0, user = 0;
        plat::GetCurrentThreadTimes(&kernel, &user);
        return {uint32_t(kernel), uint32_t(user)};
    }
    // Unsigned differences, so a counter that wrapped still measures forward.
    uint32_t Since(const ThreadTimes& start) const { return (kernel - start.kernel) + (user - start.user); }
};

}  // namespace

QelCommonBgLoader::QelCommonBgLoader() : m_nMarkerId(40 + 2 * ((g_loaderCount.fetch_add(1) + 1) % 4)) {}

QelCommonBgLoader::~QelCommonBgLoader() {
    // The thread runs this class's operations: it ends before anything of it goes.
    StopAndJoin();
    m_pQueue.reset();
    if (IsThreaded()) QelLogPrintf(u"[QelCommonBgLoader::~QelCommonBgLoader]");
}

void QelCommonBgLoader::Initialize() {
    QelLogPrintf(u"[QelCommonBgLoader::Initialize]");
    if (m_pQueue) return;
    m_pQueue.reset(new ("Loading/QelCommonBackgroundLoader", __LINE__) QelBgRequestQueue);
    // Running before the thread starts: a thread that finds its queue empty at once then
    // leaves the state idle, as it is.
    m_pQueue->SetRunState(QelBgRequestQueue::kRunStateRunning);
    CreateThread(u"CommonBgLoader");
}

bool QelCommonBgLoader::IsIdle() {
    return !IsThreaded() || (m_pQueue && m_pQueue->GetRunState() == QelBgRequestQueue::kRunStateIdle);
}

void QelCommonBgLoader::Terminate() {
    SetTerminateFlag();
    QelLogPrintf(u"[QelThreadControl::Terminate]: Terminate Thread (%s)", m_strName);
    RequestReset();
    Wake();
}

QelRscEvent* QelCommonBgLoader::FilterRequest(QelRscEvent* request) {
    if (!request || request->GetType() != QelRscEvent::kTypeReset) return request;
    delete request;
    m_pQueue->Clear();
    m_hResetDone.Set();
    return nullptr;
}

uint32_t QelCommonBgLoader::PushRequest(QelRscEvent* request) {
    if (!request) return 0;
    const bool running = request->IsRunning();
    if (QueuesRequests()) {
        // Marked before the push: once queued, the request is the queue's.
        if (running) request->SetQueuedWhileRunning(true);
        uint32_t sequence = 0;
        if (m_pQueue->PushUnique(request, &sequence)) {
            Wake();
            return sequence;
        }
        if (running) {
            // A request of that name is pending and does the work; this run finishes and
            // its request goes.
            request->SetQueuedWhileRunning(false);
            request->SetKeep(false);
            return 0;
        }
        delete request;
        return 0;
    }
    // Pushed from its own Execute: that run repeats it when it asked to be kept.
    if (running) return 0;
    RunRequest(request, false);
    return 0;
}

void QelCommonBgLoader::RunRequest(QelRscEvent* request, bool fromQueue) {
    for (;;) {
        request->SetRunning(true);
        request->SetQueuedWhileRunning(false);
        bool ran = false;
        try {
            ran = request->Execute();
        } catch (...) {
            // The exception ends the thread's body; the request goes with it unless the
            // queue holds it again.
            if (!request->WasQueuedWhileRunning()) delete request;
            throw;
        }
        request->SetRunning(false);
        if (!ran) {
            // From the queue it stays with whoever holds it; run at once, nobody does.
            if (!fromQueue) delete request;
            return;
        }
        if (fromQueue) {
            if (!request->IsKeep()) request->SetState(QelRscEvent::kStateDone);
            QelMarkerHook(m_nMarkerId, 0, kMarkLoaded);
            OnRequestDone(request);
        }
        if (!request->IsKeep()) {
            delete request;
            return;
        }
        request->SetKeep(false);
        // From the queue a kept request stays with whoever holds it (its owner, or the queue
        // when it pushed itself again). Run at once, a kept request that no queue took
        // again runs again here, as the queue would run it.
        if (fromQueue || request->WasQueuedWhileRunning()) return;
    }
}

uint32_t QelCommonBgLoader::PauseMs(uint32_t newPageFaults, uint32_t processors, bool throttle, int32_t extraSleep) {
    if (!throttle) return 1;
    const uint32_t p = newPageFaults <= 5 ? 0 : std::min<uint32_t>(newPageFaults / 2 + 1, 30);
    return processors <= 1 ? p + 16 : uint32_t(std::max(extraSleep, 0)) + p;
}

uint32_t QelCommonBgLoader::Execute() {
    plat::SYSTEM_INFO info;
    plat::GetSystemInfo(&info);
    const uint32_t processors = info.dwNumberOfProcessors;
    QelDebugPrintHook("CommonBgLoader::Executed (%d)\n", m_nMarkerId);
    uint32_t meter = 0;
    while (!IsTerminating()) {
        // Looking at the queue and going idle are one step under the queue's lock, and the
        // wake event latches: a push, reset or termination after it still ends the wait.
        if (m_pQueue->EnterIdleIfEmpty()) {
            m_pQueue->FireWatch();
            QelMarkerHook(m_nMarkerId, 0, kMarkSleep);
            if (Wait(plat::kInfinite) == kTerminatedWait) break;
            m_pQueue->SetRunState(QelBgRequestQueue::kRunStateRunning);
            meter = 0;
        }
        m_dwLastPassTick = plat::GetTickCount();
        const ThreadTimes start = ThreadTimes::Now();
        QelMarkerHook(m_nMarkerId, 0, kMarkPass);
        if (m_pQueue->GetRunState() == QelBgRequestQueue::kRunStateIdle || IsTerminating()) continue;

        m_dwPageFaultBaseline = PageFaultsNow();
        m_pQueue->SortIfNeeded();
        if (QelRscEvent* request = m_pQueue->Pop()) {
            // A reset is consumed even now, so that whoever waits for it is released.
            request = FilterRequest(request);
            if (request && IsTerminating())
                delete request;  // popped after the stop began: nobody runs it any more
            else if (request)
                RunRequest(request, true);
            m_pQueue->FinishRunning();
        }

        meter += ThreadTimes::Now().Since(start);
        if (meter < kPassBudget) continue;
        meter = 0;
        if (m_pQueue->IsEmpty()) continue;
        const uint32_t newFaults = PageFaultsNow() - m_dwPageFaultBaseline.load();
        QelMarkerHook(m_nMarkerId, 0, kMarkPause);
        plat::Sleep(PauseMs(newFaults, processors, IsThrottle(), GetExtraSleep()));
        meter = 0;
    }
    QelMarkerHook(m_nMarkerId, 0, kMarkDone);
    QelLogPrintf(u"[QelCommonBgLoader::Execute]: Terminated");
    QelDebugPrintHook("CommonBgLoader::Terminated (%d)\n", m_nMarkerId);
    return 1;
}
