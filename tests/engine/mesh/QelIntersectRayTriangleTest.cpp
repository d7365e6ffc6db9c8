#include <gtest/gtest.h>

#include "engine/mesh/QelIntersectRayTriangle.h"

namespace {

using Vector3 = plat::d3dx::Vector3;

// A triangle in the plane y = 0 facing up: (V1 - V0) x (V2 - V0) points to +y.
const Vector3 kV0{0.0f, 0.0f, 0.0f};
const Vector3 kV1{0.0f, 0.0f, 10.0f};
const Vector3 kV2{10.0f, 0.0f, 0.0f};

}  // namespace

TEST(QelIntersectRayTriangle, HitsTheFrontSideOnly) {
    struct Case {
        const char* what;
        Vector3 origin, direction;
        bool swapped;  // V0, V2, V1
        bool hit;
        float distance;
    };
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
        Vector3 hit{99, 99, 99}, normal{9, 9, 9};
        float distance = 0.0f;
        const bool got = QelIntersectRayTriangle(c.origin, c.direction, kV0, c.swapped ? kV2 : kV1,
                                                 c.swapped ? kV1 : kV2, &hit, &distance, &normal);
        EXPECT_EQ(got, c.hit) << c.what;
        if (c.hit || c.distance < 0.0f) {
            EXPECT_NEAR(distance, c.distance, 1e-4f) << c.what;
        }
        if (!c.hit) {
            EXPECT_EQ(hit.x, 99.0f) << "nothing written on a miss: " << c.what;
            EXPECT_EQ(normal.x, 9.0f) << c.what;
            continue;
        }
        EXPECT_NEAR(hit.x, c.origin.x, 1e-4f) << c.what;
        EXPECT_NEAR(hit.y, 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(hit.z, c.origin.z, 1e-4f) << c.what;
        EXPECT_EQ(normal.y, 1.0f) << c.what;
    }
}

TEST(QelIntersectRayTriangle, DegenerateAndTinyTrianglesMiss) {
    Vector3 hit{};
    float distance = 0.0f;
    EXPECT_FALSE(QelIntersectRayTriangle({2, 5, 2}, {0, -1, 0}, kV0, kV0, kV2, &hit, &distance, nullptr));
    // A front-facing triangle whose determinant falls below 0.0001.
    EXPECT_FALSE(QelIntersectRayTriangle({0.001f, 5, 0.001f}, {0, -1, 0}, kV0, {0, 0, 0.005f}, {0.005f, 0, 0}, &hit,
                                         &distance, nullptr));
    EXPECT_TRUE(QelIntersectRayTriangle({2, 5, 2}, {0, -1, 0}, kV0, kV1, kV2, &hit, &distance, nullptr))
        << "the normal is optional";
}
