#pragma once
// The walking route of the player over the zone's world grid (the movement cells of the
// terrain scene manager). A best-first search on the 4-connected grid whose priority is the
// squared grid distance to the goal alone, then three passes that turn the cell chain into
// a short list of way points: turning points of the chain, the nearest visible way point
// from each, the farthest visible one from each.
//
// The game asks for a straight walk first (CheckDirectPath, main thread); when that fails its
// path-finder thread runs the search (FindPath), and the main thread reads the result with
// GetSmoothPath. Every operation holds the finder's lock for its whole run, so the main
// thread's calls wait for a running search. The stop flag is the one thing written from
// outside while a search runs; the search polls it between steps.
//
// Nodes come from a fixed pool of 6000 records; the search also ends after 10000 ms of the
// clock source (the platform clock unless a test or tool gives its own).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "platform/render/D3DXMath.h"

class QelTerrainSceneMgr;

// One cell the search reached.
struct QelPathNode {
    enum State : int32_t { kNew = 0, kOpen = 1, kClosed = 2 };

    QelPathNode* parent = nullptr;
    float priority = 0.0f;
    int32_t state = kNew;
    int32_t row = 0;
    int32_t column = 0;
    uint16_t height = 0;
    int64_t key = -1;
    // The node's place in the open heap, -1 outside it.
    int32_t heapIndex = -1;
};

class QelPathFinder {
public:
    using Vector3 = plat::d3dx::Vector3;
    using ClockSource = std::function<uint32_t()>;

    static constexpr uint32_t kNodePoolSize = 6000;
    static constexpr uint32_t kTimeLimitMs = 10000;
    // The sampling step of the search's straight-walk tests.
    static constexpr float kSearchStep = 8.5f;
    // The step of GetSmoothPath's checks.
    static constexpr float kSmoothStep = 0.1f;
    // Added to the priority of a cell the walk mode forbids.
    static constexpr float kBlockedPenalty = 100000.0f;
    // Eight smoothed points per way point.
    static constexpr int kSmoothSamples = 8;
    // Way points carry the server height: height value - 32767.
    static constexpr float kServerHeightBase = 32767.0f;
    static constexpr const char* kLockSite = "Terrain\\QelPathFinder";

    explicit QelPathFinder(QelTerrainSceneMgr* terrain);
    ~QelPathFinder();
    QelPathFinder(const QelPathFinder&) = delete;
    QelPathFinder& operator=(const QelPathFinder&) = delete;

    // The route from start to goal in `mode` (a flag bit of the mask kinds); on true the way
    // points run from start to goal. The goal cell must be walkable, the start need not.
    bool FindPath(const Vector3& start, const Vector3& goal, uint16_t height, int32_t mode);
    // On true the way points are [start, goal]. Neither the stop flag nor the timer is
    // touched.
    bool CheckDirectPath(const Vector3& start, const Vector3& goal, uint16_t height, float step, int32_t mode);
    // The smoothed route when every piece of it is walkable, else the way points; empty means
    // the character cannot go there.
    std::deque<Vector3> GetSmoothPath();

    // Stops a running search at its next check.
    void Abort() { m_bAbort.store(1); }
    bool IsAbortSet() const { return m_bAbort.load() != 0; }
    // The way points of the last search (the result area).
    const std::deque<Vector3>& GetWayPoints() const { return m_WayPoints; }
    uint32_t GetNodeCount() const { return m_nNodeCount; }
    uint32_t GetElapsed() const { return m_dwElapsed; }
    // The clock the time limit reads (once per check); null gives the platform clock back.
    void SetClockSource(ClockSource source);

    // A straight walk over the grid: samples every `step` units from `from` (not tested) to
    // `to` (tested) must lie on cells walkable in `mode`. A step that is not above 0 answers
    // false (it would never advance).
    bool IsStraightWalkable(const Vector3& from, const Vector3& to, float step, int32_t mode) const;

private:
    bool IsAborted();
    uint32_t Now() const;
    bool CellWalkable(int32_t row, int32_t column, int32_t mode) const;
    float GetPriority(int32_t row, int32_t column) const;
    QelPathNode* GetNode(int64_t key);
    void Reset();
    bool Search();
    bool BuildPath(QelPathNode* goal);
    bool MakeWayPoints();
    void ReduceNearest();
    void ReduceFarthest();
    int32_t FindNearestVisible(const std::vector<Vector3>& points, int32_t i) const;
    int32_t FindLastVisible(const std::vector<Vector3>& points, int32_t i);
    // The cell under a world point, and a cell's centre at y = 0.
    void ToCell(const Vector3& p, int32_t* row, int32_t* column) const;
    Vector3 CellCentre(int32_t row, int32_t column) const;
    int64_t Key(int32_t row, int32_t column) const;
    // The open heap: a binary min-heap on priority, built as the standard push-heap and
    // pop-heap algorithms build it; each node knows its place so that it is found at once.
    void HeapPush(QelPathNode* node);
    QelPathNode* HeapPop();
    void HeapSiftUp(int32_t index, QelPathNode* node);

    QelTerrainSceneMgr* m_pTerrainMgr;
    std::unordered_map<int64_t, QelPathNode*> m_Nodes;
    std::vector<QelPathNode*> m_OpenHeap;
    std::vector<QelPathNode*> m_Chain;
    std::deque<Vector3> m_WayPoints;
    std::deque<Vector3> m_SmoothPath;
    int32_t m_nStartRow = 0;
    int32_t m_nStartCol = 0;
    int32_t m_nGoalRow = 0;
    int32_t m_nGoalCol = 0;
    int64_t m_nGoalKey = -1;
    int64_t m_nStartKey = -1;
    Vector3 m_vStart{0.0f, 0.0f, 0.0f};
    Vector3 m_vGoal{0.0f, 0.0f, 0.0f};
    uint16_t m_nStartHeight = 0;
    std::unique_ptr<QelPathNode[]> m_NodePool;
    uint16_t m_nNodeCount = 0;
    uint32_t m_dwStartTick = 0;
    uint32_t m_dwElapsed = 0;
    uint32_t m_dwTimeLimit = 0;
    float m_fStep = 0.0f;
    int32_t m_nMode = 0;
    // Written by the main thread while the search thread polls it.
    std::atomic<uint8_t> m_bAbort{0};
    ClockSource m_Clock;
    // The world grid's side and the zone's cell size and depth, taken when an operation
    // begins.
    int64_t m_nSide = 0;
    float m_fCellSize = 0.0f;
    float m_fDepth = 0.0f;
    QelThreadLock m_Lock;
};
