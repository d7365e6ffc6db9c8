/*
 * Checks the ray-triangle and triangle-triangle intersection routines against fixed tables of
 * cases. The ray tests use one upward-facing triangle in y = 0. They expect a hit only on its
 * front face, with the hit point straight below the origin, the distance in units of the
 * direction's length and a +y normal; a miss must leave the hit and normal outputs untouched. The
 * triangle tests compare the hit flag, the coplanar flag and the crossing segment with a table,
 * and pass the same eighteen coordinates to the geomcheck line evaluator for a second answer.
 * Every case is then repeated under all corner orders and with the two triangles swapped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/mesh/QelIntersectRayTriangle.h"
#include "geomcheck/GeomCheck.h"

namespace {

using Vector3 = plat::d3dx::Vector3;

// A triangle in the plane y = 0 facing up: (V1 - V0) x (V2 - V0) points to +y.
const Vector3 kV0{0.0f, 0.0f, 0.0f};
// (0,0,10) - V0 crossed with (10,0,0) - V0 is (0,100,0), so the normal normalises to exactly
// (0,1,0), and the triangle covers x >= 0, z >= 0, x + z <= 10.
const Vector3 kV1{0.0f, 0.0f, 10.0f};
const Vector3 kV2{10.0f, 0.0f, 0.0f};

}  // namespace

TEST(QelIntersectRayTriangle, HitsTheFrontSideOnly) {
    struct Case {
        const char* what;
        Vector3 origin, direction;
        // Reverses the winding, so the same downward ray meets the back face and must miss.
        bool swapped;  // V0, V2, V1
        bool hit;
        // The expected ray parameter, checked on hits and on the one miss whose value is negative.
        float distance;
    };
    // The distance is the ray parameter, not a length: from height 5 a direction of -2 gives 2.5,
    // and -0.9999 gives 5 / 0.9999. Behind the origin, y -5 moving down reaches the plane at -5.
    // The edge case (5, 5, 5) lies on x + z = 10, and the corner case on (10, 0, 0).
    const Case cases[] = {
        {"straight down", {2, 5, 2}, {0, -1, 0}, false, true, 5.0f},
        {"the back face", {2, 5, 2}, {0, -1, 0}, true, false, 0.0f},
        {"from below", {2, -5, 2}, {0, 1, 0}, false, false, 0.0f},
        {"origin x just below the range", {-0.001f, 5, 2}, {0, -1, 0}, false, false, 0.0f},
        {"origin on the smallest x", {0, 5, 2}, {0, -1, 0}, false, true, 5.0f},
        {"on an edge", {5, 5, 5}, {0, -1, 0}, false, true, 5.0f},
        {"at a corner", {10, 5, 0}, {0, -1, 0}, false, true, 5.0f},
        {"a direction of length 2", {2, 5, 2}, {0, -2, 0}, false, true, 2.5f},
        {"nearly vertical skips the pre-test", {2, 5, 2}, {0, -0.9999f, 0}, false, true, 5.0f / 0.9999f},
        {"behind the origin", {2, -5, 2}, {0, -1, 0}, false, false, -5.0f},
        {"grazing the plane", {-5, 0, 2}, {1, 0, 0}, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        // Sentinel values show whether a miss wrote to the hit or normal outputs.
        Vector3 hit{99, 99, 99}, normal{9, 9, 9};
        float distance = 0.0f;
        const bool got = QelIntersectRayTriangle(c.origin, c.direction, kV0, c.swapped ? kV2 : kV1,
                                                 c.swapped ? kV1 : kV2, &hit, &distance, &normal);
        EXPECT_EQ(got, c.hit) << c.what;
        // A negative expected distance means the routine must still report the distance of a plane
        // crossing behind the origin even though it returns false; other misses leave the distance
        // unchecked.
        if (c.hit || c.distance < 0.0f) {
            EXPECT_NEAR(distance, c.distance, 1e-4f) << c.what;
        }
        if (!c.hit) {
            EXPECT_EQ(hit.x, 99.0f) << "nothing written on a miss: " << c.what;
            EXPECT_EQ(normal.x, 9.0f) << c.what;
            continue;
        }
        // With a direction along -y, the hit point keeps the origin's x and z.
        EXPECT_NEAR(hit.x, c.origin.x, 1e-4f) << c.what;
        EXPECT_NEAR(hit.y, 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(hit.z, c.origin.z, 1e-4f) << c.what;
        // Exact equality holds because the cross product is (0,100,0) before normalising.
        EXPECT_EQ(normal.y, 1.0f) << c.what;
    }
}

TEST(QelIntersectRayTriangle, DegenerateAndTinyTrianglesMiss) {
    Vector3 hit{};
    float distance = 0.0f;
    // V1 equal to V0 gives a zero-area triangle.
    EXPECT_FALSE(QelIntersectRayTriangle({2, 5, 2}, {0, -1, 0}, kV0, kV0, kV2, &hit, &distance, nullptr));
    // A front-facing triangle whose determinant falls below 0.0001.
    EXPECT_FALSE(QelIntersectRayTriangle({0.001f, 5, 0.001f}, {0, -1, 0}, kV0, {0, 0, 0.005f}, {0.005f, 0, 0}, &hit,
                                         &distance, nullptr));
    // A null normal pointer is accepted on a hit.
    EXPECT_TRUE(QelIntersectRayTriangle({2, 5, 2}, {0, -1, 0}, kV0, kV1, kV2, &hit, &distance, nullptr))
        << "the normal is optional";
}

// ---- Triangle against triangle ----

namespace {

// One triangle-triangle case: the two triangles, the expected outcome code and, for code 1, the
// expected segment.
struct TriCase {
    const char* what;
    Vector3 t1[3];
    Vector3 t2[3];
    // 0 a miss, 1 a crossing with its segment (either order), 2 a coplanar overlap, 3 coplanar
    // triangles that do not overlap.
    int result;
    // Segment endpoints for a crossing; the check accepts them in either order.
    Vector3 a, b;
};

// The second triangle of most cases lies in y = 0, facing up.
const Vector3 kFloor[3] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 0}};

// Worked case: "piercing the interior" lies in z = 2 and crosses y = 0 at (1,0,2) and at (4,0,2),
// the midpoint of its edge from (1,1,2) to (7,-1,2). In the clipped case the crossing runs from x
// -4 to 8, and the floor at z = 2 spans x 0 to 8, giving (0,0,2) to (8,0,2).
std::vector<TriCase> TriCases() {
    return {
        {"parallel planes", {{0, 1, 0}, {0, 1, 10}, {10, 1, 0}}, {kFloor[0], kFloor[1], kFloor[2]}, 0, {}, {}},
        {"a corner on the plane, inside", {{2, 0, 2}, {2, 5, 3}, {3, 5, 2}}, {kFloor[0], kFloor[1], kFloor[2]}, 1,
         {2, 0, 2}, {2, 0, 2}},
        {"the corner raised above the plane", {{2, 0.01f, 2}, {2, 5, 3}, {3, 5, 2}},
         {kFloor[0], kFloor[1], kFloor[2]}, 0, {}, {}},
        {"piercing the interior", {{1, -1, 2}, {1, 1, 2}, {7, -1, 2}}, {kFloor[0], kFloor[1], kFloor[2]}, 1,
         {1, 0, 2}, {4, 0, 2}},
        {"piercing, clipped to the second", {{-4, -1, 2}, {-4, 1, 2}, {20, -1, 2}},
         {kFloor[0], kFloor[1], kFloor[2]}, 1, {0, 0, 2}, {8, 0, 2}},
        {"crossing planes, disjoint intervals", {{20, -1, 2}, {20, 1, 2}, {25, -1, 2}},
         {kFloor[0], kFloor[1], kFloor[2]}, 0, {}, {}},
        {"identical", {kFloor[0], kFloor[1], kFloor[2]}, {kFloor[0], kFloor[1], kFloor[2]}, 2, {}, {}},
        {"x plane, shared edge", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}, {0, 1, 1}}, 2, {}, {}},
        {"x plane, shared corner", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 2, 0}, {0, 2, -1}}, 2, {}, {}},
        {"x plane, side by side", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 5, 5}, {0, 5, 6}, {0, 6, 5}}, 3, {}, {}},
        {"y plane, shared edge", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, 2, {}, {}},
        {"y plane, shared corner", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {2, 0, 0}, {2, 0, -1}}, 2, {}, {}},
        {"y plane, side by side", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{5, 0, 5}, {6, 0, 5}, {5, 0, 6}}, 3, {}, {}},
        {"z plane, shared edge", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 2, {}, {}},
        {"z plane, shared corner", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 0, 0}, {2, -1, 0}}, 2, {}, {}},
        {"z plane, side by side", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}, 3, {}, {}},
    };
}

// Each axis separately within 1e-4.
bool Near(const Vector3& a, const Vector3& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

// The evaluator's input: "tri-tri" followed by the 18 coordinates of t1 then t2, each printed with
// %g.
std::string Line(const TriCase& c) {
    std::string line = "tri-tri";
    for (const Vector3* t : {c.t1, c.t2})
        for (int k = 0; k < 3; ++k)
            for (float f : {t[k].x, t[k].y, t[k].z}) {
                char buf[32];
                std::snprintf(buf, sizeof buf, " %g", double(f));
                line += buf;
            }
    return line;
}

}  // namespace

TEST(QelIntersectSquareTriangle, TheCasesOfTheTest) {
    for (const TriCase& c : TriCases()) {
        int32_t coplanar = 0;
        Vector3 source{99, 99, 99}, target{99, 99, 99};
        const bool hit = QelIntersectSquareTriangle(c.t1[0], c.t1[1], c.t1[2], c.t2[0], c.t2[1], c.t2[2], &coplanar,
                                                    &source, &target);
        // A hit is a crossing or a coplanar overlap; the coplanar flag is set for both coplanar
        // codes, including triangles that do not overlap.
        EXPECT_EQ(hit, c.result == 1 || c.result == 2) << c.what;
        EXPECT_EQ(coplanar, c.result >= 2 ? 1 : 0) << c.what;
        if (c.result == 1) {
            EXPECT_TRUE((Near(source, c.a) && Near(target, c.b)) || (Near(source, c.b) && Near(target, c.a)))
                << c.what << ": " << source.x << "," << source.y << "," << source.z << " " << target.x << ","
                << target.y << "," << target.z;
        } else {
            // Only a non-coplanar crossing writes the segment; misses and coplanar answers leave
            // the sentinels.
            EXPECT_EQ(source.x, 99.0f) << "no segment: " << c.what;
            EXPECT_EQ(target.x, 99.0f) << c.what;
        }
        // The same answer through the tool's line.
        std::string answer;
        ASSERT_TRUE(geomcheck::EvaluateLine(Line(c), &answer)) << c.what;
        // The first three characters are compared, so a miss, coplanar or not, must answer exactly
        // "0".
        EXPECT_EQ(answer.substr(0, 3), c.result == 1 ? std::string("1 0") : c.result == 2 ? "1 1" : "0") << c.what;
    }
}

TEST(QelIntersectSquareTriangle, CornerOrderAndSwapDoNotChangeTheAnswer) {
    // Small whole coordinates keep every product exact.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const TriCase& c : TriCases()) {
        // Skips the raised-corner case, the only one with a non-whole coordinate (0.01), where
        // exactness does not hold.
        if (c.t1[0].y == 0.01f) continue;
        // Six orders of each triangle, each called with both argument orders: 72 calls per case,
        // and only the hit flag is compared.
        for (const auto& o1 : orders)
            for (const auto& o2 : orders) {
                const Vector3 a[3] = {c.t1[o1[0]], c.t1[o1[1]], c.t1[o1[2]]};
                const Vector3 b[3] = {c.t2[o2[0]], c.t2[o2[1]], c.t2[o2[2]]};
                int32_t coplanar = 0;
                Vector3 s{}, t{};
                const bool hit = c.result == 1 || c.result == 2;
                EXPECT_EQ(QelIntersectSquareTriangle(a[0], a[1], a[2], b[0], b[1], b[2], &coplanar, &s, &t), hit)
                    << c.what;
                coplanar = 0;
                EXPECT_EQ(QelIntersectSquareTriangle(b[0], b[1], b[2], a[0], a[1], a[2], &coplanar, &s, &t), hit)
                    << c.what << " swapped";
            }
    }
}
