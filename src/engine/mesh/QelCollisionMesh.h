#pragma once
// The collision geometry of a mesh as picking reads it: parts of triangles given by 16-bit
// indices over their vertices, which the first test turns into world space once (the part
// keeps its transformed mark). An entity that carries such geometry (the collision mesh of
// a mesh entity, a level-of-detail or merged mesh) offers it through QelCollisionSource;
// the terrain's object picks and surface queries ask a node's entities for it.
#include <cstdint>
#include <vector>

#include "platform/render/D3DXMath.h"

struct QelCollisionPart {
    std::vector<plat::d3dx::Vector3> vertices;
    std::vector<uint16_t> indices;
    bool transformed = false;
};

class QelCollisionSource {
public:
    virtual ~QelCollisionSource() = default;
    // Appends the entity's parts; they stay owned by the entity.
    virtual void GetCollisionParts(std::vector<QelCollisionPart*>* out) = 0;
};

class QelSceneNode;

// A node's pick geometry: the collision parts of its entities (and merged entities).
bool QelHasPickGeometry(const QelSceneNode* node);
void QelGetCollisionParts(const QelSceneNode* node, std::vector<QelCollisionPart*>* out);
// Whether the node shows detail levels or merged meshes.
bool QelHasLodEntries(const QelSceneNode* node);
