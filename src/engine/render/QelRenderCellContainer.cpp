/*
 * Finds the buffer a draw record draws from by going from its sub-mesh to its entity, and runs the
 * device calls that bind that buffer's stream and declaration, a part's index buffer and a part's
 * cull mode. Each binder returns the device call's result; the effect binder ignores the
 * declaration call's result and returns the stream's.
 */
#include "engine/render/QelRenderCellContainer.h"

#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRenderMeshItem.h"

using namespace plat::d3d;

QelVertexBuffer* QelRenderCellContainer::VertexBufferOf(const QelRenderMeshItem& item) {
    const QelSubMesh* sub = item.subMesh;
    // A record with no sub-mesh, or a sub-mesh with no entity, gives null instead of a buffer.
    const QelMeshEntity* entity = sub ? sub->GetEntity() : nullptr;
    return entity ? entity->GetVertexBuffer(*sub) : nullptr;
}

Result QelRenderCellContainer::BindVertexStream(Device* device, const QelVertexBuffer& buffer) {
    return device->SetStreamSource(0, buffer.GetD3DVertexBuffer(), 0, buffer.GetStride());
}

Result QelRenderCellContainer::BindFxVertexStream(Device* device, const QelVertexBuffer& buffer) {
    device->SetVertexDeclaration(buffer.GetVertexDecl());
    return BindVertexStream(device, buffer);
}

Result QelRenderCellContainer::BindIndices(Device* device, const QelMaterialInfo& part) {
    return device->SetIndices(part.m_pIndexBuffer);
}

Result QelRenderCellContainer::SetFxCull(Device* device, const QelMaterialInfo& part) {
    return device->SetRenderState(RS_CULLMODE, part.m_bTwoSided ? CULL_NONE : CULL_CCW);
}
