#pragma once
// The background loader's pending requests: a double-ended queue under one lock, the names
// of queued load requests (a name is queued once), an optional sort by priority and
// distance, the run state shared with the loader thread, and a one-shot window message
// (0x430) that reports that the loads pushed near the viewer are done. The queue owns the
// requests it holds.
//
// The sort takes its keys once per sort, under the lock: the priority, and for load
// requests the distance, refreshed once. Higher priority goes first; among requests of one
// priority, load requests go nearest first, but never past a request of another type (a
// reset, a system-memory event, a type above 10), which keeps its place among the requests
// of its priority. Equal keys keep their order.
#include <atomic>
#include <cstdint>
#include <deque>
#include <unordered_set>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"

class QelRsc;
class QelRscEvent;

class QelBgRequestQueue {
public:
    static constexpr uint32_t kWatchMessage = 0x430;
    // Run states.
    static constexpr int32_t kRunStateNone = 0;
    static constexpr int32_t kRunStateIdle = 1;
    static constexpr int32_t kRunStateRunning = 2;

    QelBgRequestQueue() = default;
    ~QelBgRequestQueue();
    QelBgRequestQueue(const QelBgRequestQueue&) = delete;
    QelBgRequestQueue& operator=(const QelBgRequestQueue&) = delete;

    // Marks the request queued, gives it the next sequence and appends it; a load request
    // pushed inside the armed watch radius (its cached distance, 0 when never computed,
    // counting as inside) is watched. Returns the sequence; 0 for a null request.
    uint32_t Push(QelRscEvent* request);
    // Refuses (false, nothing queued) a request whose name is pending; otherwise Push, the
    // name becomes pending and the sequence goes to *sequence.
    bool PushUnique(QelRscEvent* request, uint32_t* sequence);
    // Marks the request queued, gives it the next sequence and puts it at the front.
    uint32_t PushFront(QelRscEvent* request);
    // The front request, whose ownership passes to the caller; null when the queue is empty
    // or the front is not in the queued state (it then stays).
    QelRscEvent* Pop();
    void SortIfNeeded();
    // Deletes every queued request and forgets the pending and watched names.
    void Clear();
    // Deletes every queued load request whose target is one of `targets` (their owner is
    // about to free them) and forgets their names as Pop does. The request running now is
    // not in the queue. Returns how many went.
    size_t RemoveByTarget(const std::unordered_set<const QelRsc*>& targets);
    // Whether the load request popped last, which the loader may be running now, has one of
    // the targets. Only compared, never followed: the request may be gone.
    bool IsRunningFor(const std::unordered_set<const QelRsc*>& targets);
    // The loader is done with the request it popped last.
    void FinishRunning();
    void ArmWatch(float radiusSq);
    // Posts 0x430 to the render device's window when armed, then disarms.
    void FireWatch();

    void SetRunState(int32_t state) { m_nRunState.store(state); }
    int32_t GetRunState() const { return m_nRunState.load(); }
    // Under the lock: when the queue is empty, the run state becomes idle (1) and the answer
    // is true. A push that follows wakes the loader and sets the state back to 2 after
    // this, so a wake can never be lost between the look and the sleep.
    bool EnterIdleIfEmpty();
    void SetSortEnabled(uint8_t enabled);
    size_t GetSize();
    bool IsEmpty();
    uint32_t GetFrontSequence();
    // The name of the request popped last, while the queue still holds requests.
    MoString GetCurrentName();
    MoString GetFrontName();
    bool IsWatchArmed();
    bool IsNamePending(const MoString& name);

private:
    void StampQueued(QelRscEvent* request);
    void Sort();

    QelThreadLock m_lock;
    std::deque<QelRscEvent*> m_requests;
    std::unordered_set<MoString> m_pendingNames;
    std::unordered_set<MoString> m_watchedNames;
    int32_t m_nSequence = 0;
    MoString m_strCurrentName;
    const QelRsc* m_pRunningTarget = nullptr;
    std::atomic<int32_t> m_nRunState{kRunStateNone};
    float m_fWatchRadiusSq = 0.0f;
    int32_t m_nWatchMessage = -1;
    bool m_bWatchArmed = false;
    bool m_bWatchedPushed = false;
    bool m_bSortEnabled = false;
    bool m_bNeedsSort = false;
};
