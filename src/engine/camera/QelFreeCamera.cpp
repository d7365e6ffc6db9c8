/*
 * Keeps a free camera as a position plus an orientation quaternion whose forward axis is the view
 * direction. Setters and moves only change these and mark the view dirty. Update turns them into a
 * left-handed look-at view once, then marks the frustum dirty for the next plane refresh. The
 * stored look-at point never feeds the view, which always follows the orientation.
 */
#include "engine/camera/QelFreeCamera.h"

#include "engine/scene/QelVecMath.h"

using namespace plat::d3dx;

QelFreeCamera::QelFreeCamera(const MoString& name, QelWorld* world) : QelCamera(name, world, kFree) {}

void QelFreeCamera::SetDirection(const Vector3& v) {
    // A vector shorter than 0.01 leaves the orientation as it was, so a zero vector or a look-at
    // point on the position changes nothing.
    if (qelmath::LengthSq(v) < kMinDirectionSq) return;
    Vector3 forward, right, up;
    Vec3Normalize(&forward, &v);
    // Right is up x forward, then up is rebuilt as forward x right, so the three axes are
    // perpendicular unit vectors.
    const Vector3 side = qelmath::Cross(m_Up, forward);
    Vec3Normalize(&right, &side);
    const Vector3 newUp = qelmath::Cross(forward, right);
    Vec3Normalize(&up, &newUp);
    Matrix m;
    MatrixIdentity(&m);
    // The rows are right, up and forward, so turning (0,0,1) by the resulting quaternion gives
    // forward back in GetDirection.
    m._11 = right.x, m._12 = right.y, m._13 = right.z;
    m._21 = up.x, m._22 = up.y, m._23 = up.z;
    m._31 = forward.x, m._32 = forward.y, m._33 = forward.z;
    QuaternionRotationMatrix(&m_Orientation, &m);
    m_bViewDirty = 1;
}

QelFreeCamera::Vector3 QelFreeCamera::GetDirection() {
    return qelmath::RotateVector(m_Orientation, Vector3{0.0f, 0.0f, 1.0f});
}

void QelFreeCamera::SetPosition(const Vector3& position) {
    m_Position = position;
    m_bViewDirty = 1;
}

void QelFreeCamera::SetLookAt(const Vector3& point) {
    m_LookAt = point;
    // The point is stored even when it lies within 0.01 of the position and SetDirection ignores
    // it.
    SetDirection(qelmath::Sub(point, m_Position));
    m_bViewDirty = 1;
}

QelFreeCamera::Vector3 QelFreeCamera::GetLookAt() { return qelmath::Add(m_Position, GetDirection()); }

void QelFreeCamera::Update() {
    if (!m_bViewDirty) return;
    // The target is one unit along the direction; a look-at matrix depends only on the direction,
    // so the distance does not matter.
    const Vector3 at = qelmath::Add(m_Position, GetDirection());
    MatrixLookAtLH(&m_View, &m_Position, &at, &m_Up);
    m_bViewDirty = 0;
    m_bFrustumDirty = 1;
}

void QelFreeCamera::Move(const Vector3& delta) {
    m_Position = qelmath::Add(m_Position, delta);
    m_bViewDirty = 1;
}

void QelFreeCamera::MoveLocal(const Vector3& delta) {
    const Vector3 turned = qelmath::RotateVector(m_Orientation, delta);
    m_Position = qelmath::Add(m_Position, turned);
    m_LookAt = qelmath::Add(m_LookAt, turned);
    m_bViewDirty = 1;
}

void QelFreeCamera::Turn(float angle) {
    Quaternion q;
    QuaternionRotationAxis(&q, &m_Up, angle);
    m_Orientation = qelmath::Then(m_Orientation, q);
    m_bViewDirty = 1;
}

void QelFreeCamera::TurnLocal(float angle) {
    // The axis is the current forward, so this rolls the camera about its line of sight.
    const Vector3 axis = GetDirection();
    Quaternion q;
    QuaternionRotationAxis(&q, &axis, angle);
    m_Orientation = qelmath::Then(m_Orientation, q);
    m_bViewDirty = 1;
}

void QelFreeCamera::CopyFrom(const QelFreeCamera& other) {
    if (&other == this) return;
    // The defaulted assignment copies every member of both classes, the world pointer included, so
    // the name is moved aside and put back.
    MoString name = std::move(m_strName);
    *this = other;
    m_strName = std::move(name);
}
