#pragma once
// The sun's direction setter.
#include "engine/light/QelLight.h"

class QelSunLight {
public:
    // A direction straight up or down gets z = 0.005 first; stored normalised as the
    // light's direction and its copy.
    static void SetDirection(QelLight* light, const plat::d3dx::Vector3& direction);
    static constexpr float kVerticalNudge = 0.005f;
};
