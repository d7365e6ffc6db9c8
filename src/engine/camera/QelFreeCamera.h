#pragma once
// The camera that is placed and turned directly: the lobby, first-person and object-update
// cameras.
#include "engine/camera/QelCamera.h"

class QelFreeCamera : public QelCamera {
public:
    using Quaternion = plat::d3dx::Quaternion;
    // Directions shorter than 0.01 are ignored.
    static constexpr float kMinDirectionSq = 0.0001f;

    QelFreeCamera(const MoString& name, QelWorld* world);

    // The orientation whose forward axis is the direction (right = up x forward).
    void SetDirection(const Vector3& direction) override;
    Vector3 GetDirection() override;
    void SetPosition(const Vector3& position) override;
    // Stores the point and turns towards it.
    void SetLookAt(const Vector3& point) override;
    Vector3 GetPosition() override { return m_Position; }
    Vector3 GetLookAt() override;
    // When the view is dirty: the look-at view from the position along the direction.
    void Update() override;
    void UpdateView() override { Update(); }

    void Move(const Vector3& delta);
    // The vector turned by the orientation, added to the position and the look-at point.
    void MoveLocal(const Vector3& delta);
    // A turn about the up vector.
    void Turn(float angle);
    // A turn about the turned forward axis.
    void TurnLocal(float angle);
    const Quaternion& GetOrientation() const { return m_Orientation; }
    // Every value of the other camera, its world included, but the name: the world's
    // object-update copies keep theirs.
    void CopyFrom(const QelFreeCamera& other);

protected:
    QelFreeCamera& operator=(const QelFreeCamera&) = default;

private:
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Quaternion m_Orientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_LookAt{0.0f, 0.0f, 0.0f};
};
