#include "engine/render/QelRenderGroup.h"

#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"

QelRenderGroup::QelRenderGroup() : m_pDevice(QelRender::GetD3DDevice()) {}

plat::d3d::Device* QelRenderGroup::D3DDevice() {
    if (!m_pDevice) m_pDevice = QelRender::GetD3DDevice();
    return m_pDevice;
}

QelShaderData* QelRenderGroup::FindShader(int32_t id) {
    const QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    QelShaderData* shader = shaders ? shaders->FindShader(id) : nullptr;
    return shader && shader->GetFX() ? shader : nullptr;
}

bool QelRenderGroup::SetShader(int32_t id) {
    m_nShaderId = id;
    if (id < 0) {
        m_pShaderData = nullptr;
        return true;
    }
    m_pShaderData = FindShader(id);
    return m_pShaderData != nullptr;
}

void QelRenderGroup::StoreViewProjection(QelCamera* camera) {
    camera->Update();
    if (camera->IsPerspective())
        camera->UpdateProjection();
    else
        camera->UpdateOrthoProjection();
    plat::d3dx::MatrixMultiply(&s_ViewProjection, &camera->GetView(), &camera->GetProjection());
}
