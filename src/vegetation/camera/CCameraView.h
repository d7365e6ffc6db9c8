#pragma once
// The camera as the vegetation sees it: position, projection and modelview, and what culling
// and drawing derive from them (frustum planes and corners, direction, azimuth and pitch, a
// camera-facing rotation for billboards, the horizontal-billboard fade). Matrices are 4 x 4
// floats stored row by row and used with row vectors: p x M, and A x B applies A first.
#include <cstdint>

#include "vegetation/core/CVec3.h"

namespace Dendra {

class CCameraView {
public:
    enum { PLANE_NEAR, PLANE_FAR, PLANE_RIGHT, PLANE_LEFT, PLANE_BOTTOM, PLANE_TOP, NUM_PLANES };
    // Corner order: near-right-top, near-left-top, near-left-bottom, near-right-bottom, then
    // the far corners in the same order; corner i and i + 4 share a frustum edge.
    enum { NUM_CORNERS = 8 };

    CCameraView();

    // Stores a camera and recomputes everything derived from it. False, with nothing
    // changed, when the camera equals the stored one and always-recompute is off.
    bool Set(const float* position, const float* projection, const float* modelview, float nearDistance,
             float farDistance);
    void ComputeFrustum();
    void ComputeCameraFacingMatrix();
    // The point LOD distances are measured from.
    const float* GetLodRefPos() const { return m_bUseLodRefPoint ? m_afLodRefPoint : m_afCameraPos; }

    float m_afCameraPos[3] = {0.0f, 0.0f, 0.0f};
    float m_afLodRefPoint[3] = {0.0f, 0.0f, 0.0f};
    bool m_bUseLodRefPoint = false;
    float m_afProjection[16];
    float m_afModelview[16];
    float m_fNearDistance = 1.0f;
    float m_fFarDistance = 100.0f;
    float m_afCameraDir[3] = {0.0f, 0.0f, 0.0f};
    float m_afComposite[16];
    float m_afModelviewNoTranslate[16];  // camera-relative modelview
    float m_afCompositeNoTranslate[16];  // camera-relative composite
    float m_fCameraAzimuth = 0.0f;
    float m_fCameraPitch = 0.0f;
    float m_afFrustumCorners[NUM_CORNERS][3] = {};
    float m_afFrustumPlanes[NUM_PLANES][4];
    float m_afFrustumMin[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float m_afFrustumMax[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float m_afCameraFacingMatrix[16];
    float m_fHorzFadeStartAngle = 0.5235988f;
    float m_fHorzFadeEndAngle = 1.0471976f;
    float m_fHorzFadeValue = 0.0f;
    bool m_bAlwaysRecompute = false;
};

}  // namespace Dendra
