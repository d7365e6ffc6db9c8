#include "engine/render/QelContainerRenderGroup.h"

#include "engine/camera/QelCamera.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/render/QelRenderMeshItem.h"

void QelContainerRenderGroup::Clear() {
    for (auto& container : m_pContainers)
        if (container) container->Clear();
    m_bEmpty = 1;
}

void QelContainerRenderGroup::Add(QelRenderMeshItem* cell) {
    const int index = cell->subMesh && cell->subMesh->GetContainerIndex() ? 1 : 0;
    AddTo(index, cell);
}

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
    if (camera->IsPerspective())
        camera->UpdateProjection();
    else
        camera->UpdateOrthoProjection();
    camera->Update();
    plat::d3dx::MatrixMultiply(&ViewProjection(), &camera->GetView(), &camera->GetProjection());
    camera->Update();
    View() = camera->GetView();
}
