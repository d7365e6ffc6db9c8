#pragma once
// What an effect mesh entity is drawn with by the effect cells: its node's render settings
// (colour, alpha, blends, stage-0 operations, texture offset), the pass of its effect and the
// draw hook of a material that draws itself. Ordinary meshes have none.
#include <cstdint>

#include "platform/render/Device.h"

class QelCamera;
class QelShaderData;

// A material that brackets each of its draws itself. The render device's hook-variant flag
// chooses which of the two begin/apply/end triples the cells call.
class QelFxDrawHook {
public:
    virtual ~QelFxDrawHook() = default;
    virtual void SetEffect(QelShaderData* effect) = 0;
    virtual void Begin() = 0;
    virtual void Apply(QelCamera* camera) = 0;
    virtual void End() = 0;
    virtual void BeginVariant() = 0;
    virtual void ApplyVariant(QelCamera* camera) = 0;
    virtual void EndVariant() = 0;
};

struct QelFxMaterial {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    uint8_t zWrite = 0;
    // The effect pass; -1 keeps the pass the cell is in.
    int32_t pass = -1;
    uint32_t srcBlend = plat::d3d::BLEND_SRCALPHA;
    uint32_t destBlend = plat::d3d::BLEND_INVSRCALPHA;
    uint32_t colorOp = plat::d3d::TOP_MODULATE;
    uint32_t alphaOp = plat::d3d::TOP_MODULATE;
    float u = 0.0f, v = 0.0f;
    // Null for every effect mesh the game makes: no material kind gives one a hook.
    QelFxDrawHook* hook = nullptr;
};
