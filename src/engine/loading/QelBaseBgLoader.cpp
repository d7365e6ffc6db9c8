/*
 * The shared part of the background loader. It wakes the loader thread by setting the queue's run
 * state and then signalling, and it queues resets, system-memory events and the nearby-load watch
 * only while the loader can still consume them. It also builds requests by type and reports the
 * queue's contents for display. The reset handshake runs through m_hResetDone: RequestReset clears
 * it before putting a reset event at the front, and the constructor hands the same event to
 * NotifyOnThreadEnd.
 */
#include "engine/loading/QelBaseBgLoader.h"

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/loading/QelBGChr.h"
#include "engine/loading/QelBGEffect.h"
#include "engine/loading/QelBGMesh.h"
#include "engine/loading/QelBGNonPlayerChr.h"
#include "engine/loading/QelBGPlayerChr.h"
#include "engine/loading/QelBGPlayerChrAgain.h"
#include "engine/loading/QelBGPlayerChrLOD.h"
#include "engine/loading/QelBGSound.h"
#include "engine/loading/QelBGTerrain.h"
#include "engine/loading/QelResetEvent.h"
#include "engine/loading/QelSMemEvent.h"
#include "platform/time/Clock.h"

namespace {

// Passed with the source line to the tracing operator new for every request this file allocates.
constexpr const char* kSourceFile = "Loading/QelBaseBackgroundLoader";
// Mesh kinds of the CreateEntity types 5 and 6.
constexpr int32_t kMeshKindType5 = 13;
constexpr int32_t kMeshKindType6 = 14;
// Kick wakes an idle thread when more than this has passed since its last pass (or once
// any pass has run at all).
constexpr uint32_t kKickIntervalMs = 1000;

// Types 5 and 6 are plain mesh requests that differ only in the mesh kind, which is set before the
// caller gets the request.
QelBGMesh* NewMesh(int32_t meshKind, int line) {
    auto* mesh = new (kSourceFile, line) QelBGMesh;
    mesh->SetMeshKind(meshKind);
    return mesh;
}

}  // namespace

QelBaseBgLoader::QelBaseBgLoader() { NotifyOnThreadEnd(&m_hResetDone); }

// The thread is stopped and joined first; the queue is reset only after that, because the thread
// reads m_pQueue.
QelBaseBgLoader::~QelBaseBgLoader() {
    StopAndJoin();
    m_pQueue.reset();
}

uint32_t QelBaseBgLoader::Wait(uint32_t) {
    if (IsTerminating()) return kTerminatedWait;
    return QelThreadControl::Wait(plat::kInfinite);
}

void QelBaseBgLoader::Wake() {
    // The state before the signal: set after it, it could land once the woken thread had
    // emptied the queue and gone back to sleep, and the loader would look busy for good.
    if (m_pQueue) m_pQueue->SetRunState(QelBgRequestQueue::kRunStateRunning);
    Signal();
}

uint32_t QelBaseBgLoader::WaitForever() { return Wait(plat::kInfinite); }

// The event is cleared before the push. Cleared after it, the thread could consume the reset and
// set the event first, and the clear would leave WaitResetDone waiting for a set that never comes.
// The reset goes to the front so it runs before anything already queued.
void QelBaseBgLoader::RequestReset() {
    if (!IsThreaded() || IsTerminating() || !IsAccepting() || !m_pQueue || IsThreadGone()) return;
    m_hResetDone.Reset();
    m_pQueue->PushFront(new (kSourceFile, __LINE__) QelResetEvent);
    Wake();
}

uint32_t QelBaseBgLoader::WaitResetDone(uint32_t milliseconds) {
    if (!IsThreaded() || !IsAccepting()) return 0;
    // Nobody is left to consume a reset; the thread's end also sets the event, for a wait
    // that began before it.
    if (IsThreadGone()) return 0;
    return m_hResetDone.Wait(milliseconds);
}

// Sequences restart at 1 once the queue empties. So with a front sequence of 3, IsBefore(5) is
// true and IsBefore(2) is false, and an empty queue (front 0) answers true for any nonzero
// sequence.
bool QelBaseBgLoader::IsBefore(uint32_t sequence) {
    if (!m_pQueue) return true;
    return m_pQueue->GetFrontSequence() < sequence;
}

QelBGEntity* QelBaseBgLoader::CreateEntity(int32_t type) {
    switch (type) {
    case 0:
        return new (kSourceFile, __LINE__) QelBGMesh;
    case 1:
        return new (kSourceFile, __LINE__) QelBGChr;
    case 2:
        return new (kSourceFile, __LINE__) QelBGTerrain;
    case 3:
        return new (kSourceFile, __LINE__) QelBGEffect;
    case 4:
        return new (kSourceFile, __LINE__) QelBGSound;
    case 5:
        return NewMesh(kMeshKindType5, __LINE__);
    case 6:
        return NewMesh(kMeshKindType6, __LINE__);
    case 7:
        return new (kSourceFile, __LINE__) QelBGNonPlayerChr;
    case 8:
        return new (kSourceFile, __LINE__) QelBGPlayerChr;
    case 9:
        return new (kSourceFile, __LINE__) QelBGPlayerChrLOD;
    case 10:
        return new (kSourceFile, __LINE__) QelBGPlayerChrAgain;
    default: {
        char16_t text[256];
        plat::SnFormatW(text, 255, u"[QelBaseBgLoader::CreateEntity] Invalid Type: %d", type);
        // The last slot is zeroed so the logged text is terminated whatever the format call wrote.
        text[255] = 0;
        QelLogPrintf(u"%s", text);
        return nullptr;
    }
    }
}

// At priority 0 the event sorts after the loads of higher priority. As a non-load it also stays
// behind the priority-0 loads queued before it and ahead of those pushed later.
void QelBaseBgLoader::PushSMemEvent() {
    if (!IsThreaded() || IsTerminating() || !IsAccepting() || !m_pQueue) return;
    auto* event = new (kSourceFile, __LINE__) QelSMemEvent;
    event->SetPriority(0);
    m_pQueue->Push(event);
    Wake();
}

void QelBaseBgLoader::ArmNearbyNotify(float radius) {
    if (IsTerminating() || !IsAccepting() || !m_pQueue) return;
    // Squared so that the queue compares it with squared distances without a square root; a radius
    // of 10 watches loads whose cached distance squared is at most 100.
    m_pQueue->ArmWatch(radius * radius);
    Wake();
}

void QelBaseBgLoader::SetSortEnabled(uint8_t enabled) {
    if (IsThreaded() && m_pQueue) m_pQueue->SetSortEnabled(enabled);
}

// Acts only when the thread went idle while requests are queued, and, like Wake, sets the running
// state before the signal.
void QelBaseBgLoader::Kick() {
    if (!m_pQueue || m_pQueue->IsEmpty() || m_pQueue->GetRunState() != QelBgRequestQueue::kRunStateIdle) return;
    const uint32_t last = m_dwLastPassTick.load();
    // With no pass recorded (last is 0) and a tick count of 800, this returns. At a tick count of
    // 1500, or once any pass has stored its tick, the thread is woken.
    if (plat::GetTickCount() - last <= kKickIntervalMs && last == 0) return;
    m_pQueue->SetRunState(QelBgRequestQueue::kRunStateRunning);
    Signal();
}

uint32_t QelBaseBgLoader::GetQueueSize() { return IsThreaded() && m_pQueue ? uint32_t(m_pQueue->GetSize()) : 0; }

// Empty once the queue is empty, even while the request popped last is still running.
MoString QelBaseBgLoader::GetCurrentName() {
    return IsThreaded() && m_pQueue ? m_pQueue->GetCurrentName() : MoString();
}

MoString QelBaseBgLoader::GetFrontName() { return IsThreaded() && m_pQueue ? m_pQueue->GetFrontName() : MoString(); }
