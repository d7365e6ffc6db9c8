#pragma once
// The camera that orbits a target at a distance with yaw and pitch, eases its distance
// towards the wanted zoom, and can be taken over by scripted moves and cinematics. Orbit
// setters are ignored while a script or a cinematic runs; EndScript gives the orbit back.
#include <cstdint>

#include "engine/camera/QelCamera.h"

class QelGameCamera : public QelCamera {
public:
    using Quaternion = plat::d3dx::Quaternion;

    static constexpr float kTwoPi = 6.2831853f;
    static constexpr float kHalfPi = 1.5707964f;
    static constexpr float kMaxPitch = 1.3487964f;
    static constexpr uint32_t kScriptedMoveMs = 1000;
    static constexpr uint32_t kDefaultMoveMs = 2000;
    // The easing step of an update without elapsed time.
    static constexpr float kFirstEasing = 1.5f;
    static constexpr float kFrameTargetTurn = -2.7925f;

    QelGameCamera(const MoString& name, QelWorld* world);

    void SetDirection(const Vector3& direction) override {}
    // Normalised (target - eye).
    Vector3 GetDirection() override;
    // The eye (ignored while scripted or cinematic), raised to the minimum eye height with
    // ground clamp mode 1; the view is rebuilt at once.
    void SetPosition(const Vector3& position) override;
    void SetLookAt(const Vector3& point) override;
    Vector3 GetPosition() override;
    Vector3 GetLookAt() override;
    void Update() override;
    // When the view is dirty: the look-at view from the eye to the target.
    void UpdateView() override;
    void EndScript() override;
    // Ends a script and a cinematic at once, without a last view of them; the orbit takes
    // over at the next update (the game's end clears the camera this way).
    void ResetLocks();
    Vector3 GetMoveEnd() override { return m_MoveEndEye; }
    void SetMoveEnd(const Vector3& point) override { m_MoveEndEye = point; }

    void SetZoomDistance(float distance);
    void SetDistance(float distance);
    void SetDistanceRange(float maximum, float minimum);
    // yaw -= angle, wrapped once into [-2 pi, 2 pi].
    void RotateYaw(float angle);
    void SetPitch(float angle);
    void ResetYaw();
    void SetDistanceCap(float cap) { m_fDistanceCap = cap; }
    void SetEyeOffset(const Vector3& offset) { m_EyeOffset = offset; }
    void SetGroundClamp(int32_t mode, float minimumEyeHeight);
    int32_t GetGroundClamp() const { return m_nGroundClamp; }
    float GetMinEyeHeight() const { return m_fMinEyeHeight; }
    void SetSkipOrbit(bool on) { m_bSkipOrbit = on ? 1 : 0; }

    // A scripted move of 1000 ms from the start pair to the end pair (the camera shows the
    // start pair until the move runs, when `animate` is set).
    void StartScriptedMove(const Vector3& startEye, const Vector3& startLookAt, const Vector3& endEye,
                           const Vector3& endLookAt, bool animate);
    void SetCinematic(const Vector3& startEye, const Vector3& startLookAt, const Vector3& endEye,
                      const Vector3& endLookAt, uint32_t durationMs);
    void StartCinematic();
    // Frames two characters: the look-at between them, the eye behind the second one.
    void FrameTarget(const Vector3& first, const Vector3& second, bool close, float height);

    // Orbit setters are ignored while scripted or cinematic.
    bool IsLocked() const { return m_bScript || m_bCinematic; }
    bool IsScripted() const { return m_bScript != 0; }
    bool IsCinematic() const { return m_bCinematic != 0; }
    bool IsMoveRunning() const { return m_bMoveRunning != 0; }
    float GetYaw() const { return m_fYaw; }
    float GetPitch() const { return m_fPitch; }
    float GetZoomDistance() const { return m_fZoomDistance; }
    float GetZoomBackDistance() const { return m_fZoomBackDistance; }
    void SetZoomBackDistance(float distance) { m_fZoomBackDistance = distance; }
    float GetDistanceCap() const { return m_fDistanceCap; }
    float GetCurrentDistance() const { return m_fCurrentDistance; }
    float GetMinDistance() const { return m_fMinDistance; }
    float GetMaxDistance() const { return m_fMaxDistance; }
    const Vector3& GetEye() const { return m_Eye; }
    const Vector3& GetTarget() const { return m_Target; }
    const Vector3& GetEyeWithOffset() const { return m_EyeWithOffset; }
    const Vector3& GetScriptedEye() const { return m_ScriptedEye; }
    const Vector3& GetScriptedLookAt() const { return m_ScriptedLookAt; }
    // Every value of the other camera, its world included, but the name: the world's
    // object-update copies keep theirs.
    void CopyFrom(const QelGameCamera& other);

protected:
    QelGameCamera& operator=(const QelGameCamera&) = default;

private:
    void BuildView(const Vector3& eye, const Vector3& at);
    // One easing step of the distance and the eye of the orbit.
    void Orbit();

    Vector3 m_Eye{0.0f, 0.0f, 0.0f};
    Vector3 m_Target{0.0f, 0.0f, 0.0f};
    Vector3 m_EyeWithOffset{0.0f, 0.0f, 0.0f};
    Quaternion m_Orientation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_EyeOffset{0.0f, 5.0f, 0.0f};
    Vector3 m_MoveEndEye{0.0f, 0.0f, 0.0f};
    Vector3 m_MoveEndLookAt{0.0f, 0.0f, 0.0f};
    Vector3 m_MoveStartEye{0.0f, 0.0f, 0.0f};
    Vector3 m_MoveStartLookAt{0.0f, 0.0f, 0.0f};
    uint32_t m_nMoveDuration = kDefaultMoveMs;
    uint32_t m_nMoveStart = 0;
    uint8_t m_bScript = 0;
    uint8_t m_bMoveRunning = 0;
    uint8_t m_bThirdFlag = 0;
    float m_fPitch = 0.0f;
    float m_fYaw = 0.0f;
    float m_fMinDistance = 1.0f;
    float m_fMaxDistance = 100.0f;
    float m_fZoomDistance = 10.0f;
    // The distance the camera zooms back to once an obstacle that pulled it in is gone (the
    // game sets it).
    float m_fZoomBackDistance = 0.0f;
    float m_fDistanceLeft = 0.0f;
    float m_fCurrentDistance = 10.0f;
    float m_fDistanceCap = 100.0f;
    uint8_t m_bCinematic = 0;
    uint8_t m_bCinematicSecond = 0;
    Vector3 m_CinemaStartEye{0.0f, 0.0f, 0.0f};
    Vector3 m_CinemaStartLookAt{0.0f, 0.0f, 0.0f};
    Vector3 m_CinemaEndEye{0.0f, 0.0f, 0.0f};
    Vector3 m_CinemaEndLookAt{0.0f, 0.0f, 0.0f};
    uint32_t m_nCinemaDuration = 0;
    uint32_t m_nCinemaStart = 0;
    Vector3 m_ScriptedEye{0.0f, 0.0f, 0.0f};
    Vector3 m_ScriptedLookAt{0.0f, 0.0f, 0.0f};
    int32_t m_nGroundClamp = 0;
    float m_fMinEyeHeight = 0.0f;
    bool m_bEased = false;
};
