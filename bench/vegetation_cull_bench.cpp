// Forest culling with sorting, the frame end included, over a fixed path of 64 camera views,
// against a plain loop that tests the same stored spheres against the same six planes.
// Reports cull time / loop time as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/Memory.h"
#include "vegetation/forest/CForest.h"
#include "vegetation/forest/SForestCullResults.h"
#include "vegtool/SrtWriter.h"

namespace {

using namespace Dendra;
using Clock = std::chrono::steady_clock;

// Centre and radius copied from one forest instance; the plain loop tests these against the
// frustum.
struct Sphere {
    float c[3];
    float r;
};

// Eye position plus 4x4 projection and modelview, row-major for row vectors, as CCameraView::Set
// takes them.
struct View {
    float pos[3], proj[16], mv[16];
};

// Looking from eye along dir with y up, for row vectors; fov 1 radian, near 0.5, far 2240.
View MakeView(CVec3 eye, CVec3 dir, float fov) {
    View v;
    eye.Store(v.pos);
    const CVec3 z = dir.Normalized();
    const CVec3 up(0, 1, 0);
    // x is up cross z. It is undefined when dir is parallel to up; every path here keeps dir close
    // to horizontal.
    const CVec3 x = CVec3(up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x).Normalized();
    // y is z cross x. It is already unit length because z and x are unit and perpendicular.
    const CVec3 y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
    // The basis vectors fill the columns, so a row vector times mv gives camera coordinates. The
    // last row moves the eye to the origin.
    const float mv[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -x.Dot(eye), -y.Dot(eye), -z.Dot(eye), 1};
    // ys is cot(fov/2), about 1.83 for fov 1. With q = f/(f-n), depth n maps to 0 and depth f maps
    // to 1: at z = 2240, (2240q - 0.5q)/2240 = 1.
    const float n = 0.5f, f = 2240.0f, ys = 1.0f / std::tan(fov / 2), q = f / (f - n);
    const float p[16] = {ys, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -n * q, 0};
    std::copy(mv, mv + 16, v.mv);
    std::copy(p, p + 16, v.proj);
    return v;
}

struct Scene {
    CForest forest;
    std::vector<Sphere> spheres;
    std::vector<View> path;
};

// The instances' stored spheres, for the plain loop.
void CollectSpheres(Scene& s) {
    // Spheres are appended in cell iteration order. The indices the plain loop collects refer to
    // this order.
    for (auto& cell : s.forest.GetCells())
        for (auto& entry : cell.second.m_mInstances)
            for (const CForestInstance& inst : entry.second)
                s.spheres.push_back({{inst.m_afSphereCenter[0], inst.m_afSphereCenter[1], inst.m_afSphereCenter[2]},
                                     inst.m_fSphereRadius});
}

CTree* MakeTree(CForest& forest, uint32_t seed) {
    vegtool::SrtTree t;
    t.coordSys = 3;
    t.textureConvention = true;
    // The seed sets half-width a in 3..7 and height h in 10..29. For example, seed 5 gives a = 3
    // and h = 25.
    const float a = 3.0f + float(seed % 5), h = 10.0f + float(seed * 3 % 20);
    const float lo[3] = {-a, 0, -a}, hi[3] = {a, h, a};
    std::copy(lo, lo + 3, t.boxMin);
    std::copy(hi, hi + 3, t.boxMax);
    for (int i = 0; i < 3; ++i) t.lods[0].push_back({});
    for (int i = 0; i < 2; ++i) t.leafCards.push_back({});
    const vegtool::SrtImage image = vegtool::WriteSrt(t);
    CTree* tree = forest.CreateTree();
    // The image is local to MakeTree, so its bytes are copied into a TrackedNewBytes block, which
    // is not freed here.
    uint8_t* block = TrackedNewBytes(image.bytes.size());
    std::copy(image.bytes.begin(), image.bytes.end(), block);
    tree->LoadTreeFromImage(block, uint32_t(image.bytes.size()), "bench.srt");
    CCore::SLodProfile p;
    p.m_fNear = 150;
    p.m_fFar = 600;
    p.m_fBillboardStart = 800;
    p.m_fBillboardEnd = 1500;
    tree->SetLodRange(p);
    forest.RegisterTree(tree);
    return tree;
}

// An empty forest in the game's settings with its 8 base trees.
std::unique_ptr<Scene> NewScene(std::vector<CTree*>& trees) {
    // Global settings, set before any tree loads; they match coordSys 3 and textureConvention in
    // MakeTree.
    CCoordSys::SetCoordSys(3);
    CCore::SetTextureConvention(true);
    auto s = std::make_unique<Scene>();
    s->forest.SetCellSize(330.0f);
    for (uint32_t i = 0; i < 8; ++i) trees.push_back(MakeTree(s->forest, i));
    return s;
}

// N instances of 8 base trees, about 30 per cell of 330 units, on a square that grows with N.
std::unique_ptr<Scene> BuildSpread(int n) {
    std::vector<CTree*> trees;
    auto s = NewScene(trees);
    // The square holds n/30 cells of 330 units. For n = 10000, sqrt(333.3) * 330 gives a side of
    // about 6025.
    const float side = std::sqrt(float(n) / 30.0f) * 330.0f;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0, side), turn(0, 6.2831855f), scale(0.7f, 1.4f);
    for (int i = 0; i < n; ++i) {
        CForestInstance inst;
        inst.m_afPos[0] = pos(rng);
        inst.m_afPos[2] = pos(rng);
        inst.m_fScale = scale(rng);
        inst.SetRotation(turn(rng));
        s->forest.AddInstances(trees[rng() % 8], &inst, 1);
    }
    // Extents are updated once, after every instance has been added.
    s->forest.UpdateCellExtents();
    s->forest.ClearCellDirtyFlags();
    CollectSpheres(*s);
    // Eyes sit on a circle of radius side/4 round the centre at height 20. Each looks along the
    // circle's tangent, slightly down.
    for (int k = 0; k < 64; ++k) {
        const float a = 6.2831855f * float(k) / 64.0f;
        const CVec3 eye(side / 2 + side / 4 * std::cos(a), 20.0f, side / 2 + side / 4 * std::sin(a));
        s->path.push_back(MakeView(eye, CVec3(-std::sin(a), -0.05f, std::cos(a)), 1.0f));
    }
    return s;
}

// 4000 instances, all in front of one camera.
std::unique_ptr<Scene> BuildAllInView() {
    std::vector<CTree*> trees;
    auto s = NewScene(trees);
    std::mt19937 rng(9);
    // x stays within 0.4 of the depth. The 1.6-radian view's half-angle has a tangent of about
    // 1.03, so instances stay inside it.
    std::uniform_real_distribution<float> depth(200, 1000), across(-0.4f, 0.4f);
    for (int i = 0; i < 4000; ++i) {
        CForestInstance inst;
        inst.m_afPos[2] = depth(rng);
        inst.m_afPos[0] = inst.m_afPos[2] * across(rng);
        s->forest.AddInstances(trees[rng() % 8], &inst, 1);
    }
    s->forest.UpdateCellExtents();
    CollectSpheres(*s);
    for (int k = 0; k < 64; ++k) {
        // The wobble reaches only 0.063 at k = 63, so the camera barely turns.
        const float wobble = 0.001f * float(k);
        s->path.push_back(MakeView(CVec3(0, 30, -10), CVec3(wobble, -0.02f, 1), 1.6f));
    }
    return s;
}

// Each iteration times the forest cull over the path, then the plain loop. Only the cull time is
// handed to the framework; the loop time enters only the ratio.
void RunPath(benchmark::State& state, Scene& s) {
    SForestCullResults results;
    CCameraView view;
    std::vector<uint32_t> found;
    found.reserve(s.spheres.size());
    double cull = 0, loop = 0;
    size_t visible = 0, looped = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const View& v : s.path) {
            view.Set(v.pos, v.proj, v.mv, 0.5f, 2240.0f);
            s.forest.CullAndComputeLOD(view, results, true);
            // EndFrame is inside the timed section.
            s.forest.EndFrame();
            for (auto& entry : results.m_mInstanceLists) visible += entry.second.size();
        }
        auto t1 = Clock::now();
        for (const View& v : s.path) {
            view.Set(v.pos, v.proj, v.mv, 0.5f, 2240.0f);
            found.clear();
            // The loop reads the planes of the same CCameraView, so both sides test the same
            // frustum.
            const auto& planes = view.m_afFrustumPlanes;
            for (uint32_t i = 0; i < s.spheres.size(); ++i) {
                const Sphere& sp = s.spheres[i];
                bool outside = false;
                for (const auto& p : planes)
                    if (p[0] * sp.c[0] + p[1] * sp.c[1] + p[2] * sp.c[2] + p[3] < -sp.r) {
                        outside = true;
                        break;
                    }
                if (!outside) found.push_back(i);
            }
            looped += found.size();
        }
        auto t2 = Clock::now();
        cull += std::chrono::duration<double>(t1 - t0).count();
        loop += std::chrono::duration<double>(t2 - t1).count();
        // Manual time: the reported time excludes the plain loop.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ratio"] = loop > 0 ? cull / loop : 0;
    // Average count per view, over all iterations.
    state.counters["records/view"] = double(visible) / double(state.iterations() * s.path.size());
    state.counters["spheres/view"] = double(looped) / double(state.iterations() * s.path.size());
}

void BM_CullSpread(benchmark::State& state) {
    std::unique_ptr<Scene> s = BuildSpread(int(state.range(0)));
    RunPath(state, *s);
}
// Instance counts passed to BuildSpread through range(0).
BENCHMARK(BM_CullSpread)->Arg(10000)->Arg(50000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CullAllInView(benchmark::State& state) {
    std::unique_ptr<Scene> s = BuildAllInView();
    RunPath(state, *s);
}
BENCHMARK(BM_CullAllInView)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
