/*
 * Tests for the axis-aligned box QelAABB and the oriented box QelOBB, covering the default and
 * empty states, merging, corner order, and the cached corners with their dirty flag. They also
 * cover ray hits, the separating-axis overlap test, fitting a box to points, transforming by a
 * matrix, and growing extents. Every expected value is worked out by hand from small cubes and
 * boxes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/scene/QelAABB.h"
#include "engine/scene/QelOBB.h"
#include "engine/scene/SceneTestSupport.h"

namespace {

using namespace scenetest;
using Matrix = plat::d3dx::Matrix;

// A default box has zero size at the origin yet counts as non-empty, and it starts with clean
// corners.
TEST(QelAABB, ADefaultBoxIsAPointAtTheOriginThatIsNotEmpty) {
    QelAABB box;
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_FALSE(box.AreCornersDirty());
    EXPECT_TRUE(Near(box.GetMin(), {0, 0, 0}));
    EXPECT_TRUE(Near(box.GetMax(), {0, 0, 0}));
}

// An empty box takes the full box's extent whole when merged. A full box merged with an empty one
// keeps its own extent.
TEST(QelAABB, MergeTakesTheOtherExtentOnlyWhenItHasOne) {
    QelAABB empty;
    empty.SetEmpty();
    const QelAABB full({1, 2, 3}, {4, 5, 6});

    QelAABB a = empty;
    a.Merge(full);
    EXPECT_FALSE(a.IsEmpty());
    EXPECT_TRUE(Near(a.GetMin(), {1, 2, 3}));
    EXPECT_TRUE(Near(a.GetMax(), {4, 5, 6}));

    QelAABB b = full;
    b.Merge(empty);
    EXPECT_TRUE(Near(b.GetMin(), {1, 2, 3}));
    EXPECT_TRUE(Near(b.GetMax(), {4, 5, 6}));

    // Worked merge: min of (1,2,3) and (-1,3,3) is (-1,2,3), and max of (4,5,6) and (2,9,5) is
    // (4,9,6).
    b.Merge(QelAABB({-1, 3, 3}, {2, 9, 5}));
    EXPECT_TRUE(Near(b.GetMin(), {-1, 2, 3}));
    EXPECT_TRUE(Near(b.GetMax(), {4, 9, 6}));
}

// A box built from min and max starts with dirty corners, and reading a corner clears the flag.
// Corner 0 is min, 1 raises y, 4 is max and 7 is (max.x, min.y, max.z). The radius is the half
// diagonal: √(3·1.5²) ≈ 2.598.
TEST(QelAABB, CornersFollowTheFixedOrder) {
    QelAABB box({1, 2, 3}, {4, 5, 6});
    EXPECT_TRUE(box.AreCornersDirty());
    EXPECT_TRUE(Near(box.GetCorner(0), {1, 2, 3}));
    EXPECT_TRUE(Near(box.GetCorner(1), {1, 5, 3}));
    EXPECT_TRUE(Near(box.GetCorner(4), {4, 5, 6}));
    EXPECT_TRUE(Near(box.GetCorner(7), {4, 2, 6}));
    EXPECT_FALSE(box.AreCornersDirty());
    EXPECT_TRUE(Near(box.GetCenter(), {2.5f, 3.5f, 4.5f}));
    EXPECT_NEAR(box.GetRadius(), std::sqrt(3.0f * 1.5f * 1.5f), 1e-6f);
}

struct RayCase {
    const char* what;
    Vector3 origin, direction;
    bool hit;
    float t;
    bool testRay;
};

TEST(QelOBB, RayTestsAgainstTheUnitCube) {
    // The cube has half size 1 and spans -1..1 on each axis.
    const QelOBB box = Cube({0, 0, 0}, 1.0f);
    // Worked t values: from x = -5 the face at x = -1 is 4 away. At direction 0.5 that takes t =
    // 8, since t counts in units of the direction. The diagonal ray reaches x = -1 at t = 4 with y
    // = 8, outside the cube.
    const RayCase cases[] = {
        {"towards it", {-5, 0, 0}, {1, 0, 0}, true, 4.0f, true},
        {"half speed", {-5, 0, 0}, {0.5f, 0, 0}, true, 8.0f, true},
        // From inside, tmin is negative: the exit distance answers.
        {"from inside", {0, 0, 0}, {1, 0, 0}, true, 1.0f, true},
        {"away from it", {5, 0, 0}, {1, 0, 0}, false, 0.0f, false},
        // Parallel to the y slab and outside it: a miss whatever the other axes say.
        {"parallel outside", {-5, 2, 0}, {1, 0, 0}, false, 0.0f, false},
        {"diagonal miss", {-5, 0, 0}, {1, 2, 0}, false, 0.0f, false},
    };
    for (const RayCase& c : cases) {
        // t starts at -1, and a miss expects 0, so IntersectRay writes 0 when it misses.
        float t = -1.0f;
        EXPECT_EQ(box.IntersectRay(c.origin, c.direction, &t), c.hit) << c.what;
        EXPECT_NEAR(t, c.t, 1e-5f) << c.what;
        EXPECT_EQ(box.TestRay(c.origin, c.direction), c.testRay) << c.what;
    }
}

// Two unit cubes overlap while their centres are under 2 apart: 1.9 overlaps, 2.1 does not. For
// the turned box, project onto the diagonal (s, s, 0). The cube reaches √2 ≈ 1.414 and the diamond
// reaches 1, for a sum of 2.414.
TEST(QelOBB, TheSeparatingAxisTestFindsOverlapAndSeparation) {
    const QelOBB a = Cube({0, 0, 0}, 1.0f);
    EXPECT_TRUE(a.Intersect(a));
    EXPECT_TRUE(a.Intersect(Cube({1.9f, 0, 0}, 1.0f)));
    EXPECT_FALSE(a.Intersect(Cube({2.1f, 0, 0}, 1.0f))) << "apart along A0";
    // A box turned 45 degrees about z, beyond the cube's corner edge and then over it.
    const float s = std::sqrt(0.5f);
    const Vector3 turned[3] = {{s, s, 0}, {-s, s, 0}, {0, 0, 1}};
    const QelOBB diamond({2.5f, 2.5f, 0}, turned, {1, 1, 1});
    // Worked: the centre (2.5, 2.5, 0) lies 2.5·√2 ≈ 3.536 along the diagonal, beyond 2.414, so
    // the boxes are apart.
    EXPECT_FALSE(a.Intersect(diamond));
    // The centre (1.5, 1.5, 0) lies 2.121 along the diagonal, inside 2.414, so the boxes overlap.
    EXPECT_TRUE(a.Intersect(QelOBB({1.5f, 1.5f, 0}, turned, {1, 1, 1})));
}

TEST(QelOBB, FittingTheCornersOfABoxGivesThatBox) {
    const QelAABB source({1, 2, 3}, {5, 4, 4});
    QelAABB copy = source;
    Vector3 points[8];
    for (uint32_t k = 0; k < 8; ++k) points[k] = copy.GetCorner(k);
    QelOBB fit;
    QelOBB::FitPoints(points, &fit);
    // Worked: the source spans 1..5, 2..4 and 3..4, so its centre is (3, 3, 3.5) and its half
    // extents are 2, 1 and 0.5.
    EXPECT_TRUE(Near(fit.centre, {3, 3, 3.5f})) << Text(fit.centre);
    std::vector<float> extents(fit.extent, fit.extent + 3);
    // The extents are sorted because the test does not depend on which fitted axis comes first.
    std::sort(extents.begin(), extents.end());
    EXPECT_NEAR(extents[0], 0.5f, 1e-5f);
    EXPECT_NEAR(extents[1], 1.0f, 1e-5f);
    EXPECT_NEAR(extents[2], 2.0f, 1e-5f);
    for (const Vector3& axis : fit.axis)
        EXPECT_NEAR(std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z), 1.0f, 1e-5f) << "axes are the world's";
}

TEST(QelOBB, TransformTurnsScalesAndMovesTheBox) {
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const QelOBB source({1, 0, 0}, axes, {1, 2, 3});
    Matrix turn, scale, move, m;
    plat::d3dx::MatrixRotationY(&turn, 1.5707963f);
    plat::d3dx::MatrixScaling(&scale, 2, 2, 2);
    plat::d3dx::MatrixTranslation(&move, 10, 0, 0);
    // Row-vector order: the turn applies first, then the doubling, then the move.
    plat::d3dx::MatrixMultiply(&m, &turn, &scale);
    plat::d3dx::MatrixMultiply(&m, &m, &move);
    QelOBB out;
    QelOBB::Transform(m, source, &out);
    // The centre (1, 0, 0) turns to (0, 0, -1), doubles and moves by 10 along x.
    EXPECT_TRUE(Near(out.centre, {10, 0, -2})) << Text(out.centre);
    EXPECT_TRUE(Near(out.axis[0], {0, 0, -1}));
    EXPECT_TRUE(Near(out.axis[2], {1, 0, 0}));
    EXPECT_NEAR(out.extent[0], 2.0f, 1e-5f);
    EXPECT_NEAR(out.extent[1], 4.0f, 1e-5f);
    EXPECT_NEAR(out.extent[2], 6.0f, 1e-5f);
    EXPECT_TRUE(Near(out.min, {4, -4, -4})) << Text(out.min);
    EXPECT_TRUE(Near(out.max, {16, 4, 0})) << Text(out.max);
}

// Worked merge: cubes at x = 0 and x = 4 with half size 1 together span -1..5, giving centre 2 and
// extent 3 along x. The other extents stay 1.
TEST(QelOBB, MergingTwoBoxesHoldsBothAndCornersKeepTheirOrder) {
    QelOBB a = Cube({0, 0, 0}, 1.0f);
    a.Merge(Cube({4, 0, 0}, 1.0f));
    EXPECT_TRUE(Near(a.centre, {2, 0, 0}));
    EXPECT_NEAR(a.extent[0], 3.0f, 1e-5f);
    EXPECT_NEAR(a.extent[1], 1.0f, 1e-5f);
    Vector3 c[8];
    a.GetCorners(c);
    // The OBB's corner order differs from the AABB's: corner 1 moves along x, 3 along y, and 6 is
    // the far x, y, z corner.
    EXPECT_TRUE(Near(c[0], {-1, -1, -1}));
    EXPECT_TRUE(Near(c[1], {5, -1, -1}));
    EXPECT_TRUE(Near(c[3], {-1, 1, -1}));
    EXPECT_TRUE(Near(c[6], {5, 1, 1}));
    QelOBB small = Cube({0, 0, 0}, 0.5f);
    // Growing takes the larger extent per axis, so 0.5 becomes 2.
    small.GrowExtents(Cube({0, 0, 0}, 2.0f));
    EXPECT_FLOAT_EQ(small.extent[2], 2.0f);
}

}  // namespace
