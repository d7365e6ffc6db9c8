#pragma once
// The merged mesh entity (type 21): the part meshes of a character's subtree drawn as one
// entity, each sub-mesh with its part's vertex buffer, link group and bone set (the piece
// operations of QelMeshEntity). The render queue reads its own two mix-map flags and its bump
// flag in place of the pieces'. The mesh subsystem's merger implements it.
#include "engine/mesh/QelMeshEntity.h"

class QelMergeMeshEntity : public QelMeshEntity {
public:
    static constexpr int32_t kType = 21;

    using QelMeshEntity::QelMeshEntity;
    int32_t GetType() const override { return kType; }

    virtual bool GetMixMapFlagA() const = 0;
    virtual bool GetMixMapFlagB() const = 0;
    virtual bool GetBumpFlag() const = 0;
};
