/*
 * Steps the wind to each update's time and writes its 23 shader values. SetStrength and
 * SetDirection start eased transitions stamped with the last update's time. UpdateGust starts
 * gusts at random or copies a leader's. Advance eases strength, direction and gust, then drives
 * the oscillators.
 */
#include "vegetation/wind/CWind.h"

#include <cmath>

#include "vegetation/core/CVec3.h"

namespace Dendra {

// The group sizes sum to 23, which matches NUM_SHADER_VALUES and the order of the values Advance
// writes.
const char* const CWind::c_apShaderConstants[NUM_SHADER_GROUPS] = {
    "g_vWindDir",         "g_vWindTimes", "g_vWindDistances", "g_vWindLeaves",
    "g_vWindFrondRipple", "g_vWindGust",  "g_vWindGustHints"};
const int CWind::c_anShaderGroupSizes[NUM_SHADER_GROUPS] = {3, 4, 4, 3, 3, 3, 3};

CWind::CWind() = default;

float CWind::Ease(float t, float linearity) {
    // The logistic term is 0.5 at t = 0.5 and about 0.0025 and 0.9975 at the ends; Ease(0.25, 0)
    // is about 0.047, or about 0.149 with linearity 0.5.
    const float s = 1.0f / (1.0f + std::exp(-(12.0f * t - 6.0f)));
    return s + (t - s) * linearity;
}

namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Progress through a change from start to end at time t, 0 when the change has no length.
float Progress(float t, float start, float end) {
    if (start == end) return 0.0f;
    return Clamp01((t - start) / (end - start));
}

}  // namespace

void CWind::SetStrength(float strength) {
    const float x = Clamp01(strength);
    if (x == m_fStrength) return;
    m_fStrengthChangeStart = m_fLastTime;
    m_fStrengthStartValue = m_fStrength;
    m_fTargetStrength = x;
    // With the default 5 s base, going from 0 to 1 takes 5 s and a 0.2 step takes 3 s; starting
    // from the current value avoids a jump when a change arrives mid-transition.
    m_fStrengthChangeEnd = m_fLastTime + m_sParams.m_fStrengthTime * 0.5f * (1.0f + std::fabs(x - m_fStrength));
}

void CWind::SetDirection(const float* direction) {
    const CVec3 d(direction), cur(m_afDirection);
    if (d == cur) return;
    d.Store(m_afTargetDirection);
    cur.Store(m_afStartDirection);
    m_fDirectionChangeStart = m_fLastTime;
    ((cur + d) * 0.5f).Normalized().Store(m_afMidDirection);
    const float c = cur.Dot(d);
    // For unit vectors c is 1, 0 or −1 for the same, a perpendicular or the opposite direction,
    // giving 1.25, 1.875 or 2.5 s with the default base.
    m_fDirectionChangeEnd = m_fLastTime + m_sParams.m_fDirectionTime * 0.5f * (1.0f + (1.0f - c) * 0.5f);
}

void CWind::UpdateGust(float t) {
    const float dt = m_fElapsed;
    // All gust times start at 0, so the first positive t may start a gust; after that, only a
    // finished gust or one in its hold may be replaced.
    const bool mayStart = t > m_fGustEnd || (t >= m_fGustRiseEnd && t <= m_fGustFallStart);
    if (mayStart) {
        bool start = false;
        float target = 0.0f;
        if (m_pLeader) {
            const float leaderTarget = m_pLeader->GetGustTarget(t);
            if (leaderTarget > 0.0f) {
                start = true;
                target = leaderTarget;
            }
        } else {
            const float r = m_cRandom.GetFloat(0.0f, dt);
            // The draw and the threshold both scale with dt: a frequency of 50 at dt 0.02 puts the
            // threshold at 0.01.
            if (dt * m_sParams.m_fGustFrequency * 0.01f > r) {
                start = true;
                target = m_cRandom.GetFloat(m_sParams.m_fGustMin, m_sParams.m_fGustMax);
            }
        }
        if (start) {
            m_fGustStart = t;
            m_fGustStartValue = m_fGustValue;
            // At strength 0.7, a target of 0.5 is capped to 0.3.
            if (target > 1.0f - m_fStrength) target = 1.0f - m_fStrength;
            m_fGustTarget = target;
            // With strength 0.2 and target 0.6, d is 3.5 s, so a rising gust peaks after 1.75 to 7
            // s and falls over 7 to 10.5 s.
            const float d = m_sParams.m_fStrengthTime * 0.5f * (1.0f + std::fabs(target - m_fStrength));
            if (target > m_fGustStartValue)
                m_fGustRiseEnd = t + m_cRandom.GetFloat(d * 0.5f, 2.0f * d);
            else
                m_fGustRiseEnd = t + m_cRandom.GetFloat(d, 2.0f * d);
            m_fGustFallStart = m_fGustRiseEnd + m_cRandom.GetFloat(m_sParams.m_fGustHoldMin, m_sParams.m_fGustHoldMax);
            m_fGustEnd = m_fGustFallStart + m_cRandom.GetFloat(2.0f * d, 3.0f * d);
        }
    }

    if (t < m_fGustRiseEnd) {
        const float u = (t - m_fGustStart) / (m_fGustRiseEnd - m_fGustStart);
        m_fGustValue = m_fGustStartValue + Ease(u, 0.0f) * (m_fGustTarget - m_fGustStartValue);
    } else if (t > m_fGustFallStart && m_fGustEnd > 0.0f && m_fGustEnd > m_fGustFallStart) {
        const float u = (t - m_fGustFallStart) / (m_fGustEnd - m_fGustFallStart);
        m_fGustValue = m_fGustTarget * (1.0f - Ease(u, 0.5f));
    }
    // Past the gust's end u exceeds 1 and the blended curve passes 1 (u = 2 gives about 1.5), so
    // the value goes negative; this clamp holds it at 0.
    m_fGustValue = Clamp01(m_fGustValue);
}

void CWind::Advance(bool enabled, float t) {
    // The first call gives an elapsed time of 0, so phases do not jump; the time is recorded even
    // when the wind is disabled.
    m_fElapsed = m_fLastTime == -1.0f ? 0.0f : t - m_fLastTime;
    m_fLastTime = t;

    float* v = m_afShaderValues;
    if (!enabled) {
        static const float kDisabled[NUM_SHADER_VALUES] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0,
                                                           1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        for (int i = 0; i < NUM_SHADER_VALUES; ++i) v[i] = kDisabled[i];
        return;
    }

    UpdateGust(t);

    if (m_pLeader) {
        // These calls run after m_fLastTime became t, so a target that differs from the current
        // value restarts the transition from this update.
        SetStrength(m_pLeader->GetTargetStrength());
        SetDirection(m_pLeader->GetTargetDirection());
    }

    const float e = Ease(Progress(t, m_fDirectionChangeStart, m_fDirectionChangeEnd), 0.5f);
    const CVec3 start(m_afStartDirection), mid(m_afMidDirection), target(m_afTargetDirection);
    const CVec3 dir = e < 0.5f ? start + (mid - start) * (2.0f * e) : mid + (target - mid) * (2.0f * e - 1.0f);
    dir.Normalized().Store(m_afDirection);

    const float u = Progress(t, m_fStrengthChangeStart, m_fStrengthChangeEnd);
    m_fStrength = m_fStrengthStartValue + Ease(u, 0.0f) * (m_fTargetStrength - m_fStrengthStartValue);

    m_fCombinedStrength = m_fStrength + m_fGustValue;
    if (m_fCombinedStrength > 1.0f) m_fCombinedStrength = 1.0f;

    float distances[4];
    for (int i = 0; i < 4; ++i) {
        const SParams::SOscillator& o = m_sParams.m_asOscillators[i];
        // The response is the combined strength raised to the exponent, e.g. 0.5² = 0.25. Phases
        // accumulate, so a speed change alters their rate and never makes them jump.
        m_afResponses[i] = std::pow(m_fCombinedStrength, m_sParams.m_afResponseExponents[i]);
        const float speed = o.m_fSpeedAtRest + (o.m_fSpeedAtFull - o.m_fSpeedAtRest) * m_afResponses[i];
        m_afOscillatorTimes[i] += speed * m_fElapsed;
        distances[i] = o.m_fDistanceAtRest + (o.m_fDistanceAtFull - o.m_fDistanceAtRest) * m_afResponses[i];
    }

    const SParams& p = m_sParams;
    const float values[NUM_SHADER_VALUES] = {
        m_afDirection[0], m_afDirection[1], m_afDirection[2],
        m_afOscillatorTimes[0], m_afOscillatorTimes[1], m_afOscillatorTimes[2], m_afOscillatorTimes[3],
        distances[0], distances[1], p.m_fDistanceDivisor != 0.0f ? 1.0f / p.m_fDistanceDivisor : 0.0f,
        p.m_fDistanceExtra,
        distances[3], p.m_fLeaves1, p.m_fLeaves2,
        distances[2], p.m_fFrondRipple1, p.m_fFrondRipple2,
        m_fCombinedStrength, p.m_fGustResponseScale * m_afResponses[0], p.m_fGustExtra,
        p.m_fGustHint, p.m_fGustHintScale1 * m_fCombinedStrength, p.m_fGustHintScale2 * m_fCombinedStrength};
    for (int i = 0; i < NUM_SHADER_VALUES; ++i) v[i] = values[i];
}

}  // namespace Dendra
