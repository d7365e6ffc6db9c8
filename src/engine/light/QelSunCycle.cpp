// The day and night cycle of the sun, run once per frame by the game zone with its clock.
#include <algorithm>
#include <cmath>

#include "engine/core/QelDebugTrace.h"
#include "engine/light/QelLightMgr.h"
#include "engine/light/QelSunLight.h"
#include "engine/render/QelRender.h"
#include "platform/render/Device.h"

using plat::d3dx::Vector3;

namespace {

constexpr float kTwoPi = 6.28318f;
// The transition between day and night lasts this part of the cycle.
constexpr float kTransitionPart = 0.01f;
// The sun light never points less downwards than this.
constexpr float kLowestDescent = -0.15f;
constexpr float kNightAmbientRaise = 1.4f;
// Where the debug overlay shows the horizon factor.
constexpr int32_t kHorizonColumn = 0;
constexpr int32_t kHorizonRow = 14;

// The point p rotated about the unit axis n by `angle` (right-handed).
Vector3 Rotate(const Vector3& p, const Vector3& n, float angle) {
    // p·cos + (n×p)·sin + n(n·p)(1−cos); the result keeps p's length only when n has unit length.
    const float c = std::cos(angle), s = std::sin(angle);
    const float d = p.x * n.x + p.y * n.y + p.z * n.z;
    const Vector3 cross{n.y * p.z - n.z * p.y, n.z * p.x - n.x * p.z, n.x * p.y - n.y * p.x};
    return {p.x * c + cross.x * s + n.x * d * (1.0f - c), p.y * c + cross.y * s + n.y * d * (1.0f - c),
            p.z * c + cross.z * s + n.z * d * (1.0f - c)};
}

Vector3 Normalised(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged.
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : v;
}

uint32_t FogByte(float value) {
    const float v = value * 255.0f;
    // Clamped to 0..255 and truncated, so 0.5 gives 127.
    return v <= 0.0f ? 0u : v >= 255.0f ? 255u : uint32_t(v);
}

}  // namespace

// The steepness t is the downward component over the horizontal length. For a 45 degree descent t
// = 1, q = 0.03125, sqrt(0.001953125) = 0.04419, minus 0.032 is 0.01219, times 1.03306 gives about
// 0.0126. Shallower angles give more.
float QelLightMgr::HorizonFactor(const Vector3& d) {
    const float h = std::sqrt(d.x * d.x + d.z * d.z);
    if (h <= 0.001f) return 0.0f;
    const float t = -d.y / h;
    if (t < 0.00001f) return 1.0f;
    const float q = 0.03125f / t;
    const float k = (std::sqrt(q * q + 0.0009765625f) - 0.032f) * 1.03306f;
    return k < 0.0f ? 0.0f : k;
}

void QelLightMgr::UpdateSun(uint32_t now) {
    // A fixed sun keeps the direction and colours the zone gave it.
    if (m_bSunFixed) {
        m_fBrightness = 1.0f;
        return;
    }
    // The unsigned difference stays well defined when the tick counter wraps past the cycle start.
    m_nElapsed = now - m_nCycleStart;
    // A zero length would divide by zero in the modulo, so the default hour is used.
    const uint32_t length = m_nCycleLength ? m_nCycleLength : kDefaultCycleMs;
    const uint32_t position = m_nElapsed % length;
    const float fraction = float(position) / float(length);

    // The sun's path: three vectors turned about the tilted axis by the mapped fraction.
    const float a = m_SunAngles[0];
    // The direction's x, y and z are the x components of v, u and w after turning about the axis.
    const float c = m_SunAngles[0] + m_SunAngles[1];
    const Vector3 u{std::cos(c), std::sin(c), 0.0f};
    const Vector3 v{0.0f, 0.0f, 1.0f};
    const Vector3 w{std::sin(c), -std::cos(c), 1.0f};
    const Vector3 axis{-std::sin(a), std::cos(a), 0.0f};
    // Still the night flag of the previous call, since it is updated further down.
    m_bSecondMode = m_bNight != 0;
    float mapped = fraction;
    // The mapped fraction sets the rotation angle and is stored as the day/night value.
    MapSunIntensity(&mapped, fraction);
    const float angle = -kTwoPi * mapped;
    Vector3 d = Normalised({Rotate(v, axis, angle).x, Rotate(u, axis, angle).x, Rotate(w, axis, angle).x});

    // A light pointing upwards means the sun is below the horizon.
    const bool night = d.y >= 0.0f;
    // With d.y = -0.6 this gives 0.4; at night it is 1.
    m_fBrightness = 1.0f - std::max(0.0f, -d.y);
    m_bDescending = m_fLastSunHeight > d.y ? 1 : 0;
    m_fLastSunHeight = d.y;
    if (night != (m_bNight != 0)) {
        m_bNight = night ? 1 : 0;
        m_bTransition = 1;
        m_nTransitionStart = position;
        if (night)
            QelDebugPrintHook("SunSet %f\n", double(fraction));
        else
            QelDebugPrintHook("SunRise %f\n", double(fraction));
    }
    const float* light = m_DayLightColour;
    // The night light is mirrored so it still shines downwards, in the night colour.
    if (night) {
        d.y = -d.y;
        light = m_NightColour;
    }
    m_fHorizonFactor = HorizonFactor(d);
    QelDebugScreenText(kHorizonColumn, kHorizonRow, "%.3f", m_fHorizonFactor);
    float colourA[3], colourC[3], colourB[4];
    // Fills the light colour (A), the ambient (C) and the four factors (B).
    ComputeSunColours(colourA, colourC, colourB, this, night, m_fHorizonFactor, light);
    m_fDayNightValue = mapped;

    if (m_bTransition) {
        // With the default hour the transition lasts 36000 ms, so 18000 ms after it starts s is
        // 0.5.
        const float s = float(position - m_nTransitionStart) / (float(length) * kTransitionPart);
        if (s > 1.0f) {
            m_bTransition = 0;
        } else {
            for (int i = 0; i < 3; ++i) {
                // Only the first three factors are blended; the fourth is taken as computed.
                colourA[i] = m_LastColourA[i] * (1.0f - s) + colourA[i] * s;
                colourB[i] = m_LastColourB[i] * (1.0f - s) + colourB[i] * s;
                colourC[i] = m_LastColourC[i] * (1.0f - s) + colourC[i] * s;
            }
        }
    }
    // These are stored every frame. During a transition each frame therefore blends from the
    // previous frame's output, not from the colours the transition started with.
    std::copy(colourA, colourA + 3, m_LastColourA);
    std::copy(colourB, colourB + 3, m_LastColourB);
    std::copy(colourC, colourC + 3, m_LastColourC);

    QelLight& sun = m_SunLight;
    for (float* target : {sun.colour, sun.baseColour}) {
        std::copy(colourA, colourA + 3, target);
        target[3] = 1.0f;
    }
    // Block 0 gets the ambient, block 2 the factors and block 3 a tinted light. Block 1 is left as
    // it was.
    std::copy(colourC, colourC + 3, sun.colourBlocks[0]);
    sun.colourBlocks[0][3] = 1.0f;
    std::copy(colourB, colourB + 4, sun.colourBlocks[2]);
    const float fourth[4] = {colourA[0], colourA[1], colourA[2] * 0.8f, 1.0f};
    const float fourthNight[4] = {0.8f, 0.8f, 1.0f, 1.0f};
    std::copy(night ? fourthNight : fourth, (night ? fourthNight : fourth) + 4, sun.colourBlocks[3]);

    QelRender* render = QelRender::GetInstance();
    float ambient[4] = {colourC[0], colourC[1], colourC[2], 1.0f};
    if (night && !(render && render->m_bAmbientOverride))
        for (float& x : ambient) x *= kNightAmbientRaise;
    if (render) render->SetGlobalAmbient1(ambient[0], ambient[1], ambient[2], ambient[3]);

    // After the clamp y is at most -0.15. The nudge keeps a straight-down light from having no
    // horizontal part.
    Vector3 direction{d.x, std::min(d.y, kLowestDescent), d.z};
    if (d.x == 0.0f && d.z == 0.0f) direction.z = 0.005f;
    m_vSunDirection = Normalised(direction);
    QelSunLight::SetDirection(&sun, m_vSunDirection);

    const float* base = m_ColourScale;
    // Alpha 0xff, with red, green and blue at bits 16, 8 and 0. An ambient of 0.3 plus a light of
    // 0.7, times 0.6, at scale 1 gives 153.
    uint32_t word = 0xff000000u;
    for (int i = 0; i < 3; ++i) {
        const float x = std::min((colourC[i] + colourA[i]) * 0.6f, 1.0f) * base[i];
        word |= FogByte(x) << (16 - 8 * i);
    }
    if (render) {
        render->SetFogColor(word);
        // The fog colour also goes straight to the device's render state.
        if (plat::d3d::Device* device = QelRender::GetD3DDevice()) device->SetRenderState(plat::d3d::RS_FOGCOLOR, word);
        render->SetFogEnable(true);
    }
}
