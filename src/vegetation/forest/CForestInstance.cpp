/*
 * Packs a rotation angle into the instance's angle, sine and cosine bytes, after wrapping it with
 * fmod and shifting it up one turn.
 */
#include "vegetation/forest/CForestInstance.h"

#include <cmath>

namespace Dendra {

void CForestInstance::SetRotation(float angle) {
    if (!std::isfinite(angle)) angle = 0.0f;
    const float a = std::fmod(angle, 6.2831855f) + 6.2831855f;
    m_ucRotAngle = uint8_t(int64_t(a * 0.15915494f * 255.0f) & 0xFF);
    m_cRotSin = int8_t(std::sin(a) * 127.0f);
    m_cRotCos = int8_t(std::cos(a) * 127.0f);
}

}  // namespace Dendra
