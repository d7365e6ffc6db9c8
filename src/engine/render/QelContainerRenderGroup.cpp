/*
 * Routes render records into two cell containers and draws them inside one effect pass. Add picks
 * the container from the sub-mesh, AddTo from the caller, and Drop removes a record from both.
 * m_bEmpty is set by Clear and cleared by a successful add, and DrawTech0 returns early while it
 * is set. DrawTech0 stores the view matrices, looks up the shader by id, begins Tech0 with the
 * group's declaration, draws the containers and ends the effect.
 */
#include "engine/render/QelContainerRenderGroup.h"

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderData.h"

using namespace plat::d3d;

void QelContainerRenderGroup::Clear() {
    for (auto& container : m_pContainers)
        if (container) container->Clear();
    // Set even when no container exists, so a group without containers never draws.
    m_bEmpty = 1;
}

void QelContainerRenderGroup::Add(QelRenderMeshItem* cell) {
    // Any non-zero container index means container 1; a record without a sub-mesh goes to
    // container 0.
    const int index = cell->subMesh && cell->subMesh->GetContainerIndex() ? 1 : 0;
    AddTo(index, cell);
}

// An out-of-range index or an empty slot drops the record, and the empty flag stays as it was.
void QelContainerRenderGroup::AddTo(int container, QelRenderMeshItem* cell) {
    QelRenderCellContainer* target = GetContainer(container);
    if (!target) return;
    target->AddItem(cell);
    m_bEmpty = 0;
}

void QelContainerRenderGroup::Drop(QelRenderMeshItem* cell) {
    for (auto& container : m_pContainers)
        if (container) container->RemoveItem(cell);
}

void QelContainerRenderGroup::SetContainer(int index, std::unique_ptr<QelRenderCellContainer> container) {
    // An out-of-range index ignores the container, which is then destroyed when the parameter goes
    // out of scope.
    if (index >= 0 && index < kContainers) m_pContainers[index] = std::move(container);
}

QelRenderCellContainer* QelContainerRenderGroup::GetContainer(int index) const {
    return index >= 0 && index < kContainers ? m_pContainers[index].get() : nullptr;
}

void QelContainerRenderGroup::RenderContainers(QelCamera* camera, int32_t arg1, int32_t arg2) {
    for (auto& container : m_pContainers)
        if (container) container->Render(camera, arg1, arg2);
}

void QelContainerRenderGroup::StoreViewMatrices(QelCamera* camera) {
    // Refreshes the projection that matches the camera kind before building view x projection.
    if (camera->IsPerspective())
        camera->UpdateProjection();
    else
        camera->UpdateOrthoProjection();
    camera->Update();
    // ViewProjection receives view times projection, in that order.
    plat::d3dx::MatrixMultiply(&ViewProjection(), &camera->GetView(), &camera->GetProjection());
    camera->Update();
    View() = camera->GetView();
}

void QelContainerRenderGroup::DrawTech0(QelCamera* camera, int32_t arg1, int32_t arg2, bool unbindDeclaration,
                                        const Tech0Texts& texts) {
    // Any missing precondition skips the whole draw, including the matrix update.
    if (m_bEmpty || m_nShaderId < 0 || !camera || !D3DDevice()) return;
    StoreViewMatrices(camera);
    // Looked up on every draw so the group never keeps a shader that has gone away.
    m_pShaderData = FindShader(m_nShaderId);
    if (!m_pShaderData) return;
    plat::d3dx::Effect* effect = m_pShaderData->GetFX();
    // Failures of SetTechnique, Begin and SetVertexDeclaration are only logged; drawing still goes
    // ahead.
    Result r = effect->SetTechnique("Tech0");
    if (Failed(r)) QelLogPrintf(plat::RuntimeFormat(texts.setTechnique), r);
    r = effect->Begin(nullptr, 0);
    if (Failed(r)) QelLogPrintf(plat::RuntimeFormat(texts.begin), r);
    // The FVF is cleared so that only the group's vertex declaration describes the vertices.
    m_pDevice->SetFVF(0);
    r = m_pDevice->SetVertexDeclaration(m_pDeclaration);
    if (Failed(r)) QelLogPrintf(plat::RuntimeFormat(texts.setDeclaration), r);
    RenderContainers(camera, arg1, arg2);
    if (unbindDeclaration) m_pDevice->SetVertexDeclaration(nullptr);
    // End runs on every path past the shader lookup, since Begin's failure does not return.
    effect->End();
}
