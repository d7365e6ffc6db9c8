#pragma once
// The wind that bends trees and grass: a strength between 0 and 1, a direction, random gusts
// on top of the strength and four oscillators whose phases run faster as the wind grows. Once
// per frame it turns into 23 shader values.
#include <cstdint>

#include "vegetation/core/StRandom.h"

namespace Dendra {

class CWind {
public:
    // The 152-byte record stored in tree files, 38 floats.
    struct SParams {
        struct SOscillator {
            float m_fDistanceAtRest = 0.0f;    // distance at response 0
            float m_fDistanceAtFull = 0.0f;    // distance at response 1
            float m_fSpeedAtRest = 0.0f;       // speed at response 0
            float m_fSpeedAtFull = 0.0f;       // speed at response 1
        };
        float m_fStrengthTime = 5.0f;          // 0: transition time base of strength and gusts
        float m_fDirectionTime = 2.5f;         // 4: transition time base of direction changes
        float m_fDistanceDivisor = 50.0f;      // 8: its reciprocal is a "g_vWindDistances" value
        float m_fDistanceExtra = 2.0f;         // 12
        float m_fGustHint = 0.1f;              // 16
        SOscillator m_asOscillators[4];        // 20, 36, 52, 68
        float m_fGustFrequency = 0.0f;         // 84: chance in percent per update
        float m_fGustResponseScale = 0.0f;     // 88
        float m_fGustExtra = 1.0f;             // 92
        float m_fGustMin = 0.5f;               // 96
        float m_fGustMax = 1.0f;               // 100
        float m_fGustHoldMin = 1.0f;           // 104
        float m_fGustHoldMax = 4.0f;           // 108
        float m_fGustHintScale1 = 0.0f;        // 112
        float m_fGustHintScale2 = 0.85f;       // 116
        float m_fFrondRipple1 = 0.5f;          // 120
        float m_fFrondRipple2 = 10.0f;         // 124
        float m_afResponseExponents[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // 128
        float m_fLeaves1 = 0.0f;               // 144
        float m_fLeaves2 = 1.0f;               // 148
    };
    static_assert(sizeof(SParams) == 152);

    enum { NUM_SHADER_VALUES = 23, NUM_SHADER_GROUPS = 7 };
    // The shader constants the values go to, in order, and how many values each takes.
    static const char* const c_apShaderConstants[NUM_SHADER_GROUPS];
    static const int c_anShaderGroupSizes[NUM_SHADER_GROUPS];

    CWind();

    void SetParams(const SParams& params) { m_sParams = params; }
    const SParams& GetParams() const { return m_sParams; }
    SParams& GetParams() { return m_sParams; }

    // One update at time t (seconds); the first only records the time.
    void Advance(bool enabled, float t);
    void SetStrength(float strength);
    void SetDirection(const float* direction);
    void SetLeader(const CWind* leader) {
        if (leader != this) m_pLeader = leader;
    }
    const CWind* GetLeader() const { return m_pLeader; }

    float GetTargetStrength() const { return m_fTargetStrength; }
    const float* GetTargetDirection() const { return m_afTargetDirection; }
    float GetGustTarget(float t) const { return t <= m_fGustFallStart ? m_fGustTarget : 0.0f; }
    const float* GetShaderValues() const { return m_afShaderValues; }

    float GetStrength() const { return m_fStrength; }
    const float* GetDirection() const { return m_afDirection; }
    float GetGustValue() const { return m_fGustValue; }
    float GetCombinedStrength() const { return m_fCombinedStrength; }
    float GetLastTime() const { return m_fLastTime; }
    // The gust's start, rise end, fall start and end, in seconds.
    float GetGustStart() const { return m_fGustStart; }
    float GetGustRiseEnd() const { return m_fGustRiseEnd; }
    float GetGustFallStart() const { return m_fGustFallStart; }
    float GetGustEnd() const { return m_fGustEnd; }
    float GetStrengthChangeEnd() const { return m_fStrengthChangeEnd; }
    float GetDirectionChangeEnd() const { return m_fDirectionChangeEnd; }
    const float* GetMidDirection() const { return m_afMidDirection; }

    // The easing curve of every transition: a logistic curve centred on 0.5, blended toward
    // the straight line by linearity.
    static float Ease(float t, float linearity);

private:
    void UpdateGust(float t);

    SParams m_sParams;
    float m_fStrength = 0.0f;
    float m_afDirection[3] = {1.0f, 0.0f, 0.0f};
    const CWind* m_pLeader = nullptr;
    StRandom m_cRandom;
    float m_fLastTime = -1.0f;
    float m_fElapsed = 0.0f;
    float m_fGustValue = 0.0f;
    float m_fGustTarget = 0.0f;
    float m_fGustRiseEnd = 0.0f;
    float m_fGustEnd = 0.0f;
    float m_fGustStart = 0.0f;
    float m_fGustStartValue = 1.0f;
    float m_fGustFallStart = 0.0f;
    float m_fTargetStrength = 0.0f;
    float m_fStrengthChangeStart = 0.0f;
    float m_fStrengthChangeEnd = 0.0f;
    float m_fStrengthStartValue = 0.0f;
    float m_afTargetDirection[3] = {1.0f, 0.0f, 0.0f};
    float m_afMidDirection[3] = {1.0f, 0.0f, 0.0f};
    float m_fDirectionChangeStart = 0.0f;
    float m_fDirectionChangeEnd = 0.0f;
    float m_afStartDirection[3] = {1.0f, 0.0f, 0.0f};
    float m_afResponses[4] = {};
    float m_afOscillatorTimes[4] = {};
    float m_fCombinedStrength = 0.0f;
    float m_afShaderValues[NUM_SHADER_VALUES] = {};
};

}  // namespace Dendra
