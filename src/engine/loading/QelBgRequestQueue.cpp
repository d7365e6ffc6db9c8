/*
 * The loader's request queue: m_requests under m_lock. Pushes stamp each request queued with a
 * rising sequence. Pop hands the front to the loader thread and remembers its name and target. Two
 * name sets track which loads are pending and which are watched for the nearby notification.
 * Sorting is deferred: pushes and pops only set m_bNeedsSort, and the loader calls SortIfNeeded
 * before each Pop. PushUnique, Pop and RemoveByTarget call other locking methods while holding
 * m_lock, so the lock has to admit the thread that already holds it.
 */
#include "engine/loading/QelBgRequestQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "common/thread/QelAutoLock.h"
#include "engine/loading/QelBGEntity.h"
#include "engine/loading/QelRscMsgEvent.h"

namespace {

// Only kTypeLoad requests count as loads; one of that type that is not a QelBGEntity gets null
// from the cast and is handled as a non-load.
QelBGEntity* AsLoad(QelRscEvent* request) {
    return request && request->GetType() == QelRscEvent::kTypeLoad ? dynamic_cast<QelBGEntity*>(request) : nullptr;
}

}  // namespace

QelBgRequestQueue::~QelBgRequestQueue() { Clear(); }

// Pre-increment: the first request after the counter restarts gets 1, so 0 stays free as the
// answer for a null push and for an empty queue's front.
void QelBgRequestQueue::StampQueued(QelRscEvent* request) {
    request->SetState(QelRscEvent::kStateQueued);
    request->SetSequence(uint32_t(++m_nSequence));
}

uint32_t QelBgRequestQueue::Push(QelRscEvent* request) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    if (!request) return 0;
    StampQueued(request);
    m_requests.push_back(request);
    // Only loads pushed after ArmWatch are watched; those already queued are not.
    if (m_bWatchArmed) {
        // The distance as cached now: one never computed (0) counts as inside.
        if (QelBGEntity* load = AsLoad(request); load && m_fWatchRadiusSq >= load->GetCachedDistanceSq()) {
            // Names, not requests, are tracked: two watched loads with one name make one entry,
            // and the first pop of that name removes it.
            m_watchedNames.insert(request->GetName());
            // Lets Pop fire the watch; until a watched load is pushed, the watch fires only when
            // the loader finds the queue empty.
            m_bWatchedPushed = true;
        }
    }
    m_bNeedsSort = true;
    return request->GetSequence();
}

bool QelBgRequestQueue::PushUnique(QelRscEvent* request, uint32_t* sequence) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    // Only load names ever become pending, so a non-load request is refused only when a load of
    // its name is queued. The check and the push share one lock hold, so two threads cannot both
    // pass the check for one name.
    if (!request || m_pendingNames.count(request->GetName())) return false;
    const uint32_t given = Push(request);
    // Only load names are forgotten again at their pop.
    if (request->GetType() == QelRscEvent::kTypeLoad) m_pendingNames.insert(request->GetName());
    if (sequence) *sequence = given;
    return true;
}

// Unlike Push, it leaves the watch, the pending names and the sort flag alone, so the request
// keeps the front until something else sets the flag.
uint32_t QelBgRequestQueue::PushFront(QelRscEvent* request) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    if (!request) return 0;
    StampQueued(request);
    m_requests.push_front(request);
    return request->GetSequence();
}

QelRscEvent* QelBgRequestQueue::Pop() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    if (m_requests.empty()) return nullptr;
    QelRscEvent* request = m_requests.front();
    if (!request || request->GetState() != QelRscEvent::kStateQueued) return nullptr;
    m_strCurrentName = request->GetName();
    const QelBGEntity* load = AsLoad(request);
    // Kept only so IsRunningFor can compare it, until FinishRunning clears it.
    m_pRunningTarget = load ? load->GetTargetRsc() : nullptr;
    m_requests.pop_front();
    if (request->GetType() == QelRscEvent::kTypeLoad) m_pendingNames.erase(m_strCurrentName);
    // After the last request is popped, the next push gets sequence 1.
    if (m_requests.empty()) m_nSequence = 0;
    if (m_bWatchArmed && m_bWatchedPushed) {
        m_watchedNames.erase(m_strCurrentName);
        if (m_watchedNames.empty()) FireWatch();
    }
    // Set even without a push, so the next SortIfNeeded reorders with fresh distances.
    m_bNeedsSort = true;
    return request;
}

void QelBgRequestQueue::SortIfNeeded() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    if (!m_bSortEnabled || !m_bNeedsSort) return;
    Sort();
    m_bNeedsSort = false;
}

// For example, take a queue of load a (priority 1, distance 9), a reset (priority 1), load b
// (priority 1, distance 4), load c (priority 1, distance 1) and load e (priority 2, distance 50).
// The segments are a 0, reset 0, b 1, c 1 and e 0, so the sorted order is e, a, reset, c, b.
void QelBgRequestQueue::Sort() {
    struct Key {
        QelRscEvent* request;
        uint32_t priority;
        // Loads sort only among the loads between two other requests of their priority:
        // `segment` counts the other requests of the priority before this one, and such a
        // request itself comes after the loads of its segment (`barrier`).
        uint32_t segment;
        bool barrier;
        float distanceSq;
    };
    std::vector<Key> keys;
    keys.reserve(m_requests.size());
    std::unordered_map<uint32_t, uint32_t> barriersSeen;
    for (QelRscEvent* request : m_requests) {
        const uint32_t priority = request->GetPriority();
        // The map's operator[] starts each priority's count at 0.
        uint32_t& segment = barriersSeen[priority];
        if (QelBGEntity* load = AsLoad(request)) {
            float d = load->GetDistanceSq();
            // NaN would break the comparator's strict ordering; as infinity, such loads go last in
            // their segment.
            if (std::isnan(d)) d = std::numeric_limits<float>::infinity();
            keys.push_back({request, priority, segment, false, d});
        } else {
            keys.push_back({request, priority, segment, true, 0.0f});
            ++segment;
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        if (a.segment != b.segment) return a.segment < b.segment;
        if (a.barrier != b.barrier) return !a.barrier;
        return a.distanceSq < b.distanceSq;
    });
    // The keys are as many as the requests, so the result is written back in place.
    for (size_t i = 0; i < keys.size(); ++i) m_requests[i] = keys[i].request;
}

// The watch stays armed and the sequence counter is untouched; the loader fires the watch when it
// next finds the queue empty.
void QelBgRequestQueue::Clear() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    for (QelRscEvent* request : m_requests) delete request;
    m_requests.clear();
    m_pendingNames.clear();
    m_watchedNames.clear();
    m_bNeedsSort = false;
}

size_t QelBgRequestQueue::RemoveByTarget(const std::unordered_set<const QelRsc*>& targets) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    size_t removed = 0;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        const QelBGEntity* load = AsLoad(*it);
        if (!load || !targets.count(load->GetTargetRsc())) {
            ++it;
            continue;
        }
        const MoString name = load->GetName();
        m_pendingNames.erase(name);
        // Fires only when this removal is the one that empties the watched names.
        if (m_bWatchArmed && m_bWatchedPushed && m_watchedNames.erase(name) && m_watchedNames.empty()) FireWatch();
        delete *it;
        // erase returns the next element, so this branch must not advance the iterator again.
        it = m_requests.erase(it);
        ++removed;
    }
    if (m_requests.empty()) m_nSequence = 0;
    return removed;
}

bool QelBgRequestQueue::IsRunningFor(const std::unordered_set<const QelRsc*>& targets) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_pRunningTarget && targets.count(m_pRunningTarget) != 0;
}

void QelBgRequestQueue::FinishRunning() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    m_pRunningTarget = nullptr;
}

// Arming again while armed keeps the watched names and m_bWatchedPushed and only replaces the
// radius.
void QelBgRequestQueue::ArmWatch(float radiusSq) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    m_nWatchMessage = int32_t(kWatchMessage);
    m_fWatchRadiusSq = radiusSq;
    m_bWatchArmed = true;
}

void QelBgRequestQueue::FireWatch() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    if (!m_bWatchArmed) return;
    QelPostToRenderWindow(uint32_t(m_nWatchMessage));
    // Reset so that the post happens once per arming.
    m_nWatchMessage = -1;
    m_fWatchRadiusSq = 0.0f;
    m_bWatchArmed = false;
    m_bWatchedPushed = false;
}

bool QelBgRequestQueue::EnterIdleIfEmpty() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    if (!m_requests.empty()) return false;
    m_nRunState = kRunStateIdle;
    return true;
}

void QelBgRequestQueue::SetSortEnabled(uint8_t enabled) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    m_bSortEnabled = enabled != 0;
}

size_t QelBgRequestQueue::GetSize() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_requests.size();
}

bool QelBgRequestQueue::IsEmpty() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_requests.empty();
}

uint32_t QelBgRequestQueue::GetFrontSequence() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_requests.empty() || !m_requests.front() ? 0 : m_requests.front()->GetSequence();
}

MoString QelBgRequestQueue::GetCurrentName() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_requests.empty() ? MoString() : m_strCurrentName;
}

MoString QelBgRequestQueue::GetFrontName() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_requests.empty() || !m_requests.front() ? MoString() : m_requests.front()->GetName();
}

bool QelBgRequestQueue::IsWatchArmed() {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_bWatchArmed;
}

bool QelBgRequestQueue::IsNamePending(const MoString& name) {
    QelAutoLock lock(m_lock, __FILE__, __LINE__);
    return m_pendingNames.count(name) != 0;
}
