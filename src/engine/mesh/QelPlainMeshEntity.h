#pragma once
// Type 13: a mesh entity of the factory's type 2 in either skinning mode, with nothing of its
// own beyond the mesh entity.
#include "engine/mesh/QelMeshEntity.h"

class QelPlainMeshEntity : public QelMeshEntity {
public:
    static constexpr int32_t kType = 13;

    using QelMeshEntity::QelMeshEntity;
    int32_t GetType() const override { return kType; }
};
