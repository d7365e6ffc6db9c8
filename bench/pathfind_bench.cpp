// The path finder against a plain greedy search in the same run.
//
// Grids of 256 x 256 and 512 x 512 cells, written as text for zonetool/PathGrid.h: open,
// 20 % random obstacles, and rooms of 32 cells joined by doors (fixed seeds), each with eight
// fixed start and goal pairs. The project path ("project") is QelPathFinder::FindPath followed
// by GetSmoothPath; the baseline ("bare") is a greedy best-first search with the same priority
// (squared grid distance to the goal) and neighbour order over a byte array of walkable flags,
// with std::priority_queue and a visited array, and no way-point passes. Goal: a ratio of at
// most 4.
//
// Counters: "failed" the searches of the project path that ended without a route (its node
// pool of 6000 or its time limit; the bare search has neither), and, for information,
// "length" the mean length of the project's way-point routes over the shortest grid route a
// breadth-first search finds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "engine/terrain/QelPathFinder.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "zonetool/PathGrid.h"

namespace {

constexpr float kCellSize = 4.0f;
constexpr uint32_t kPairs = 8;

enum Layout { kOpen = 0, kObstacles = 1, kRooms = 2 };

struct Grid {
    uint32_t side = 0;
    std::vector<std::string> rows;
    std::vector<uint8_t> walkable;
    std::vector<std::pair<uint32_t, uint32_t>> starts, goals;  // (row, column)
};

Grid MakeGrid(uint32_t side, Layout layout) {
    Grid g;
    g.side = side;
    g.rows.assign(side, std::string(side, '.'));
    std::mt19937 random(side * 10 + uint32_t(layout));
    if (layout == kObstacles) {
        for (auto& row : g.rows)
            for (char& c : row)
                if (random() % 5 == 0) c = '#';
    } else if (layout == kRooms) {
        for (uint32_t i = 31; i < side; i += 32) {
            for (uint32_t j = 0; j < side; ++j) g.rows[i][j] = g.rows[j][i] = '#';
            // A door in every wall piece of each room.
            for (uint32_t j = 0; j < side; j += 32) {
                g.rows[i][j + 3 + random() % 26] = '.';
                g.rows[j + 3 + random() % 26][i] = '.';
            }
        }
    }
    g.walkable.resize(size_t(side) * side);
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c) g.walkable[size_t(r) * side + c] = g.rows[r][c] == '.';
    auto free = [&]() {
        for (;;) {
            const uint32_t r = random() % side, c = random() % side;
            if (g.walkable[size_t(r) * side + c]) return std::make_pair(r, c);
        }
    };
    for (uint32_t i = 0; i < kPairs; ++i) {
        g.starts.push_back(free());
        g.goals.push_back(free());
    }
    return g;
}

plat::d3dx::Vector3 Centre(const Grid& g, std::pair<uint32_t, uint32_t> cell) {
    const float depth = float(g.side) * kCellSize;
    return {(float(cell.second) + 0.5f) * kCellSize, 0.0f, depth - (float(cell.first) + 0.5f) * kCellSize};
}

// The greedy search of the finder without its pool, clock, lock or way points: the number of
// chain cells, 0 without a route.
size_t BareSearch(const Grid& g, std::pair<uint32_t, uint32_t> start, std::pair<uint32_t, uint32_t> goal) {
    const int64_t n = g.side;
    struct Open {
        int64_t priority;
        uint64_t order;
        int64_t cell;
        bool operator>(const Open& o) const { return priority != o.priority ? priority > o.priority : order > o.order; }
    };
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    std::vector<uint8_t> seen(size_t(n * n), 0);
    std::vector<int64_t> parent(size_t(n * n), -1);
    const int64_t gr = goal.first, gc = goal.second;
    auto priority = [&](int64_t r, int64_t c) { return (r - gr) * (r - gr) + (c - gc) * (c - gc); };
    uint64_t order = 0;
    const int64_t first = int64_t(start.first) * n + start.second;
    open.push({priority(start.first, start.second), order++, first});
    seen[size_t(first)] = 1;
    static constexpr int64_t kSteps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    while (!open.empty()) {
        const int64_t cell = open.top().cell;
        open.pop();
        const int64_t r = cell / n, c = cell % n;
        if (r == gr && c == gc) {
            size_t length = 0;
            for (int64_t k = cell; k != -1; k = parent[size_t(k)]) ++length;
            return length;
        }
        for (const auto& s : kSteps) {
            const int64_t nr = r + s[0], nc = c + s[1];
            if (nr < 0 || nc < 0 || nr >= n || nc >= n) continue;
            const int64_t next = nr * n + nc;
            if (!g.walkable[size_t(next)] || seen[size_t(next)]) continue;
            seen[size_t(next)] = 1;
            parent[size_t(next)] = cell;
            open.push({priority(nr, nc), order++, next});
        }
    }
    return 0;
}

// The shortest 4-connected route in cell steps, 0 without one.
size_t ShortestSteps(const Grid& g, std::pair<uint32_t, uint32_t> start, std::pair<uint32_t, uint32_t> goal) {
    const int64_t n = g.side;
    std::vector<int32_t> distance(size_t(n * n), -1);
    std::deque<int64_t> queue{int64_t(start.first) * n + start.second};
    distance[size_t(queue.front())] = 0;
    static constexpr int64_t kSteps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    while (!queue.empty()) {
        const int64_t cell = queue.front();
        queue.pop_front();
        const int64_t r = cell / n, c = cell % n;
        if (r == int64_t(goal.first) && c == int64_t(goal.second)) return size_t(distance[size_t(cell)]);
        for (const auto& s : kSteps) {
            const int64_t nr = r + s[0], nc = c + s[1];
            if (nr < 0 || nc < 0 || nr >= n || nc >= n) continue;
            const int64_t next = nr * n + nc;
            if (!g.walkable[size_t(next)] || distance[size_t(next)] >= 0) continue;
            distance[size_t(next)] = distance[size_t(cell)] + 1;
            queue.push_back(next);
        }
    }
    return 0;
}

void BM_Project(benchmark::State& state) {
    const Grid g = MakeGrid(uint32_t(state.range(0)), Layout(state.range(1)));
    QelTerrainSceneMgr terrain(nullptr);
    if (!zonew::LoadPathGrid(zonew::PathGridText(g.side, kCellSize, g.rows), terrain).empty()) {
        state.SkipWithError("grid");
        return;
    }
    QelPathFinder& finder = *terrain.GetPathFinder();
    uint32_t failed = 0, searches = 0;
    double lengthRatio = 0.0;
    uint32_t measured = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kPairs; ++i) {
            const bool found = finder.FindPath(Centre(g, g.starts[i]), Centre(g, g.goals[i]), 0, 0);
            benchmark::DoNotOptimize(finder.GetSmoothPath());
            ++searches;
            if (!found) {
                ++failed;
                continue;
            }
            if (measured < kPairs) {
                const auto& way = finder.GetWayPoints();
                double length = 0.0;
                for (size_t k = 0; k + 1 < way.size(); ++k)
                    length += std::hypot(way[k + 1].x - way[k].x, way[k + 1].z - way[k].z) / kCellSize;
                const size_t shortest = ShortestSteps(g, g.starts[i], g.goals[i]);
                if (shortest) {
                    lengthRatio += length / double(shortest);
                    ++measured;
                }
            }
        }
    }
    terrain.m_spZone.Reset();
    state.counters["failed"] = double(failed) / double(searches ? searches : 1) * kPairs;
    state.counters["length"] = measured ? lengthRatio / measured : 0.0;
}

void BM_Bare(benchmark::State& state) {
    const Grid g = MakeGrid(uint32_t(state.range(0)), Layout(state.range(1)));
    for (auto _ : state)
        for (uint32_t i = 0; i < kPairs; ++i) benchmark::DoNotOptimize(BareSearch(g, g.starts[i], g.goals[i]));
}

void Grids(benchmark::internal::Benchmark* b) {
    for (const int64_t side : {256, 512})
        for (const int64_t layout : {kOpen, kObstacles, kRooms}) b->Args({side, layout});
}

}  // namespace

BENCHMARK(BM_Project)->Name("path/project")->Apply(Grids)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare)->Name("path/bare")->Apply(Grids)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
