#pragma once
// What a placed object that fades with distance answers: the distances of its fade, its
// position, and the transparency it is given. The terrain's placed-object nodes implement it,
// as do objects of the particle glue; the terrain and the effects call none of it themselves.
#include <cstdint>

#include "platform/render/D3DXMath.h"

class QelFadeInterface {
public:
    virtual ~QelFadeInterface() = default;
    // The far distance of the fade, where it starts, and the distance of the next stage.
    virtual float GetFadeFarDistance() const = 0;
    virtual float GetFadeStartDistance() const = 0;
    virtual float GetFadeOuterDistance() const = 0;
    virtual void CopyFadePosition(plat::d3dx::Vector3* out) = 0;
    // The transparency switch and its level.
    virtual void SetFade(uint8_t on, float level) = 0;
};
