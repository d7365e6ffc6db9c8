/*
 * Tests for CCameraView, which takes a camera position, a projection, a modelview and near and far
 * distances through Set. From these it derives frustum planes and corners, bounds, camera
 * direction, pitch, azimuth and a horizontal fade value. Set's return value tells whether the
 * inputs differed from the previous call. Every matrix is a 16-float row-vector layout whose third
 * column carries the negated view direction. The pitch test switches the global CCoordSys system
 * partway through, so its later checks run in system 3.
 */
#include "vegetation/camera/CCameraView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vegetation/VegetationTest.h"

namespace {

using Dendra::CCameraView;
using vegtest::VegetationTest;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kOrigin[3] = {0, 0, 0};

// A perspective projection for row vectors looking along +z: 90 degrees, square, near 1, far 100.
void Perspective(float* m) {
    // q is far / (far - near) = 100 / 99, which maps depth 1 to 0 and depth 100 to 1 after the
    // divide by w.
    const float q = 100.0f / 99.0f;
    const float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -q, 0};
    std::memcpy(m, p, sizeof p);
}

TEST_F(VegetationTest, SetAnswersWhetherAnythingChanged) {
    CCameraView v;
    float proj[16];
    Perspective(proj);
    const float pos[3] = {1, 2, 3};
    // The first Set on a fresh view reports a change, an identical second call reports none, and
    // changing only the far distance counts as a change again.
    EXPECT_TRUE(v.Set(pos, proj, kIdentity, 1.0f, 100.0f));
    EXPECT_FALSE(v.Set(pos, proj, kIdentity, 1.0f, 100.0f));
    EXPECT_TRUE(v.Set(pos, proj, kIdentity, 1.0f, 120.0f));
    EXPECT_EQ(v.m_fFarDistance, 120.0f);
    EXPECT_EQ(v.m_afModelviewNoTranslate[12], 1.0f) << "the camera-relative modelview moves by the position";
    // With this flag raised, Set reports a change even though every input matches the previous
    // call.
    v.m_bAlwaysRecompute = true;
    EXPECT_TRUE(v.Set(pos, proj, kIdentity, 1.0f, 120.0f));
}

TEST_F(VegetationTest, PlanesAndCornersOfASymmetricPerspective) {
    CCameraView v;
    float proj[16];
    Perspective(proj);
    ASSERT_TRUE(v.Set(kOrigin, proj, kIdentity, 1.0f, 100.0f));
    const float r = 0.70710678f;
    // Taking the near plane as the sum of the w and z columns gives (0, 0, q + 1, -q), so z = q /
    // (q + 1) = (100 / 99) / (199 / 99) = 100 / 199 rather than the distance 1 passed to Set.
    const float nearZ = 100.0f / 199.0f;  // the near plane as the composite matrix gives it
    // Planes are normalised and face inward, so a point inside has positive distance; the 45
    // degree half-angle gives side normals of (±r, 0, r) and (0, ±r, r) with r = 1/sqrt(2).
    const float kPlanes[6][4] = {{0, 0, 1, -nearZ}, {0, 0, -1, 100}, {-r, 0, r, 0},
                                 {r, 0, r, 0},      {0, r, r, 0},      {0, -r, r, 0}};
    for (int p = 0; p < 6; ++p)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v.m_afFrustumPlanes[p][i], kPlanes[p][i], 1e-4 * std::max(1.0f, std::fabs(kPlanes[p][i]))) << p << " " << i;
    // With a 90 degree square view, |x| and |y| equal z at the corners: the first four sit on the
    // near plane at ±nearZ and the last four on the far plane at ±100.
    const float kCorners[8][3] = {{nearZ, nearZ, nearZ}, {-nearZ, nearZ, nearZ}, {-nearZ, -nearZ, nearZ},
                                  {nearZ, -nearZ, nearZ}, {100, 100, 100},        {-100, 100, 100},
                                  {-100, -100, 100},      {100, -100, 100}};
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.m_afFrustumCorners[c][i], kCorners[c][i], 2e-3) << c << " " << i;
    EXPECT_NEAR(v.m_afFrustumMin[0], -100.0f, 2e-3);
    EXPECT_NEAR(v.m_afFrustumMin[2], nearZ, 1e-4);
    EXPECT_NEAR(v.m_afFrustumMax[1], 100.0f, 2e-3);
    // The identity modelview has third column (0, 0, 1), and negating it gives a direction of (0,
    // 0, -1).
    EXPECT_EQ(v.m_afCameraDir[2], -1.0f);
}

TEST_F(VegetationTest, ParallelPlanesKeepTheCorners) {
    CCameraView v;
    float proj[16];
    Perspective(proj);
    ASSERT_TRUE(v.Set(kOrigin, proj, kIdentity, 1.0f, 100.0f));
    float before[8][3];
    std::memcpy(before, v.m_afFrustumCorners, sizeof before);
    // Zeroing the x column makes both side planes (w ± x) the same plane, so three planes no
    // longer meet in a point; the test expects Set to keep the corners from the previous call.
    for (int i = 0; i < 4; ++i) proj[i * 4] = 0.0f;  // no x column: the side planes face along z
    ASSERT_TRUE(v.Set(kOrigin, proj, kIdentity, 1.0f, 100.0f));
    EXPECT_EQ(std::memcmp(before, v.m_afFrustumCorners, sizeof before), 0);
}

TEST_F(VegetationTest, PitchAndHorizontalFade) {
    CCameraView v;
    // Looking straight along the up axis, one rounding error past unit length.
    float down[16];
    std::memcpy(down, kIdentity, sizeof down);
    // Negating the third column gives a direction of (0, 0, 1 + ulp), straight up in the default
    // Z-up system; the test expects exactly pi/2, a full fade and a finite facing matrix rather
    // than a NaN.
    down[10] = std::nextafter(-1.0f, -2.0f);
    ASSERT_TRUE(v.Set(kOrigin, kIdentity, down, 1.0f, 100.0f));
    EXPECT_FLOAT_EQ(v.m_fCameraPitch, 1.5707964f);
    EXPECT_EQ(v.m_fHorzFadeValue, 1.0f);
    for (float f : v.m_afCameraFacingMatrix) EXPECT_TRUE(std::isfinite(f));

    Dendra::CCoordSys::SetCoordSys(3);  // left-handed, y up: the pitch changes sign
    float up[16];
    std::memcpy(up, kIdentity, sizeof up);
    up[5] = 0.0f;
    // In system 3 the up axis is y, so this column gives a direction of (0, 1.0000001, 0) and the
    // expected pitch is -pi/2.
    up[6] = -1.0000001f;  // the modelview's third column holds the direction, negated
    up[10] = 0.0f;
    ASSERT_TRUE(v.Set(kOrigin, kIdentity, up, 1.0f, 100.0f));
    EXPECT_FLOAT_EQ(v.m_fCameraPitch, -1.5707964f);
    EXPECT_EQ(v.m_fHorzFadeValue, 1.0f);

    // A level camera.
    float level[16];
    std::memcpy(level, kIdentity, sizeof level);
    level[10] = 0.0f;
    // The system is still 3 here, so +x is level: pitch 0, no fade, and azimuth 0 measured from
    // +x.
    level[2] = -1.0f;  // direction along +x
    ASSERT_TRUE(v.Set(kOrigin, kIdentity, level, 1.0f, 100.0f));
    EXPECT_EQ(v.m_fCameraPitch, 0.0f);
    EXPECT_EQ(v.m_fHorzFadeValue, 0.0f);
    EXPECT_EQ(v.m_fCameraAzimuth, 0.0f);
}

TEST_F(VegetationTest, LodReferencePoint) {
    CCameraView v;
    const float pos[3] = {5, 6, 7};
    v.Set(pos, kIdentity, kIdentity, 1.0f, 100.0f);
    v.m_afLodRefPoint[0] = 100.0f;
    // Until m_bUseLodRefPoint is set, GetLodRefPos answers the camera position and ignores
    // m_afLodRefPoint.
    EXPECT_EQ(v.GetLodRefPos()[0], 5.0f);
    v.m_bUseLodRefPoint = true;
    EXPECT_EQ(v.GetLodRefPos()[0], 100.0f);
}

}  // namespace
