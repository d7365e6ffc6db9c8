#include "engine/render/QelSolidRenderGroup.h"

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/render/QelShaderData.h"

using namespace plat::d3d;

void QelSolidRenderGroup::Render(QelCamera* camera, int32_t arg1, int32_t arg2) {
    if (m_bEmpty || m_nShaderId < 0 || !camera || !D3DDevice()) return;
    StoreViewMatrices(camera);
    m_pShaderData = FindShader(m_nShaderId);
    if (!m_pShaderData) return;
    plat::d3dx::Effect* effect = m_pShaderData->GetFX();
    Result r = effect->SetTechnique("Tech0");
    if (Failed(r)) QelLogPrintf(u"QelSolidRenderGroup::Render effect->SetTechnique Failed (%d)", r);
    r = effect->Begin(nullptr, 0);
    if (Failed(r)) QelLogPrintf(u"QelSolidRenderGroup::Render effect->Begin Failed (%d)", r);
    m_pDevice->SetFVF(0);
    r = m_pDevice->SetVertexDeclaration(m_pDeclaration);
    if (Failed(r)) QelLogPrintf(u"QelSolidRenderGroup::Render m_pDevice->SetVertexDeclaration Failed (%d)", r);
    RenderContainers(camera, arg1, arg2);
    effect->End();
}
