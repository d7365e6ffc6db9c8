#pragma once
// One mesh node of a mesh file as the mesh reader builds it (the mesh entities' "mesh node
// data"): the node record (name, parent, transform, render values A and B), its vertex
// buffer, its sub-mesh records, its bone list, its bounds, and the flags the scene node and
// the entities set on it.
//
// Render value A present marks a node whose entity is the factory's type 3 (a membrane
// mesh), its value the membrane number; render value B present marks the node's own alpha
// (its value, 255 by default, multiplied into the shader alpha as value / 255), which also
// keeps the node out of a merge.
//
// The node's lock guards the vertex buffer and the sub-mesh list against a swap while the
// main thread reloads the extended vertex data.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/thread/QelThreadLock.h"
#include "engine/anim/QelExportedNode.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelOBB.h"

class QelExportedMesh : public QelExportedNode {
public:
    QelExportedMesh() = default;
    ~QelExportedMesh() override = default;

    // Under the lock: the old buffer deleted, the new one kept.
    void SetVertexBuffer(std::unique_ptr<QelVertexBuffer> buffer);
    // Under the lock: the record appended.
    void AddSubMesh(std::unique_ptr<QelMaterialInfo> record);

    QelVertexBuffer* GetVertexBuffer() const { return vertexBuffer.get(); }
    std::unique_ptr<QelVertexBuffer> TakeVertexBuffer();
    // Whether render value B marks the node's own alpha (and keeps it out of a merge).
    bool HasOwnAlpha() const { return hasRenderB != 0; }
    bool IsMembrane() const { return hasRenderA != 0; }
    // Hides every entity made from this node from the shader cells.
    bool IsHidden() const { return hidden != 0; }
    void SetHidden(uint8_t on) { hidden = on; }

    std::unique_ptr<QelVertexBuffer> vertexBuffer;
    // One record a sub-mesh; a null entry is a record that could not be made.
    std::vector<std::unique_ptr<QelMaterialInfo>> subMeshes;
    // The skeleton bone ids the vertices' bone indices refer to, in palette order.
    std::vector<uint16_t> palette;
    uint16_t linksPerVertex = 0;
    QelAABB aabb;
    QelOBB obb;
    uint8_t hasColour = 0;
    uint8_t hasExtraSet = 0;
    // Set by the scene node when the entities are made in mode 2.
    uint8_t creationFlag = 0;
    // Lets an entity attach with a diffuse texture missing.
    uint8_t missingTextureOk = 0;
    uint8_t hidden = 0;
    QelThreadLock lock;
};
