/*
 * Drives an orbiting camera through three modes that Update checks in priority order. A cinematic
 * blends eye and look-at between two pairs over its duration. A script shows a fixed pair, or one
 * blended over 1000 ms. Otherwise, and only when the view is dirty, Orbit eases the distance
 * towards the zoom and places the eye on a sphere about the target. Scripted and cinematic views
 * are rebuilt on every call from m_ScriptedEye and m_ScriptedLookAt. Elapsed times use unsigned
 * tick subtraction, so a wrapped counter still gives the right difference.
 */
#include "engine/camera/QelGameCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/QelVecMath.h"
#include "platform/time/Clock.h"

using namespace plat::d3dx;

namespace {

// Blends each component; for example a.x 0, b.x 10 and t 0.25 give 2.5.
QelCamera::Vector3 Lerp(const QelCamera::Vector3& a, const QelCamera::Vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

}  // namespace

QelGameCamera::QelGameCamera(const MoString& name, QelWorld* world) : QelCamera(name, world, kGame) {}

QelGameCamera::Vector3 QelGameCamera::GetDirection() {
    // Uses m_Eye without the eye offset, so the result can differ from the line the orbit view
    // looks along.
    Vector3 d = qelmath::Sub(m_Target, m_Eye);
    Vec3Normalize(&d, &d);
    return d;
}

// Every view path ends here, so the view is left clean and the frustum is always marked for a
// refresh.
void QelGameCamera::BuildView(const Vector3& eye, const Vector3& at) {
    MatrixLookAtLH(&m_View, &eye, &at, &m_Up);
    m_bViewDirty = 0;
    m_bFrustumDirty = 1;
}

void QelGameCamera::SetPosition(const Vector3& position) {
    if (IsLocked()) return;
    m_Eye = position;
    // Clamps only in mode 1 and when SetClampOff has not turned clamping off; for example, eye y 2
    // with a minimum of 5 becomes 5.
    if (m_nGroundClamp == 1 && !m_bClampOff) m_Eye.y = std::max(m_Eye.y, m_fMinEyeHeight);
    m_EyeWithOffset = qelmath::Add(m_Eye, m_EyeOffset);
    // The view is rebuilt at once and left clean. The next Update keeps this eye until another
    // setter marks the view dirty; Orbit then recomputes m_Eye.
    BuildView(m_EyeWithOffset, m_Target);
}

void QelGameCamera::SetLookAt(const Vector3& point) {
    if (IsLocked()) return;
    m_Target = point;
    m_bViewDirty = 1;
}

QelGameCamera::Vector3 QelGameCamera::GetPosition() {
    // While locked, the scripted eye is returned without an update. Otherwise Update runs first,
    // so the eye reflects the latest easing step.
    if (IsLocked()) return m_ScriptedEye;
    Update();
    return m_Eye;
}

QelGameCamera::Vector3 QelGameCamera::GetLookAt() { return IsLocked() ? m_ScriptedLookAt : m_Target; }

void QelGameCamera::SetGroundClamp(int32_t mode, float minimumEyeHeight) {
    m_nGroundClamp = mode;
    m_fMinEyeHeight = minimumEyeHeight;
}

void QelGameCamera::Orbit() {
    const uint32_t now = plat::GetTickCount();
    // The first step, or a second step within the same tick, uses 1.5. Otherwise the step is the
    // elapsed ticks times 0.06, so 25 ticks give 1.5 and 50 give 3.
    const float easing = (!m_bEased || now == m_nLastTick) ? kFirstEasing : float(now - m_nLastTick) * 40.0f * 0.001f * 1.5f;
    m_bEased = true;
    m_nLastTick = now;
    // When the wanted zoom exceeds the cap, the current distance jumps straight to the cap before
    // easing.
    if (m_fZoomDistance > m_fDistanceCap) m_fCurrentDistance = m_fDistanceCap;
    const float ratio = std::clamp(m_fCurrentDistance / m_fMaxDistance, 0.0f, 1.0f);
    // The step grows with how far out the camera is, from 0.5 to 5 times the easing. For example,
    // current distance 50 of a maximum of 100 with easing 1.5 gives (0.25 x 4.5 + 0.5) x 1.5 =
    // 2.4375.
    const float step = (ratio * ratio * 4.5f + 0.5f) * easing;
    m_fDistanceLeft = std::fabs(m_fZoomDistance - m_fCurrentDistance);
    // Moves by a full step towards the zoom, or lands on it when within one step, so it never
    // overshoots.
    if (m_fDistanceLeft > step)
        m_fCurrentDistance += m_fZoomDistance > m_fCurrentDistance ? step : -step;
    else
        m_fCurrentDistance = m_fZoomDistance;
    // Pitch lifts the eye by sin(pitch) x distance, and yaw splits the horizontal radius
    // cos(pitch) x distance into x and z. Yaw pi/2 with pitch 0 puts the eye along +z from the
    // target.
    const float c = std::cos(m_fPitch) * m_fCurrentDistance;
    m_Eye = {m_Target.x + c * std::cos(m_fYaw), m_Target.y + std::sin(m_fPitch) * m_fCurrentDistance,
             m_Target.z + c * std::sin(m_fYaw)};
}

void QelGameCamera::Update() {
    const uint32_t now = plat::GetTickCount();
    // A cinematic wins over a script and ignores the dirty flag.
    if (m_bCinematic) {
        const uint32_t elapsed = now - m_nCinemaStart;
        // Once the time is up the view stays at the end pair.
        const float t = m_nCinemaDuration == 0 ? 1.0f : std::min(1.0f, float(elapsed) / float(m_nCinemaDuration));
        m_ScriptedEye = Lerp(m_CinemaStartEye, m_CinemaEndEye, t);
        m_ScriptedLookAt = Lerp(m_CinemaStartLookAt, m_CinemaEndLookAt, t);
        BuildView(m_ScriptedEye, m_ScriptedLookAt);
        return;
    }
    if (m_bScript) {
        if (m_bMoveRunning) {
            const uint32_t elapsed = now - m_nMoveStart;
            // For example, 500 ticks into a 1000-tick move give t 0.5, halfway between the pairs.
            // Reaching 1 ends the move, and the end pair then stays.
            float t = m_nMoveDuration == 0 ? 1.0f : float(elapsed) / float(m_nMoveDuration);
            if (t >= 1.0f) {
                t = 1.0f;
                m_bMoveRunning = 0;
            }
            m_ScriptedEye = Lerp(m_MoveStartEye, m_MoveEndEye, t);
            m_ScriptedLookAt = Lerp(m_MoveStartLookAt, m_MoveEndLookAt, t);
        }
        BuildView(m_ScriptedEye, m_ScriptedLookAt);
        return;
    }
    // The orbit recomputes only when something marked the view dirty; SetSkipOrbit keeps the
    // current eye for one such update.
    if (!m_bViewDirty) return;
    if (!m_bSkipOrbit) Orbit();
    m_EyeWithOffset = qelmath::Add(m_Eye, m_EyeOffset);
    BuildView(m_EyeWithOffset, m_Target);
    // Cleared after use, so a skip lasts for a single rebuild.
    m_bSkipOrbit = 0;
}

void QelGameCamera::UpdateView() {
    if (!m_bViewDirty) return;
    // No orbit step, offset or script here: just the stored eye and target.
    BuildView(m_Eye, m_Target);
}

void QelGameCamera::EndScript() {
    m_bScript = 0;
    m_bThirdFlag = 0;
    // The view is rebuilt at once so the orbit replaces the scripted view now. A running cinematic
    // still takes precedence, because its flag stays set.
    m_bViewDirty = 1;
    Update();
}

void QelGameCamera::ResetLocks() {
    m_bScript = 0;
    m_bCinematic = 0;
    // With no Update here, the last scripted frame stays on screen until the next one.
    m_bViewDirty = 1;
}

void QelGameCamera::SetZoomDistance(float distance) {
    if (IsLocked()) return;
    m_fZoomDistance = std::clamp(distance, m_fMinDistance, m_fMaxDistance);
    m_bViewDirty = 1;
}

void QelGameCamera::SetDistance(float distance) {
    // The current distance changes even while locked, but the zoom does not. After unlocking,
    // Orbit eases from here back towards the old zoom.
    m_fCurrentDistance = std::clamp(distance, m_fMinDistance, m_fMaxDistance);
    if (IsLocked()) return;
    m_fZoomDistance = m_fCurrentDistance;
    m_bViewDirty = 1;
}

void QelGameCamera::SetDistanceRange(float maximum, float minimum) {
    if (IsLocked()) return;
    m_fMaxDistance = maximum;
    m_fMinDistance = minimum;
    // Only the zoom is re-clamped; Orbit eases the current distance into the new range.
    m_fZoomDistance = std::clamp(m_fZoomDistance, minimum, maximum);
    m_bViewDirty = 1;
}

void QelGameCamera::RotateYaw(float angle) {
    if (IsLocked()) return;
    m_fYaw -= angle;
    // For example, yaw 6.0 turned by -0.5 becomes 6.5, which wraps to about 0.217.
    if (m_fYaw > kTwoPi)
        m_fYaw -= kTwoPi;
    else if (m_fYaw < -kTwoPi)
        m_fYaw += kTwoPi;
    m_bViewDirty = 1;
}

void QelGameCamera::SetPitch(float angle) {
    if (IsLocked()) return;
    m_fPitch = angle;
    m_bViewDirty = 1;
}

void QelGameCamera::ResetYaw() {
    if (IsLocked()) return;
    m_fYaw = kHalfPi;
    m_bViewDirty = 1;
}

void QelGameCamera::StartScriptedMove(const Vector3& startEye, const Vector3& startLookAt, const Vector3& endEye,
                                      const Vector3& endLookAt, bool animate) {
    m_MoveStartEye = startEye;
    m_MoveStartLookAt = startLookAt;
    m_MoveEndEye = endEye;
    m_MoveEndLookAt = endLookAt;
    m_ScriptedEye = startEye;
    m_ScriptedLookAt = startLookAt;
    m_bScript = 1;
    // Without animate, the script holds the start pair; the end pair is kept only for GetMoveEnd.
    m_bMoveRunning = animate ? 1 : 0;
    m_nMoveDuration = kScriptedMoveMs;
    m_nMoveStart = plat::GetTickCount();
}

void QelGameCamera::SetCinematic(const Vector3& startEye, const Vector3& startLookAt, const Vector3& endEye,
                                 const Vector3& endLookAt, uint32_t durationMs) {
    m_CinemaStartEye = startEye;
    m_CinemaStartLookAt = startLookAt;
    m_CinemaEndEye = endEye;
    m_CinemaEndLookAt = endLookAt;
    // Only stores the pairs and the duration; StartCinematic begins playback.
    m_nCinemaDuration = durationMs;
}

void QelGameCamera::StartCinematic() {
    m_bCinematic = 1;
    // Playback time counts from now; the start pair shows until the first Update.
    m_nCinemaStart = plat::GetTickCount();
    m_ScriptedEye = m_CinemaStartEye;
    m_ScriptedLookAt = m_CinemaStartLookAt;
    m_bViewDirty = 1;
}

void QelGameCamera::FrameTarget(const Vector3& first, const Vector3& second, bool close, float height) {
    Vector3 look = qelmath::Scale(qelmath::Add(first, second), 0.5f);
    // The look-at point sits midway, lowered by 8, or by height x 0.9 + 8 when close; height 10
    // gives 17.
    look.y -= close ? height * 0.9f + 8.0f : 8.0f;
    Matrix turn;
    MatrixRotationY(&turn, kFrameTargetTurn);
    const Vector3 apart = qelmath::Sub(first, second);
    Vector3 dir;
    // The line from second to first, turned about Y by kFrameTargetTurn and scaled to 45 or 30,
    // places the eye away from the second character.
    Vec3TransformNormal(&dir, &apart, &turn);
    Vec3Normalize(&dir, &dir);
    dir = qelmath::Scale(dir, close ? 45.0f : 30.0f);
    Vector3 eye = qelmath::Add(second, dir);
    // The eye sits 3 above the second character, lowered by height x 1.3 when close; height 10
    // puts it 10 below.
    eye.y = second.y + 3.0f - (close ? height * 1.3f : 0.0f);
    m_ScriptedEye = eye;
    m_ScriptedLookAt = look;
    m_bScript = 1;
    // A held scripted pair, kept until EndScript or ResetLocks.
    m_bMoveRunning = 0;
}

void QelGameCamera::CopyFrom(const QelGameCamera& other) {
    if (&other == this) return;
    // The defaulted assignment copies every member, the world pointer included, so the name is
    // moved aside and put back.
    MoString name = std::move(m_strName);
    *this = other;
    m_strName = std::move(name);
}
