#pragma once
// A position-only triangle mesh of a mesh file (kind 1 or 2): positions, one normal a face
// and 16-bit indices, three a face, every index below the vertex count (the mesh reader
// drops a mesh that breaks this), with two flag bytes, 0 and 1 at creation; the scene node
// sets the first on the kind-2 meshes it flags.
#include <cstdint>
#include <vector>

#include "platform/render/D3DXMath.h"

class QelSimpleMesh {
public:
    QelSimpleMesh() = default;
    virtual ~QelSimpleMesh() = default;
    QelSimpleMesh(const QelSimpleMesh&) = delete;
    QelSimpleMesh& operator=(const QelSimpleMesh&) = delete;

    uint16_t m_nVertexCount = 0;
    uint16_t m_nFaceCount = 0;
    uint32_t m_nIndexCount = 0;
    std::vector<plat::d3dx::Vector3> m_Positions;
    std::vector<plat::d3dx::Vector3> m_FaceNormals;
    std::vector<uint16_t> m_Indices;
    uint8_t m_nFlag = 0;
    uint8_t m_nSecondFlag = 1;
};
