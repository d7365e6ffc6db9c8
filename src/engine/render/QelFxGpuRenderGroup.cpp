/*
 * Draws the group's two effect cells inside one effect Begin/End. It looks up the group's shader,
 * selects technique "Tech0", sets the vertex declaration, switches to blended states with depth
 * test off, renders the containers and then restores the states. Failures of the effect and device
 * calls are logged but never stop the sequence.
 */
#include "engine/render/QelFxGpuRenderGroup.h"

#include "engine/fx/QelGpuRenderCell.h"

#include "common/log/QelLog.h"
#include "engine/render/QelShaderData.h"

using namespace plat::d3d;

QelFxGpuRenderGroup::QelFxGpuRenderGroup() {
    // Slot 0 holds the static solid cell and slot 1 the animated one. Render reaches both through
    // RenderContainers.
    SetContainer(0, std::make_unique<QelFxStaticSolidRenderCell>(this));
    SetContainer(1, std::make_unique<QelFxAnimatedSolidRenderCell>(this));
}

void QelFxGpuRenderGroup::Render(QelCamera* camera, int32_t arg1, int32_t arg2) {
    // An empty group, a negative shader id, a missing camera or no device returns before any
    // effect or device state is touched.
    if (m_bEmpty || m_nShaderId < 0 || !camera || !D3DDevice()) return;
    // Looked up again on each call. A missing shader returns here, before the effect is begun.
    m_pShaderData = FindShader(m_nShaderId);
    if (!m_pShaderData) return;
    plat::d3dx::Effect* effect = m_pShaderData->GetFX();
    Result r = effect->SetTechnique("Tech0");
    if (Failed(r)) QelLogPrintf(u"QelFxGpuRenderGroup::Render effect->SetTechnique Failed (%d)", r);
    r = effect->Begin(nullptr, 0);
    if (Failed(r)) QelLogPrintf(u"QelFxGpuRenderGroup::Render effect->Begin Failed (%d)", r);
    r = m_pDevice->SetVertexDeclaration(m_pDeclaration);
    if (Failed(r)) QelLogPrintf(u"QelFxGpuRenderGroup::Render m_pDevice->SetVertexDeclaration Failed (%d)", r);
    BeginStates();
    RenderContainers(camera, 1, 0);
    EndStates();
    r = effect->End();
    if (Failed(r)) QelLogPrintf(u"QelFxGpuRenderGroup::Render effect->End() Failed (%d)", r);
}

void QelFxGpuRenderGroup::BeginStates() {
    Device* d = m_pDevice;
    // With depth test off and blending on, the pieces blend over whatever is already drawn,
    // regardless of depth.
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    // With SELECTARG1, stage 0 takes both colour and alpha straight from the texture. The second
    // arguments are set but not selected.
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_TFACTOR);
    // Clears stage 1's texture so a texture left there by earlier drawing cannot feed into this
    // pass.
    d->SetTexture(1, nullptr);
}

void QelFxGpuRenderGroup::EndStates() {
    Device* d = m_pDevice;
    // Restores depth test, counter-clockwise culling, a white texture factor and blending off. The
    // blend factors and stage-0 colour settings from BeginStates are left as they are.
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
}
