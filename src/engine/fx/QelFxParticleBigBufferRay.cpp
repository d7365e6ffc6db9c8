// The beam quad of the batch's ray fields.
#include <cmath>

#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxParticleBigBuffer.h"
#include "engine/scene/QelVecMath.h"

using namespace qelmath;

namespace {

Vector3 Normalised(const Vector3& v) {
    Vector3 r;
    plat::d3dx::Vec3Normalize(&r, &v);
    return r;
}

}  // namespace

void QelFxParticleBigBuffer::AddRay(QelCamera* camera) {
    constexpr float kHalf = 0.5f;
    const Vector3 s = m_RayStart, e = m_RayEnd;
    const float w = m_fRayHalfWidth;
    const Vector3 d = Normalised(Sub(e, s));
    const Vector3 mid = Scale(Add(s, e), kHalf);
    const Vector3 p = Normalised({-d.z, 0.0f, d.x});
    const Vector3 wp = Scale(p, w);
    Vector3 c[4] = {Sub(Add(s, wp), mid), Sub(Add(e, wp), mid), Sub(Sub(e, wp), mid), Sub(Sub(s, wp), mid)};

    // Turn the quad about its own axis until its face looks at the camera.
    const Vector3 n = Normalised(Cross(Sub(c[1], c[0]), Sub(c[3], c[0])));
    const Vector3 eye = camera ? camera->GetPosition() : mid;
    const Vector3 toEye = Sub(eye, mid);
    const Vector3 m = Cross(n, Sub(c[3], c[0]));
    const float mLength = Length(m);
    // The eye's part along the beam goes (m runs along it); a beam without a perpendicular
    // has no m, and keeps the eye as it is instead of dividing by nothing.
    const Vector3 along = mLength > 0.0f ? Scale(m, 1.0f / mLength) : Vector3{0, 0, 0};
    const float t = mLength > 0.0f ? Dot(toEye, m) / mLength : 0.0f;
    const Vector3 facing = Normalised(Sub(toEye, Scale(along, t)));
    const Vector3 axis = Cross(n, facing);
    const float angle = float(std::acos(double(Dot(n, facing))));
    Matrix turn;
    plat::d3dx::MatrixRotationAxis(&turn, &axis, angle);

    Matrix view;
    plat::d3dx::MatrixIdentity(&view);
    if (camera) camera->GetViewMatrix(&view);

    const uint32_t color = QelFxPackColor(m_RayColor[0], m_RayColor[1], m_RayColor[2], m_RayColor[3]);
    const QuadTemplate& quad = GetQuadTemplate();
    QelFxParticleVertex v[4];
    for (int i = 0; i < 4; ++i) {
        const Vector3 turned = Add(TransformCoord(c[i], turn), mid);
        const Vector3 seen = TransformCoord(turned, view);
        v[i] = quad.vertices[i];
        v[i].x = seen.x, v[i].y = seen.y, v[i].z = seen.z;
        v[i].color = color;
        v[i].u = i == 0 || i == 3 ? m_fRayUStart : m_fRayUEnd;
    }
    m_nFVF = kQelFxParticleFVF;
    const int32_t base = AddQuad(v);
    if (base < 0) return;
    uint16_t indices[6];
    for (int i = 0; i < 6; ++i) indices[i] = uint16_t(quad.indices[i] + base);
    AddQuadIndices(indices);
}
