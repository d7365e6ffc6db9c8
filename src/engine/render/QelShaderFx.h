#pragma once
// The begin and end of a frame effect's technique and passes, with the record of the effect
// and pass that are current and whether each is begun. The lake and the sky draw through
// them; other render code keeps its own record.
//
// Main (render) thread only.
#include <cstdint>

#include "platform/render/D3DTypes.h"

namespace plat::d3dx {
class Effect;
}

struct QelShaderFxState {
    plat::d3dx::Effect* effect = nullptr;
    uint32_t pass = 0;
    bool effectBegun = false;
    bool passBegun = false;
};

// The current effect recorded and begun (no pass count asked, flags 0).
plat::d3d::Result BeginShaderFx(plat::d3dx::Effect* effect);
plat::d3d::Result BeginShaderFxPass(plat::d3dx::Effect* effect, uint32_t pass);
plat::d3d::Result EndShaderFxPass(plat::d3dx::Effect* effect);
plat::d3d::Result EndShaderFx(plat::d3dx::Effect* effect);
const QelShaderFxState& GetShaderFxState();
