/*
 * Covers the camera classes: QelCamera's defaults, matrices, frustum planes and box culling,
 * QelFreeCamera's direction rules, and QelGameCamera's yaw, zoom range, time-based easing of the
 * distance, scripted moves, locks and framing of two points. The Camera helper builds a free
 * camera whose view, projection and frustum are all brought up to date. The game camera tests
 * drive time with plat::TestClock, so each easing step can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera/QelFreeCamera.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/scene/QelAABB.h"
#include "platform/time/Clock.h"

namespace {

using plat::d3dx::Matrix;
using plat::d3dx::Vector3;

// True when each axis differs by less than eps.
bool Near(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

std::unique_ptr<QelFreeCamera> Camera(const Vector3& at, const Vector3& lookAt) {
    auto camera = std::make_unique<QelFreeCamera>(u"c", nullptr);
    camera->SetPosition(at);
    camera->SetLookAt(lookAt);
    // All three updates run and clear the dirty flags, so the planes used by the culling tests are
    // current.
    camera->Update();
    camera->UpdateProjection();
    camera->UpdateFrustum();
    return camera;
}

TEST(QelCamera, StartsWithTheDefaults) {
    QelFreeCamera camera(u"c", nullptr);
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 0.7853982f);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 1.333f);
    EXPECT_FLOAT_EQ(camera.GetNear(), 1.0f);
    EXPECT_FLOAT_EQ(camera.GetFar(), 250.0f);
    EXPECT_FLOAT_EQ(camera.GetCullingFar(), 250.0f);
    EXPECT_FLOAT_EQ(camera.GetOrthoSize(), 1000.0f);
    EXPECT_EQ(camera.GetShadowMode(), 2);
    EXPECT_TRUE(camera.IsViewDirty() && camera.IsProjectionDirty() && camera.IsFrustumDirty());
    camera.SetFieldOfView();
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 0.8377579f);
}

TEST(QelCamera, AWholePerspectiveMarksProjectionAndFrustum) {
    QelFreeCamera camera(u"c", nullptr);
    camera.UpdateProjection();
    camera.UpdateFrustum();
    // The arguments are field of view, aspect, near, far and culling far, in that order, as the
    // getters below show.
    camera.SetProjection(0.5f, 2.0f, 3.0f, 3000.0f, 2500.0f);
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 0.5f);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 2.0f);
    EXPECT_FLOAT_EQ(camera.GetNear(), 3.0f);
    EXPECT_FLOAT_EQ(camera.GetFar(), 3000.0f);
    EXPECT_FLOAT_EQ(camera.GetCullingFar(), 2500.0f);
    EXPECT_TRUE(camera.IsProjectionDirty());
    EXPECT_TRUE(camera.IsFrustumDirty());
    // The far plane follows the culling distance, not the projection's.
    camera.Update();
    camera.UpdateProjection();
    camera.UpdateFrustum();
    EXPECT_NEAR(camera.GetPlane(QelCamera::kFar).d, 2500.0f, 1.0f);
}

TEST(QelCamera, BoxesAreOutsideInsideOrAcrossTheFrustum) {
    auto camera = Camera({0, 0, 0}, {0, 0, 10});
    struct Case {
        const char* what;
        Vector3 min, max;
        int32_t expected;
    };
    // CullAABB answers 0 for a box outside, 1 for a box inside and 2 for a box that crosses a
    // plane.
    const Case cases[] = {
        {"behind the near plane", {-1, -1, -5}, {1, 1, -3}, 0},
        {"inside", {-1, -1, 50}, {1, 1, 52}, 1},
        // At z = 50 the left plane lies at x = -tan(pi / 8) * 1.333 * 50 = -27.6.
        {"across the left plane", {-30, -1, 50}, {-25, 1, 52}, 2},
        {"left of it", {-40, -1, 50}, {-30, 1, 52}, 0},
        {"beyond the culling far distance", {-1, -1, 251}, {1, 1, 260}, 0},
        {"across the far plane", {-1, -1, 240}, {1, 1, 260}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(camera->CullAABB(QelAABB(c.min, c.max)), c.expected) << c.what;
    // With the third argument true, the box counts as intersecting even behind the camera.
    EXPECT_EQ(camera->CullBox({-1, -1, -5}, {1, 1, -3}, true), 2) << "an unbounded box intersects";
    QelAABB empty;
    empty.SetEmpty();
    EXPECT_EQ(camera->CullAABB(empty), 2) << "so does an empty one";
    camera->SetCullingOff(true);
    EXPECT_EQ(camera->CullAABB(QelAABB({-1, -1, -5}, {1, 1, -3})), 1);
}

TEST(QelCamera, TheMatricesAreTheLeftHandedOnes) {
    auto camera = Camera({0, 0, -10}, {0, 0, 0});
    const Matrix& view = camera->GetView();
    EXPECT_NEAR(view._11, 1.0f, 1e-6f);
    EXPECT_NEAR(view._33, 1.0f, 1e-6f);
    // The eye at z = -10 looking along +z gives an identity rotation and a translation of +10 in
    // z.
    EXPECT_NEAR(view._43, 10.0f, 1e-5f);
    const Matrix& p = camera->GetProjMatrix();
    const float yScale = 1.0f / std::tan(0.7853982f / 2.0f);
    EXPECT_NEAR(p._22, yScale, 1e-5f);
    EXPECT_NEAR(p._11, yScale / 1.333f, 1e-5f);
    // Left-handed perspective terms with near 1 and far 250: _33 = far / (far - near) = 250 / 249,
    // and _43 = -near x far / (far - near).
    EXPECT_NEAR(p._33, 250.0f / 249.0f, 1e-6f);
    EXPECT_NEAR(p._43, -250.0f / 249.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p._34, 1.0f);
    // The far plane from column 4 minus column 3 lies at z = 250 in front of the eye.
    const auto& far = camera->GetPlane(QelCamera::kFar);
    EXPECT_NEAR(far.c, -1.0f, 1e-5f);
    // The eye sits at z = -10, so the plane 250 in front of it lies at z = 240.
    EXPECT_NEAR(far.d, 240.0f, 1e-2f);

    camera->SetPerspective(false);
    const Matrix& o = camera->GetProjMatrix();
    // Orthographic: _11 is 2 over the ortho size of 1000, and _33 = 1 / 30000 with _43 = 0 means a
    // depth range from 0 to 30000.
    EXPECT_NEAR(o._11, 2.0f / 1000.0f, 1e-8f);
    EXPECT_NEAR(o._33, 1.0f / 30000.0f, 1e-10f);
    EXPECT_FLOAT_EQ(o._43, 0.0f);
}

TEST(QelFreeCamera, ADirectionShorterThanOneHundredthChangesNothing) {
    auto camera = Camera({0, 0, 0}, {0, 0, 10});
    // A length of 0.005 is under the 0.01 limit, so the direction and the view flag stay
    // unchanged.
    camera->SetDirection({0.005f, 0, 0});
    EXPECT_FALSE(camera->IsViewDirty());
    EXPECT_TRUE(Near(camera->GetDirection(), {0, 0, 1}));
    camera->SetDirection({3, 0, 0});
    EXPECT_TRUE(camera->IsViewDirty());
    EXPECT_TRUE(Near(camera->GetDirection(), {1, 0, 0}));
    // A longer direction is normalised, and the look-at becomes the position plus that unit
    // direction.
    EXPECT_TRUE(Near(camera->GetLookAt(), {1, 0, 0}));
    camera->MoveLocal({0, 0, 2});
    // MoveLocal's z is the forward axis, now +x, so moving 2 forward lands at (2, 0, 0).
    EXPECT_TRUE(Near(camera->GetPosition(), {2, 0, 0}));
    camera->Turn(1.5707963f);
    // A quarter turn takes the forward direction from +x to -z.
    EXPECT_TRUE(Near(camera->GetDirection(), {0, 0, -1}));
}

TEST(QelGameCamera, YawTurnsWrapOnceAndTheZoomStaysInRange) {
    QelGameCamera camera(u"GameCamera", nullptr);
    EXPECT_EQ(camera.GetKind(), QelCamera::kGame);
    camera.RotateYaw(7.0f);
    // RotateYaw subtracts from the yaw and wraps once by 2 pi: 0 - 7 = -7 becomes -7 + 2 pi.
    EXPECT_NEAR(camera.GetYaw(), -7.0f + 6.2831853f, 1e-5f);
    QelGameCamera other(u"other", nullptr);
    other.RotateYaw(-7.0f);
    EXPECT_NEAR(other.GetYaw(), 7.0f - 6.2831853f, 1e-5f);
    camera.SetZoomDistance(500.0f);
    // By default the zoom is clamped to the range 1 to 100.
    EXPECT_FLOAT_EQ(camera.GetZoomDistance(), 100.0f);
    camera.SetZoomDistance(0.2f);
    EXPECT_FLOAT_EQ(camera.GetZoomDistance(), 1.0f);
    camera.SetDistanceRange(50.0f, 5.0f);
    // The new range lifts the zoom of 1 to 5.
    EXPECT_FLOAT_EQ(camera.GetZoomDistance(), 5.0f);
}

TEST(QelGameCamera, TheDistanceEasesTowardsTheZoomInClockSteps) {
    plat::TestClock clock(5000);
    QelGameCamera camera(u"GameCamera", nullptr);
    camera.SetDistance(100.0f);
    camera.SetZoomDistance(10.0f);
    camera.Update();
    // The first update eases by 1.5: (1 x 4.5 + 0.5) x 1.5 = 7.5.
    EXPECT_NEAR(camera.GetCurrentDistance(), 92.5f, 1e-4f);
    camera.SetDistance(100.0f);
    camera.SetZoomDistance(10.0f);
    clock.Advance(16);
    camera.Update();
    // 16 ms give 16 x 40 x 0.001 x 1.5 = 0.96: 0.96 x 5 = 4.8.
    EXPECT_NEAR(camera.GetCurrentDistance(), 95.2f, 1e-4f);
    camera.MarkViewDirty();
    clock.Advance(16);
    camera.Update();
    // 0.952^2 x 4.5 + 0.5 = 4.578368, x 0.96 = 4.39523328.
    EXPECT_NEAR(camera.GetCurrentDistance(), 95.2f - 4.39523328f, 1e-4f);
    // The eye orbits the target at that distance, yaw 0 and pitch 0 along +x.
    EXPECT_TRUE(Near(camera.GetEye(), {95.2f - 4.39523328f, 0, 0}, 1e-3f));
    EXPECT_TRUE(Near(camera.GetEyeWithOffset(), {95.2f - 4.39523328f, 5, 0}, 1e-3f));
}

TEST(QelGameCamera, AScriptedMoveRunsInOneSecondAndOrbitSettersWaitForItsEnd) {
    plat::TestClock clock(1000);
    QelGameCamera camera(u"GameCamera", nullptr);
    // Moves from (0,0,0) looking at (0,0,10) to (100,0,0) looking at (100,0,10), over one second.
    camera.StartScriptedMove({0, 0, 0}, {0, 0, 10}, {100, 0, 0}, {100, 0, 10}, true);
    camera.RotateYaw(1.0f);
    EXPECT_FLOAT_EQ(camera.GetYaw(), 0.0f) << "ignored while scripted";
    clock.Advance(250);
    camera.Update();
    // 250 ms of the 1000 ms move covers a quarter of the 100-unit path.
    EXPECT_TRUE(Near(camera.GetPosition(), {25, 0, 0}));
    EXPECT_TRUE(Near(camera.GetLookAt(), {25, 0, 10}));
    clock.Advance(1000);
    camera.Update();
    EXPECT_TRUE(Near(camera.GetPosition(), {100, 0, 0}));
    EXPECT_FALSE(camera.IsMoveRunning());
    // The move has ended, but the camera stays scripted until EndScript.
    camera.EndScript();
    EXPECT_FALSE(camera.IsScripted());
    camera.RotateYaw(1.0f);
    EXPECT_FLOAT_EQ(camera.GetYaw(), -1.0f);
}

TEST(QelGameCamera, ResettingTheLocksGivesTheOrbitBack) {
    plat::TestClock clock(1000);
    QelGameCamera camera(u"GameCamera", nullptr);
    camera.StartScriptedMove({0, 0, 0}, {0, 0, 10}, {100, 0, 0}, {100, 0, 10}, false);
    camera.SetCinematic({0, 0, 0}, {0, 0, 1}, {5, 0, 0}, {5, 0, 1}, 1000);
    camera.StartCinematic();
    EXPECT_TRUE(camera.IsLocked());
    camera.Update();
    EXPECT_FALSE(camera.IsViewDirty());
    // ResetLocks clears the lock, the scripted state and the cinematic state together and marks
    // the view dirty, so the orbit works again.
    camera.ResetLocks();
    EXPECT_FALSE(camera.IsLocked());
    EXPECT_FALSE(camera.IsScripted());
    EXPECT_FALSE(camera.IsCinematic());
    EXPECT_TRUE(camera.IsViewDirty());
    camera.RotateYaw(1.0f);
    EXPECT_FLOAT_EQ(camera.GetYaw(), -1.0f);
}

TEST(QelGameCamera, FramingTwoCharactersPutsTheEyeBehindTheSecond) {
    QelGameCamera camera(u"GameCamera", nullptr);
    camera.FrameTarget({10, 0, 0}, {0, 0, 0}, false, 2.0f);
    EXPECT_TRUE(camera.IsScripted());
    // The look-at is the midpoint of the two points, lowered by 8.
    EXPECT_TRUE(Near(camera.GetLookAt(), {5, -8, 0}));
    // (10, 0, 0) turned by -2.7925 about y, times 30, from the second point, 3 higher.
    const float a = -2.7925f;
    EXPECT_TRUE(Near(camera.GetPosition(), {30 * std::cos(a), 3, -30 * std::sin(a)}, 1e-3f))
        << camera.GetPosition().x << "," << camera.GetPosition().z;
    // With the flag true, the look-at drops by 0.9 and the eye by 1.3 for each unit of the last
    // argument, here 2.
    camera.FrameTarget({10, 0, 0}, {0, 0, 0}, true, 2.0f);
    EXPECT_TRUE(Near(camera.GetLookAt(), {5, -(2 * 0.9f + 8), 0}));
    EXPECT_NEAR(camera.GetPosition().y, 3 - 2 * 1.3f, 1e-5f);
}

}  // namespace
