#pragma once
// The mesh entity a request makes, by the mesh manager's skinning mode:
//
//   request   mode 0                     mode 1
//   0         QelCpuMeshEntity (1)       QelShaderMeshEntity (2)
//   1         QelCpuValueMeshEntity (17) QelShaderValueMeshEntity (16)
//   2         QelPlainMeshEntity (13)    QelPlainMeshEntity (13)
//   3         QelShaderPairMeshEntity (19) in both
//
// Any other request, or an allocation that fails, gives null without a line; the caller owns
// the entity.
#include <cstdint>

class QelMeshEntity;

class QelMeshFactory {
public:
    static QelMeshEntity* CreateMeshEntity(uint32_t type);
    // A type-0 entity (null for any other type) that reports `kind` as its entity kind in
    // place of its class's: the terrain's tree collision boxes are kind 14, which no draw
    // walk selects.
    static QelMeshEntity* CreateMeshEntity(uint32_t type, int32_t kind);
};
