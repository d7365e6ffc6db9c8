/*
 * Records the current effect and pass in one file-scope state and forwards each call to the
 * effect. The begun flags are set before the call, so they stay set even when Begin fails. The end
 * calls clear only the flags and keep the last effect and pass.
 */
#include "engine/render/QelShaderFx.h"

#include "platform/render/D3DXEffect.h"

namespace {

QelShaderFxState g_state;

}  // namespace

plat::d3d::Result BeginShaderFx(plat::d3dx::Effect* effect) {
    g_state.effect = effect;
    g_state.effectBegun = true;
    return effect->Begin(nullptr, 0);
}

plat::d3d::Result BeginShaderFxPass(plat::d3dx::Effect* effect, uint32_t pass) {
    g_state.effect = effect;
    g_state.pass = pass;
    g_state.passBegun = true;
    return effect->BeginPass(pass);
}

plat::d3d::Result EndShaderFxPass(plat::d3dx::Effect* effect) {
    g_state.passBegun = false;
    return effect->EndPass();
}

plat::d3d::Result EndShaderFx(plat::d3dx::Effect* effect) {
    g_state.effectBegun = false;
    return effect->End();
}

const QelShaderFxState& GetShaderFxState() { return g_state; }
