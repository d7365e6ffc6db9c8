#pragma once
// One placed tree.
#include <cstdint>

#include "vegetation/core/CStrBuf.h"

namespace Dendra {

class CForestInstance {
public:
    CForestInstance() { SetRotation(0.0f); }

    // Packs an angle about the up axis into three bytes: the angle in 1/255 turns (255 for
    // none), and its sine and cosine times 127.
    void SetRotation(float angle);
    // The angle the rotation byte stands for, in radians.
    float GetRotationAngle() const { return float(m_ucRotAngle) * 0.003921569f * 6.2831855f; }

    float m_afPos[3] = {0.0f, 0.0f, 0.0f};
    float m_fScale = 1.0f;
    float m_afSphereCenter[3] = {0.0f, 0.0f, 0.0f};
    float m_fSphereRadius = 0.0f;
    int8_t m_cRotSin = 0;
    int8_t m_cRotCos = 127;
    uint8_t m_ucRotAngle = 255;
    CStrBuf256 m_strName;
    bool m_bPick = false;   // drawn with its pick colour
    bool m_bFaded = false;  // drawn in the faded pass
    float m_afPickColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// The order of a cell's instances: position x, y, z, then scale, then the rotation byte.
inline bool InstanceLess(const CForestInstance& a, const CForestInstance& b) {
    for (int i = 0; i < 3; ++i)
        if (a.m_afPos[i] != b.m_afPos[i]) return a.m_afPos[i] < b.m_afPos[i];
    if (a.m_fScale != b.m_fScale) return a.m_fScale < b.m_fScale;
    return a.m_ucRotAngle < b.m_ucRotAngle;
}

}  // namespace Dendra
