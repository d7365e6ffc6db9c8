#pragma once
// The geometry record of a decal: a patch laid onto the ground, clipped to a box around its
// centre and drawn from these arrays in one indexed call.
#include <cstdint>

class QelDecal {
public:
    static constexpr uint32_t kMaxVertices = 1024;
    static constexpr uint32_t kMaxIndices = 3072;

    struct DrawVertex {
        float x, y, z, u, v;
    };
    static_assert(sizeof(DrawVertex) == 20);

    QelDecal() { Clear(); }
    // Empties the record: centre, normal, planes, counts, source positions, pairs and the
    // draw arrays all become zero.
    void Clear();

    float centre[3];
    float normal[3];
    // Right, left, far, near, below, above: normal x, y, z and distance.
    float planes[6][4];
    uint32_t vertexCount;
    uint32_t triangleCount;
    float positions[kMaxVertices][3];
    float pairs[kMaxVertices][2];
    DrawVertex drawVertices[kMaxVertices];
    uint16_t drawIndices[kMaxIndices];
    float width = 0, height = 0, radius = 0;
    float sideAxis[3] = {};
    float secondAxis[3] = {};
};
