/*
 * Implements the water binders. The helpers look each parameter up by name on the assigned effect
 * and set it, doing nothing while no effect is assigned. Textures are loaded lazily into handles
 * that each material keeps. The ocean material derives its fog from the render's settings and
 * feeds the clock and two textures. The plain and tiled water materials feed the clock, a repeat
 * vector and one texture.
 */
#include "engine/render/QelFxWaterMaterials.h"

#include "engine/render/QelLakeWater.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderTxtr.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

BaseTexture* QelFxBinder::Texture(QelRscHandle<QelShaderTxtr>& handle, const char16_t* name) {
    // Loads only while the handle is empty. If the shader manager is absent or the load yields an
    // empty handle, null is returned and the load is tried again on the next call.
    if (!handle)
        if (QelShaderMgr* shaders = QelShaderMgr::GetInstance()) handle = shaders->LoadTxtr(name);
    return handle ? handle->GetTexture() : nullptr;
}

void QelFxBinder::SetFloat(const char* name, float value) {
    // The parameter is looked up by name on every call, not cached.
    if (m_pEffect) m_pEffect->SetFloat(m_pEffect->GetParameterByName(nullptr, name), value);
}

void QelFxBinder::SetVector(const char* name, float x, float y, float z, float w) {
    const dx::Vector4 v{x, y, z, w};
    if (m_pEffect) m_pEffect->SetVector(m_pEffect->GetParameterByName(nullptr, name), &v);
}

void QelFxBinder::SetTexture(const char* name, BaseTexture* texture) {
    if (m_pEffect) m_pEffect->SetTexture(m_pEffect->GetParameterByName(nullptr, name), texture);
}

void QelFxBinder::AlphaBlend() {
    // Works on the render's device directly rather than through the effect, so it applies whether
    // or not an effect is set.
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
}

void QelFxOceanMaterial::BindParameters() {
    const QelRender* render = QelRender::GetInstance();
    if (render) {
        const dx::Vector4 fog = QelLakeWater::FogParam(render->GetFogStart(), render->GetFogEnd());
        SetVector("vFogParam", fog.x, fog.y, fog.z, fog.w);
        const uint32_t c = render->GetFogColor();
        // The fog colour is packed ARGB with 8 bits per channel; 0x80FF4000 gives 1.0, 0.251, 0.0
        // for r, g, b and 0.502 for alpha.
        SetVector("vFogColor", float((c >> 16) & 0xff) / 255.0f, float((c >> 8) & 0xff) / 255.0f,
                  float(c & 0xff) / 255.0f, float((c >> 24) & 0xff) / 255.0f);
    }
    // Ticks scaled by 0.001; 12345 ticks give an fTime of 12.345.
    SetFloat("fTime", float(plat::GetTickCount()) * 0.001f);
    SetTexture("texSrc1", Texture(m_Tile, kWaterTile));
    SetTexture("texSrc2", Texture(m_Bump, kOceanBump));
}

void QelFxOceanMaterial::UnbindTextures() {
    SetTexture("texSrc1", nullptr);
    SetTexture("texSrc2", nullptr);
}

void QelFxWaterMaterial::BindParameters() {
    SetFloat("fTime", float(plat::GetTickCount()) * ClockScale());
    // The repeat goes into both of the first two components, so the tiled material sends (4, 4, 0,
    // 0).
    SetVector("vRenderParam", Repeat(), Repeat(), 0.0f, 0.0f);
    SetTexture("texSrc", Texture(m_Tile, kWaterTile));
}

void QelFxWaterMaterial::UnbindTextures() { SetTexture("texSrc", nullptr); }
