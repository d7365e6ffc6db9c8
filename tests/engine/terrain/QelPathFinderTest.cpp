// The path finder on movement grids written as text (zonetool/PathGrid.h): the straight walk,
// the search with its neighbour order and heap ties, the way-point passes, the smoothing, the
// node pool, the time limit and the stop flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/terrain/QelPathFinder.h"
#include "engine/terrain/TerrainTestSupport.h"
#include "zonetool/PathGrid.h"

using namespace terraintest;
using PathPoint = plat::d3dx::Vector3;

namespace {

constexpr float kCell = 10.0f;

class PathFinder : public TerrainFixture {
protected:
    // A fresh manager for each grid: the world grid is made once per zone.
    std::unique_ptr<QelTerrainSceneMgr> terrain = std::make_unique<QelTerrainSceneMgr>(nullptr);
    QelPathFinder* finder = terrain->GetPathFinder();
    float depth = 0.0f;

    void Grid(const std::vector<std::string>& rows) {
        terrain = std::make_unique<QelTerrainSceneMgr>(nullptr);
        finder = terrain->GetPathFinder();
        const std::string why = zonew::LoadPathGrid(zonew::PathGridText(uint32_t(rows.size()), kCell, rows), *terrain);
        ASSERT_EQ(why, "");
        depth = float(rows.size()) * kCell;
        log.Reset();
    }
    // The centre of (row, column) at y = 0, and with the way points' height.
    PathPoint Centre(int row, int column) const { return {(float(column) + 0.5f) * kCell, 0.0f, depth - (float(row) + 0.5f) * kCell}; }
    PathPoint Turn(int row, int column) const {
        PathPoint p = Centre(row, column);
        p.y = -32767.0f;
        return p;
    }
    std::vector<PathPoint> Way() const { return {finder->GetWayPoints().begin(), finder->GetWayPoints().end()}; }
};

void ExpectPoints(const std::vector<PathPoint>& got, const std::vector<PathPoint>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << i;
        EXPECT_FLOAT_EQ(got[i].z, want[i].z) << i;
    }
}

TEST_F(PathFinder, DirectPathGivesTheTwoPointsOrNothing) {
    Grid({"....", ".#..", "....", "...."});
    struct Case {
        PathPoint from, to;
        float step;
        bool walkable;
    } cases[] = {
        {Centre(0, 0), Centre(0, 3), 1.0f, true},
        {Centre(3, 0), Centre(0, 3), 1.0f, true},   // the anti-diagonal misses the wall
        {Centre(0, 0), Centre(3, 3), 1.0f, false},  // through the wall
        {Centre(0, 0), Centre(2, 2), 1.0f, false},
        {Centre(0, 0), Centre(0, 3), 0.0f, false},  // a step that never advances
        {Centre(0, 0), Centre(0, 3), -1.0f, false},
        {Centre(0, 0), Centre(0, 0), 0.0f, true},   // the same point needs no step
        {Centre(0, 0), {45.0f, 0.0f, 35.0f}, 1.0f, false},  // off the grid
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finder->CheckDirectPath(c.from, c.to, 7, c.step, 0), c.walkable) << c.to.x << " " << c.to.z << " " << c.step;
        if (c.walkable)
            ExpectPoints(Way(), {c.from, c.to});
        else
            EXPECT_TRUE(Way().empty());
    }
    finder->Abort();
    EXPECT_TRUE(finder->CheckDirectPath(Centre(0, 0), Centre(0, 3), 0, 1.0f, 0)) << "the stop flag is not read";
    EXPECT_TRUE(finder->IsAbortSet()) << "nor cleared";
}

TEST_F(PathFinder, TheGoalMustBeWalkableTheStartNeedNot) {
    Grid({"#...", "....", "...#", "_..."});
    EXPECT_FALSE(finder->FindPath(Centre(0, 1), Centre(2, 3), 0, 0)) << "a wall";
    EXPECT_FALSE(finder->FindPath(Centre(0, 1), Centre(3, 0), 0, 0)) << "a cell without layer";
    EXPECT_EQ(finder->GetNodeCount(), 0u) << "no search ran";
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(finder->FindPath(Centre(0, 0), Centre(3, 3), 0, 0)) << "searched from a wall";
    EXPECT_EQ(Way().front().x, Centre(0, 0).x);
    EXPECT_EQ(Way().back().z, Centre(3, 3).z);
    EXPECT_FALSE(finder->FindPath(Centre(1, 1), {12.0f, 0.0f, 28.0f}, 0, 0)) << "start and goal in one cell";
}

TEST_F(PathFinder, AStraightCorridorGivesStartAndGoal) {
    Grid({"######", "......", "######", "######", "######", "######"});
    const PathPoint start{3.0f, 0.0f, Centre(1, 0).z + 2.0f};
    const PathPoint goal{57.0f, 0.0f, Centre(1, 5).z - 1.0f};
    ASSERT_TRUE(finder->FindPath(start, goal, 0, 0));
    ExpectPoints(Way(), {start, goal});
    EXPECT_EQ(CountLog("Find Path Error m_WayPoints size 2 under !!!!!!!!!!!!"), 2u) << "both passes";
    const std::deque<PathPoint> smooth = finder->GetSmoothPath();
    ExpectPoints({smooth.begin(), smooth.end()}, {start, goal});
}

// Down the left side, then along the bottom: (row + 1) comes before (column + 1) among the
// neighbours, and of two equal priorities the one pushed first leaves the heap first.
TEST_F(PathFinder, NeighbourOrderAndHeapTiesDecideTheRoute) {
    Grid({"...", ".#.", "..."});
    ASSERT_TRUE(finder->FindPath(Centre(0, 0), Centre(2, 2), 0, 0));
    // The chain (2,2) (2,1) (2,0) (1,0) (0,0) turns at (2,0); the nearest pass cannot see the
    // goal from the start and keeps the turn; the farthest pass repeats the goal.
    ExpectPoints(Way(), {Centre(0, 0), Turn(2, 0), Centre(2, 2), Centre(2, 2)});
    // With the left side walled the route goes right, then down.
    Grid({"...", "##.", "..."});
    ASSERT_TRUE(finder->FindPath(Centre(0, 0), Centre(2, 0), 0, 0));
    EXPECT_GE(Way().size(), 3u);
    for (size_t i = 0; i + 1 < Way().size(); ++i)
        EXPECT_TRUE(finder->IsStraightWalkable(Way()[i], Way()[i + 1], 1.0f, 0)) << i;
}

TEST_F(PathFinder, AnLShapedRouteTurnsAtTheCornerCellsCentre) {
    Grid({".####", ".####", ".####", ".####", "....."});
    ASSERT_TRUE(finder->FindPath(Centre(0, 0), Centre(4, 4), 0, 0));
    ExpectPoints(Way(), {Centre(0, 0), Turn(4, 0), Centre(4, 4), Centre(4, 4)});
    // The curve bends inside the corridor's cells: eight points per way point.
    const std::deque<PathPoint> smooth = finder->GetSmoothPath();
    ASSERT_EQ(smooth.size(), 32u);
    for (size_t i = 0; i + 1 < smooth.size(); ++i) EXPECT_TRUE(finder->IsStraightWalkable(smooth[i], smooth[i + 1], 0.1f, 0)) << i;
}

TEST_F(PathFinder, ASmoothPathThatCutsAWallGivesTheWayPointsBack) {
    // A long bottom leg pulls the curve into the wall left of the corridor before the corner.
    std::vector<std::string> rows(10, "#.########");
    rows[4] = "#.........";
    for (size_t r = 5; r < 10; ++r) rows[r] = "##########";
    Grid(rows);
    ASSERT_TRUE(finder->FindPath(Centre(0, 1), Centre(4, 9), 0, 0));
    ExpectPoints(Way(), {Centre(0, 1), Turn(4, 1), Centre(4, 9), Centre(4, 9)});
    const std::deque<PathPoint> smooth = finder->GetSmoothPath();
    ExpectPoints({smooth.begin(), smooth.end()}, Way());
}

TEST_F(PathFinder, ASmoothPathThatStaysWalkableIsReturned) {
    std::vector<std::string> rows(12, "............");
    rows[5] = "#########...";
    Grid(rows);
    ASSERT_TRUE(finder->FindPath(Centre(0, 0), Centre(11, 0), 0, 0));
    ASSERT_GT(Way().size(), 2u);
    const std::deque<PathPoint> smooth = finder->GetSmoothPath();
    EXPECT_EQ(smooth.size(), Way().size() * 8);
    EXPECT_FLOAT_EQ(smooth[0].x, Way()[0].x);
    EXPECT_FLOAT_EQ(smooth.back().x, Way().back().x) << "the last point repeats eight times";
}

// The way-point scan tests straight walks in the request's own mode: an L of cells walkable
// only in mode 4 keeps its corner (tested in mode 0 the corner is lost and the route runs
// straight through the walls).
TEST_F(PathFinder, WayPointsAreCheckedInTheRequestsMode) {
    Grid({"4####", "4####", "4####", "4####", "44444"});
    EXPECT_FALSE(finder->FindPath(Centre(0, 0), Centre(4, 4), 0, 0)) << "mode 0 has no walkable goal";
    ASSERT_TRUE(finder->FindPath(Centre(0, 0), Centre(4, 4), 0, 4));
    ExpectPoints(Way(), {Centre(0, 0), Turn(4, 0), Centre(4, 4), Centre(4, 4)});
    for (size_t i = 0; i + 1 < Way().size(); ++i)
        EXPECT_TRUE(finder->IsStraightWalkable(Way()[i], Way()[i + 1], 0.5f, 4)) << i;
    // A mode-0 cell in the way of a mode-4 search is a wall to it.
    Grid({".....", ".....", "..0..", ".....", "....."});
    ASSERT_TRUE(finder->FindPath(Centre(2, 0), Centre(2, 4), 0, 4));
    for (size_t i = 0; i + 1 < Way().size(); ++i)
        EXPECT_TRUE(finder->IsStraightWalkable(Way()[i], Way()[i + 1], 0.5f, 4)) << i;
}

TEST_F(PathFinder, SixThousandNodesRunOutOnALargeOpenArea) {
    std::vector<std::string> rows(100, std::string(100, '.'));
    // The goal is walkable but walled in: the search floods the area.
    rows[50][49] = rows[50][51] = rows[49][50] = rows[51][50] = '#';
    Grid(rows);
    EXPECT_FALSE(finder->FindPath(Centre(0, 0), Centre(50, 50), 0, 0));
    EXPECT_EQ(finder->GetNodeCount(), QelPathFinder::kNodePoolSize);
    EXPECT_TRUE(Way().empty());
}

// A clock source that answers `start` and, from its k-th read on, start + 10001; or sets the
// stop flag at its k-th read.
struct Reads {
    uint32_t start = 1000;
    uint32_t count = 0;
    uint32_t overAt = 0;
    uint32_t abortAt = 0;
    QelTerrainSceneMgr* terrain = nullptr;
    uint32_t operator()() {
        ++count;
        if (abortAt && count == abortAt) terrain->AbortPathFind();
        return overAt && count >= overAt ? start + QelPathFinder::kTimeLimitMs + 1 : start;
    }
};

TEST_F(PathFinder, TimeOutAndAbortAtChosenReads) {
    Grid({".####", ".####", ".####", ".####", "....."});
    // Reads of a full run: the first is the start tick.
    Reads all;
    finder->SetClockSource([&all] { return all(); });
    ASSERT_TRUE(finder->FindPath(Centre(0, 0), Centre(4, 4), 0, 0));
    ASSERT_GT(all.count, 10u);
    const std::vector<uint32_t> chosen = {2, 3, 5, all.count / 2, all.count - 1, all.count};
    for (const bool abort : {false, true})
        for (uint32_t k : chosen) {
            log.Reset();
            Reads r;
            r.terrain = terrain.get();
            (abort ? r.abortAt : r.overAt) = k;
            finder->SetClockSource([&r] { return r(); });
            // An abort at the last read lands after the last check reads the clock.
            const bool found = finder->FindPath(Centre(0, 0), Centre(4, 4), 0, 0);
            if (abort && k == all.count) {
                EXPECT_TRUE(found);
                continue;
            }
            EXPECT_FALSE(found) << abort << " " << k;
            EXPECT_TRUE(Way().empty()) << abort << " " << k;
            const std::string line = abort ? "====== Path Find Force Abort ======" : "====== Path Find Time Over ======";
            EXPECT_GE(CountLog(line), 1u) << k;
        }
    // The clock passes the 32-bit wrap during a search: no time-out.
    uint32_t tick = 0xfffffff0u;
    finder->SetClockSource([&tick] { return tick++; });
    EXPECT_TRUE(finder->FindPath(Centre(0, 0), Centre(4, 4), 0, 0));
    EXPECT_LT(finder->GetElapsed(), 1000u);
    finder->SetClockSource(nullptr);
}

TEST_F(PathFinder, AbortDuringTheSearchStepLogsTheAbortLine) {
    std::vector<std::string> rows(40, std::string(40, '.'));
    for (int r = 5; r < 40; ++r) rows[size_t(r)][20] = '#';
    Grid(rows);
    Reads r;
    r.terrain = terrain.get();
    r.abortAt = 40;
    finder->SetClockSource([&r] { return r(); });
    EXPECT_FALSE(finder->FindPath(Centre(39, 0), Centre(39, 39), 0, 0));
    EXPECT_EQ(CountLog("====== Path Find Force Abort ======"), 1u);
    finder->SetClockSource(nullptr);
    log.Reset();
    EXPECT_TRUE(finder->FindPath(Centre(39, 0), Centre(39, 39), 0, 0)) << "the next search clears the flag";
    EXPECT_FALSE(finder->IsAbortSet());
}

// Random grids of walls and rooms in both modes: every search ends with an answer, within
// the node pool, and every answered route walks cell to cell.
TEST_F(PathFinder, SeededRandomGridsAlwaysAnswer) {
    std::mt19937 random(76);
    for (int run = 0; run < 40; ++run) {
        const uint32_t side = 8 + random() % 90;
        std::vector<std::string> rows(side, std::string(side, '.'));
        const char kinds[] = "..........#04_";
        for (auto& row : rows)
            for (char& c : row)
                if (random() % 4 == 0) c = kinds[random() % (sizeof kinds - 1)];
        if (run % 3 == 0)
            for (uint32_t i = 0; i < side; i += 7) rows[i] = std::string(side, '#'), rows[i][random() % side] = '.';
        Grid(rows);
        const int32_t mode = run % 2 ? 4 : 0;
        auto at = [&] { return Centre(int(random() % side), int(random() % side)); };
        const PathPoint a = at(), b = at();
        finder->CheckDirectPath(a, b, 0, kCell * 0.1f, mode);
        const bool found = finder->FindPath(a, b, 0, mode);
        EXPECT_LE(finder->GetNodeCount(), QelPathFinder::kNodePoolSize);
        if (found) {
            ASSERT_GE(Way().size(), 2u);
            for (size_t i = 0; i + 1 < Way().size(); ++i)
                EXPECT_TRUE(finder->IsStraightWalkable(Way()[i], Way()[i + 1], QelPathFinder::kSearchStep, mode))
                    << run << " " << i;
        } else {
            EXPECT_TRUE(Way().empty() || Way().size() == 1u) << run;
        }
        const std::deque<PathPoint> smooth = finder->GetSmoothPath();
        EXPECT_TRUE(smooth.size() == Way().size() || smooth.size() == Way().size() * 8) << run;
    }
}

TEST_F(PathFinder, GridTextsThatCannotBeRead) {
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"", "empty grid file"},
        {"side 2\n..\n..\n", "line 1: expected \"side N cell S\""},
        {"side 0 cell 4\n", "line 1: side or cell size out of range"},
        {"side 2 cell 0\n..\n..\n", "line 1: side or cell size out of range"},
        {"side 2 cell 4\n..\n", "line 3: missing row"},
        {"side 2 cell 4\n...\n..\n", "line 2: a row of 2 cells"},
        {"side 2 cell 4\n..\n.x\n", "line 3: unknown cell 'x'"},
        {"side 2 cell 4\n..\n..\n..\n", "more rows than the side"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zonew::LoadPathGrid(c.text, *terrain), c.why) << c.text;
        EXPECT_FALSE(terrain->GetZone()) << c.text;
    }
}

}  // namespace
