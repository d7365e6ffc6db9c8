/*
 * Keeps a camera and the values derived from it. Set is the entry point: it skips all work when
 * the inputs match the stored ones; otherwise it stores them and builds the camera-relative and
 * composite matrices, the direction, and the azimuth and pitch in the current coordinate system.
 * It then calls ComputeCameraFacingMatrix and ComputeFrustum, which read those results, so they
 * must run after them. Matrices are row-major and used with row vectors.
 */
#include "vegetation/camera/CCameraView.h"

#include <cmath>
#include <cstring>

#include "vegetation/coords/CCoordSys.h"

namespace Dendra {

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Writes a x b, with a applied first to row vectors; the product is built in a local, so out may
// be a or b.
void Multiply(const float* a, const float* b, float* out) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

}  // namespace

CCameraView::CCameraView() {
    std::memcpy(m_afProjection, kIdentity, sizeof kIdentity);
    std::memcpy(m_afModelview, kIdentity, sizeof kIdentity);
    std::memcpy(m_afComposite, kIdentity, sizeof kIdentity);
    std::memcpy(m_afModelviewNoTranslate, kIdentity, sizeof kIdentity);
    std::memcpy(m_afCompositeNoTranslate, kIdentity, sizeof kIdentity);
    std::memcpy(m_afCameraFacingMatrix, kIdentity, sizeof kIdentity);
    // Each plane has a zero normal and w of 1, so evaluating it at any point (x, y, z, 1) gives 1
    // until Set computes real planes.
    for (auto& plane : m_afFrustumPlanes) {
        plane[0] = plane[1] = plane[2] = 0.0f;
        plane[3] = 1.0f;
    }
}

bool CCameraView::Set(const float* position, const float* projection, const float* modelview, float nearDistance,
                      float farDistance) {
    // Positions and matrices are compared by their bytes, so 0.0 against -0.0 counts as a change;
    // the distances are compared as floats.
    if (!m_bAlwaysRecompute && std::memcmp(position, m_afCameraPos, sizeof m_afCameraPos) == 0 &&
        std::memcmp(projection, m_afProjection, sizeof m_afProjection) == 0 &&
        std::memcmp(modelview, m_afModelview, sizeof m_afModelview) == 0 && nearDistance == m_fNearDistance &&
        farDistance == m_fFarDistance)
        return false;

    std::memcpy(m_afCameraPos, position, sizeof m_afCameraPos);
    std::memcpy(m_afProjection, projection, sizeof m_afProjection);
    std::memcpy(m_afModelview, modelview, sizeof m_afModelview);
    m_fNearDistance = nearDistance;
    m_fFarDistance = farDistance;

    // This is a shift by +position followed by the modelview. A point given relative to the
    // camera, p minus position, therefore lands where p would under the modelview itself.
    float translate[16];
    std::memcpy(translate, kIdentity, sizeof translate);
    translate[12] = position[0];
    translate[13] = position[1];
    translate[14] = position[2];
    Multiply(translate, m_afModelview, m_afModelviewNoTranslate);
    Multiply(m_afModelview, m_afProjection, m_afComposite);
    Multiply(m_afModelviewNoTranslate, m_afProjection, m_afCompositeNoTranslate);

    const float* m = m_afModelview;
    // This is the negated third column of the modelview's rotation. For an orthonormal rotation,
    // it is the world direction that the modelview maps to view-space minus Z.
    m_afCameraDir[0] = -m[0 * 4 + 2];
    m_afCameraDir[1] = -m[1 * 4 + 2];
    m_afCameraDir[2] = -m[2 * 4 + 2];

    const CCoordSys& sys = CCoordSys::Current();
    const float* d = m_afCameraDir;
    // The components are taken in the standard system: a direction along the right axis gives 0,
    // and one along the out axis gives pi/2.
    m_fCameraAzimuth = std::atan2(sys.OutComponent(d[0], d[1], d[2]), sys.RightComponent(d[0], d[1], d[2]));
    // A camera looking straight along the up axis can come out a rounding error past unit
    // length; asin would answer NaN there.
    float up = sys.UpComponent(d[0], d[1], d[2]);
    up = up < -1.0f ? -1.0f : (up > 1.0f ? 1.0f : up);
    m_fCameraPitch = std::asin(up);
    if (sys.IsLeftHanded()) {
        m_fCameraAzimuth = -m_fCameraAzimuth;
        if (sys.IsYAxisUp()) m_fCameraPitch = -m_fCameraPitch;
    }

    // It reads the azimuth and pitch just set, so it has to follow them.
    ComputeCameraFacingMatrix();

    // The fade ramps from 0 at the start angle to 1 at the end angle of absolute pitch. With the
    // defaults 0.5236 and 1.0472, a pitch of 0.7854 gives (0.7854 - 0.5236) / 0.5236 = 0.5.
    float fade = (std::fabs(m_fCameraPitch) - m_fHorzFadeStartAngle) / (m_fHorzFadeEndAngle - m_fHorzFadeStartAngle);
    m_fHorzFadeValue = fade < 0.0f ? 0.0f : (fade > 1.0f ? 1.0f : fade);

    ComputeFrustum();
    return true;
}

void CCameraView::ComputeCameraFacingMatrix() {
    const CCoordSys& sys = CCoordSys::Current();
    // The matrix is restarted from identity. Both rotations go in front, so for row vectors the
    // pitch about the out axis applies before the azimuth turn about the up axis.
    std::memcpy(m_afCameraFacingMatrix, kIdentity, sizeof kIdentity);
    sys.RotateUpAxis(m_afCameraFacingMatrix, m_fCameraAzimuth);
    const bool rightHandedYUp = !sys.IsLeftHanded() && sys.IsYAxisUp();
    // Pitch goes in as stored only for right-handed Y up; every other system gets its negative.
    sys.RotateOutAxis(m_afCameraFacingMatrix, rightHandedYUp ? m_fCameraPitch : -m_fCameraPitch);
}

void CCameraView::ComputeFrustum() {
    // Clip component j of a point (x, y, z, 1) is its dot with column j, so near is w + z >= 0,
    // far is w - z >= 0, and the side planes bound x and y by plus or minus w.
    const float* m = m_afComposite;
    auto column = [m](int j, float* out) {
        for (int i = 0; i < 4; ++i) out[i] = m[i * 4 + j];
    };
    float c0[4], c1[4], c2[4], c3[4];
    column(0, c0);
    column(1, c1);
    column(2, c2);
    column(3, c3);
    for (int i = 0; i < 4; ++i) {
        m_afFrustumPlanes[PLANE_NEAR][i] = c3[i] + c2[i];
        m_afFrustumPlanes[PLANE_FAR][i] = c3[i] - c2[i];
        m_afFrustumPlanes[PLANE_RIGHT][i] = c3[i] - c0[i];
        m_afFrustumPlanes[PLANE_LEFT][i] = c3[i] + c0[i];
        m_afFrustumPlanes[PLANE_BOTTOM][i] = c3[i] + c1[i];
        m_afFrustumPlanes[PLANE_TOP][i] = c3[i] - c1[i];
    }
    // Dividing all four values by the normal's length makes a plane's value at a point its signed
    // distance; a zero normal is left unscaled.
    for (auto& plane : m_afFrustumPlanes) {
        const float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (len > 0.0f)
            for (float& v : plane) v /= len;
    }

    // Each corner is where a near or far plane meets a side and a top or bottom plane.
    static const int kCornerPlanes[NUM_CORNERS][3] = {
        {PLANE_NEAR, PLANE_RIGHT, PLANE_TOP}, {PLANE_NEAR, PLANE_LEFT, PLANE_TOP},
        {PLANE_NEAR, PLANE_LEFT, PLANE_BOTTOM}, {PLANE_NEAR, PLANE_RIGHT, PLANE_BOTTOM},
        {PLANE_FAR, PLANE_RIGHT, PLANE_TOP}, {PLANE_FAR, PLANE_LEFT, PLANE_TOP},
        {PLANE_FAR, PLANE_LEFT, PLANE_BOTTOM}, {PLANE_FAR, PLANE_RIGHT, PLANE_BOTTOM}};
    for (int c = 0; c < NUM_CORNERS; ++c) {
        const float* p = m_afFrustumPlanes[kCornerPlanes[c][0]];
        const float* q = m_afFrustumPlanes[kCornerPlanes[c][1]];
        const float* r = m_afFrustumPlanes[kCornerPlanes[c][2]];
        // Cramer's rule for a.x = -d over the three planes.
        auto det3 = [](double a0, double a1, double a2, double b0, double b1, double b2, double c0, double c1,
                       double c2) { return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0); };
        const double det = det3(p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2]);
        if (std::fabs(det) <= 1e-7) continue;  // parallel planes: the corner keeps its value
        const double dp = -p[3], dq = -q[3], dr = -r[3];
        m_afFrustumCorners[c][0] = float(det3(dp, p[1], p[2], dq, q[1], q[2], dr, r[1], r[2]) / det);
        m_afFrustumCorners[c][1] = float(det3(p[0], dp, p[2], q[0], dq, q[2], r[0], dr, r[2]) / det);
        m_afFrustumCorners[c][2] = float(det3(p[0], p[1], dp, q[0], q[1], dq, r[0], r[1], dr) / det);
    }

    // The box of the eight corners starts at plus and minus the largest float, so the first corner
    // sets both ends.
    for (int i = 0; i < 3; ++i) {
        m_afFrustumMin[i] = 3.4028235e38f;
        m_afFrustumMax[i] = -3.4028235e38f;
    }
    for (const auto& corner : m_afFrustumCorners)
        for (int i = 0; i < 3; ++i) {
            if (corner[i] < m_afFrustumMin[i]) m_afFrustumMin[i] = corner[i];
            if (corner[i] > m_afFrustumMax[i]) m_afFrustumMax[i] = corner[i];
        }
}

}  // namespace Dendra
