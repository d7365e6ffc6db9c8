#pragma once
// What QelSceneNode::CreateMeshEntity makes: one mesh entity per mesh node of one detail
// level's file, not yet attached to any node, with the file they came from. The group owns
// its entities until QelSceneNode::MergeLODEntity hands them to nodes; a group that was not
// merged is cleared by its caller (its destructor clears it too).
#include <cstdint>
#include <vector>

#include "common/string/MoString.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/resource/QelRscHandle.h"

class QelMeshEntity;

struct QelMeshEntityGroup {
    QelMeshEntityGroup() = default;
    ~QelMeshEntityGroup() { Clear(); }
    QelMeshEntityGroup(const QelMeshEntityGroup&) = delete;
    QelMeshEntityGroup& operator=(const QelMeshEntityGroup&) = delete;

    // Every entity still held deleted, the list emptied, the mesh let go.
    void Clear();

    std::vector<QelMeshEntity*> entities;
    // The level's file name (with its detail suffix) and the mesh name as asked.
    MoString fileName;
    MoString meshName;
    QelRscHandle<QelMeshData> mesh;
    int32_t level = 0;
    uint16_t value = 0;
    int32_t mode = 0;
    bool attachToAnimation = false;
    int32_t count = 0;
};
