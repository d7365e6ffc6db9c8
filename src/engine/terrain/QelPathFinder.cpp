/*
 * Finds a walking route across the zone's cell grid and turns it into a short list of way points.
 * FindPath locks the finder, records the request and runs Search, a best-first expansion over the
 * 4-connected grid. Search orders cells with a min-heap in which each node tracks its own slot,
 * and takes node records from a fixed pool keyed by cell. When the goal cell is popped, BuildPath
 * follows the parent links into m_Chain, MakeWayPoints keeps only turning cells, and ReduceNearest
 * then ReduceFarthest thin the list with straight-walk tests. Every stage polls the stop flag and
 * the clock through IsAborted, and an abort or timeout leaves no way points.
 */
#include "engine/terrain/QelPathFinder.h"

#include <algorithm>
#include <cmath>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/scene/QelVecMath.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "platform/time/Clock.h"

using plat::d3dx::Vector3;
using qelmath::HorizontalDistanceSq;

namespace {

// The starting best distance of the nearest-visible choice.
constexpr float kNearestStart = 9999999.0f;

// Messages for the stop flag, the time limit and a way-point list too short to reduce.
void LogForceAbort() { QelLogPrintf(u"====== Path Find Force Abort ======"); }
void LogTimeOver() { QelLogPrintf(u"====== Path Find Time Over ======"); }
void LogSizeTwo() { QelLogPrintf(u"Find Path Error m_WayPoints size 2 under !!!!!!!!!!!!"); }

}  // namespace

// The pool is allocated once; GetNode hands out its records in order and Reset only rewinds the
// counter, so a search never allocates nodes. Reserving both containers at pool size keeps them
// from regrowing mid-search, since neither holds more than 6000 entries.
QelPathFinder::QelPathFinder(QelTerrainSceneMgr* terrain)
    : m_pTerrainMgr(terrain), m_NodePool(std::make_unique<QelPathNode[]>(kNodePoolSize)) {
    m_Nodes.reserve(kNodePoolSize);
    m_OpenHeap.reserve(kNodePoolSize);
}

// Taking the lock makes destruction wait for a search still running on another thread.
QelPathFinder::~QelPathFinder() {
    QelAutoLock lock(m_Lock, kLockSite, __LINE__);
    Reset();
}

void QelPathFinder::SetClockSource(ClockSource source) {
    QelAutoLock lock(m_Lock, kLockSite, __LINE__);
    m_Clock = std::move(source);
}

// Both sources give unsigned ticks, so IsAborted's subtraction still gives the right elapsed time
// when the counter wraps.
uint32_t QelPathFinder::Now() const { return m_Clock ? m_Clock() : plat::GetTickCount(); }

// ---- Grid --------------------------------------------------------------------------------------

int64_t QelPathFinder::Key(int32_t row, int32_t column) const { return int64_t(row) + int64_t(column) * m_nSide; }

// Both outputs are zeroed first, so they hold 0 wherever the terrain manager leaves them unset.
void QelPathFinder::ToCell(const Vector3& p, int32_t* row, int32_t* column) const {
    *row = 0;
    *column = 0;
    m_pTerrainMgr->WorldToCellIndex(p.x, p.z, row, column);
}

// Only x and z come from the terrain manager; y stays 0 until MakeWayPoints sets it for turning
// points.
Vector3 QelPathFinder::CellCentre(int32_t row, int32_t column) const {
    Vector3 c{0.0f, 0.0f, 0.0f};
    m_pTerrainMgr->CellCenterToWorld(row, column, &c.x, &c.z);
    return c;
}

bool QelPathFinder::CellWalkable(int32_t row, int32_t column, int32_t mode) const {
    // Cells off the grid are missing; the grid is not asked for them (it would log each one).
    if (row < 0 || column < 0 || row >= m_nSide || column >= m_nSide) return false;
    // The grid is queried column first; a missing cell or one with no sub-cells is blocked.
    const QelMHGridCell* cell = m_pTerrainMgr->GetWorldGrid(column, row);
    if (!cell || cell->vMGrid.empty()) return false;
    // Only the first sub-cell's mask decides, and a negative mode is never walkable.
    return mode >= 0 && m_pTerrainMgr->HasMaskFlag(cell->vMGrid[0].mask, uint32_t(mode));
}

// The squared grid distance to the goal, with no cost for the way already walked. For example,
// with the goal at (10, 10) and the cell at (7, 14), dr = -3 and dc = 4, so the priority is 25, or
// 100025 if the cell is blocked.
float QelPathFinder::GetPriority(int32_t row, int32_t column) const {
    const int64_t dr = int64_t(row) - m_nGoalRow;
    const int64_t dc = int64_t(column) - m_nGoalCol;
    const float penalty = CellWalkable(row, column, m_nMode) ? 0.0f : kBlockedPenalty;
    return penalty + float(dr * dr + dc * dc);
}

bool QelPathFinder::IsStraightWalkable(const Vector3& from, const Vector3& to, float step, int32_t mode) const {
    if (!m_pTerrainMgr) return false;
    if (from.x == to.x && from.z == to.z) return true;
    // A step of 0 (or less, or NaN) would never reach the end.
    if (!(step > 0.0f)) return false;
    Vector3 d{to.x - from.x, 0.0f, to.z - from.z};
    const float lengthSq = d.x * d.x + d.z * d.z;
    // Direction and length are horizontal only, so each pass moves exactly step units in x and z.
    plat::d3dx::Vec3Normalize(&d, &d);
    Vector3 p = from;
    for (;;) {
        p.x += d.x * step;
        p.z += d.z * step;
        // The first sample at or past the end is clamped onto `to`, so the end is always tested
        // last. For example, a 20-unit walk with step 8.5 tests 8.5, then 17, then `to` in place
        // of 25.5.
        const bool last = HorizontalDistanceSq(from, p) >= lengthSq;
        if (last) p = to;
        int32_t row = 0, column = 0;
        ToCell(p, &row, &column);
        if (!CellWalkable(row, column, mode)) return false;
        if (last) return true;
    }
}

// ---- Search state ------------------------------------------------------------------------------

bool QelPathFinder::IsAborted() {
    // The flag is checked before the clock, so m_dwElapsed is refreshed only while the flag is
    // clear.
    if (m_bAbort.load()) {
        LogForceAbort();
        return true;
    }
    m_dwElapsed = Now() - m_dwStartTick;
    if (m_dwElapsed > m_dwTimeLimit) {
        LogTimeOver();
        return true;
    }
    return false;
}

// Returns the one record for a cell key and creates it on first use. Null means all 6000 pool
// records are taken.
QelPathNode* QelPathFinder::GetNode(int64_t key) {
    const auto found = m_Nodes.find(key);
    if (found != m_Nodes.end()) return found->second;
    if (m_nNodeCount >= kNodePoolSize) return nullptr;
    QelPathNode* node = &m_NodePool[m_nNodeCount++];
    *node = QelPathNode{};
    node->key = key;
    m_Nodes.emplace(key, node);
    return node;
}

// Pointers into the pool from the previous search must not be used after this. m_SmoothPath is not
// cleared here.
void QelPathFinder::Reset() {
    m_WayPoints.clear();
    m_Chain.clear();
    m_OpenHeap.clear();
    m_Nodes.clear();
    m_nNodeCount = 0;
}

// ---- Open heap ----------------------------------------------------------------------------------

void QelPathFinder::HeapSiftUp(int32_t index, QelPathNode* node) {
    // A node rises above its parent only when its priority is strictly lower.
    while (index > 0) {
        // The parent of slot i is (i - 1) / 2; for example, slot 5 has parent 2, and slot 2 has
        // parent 0.
        const int32_t parent = (index - 1) / 2;
        QelPathNode* above = m_OpenHeap[size_t(parent)];
        if (!(above->priority > node->priority)) break;
        m_OpenHeap[size_t(index)] = above;
        above->heapIndex = index;
        index = parent;
    }
    // Every moved node's heapIndex is kept current so Search can sift an open node from where it
    // sits.
    m_OpenHeap[size_t(index)] = node;
    node->heapIndex = index;
}

void QelPathFinder::HeapPush(QelPathNode* node) {
    m_OpenHeap.push_back(node);
    HeapSiftUp(int32_t(m_OpenHeap.size()) - 1, node);
}

// Precondition: the heap is not empty, which Search checks before each call.
QelPathNode* QelPathFinder::HeapPop() {
    QelPathNode* top = m_OpenHeap.front();
    top->heapIndex = -1;
    QelPathNode* value = m_OpenHeap.back();
    m_OpenHeap.pop_back();
    const int32_t len = int32_t(m_OpenHeap.size());
    if (len == 0) return top;
    // The hole goes down to a leaf along the smaller child (the right one on equal
    // priorities), then the last node is put into it and rises.
    int32_t hole = 0;
    int32_t child = 0;
    // While the hole has two children, it moves to the smaller one. For example, with 4 nodes
    // left, (4 - 1) / 2 = 1, so only the root's two children are compared.
    while (child < (len - 1) / 2) {
        child = 2 * (child + 1);
        if (m_OpenHeap[size_t(child)]->priority > m_OpenHeap[size_t(child - 1)]->priority) --child;
        m_OpenHeap[size_t(hole)] = m_OpenHeap[size_t(child)];
        m_OpenHeap[size_t(hole)]->heapIndex = hole;
        hole = child;
    }
    // With an even count, the last inner slot has only a left child, which the loop cannot take.
    // For example, with 4 left and the hole at 1, slot 3 moves up.
    if ((len & 1) == 0 && child == (len - 2) / 2) {
        child = 2 * (child + 1);
        m_OpenHeap[size_t(hole)] = m_OpenHeap[size_t(child - 1)];
        m_OpenHeap[size_t(hole)]->heapIndex = hole;
        hole = child - 1;
    }
    // The former last node fills the leaf hole and climbs back by priority.
    HeapSiftUp(hole, value);
    return top;
}

// ---- Operations ----------------------------------------------------------------------------------

bool QelPathFinder::FindPath(const Vector3& start, const Vector3& goal, uint16_t height, int32_t mode) {
    // The lock is held for the whole search, so CheckDirectPath and GetSmoothPath on other threads
    // wait until it returns.
    QelAutoLock lock(m_Lock, kLockSite, __LINE__);
    if (!m_pTerrainMgr || !m_pTerrainMgr->GetZone()) return false;
    // The zone's x cell count bounds both rows and columns and scales Key, so the grid is treated
    // as square.
    m_nSide = m_pTerrainMgr->GetZone()->m_nCellsX;
    m_dwTimeLimit = kTimeLimitMs;
    m_vStart = start;
    m_vGoal = goal;
    m_nStartHeight = height;
    int32_t goalRow = 0, goalColumn = 0;
    ToCell(goal, &goalRow, &goalColumn);
    // A blocked goal fails before any node is used, and the previous way points stay as they were.
    if (!CellWalkable(goalRow, goalColumn, mode)) return false;
    m_fStep = kSearchStep;
    m_nMode = mode;
    return Search();
}

bool QelPathFinder::Search() {
    // Clearing the flag here means an Abort made before this point does not stop the new search.
    m_bAbort.store(0);
    ToCell(m_vStart, &m_nStartRow, &m_nStartCol);
    ToCell(m_vGoal, &m_nGoalRow, &m_nGoalCol);
    // Reset runs before any record is taken, so the start record is pool slot 0 and never null.
    Reset();
    m_nStartKey = Key(m_nStartRow, m_nStartCol);
    m_nGoalKey = Key(m_nGoalRow, m_nGoalCol);
    QelPathNode* first = GetNode(m_nStartKey);
    const int64_t dr = int64_t(m_nStartRow) - m_nGoalRow;
    const int64_t dc = int64_t(m_nStartCol) - m_nGoalCol;
    first->state = QelPathNode::kOpen;
    first->parent = nullptr;
    // The start gets no blocked penalty, so a start on a blocked cell is still expanded.
    first->priority = float(dr * dr + dc * dc);
    first->row = m_nStartRow;
    first->column = m_nStartCol;
    first->height = m_nStartHeight;
    HeapPush(first);
    // The goal's record is reserved here and counts against the pool even if the goal is never
    // reached.
    GetNode(m_nGoalKey);
    m_dwStartTick = Now();
    m_dwElapsed = 0;

    // Neighbours are tried in this order: column - 1, row - 1, row + 1, column + 1. There are no
    // diagonal moves.
    static constexpr int32_t kSteps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    for (;;) {
        if (IsAborted() || m_OpenHeap.empty()) return false;
        QelPathNode* current = HeapPop();
        // The goal is detected on pop. A start already in the goal cell pops with no parent, and
        // MakeWayPoints then answers false.
        if (current->key == m_nGoalKey) return BuildPath(current);
        for (const auto& step : kSteps) {
            if (IsAborted()) return false;
            const int32_t row = current->row + step[0];
            const int32_t column = current->column + step[1];
            if (!CellWalkable(row, column, m_nMode)) continue;
            const float p = GetPriority(row, column);
            QelPathNode* node = GetNode(Key(row, column));
            if (!node) return false;
            // A cell's priority depends only on the cell, so an open neighbour comes back with an
            // equal p and is not skipped. Its parent becomes current, and the sift-up leaves it in
            // place. Closed cells are never reopened.
            if ((node->state == QelPathNode::kOpen && p > node->priority) || node->state == QelPathNode::kClosed)
                continue;
            node->parent = current;
            node->priority = p;
            node->row = row;
            node->column = column;
            // Only the start keeps the requested height; every other node, turning points
            // included, carries 0.
            node->height = 0;
            if (node->state == QelPathNode::kOpen) {
                HeapSiftUp(node->heapIndex, node);
            } else {
                node->state = QelPathNode::kOpen;
                HeapPush(node);
            }
        }
        current->state = QelPathNode::kClosed;
        if (IsAborted()) {
            QelLogPrintf(u"== Path Find Abort ( Time Over or Force abort ) ====");
            return false;
        }
        if (m_OpenHeap.empty()) return false;
    }
}

// The parent links run from goal to start, so m_Chain is in that order. With no parent, the chain
// stays empty.
bool QelPathFinder::BuildPath(QelPathNode* goal) {
    if (IsAborted()) return false;
    if (goal->parent) {
        for (QelPathNode* node = goal; node; node = node->parent) {
            m_Chain.push_back(node);
            if (IsAborted()) return false;
        }
    }
    return MakeWayPoints();
}

bool QelPathFinder::MakeWayPoints() {
    if (IsAborted()) return false;
    // The goal goes in first and each later point is pushed to the front, giving the order start,
    // turns, goal.
    m_WayPoints.push_back(m_vGoal);
    if (m_Chain.empty()) return false;
    const size_t count = m_Chain.size();
    size_t anchor = 0;
    bool endReached = false;
    while (!endReached) {
        if (IsAborted()) {
            m_WayPoints.clear();
            return false;
        }
        const QelPathNode* a = m_Chain[anchor];
        size_t farthest = anchor;
        for (size_t j = anchor + 1;; ++j) {
            if (j >= count) {
                endReached = true;
                break;
            }
            const QelPathNode* c = m_Chain[j];
            const bool sameRow = c->row == a->row;
            const bool sameColumn = c->column == a->column;
            // The scan continues only while a chain cell shares exactly one of row or column with
            // the anchor, that is, while it lies on a straight line from it.
            if (sameRow == sameColumn) break;
            // The request's own mode: a straight piece must not cross cells that mode forbids.
            if (IsStraightWalkable(CellCentre(a->row, a->column), CellCentre(c->row, c->column), m_fStep, m_nMode))
                farthest = j;
            if (IsAborted()) {
                m_WayPoints.clear();
                return false;
            }
        }
        // Running off the chain's end means the last straight piece reaches the start, so no
        // turning point is added for it.
        if (endReached) break;
        // No straight piece from the anchor was walkable, so the next chain cell becomes the
        // anchor with nothing emitted.
        if (farthest == anchor) {
            ++anchor;
            continue;
        }
        // For example, the chain (5,5), (5,4), (5,3), (4,3), (3,3), from goal to start, turns only
        // at (5,3), giving start, centre of (5,3), goal.
        const QelPathNode* turn = m_Chain[farthest];
        Vector3 point = CellCentre(turn->row, turn->column);
        point.y = float(turn->height) - kServerHeightBase;
        m_WayPoints.push_front(point);
        anchor = farthest;
    }
    m_WayPoints.push_front(m_vStart);
    ReduceNearest();
    ReduceFarthest();
    if (IsAborted()) {
        m_WayPoints.clear();
        return false;
    }
    return true;
}

// Returns the nearest later point that points[i] can walk straight to. It returns -1 when i is one
// of the last two points or when there are fewer than two candidates.
int32_t QelPathFinder::FindNearestVisible(const std::vector<Vector3>& points, int32_t i) const {
    const int32_t last = int32_t(points.size()) - 1;
    if (std::abs(last - i) <= 1) return -1;
    std::vector<int32_t> candidates;
    for (int32_t c = i; c <= last; ++c)
        if (IsStraightWalkable(points[size_t(i)], points[size_t(c)], m_fStep, m_nMode)) candidates.push_back(c);
    if (candidates.size() < 2) return -1;
    float best = kNearestStart;
    int32_t found = -1;
    // For example, i = 0 with visible indices 0, 1, 3, 4: position 1 is skipped, index 0 has
    // distance 0, and the nearer of 3 and 4 wins.
    for (size_t position = 0; position < candidates.size(); ++position) {
        // The candidate whose place in the list equals the anchor's index + 1 is left out.
        if (int64_t(position) == int64_t(i) + 1) continue;
        const int32_t c = candidates[position];
        const float d = std::sqrt(HorizontalDistanceSq(points[size_t(i)], points[size_t(c)]));
        // Zero distance drops i and any later point on top of it, so the result is above i or -1.
        if (d == 0.0f) continue;
        if (d < best) {
            best = d;
            found = c;
        }
    }
    return found;
}

void QelPathFinder::ReduceNearest() {
    const std::vector<Vector3> points(m_WayPoints.begin(), m_WayPoints.end());
    if (points.size() <= 2) {
        LogSizeTwo();
        return;
    }
    const int32_t last = int32_t(points.size()) - 1;
    m_WayPoints.clear();
    // The first point is always kept, and emitted keeps an index from being appended twice.
    std::deque<Vector3> out{points[0]};
    std::vector<int32_t> emitted;
    auto recorded = [&](int32_t k) { return std::find(emitted.begin(), emitted.end(), k) != emitted.end(); };
    int32_t i = 0;
    bool reached = false;
    while (i < last) {
        const int32_t k = FindNearestVisible(points, i);
        if (k != -1) {
            if (!recorded(k)) {
                out.push_back(points[size_t(k)]);
                emitted.push_back(k);
            }
            reached = k == last;
            i = k;
        } else {
            if (!recorded(i)) {
                out.push_back(points[size_t(i) + 1]);
                emitted.push_back(i + 1);
            }
            ++i;
        }
        // An early return leaves m_WayPoints empty, since it was cleared above; MakeWayPoints then
        // sees the abort and answers false.
        if (m_bAbort.load()) {
            LogForceAbort();
            return;
        }
        if (Now() - m_dwStartTick > m_dwTimeLimit) {
            LogTimeOver();
            return;
        }
    }
    // The last point is appended unless the final jump landed on it.
    if (!reached) out.push_back(points[size_t(last)]);
    m_WayPoints = std::move(out);
}

// Searches from the last point backward. Index i itself qualifies, so the result is i when nothing
// later is visible, and -1 near the end or on abort.
int32_t QelPathFinder::FindLastVisible(const std::vector<Vector3>& points, int32_t i) {
    const int32_t last = int32_t(points.size()) - 1;
    if (std::abs(last - i) <= 1) return -1;
    for (int32_t c = last; c >= i; --c) {
        const bool visible = IsStraightWalkable(points[size_t(i)], points[size_t(c)], m_fStep, m_nMode);
        if (IsAborted()) return -1;
        if (visible) return c;
    }
    return -1;
}

void QelPathFinder::ReduceFarthest() {
    if (IsAborted()) return;
    const std::vector<Vector3> points(m_WayPoints.begin(), m_WayPoints.end());
    if (points.size() <= 2) {
        LogSizeTwo();
        return;
    }
    const int32_t last = int32_t(points.size()) - 1;
    m_WayPoints.clear();
    std::deque<Vector3> out{points[0]};
    int32_t i = 0;
    bool reached = false;
    // For example, six points where 0 sees 3 and 3 sees 5 reduce to 0, 3, 5.
    while (i < last) {
        const int32_t k = FindLastVisible(points, i);
        // Any k not above i advances one point. An abort therefore finishes in single steps, and
        // MakeWayPoints clears the result afterwards.
        if (k > i) {
            out.push_back(points[size_t(k)]);
            reached = k == last;
            i = k;
        } else {
            out.push_back(points[size_t(i) + 1]);
            ++i;
        }
    }
    if (!reached) out.push_back(points[size_t(last)]);
    m_WayPoints = std::move(out);
}

bool QelPathFinder::CheckDirectPath(const Vector3& start, const Vector3& goal, uint16_t height, float step,
                                    int32_t mode) {
    QelAutoLock lock(m_Lock, kLockSite, __LINE__);
    // The way points are cleared first, so a failed check leaves none.
    m_WayPoints.clear();
    if (!m_pTerrainMgr || !m_pTerrainMgr->GetZone()) return false;
    m_nSide = m_pTerrainMgr->GetZone()->m_nCellsX;
    // The mode and step stay for later calls; GetSmoothPath checks with this mode.
    m_nMode = mode;
    m_fStep = step;
    if (!IsStraightWalkable(start, goal, step, mode)) return false;
    m_WayPoints.push_back(start);
    m_WayPoints.push_back(goal);
    return true;
}

std::deque<Vector3> QelPathFinder::GetSmoothPath() {
    QelAutoLock lock(m_Lock, kLockSite, __LINE__);
    m_SmoothPath.clear();
    const size_t count = m_WayPoints.size();
    // Two way points or fewer are not smoothed and come back unchanged.
    if (count > 2) {
        for (size_t i = 0; i < count; ++i) {
            const Vector3& p1 = m_WayPoints[i];
            const Vector3& p2 = m_WayPoints[std::min(i + 1, count - 1)];
            const Vector3& p3 = m_WayPoints[std::min(i + 2, count - 1)];
            for (int s = 0; s < kSmoothSamples; ++s) {
                Vector3 out{};
                // With p1 as both of the first two control points, each sample runs from p1 toward
                // p2 at t = 0, 0.125 … 0.875. At the end, p2 and p3 clamp to the last point, so n
                // way points give 8n samples.
                plat::d3dx::Vec3CatmullRom(&out, &p1, &p1, &p2, &p3, float(s) * 0.125f);
                m_SmoothPath.push_back(out);
            }
        }
    }
    if (m_SmoothPath.empty()) return m_WayPoints;
    // The grid side is refreshed because the checks below reach CellWalkable.
    if (m_pTerrainMgr && m_pTerrainMgr->GetZone()) m_nSide = m_pTerrainMgr->GetZone()->m_nCellsX;
    // One blocked 0.1-step piece returns the unsmoothed way points instead.
    for (size_t i = 0; i + 1 < m_SmoothPath.size(); ++i)
        if (!IsStraightWalkable(m_SmoothPath[i], m_SmoothPath[i + 1], kSmoothStep, m_nMode)) return m_WayPoints;
    return m_SmoothPath;
}
