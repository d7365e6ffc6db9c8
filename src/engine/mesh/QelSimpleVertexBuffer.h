#pragma once
// The two vertex buffers of meshes skinned on the CPU (the factory's kind 0): format 0, 32
// bytes a vertex (position, normal, texture coordinates, vertex format 0x112), and format 1,
// 36 bytes (with the packed colour at 24, vertex format 0x152). They keep the mesh's
// per-vertex link lists, and a second, write-only buffer that CPU skinning writes and the
// fixed-function path draws.
#include <cstdint>

#include "engine/mesh/QelVertexBuffer.h"

class QelSimpleVertexBuffer : public QelVertexBuffer {
public:
    QelSimpleVertexBuffer();
    // Each link array, then the table, back to the stream-buffer pool; the output buffer
    // released; then the base.
    ~QelSimpleVertexBuffer() override;

    void SetCount(uint16_t count) override;
    // Position, normal, (colour,) texture coordinates, then Fill; a link table given (not
    // null) replaces the one held, which the buffer then owns: its arrays and the table come
    // from the stream-buffer pool. Fill's result.
    plat::d3d::Result BuildVertices(const float* positions, const float* normals, const float* texCoords,
                                    const float* colours, const float* tangents,
                                    QelVertexLinkList* links) override;
    // The skinned output buffer: 0 when it exists; else count x stride bytes, write-only, the
    // class's vertex format, in the managed pool (the default pool on a 9Ex device); the
    // creation's result.
    plat::d3d::Result CreateDeviceBuffer(plat::d3d::Device* device);

    // The picks of the source positions by the entity's world matrix (QelMeshPick.cpp): the
    // ray meets (p0, p2, p1), and (p0, p1, p2) for two-sided faces, first hit; an entity
    // whose mesh data has its creation flag set answers a hit at once (distance 0 at the
    // origin, normal untouched). The square as the other classes, its downward ray meeting
    // (p0, p2, p1).
    bool IntersectRayToFace(const plat::d3dx::Vector3& origin, const plat::d3dx::Vector3& direction,
                            QelMeshEntity* entity, float* distance, plat::d3dx::Vector3* hitPoint,
                            plat::d3dx::Vector3* normal) override;
    bool IntersectSquareToFace(const plat::d3dx::Vector3& c1, const plat::d3dx::Vector3& c2,
                               const plat::d3dx::Vector3& c3, const plat::d3dx::Vector3& c4,
                               const plat::d3dx::Vector3& direction, QelMeshEntity* entity, float* distance,
                               plat::d3dx::Vector3* hitPoint, plat::d3dx::Vector3* normal) override;

    plat::d3d::VertexBuffer* GetDeviceBuffer() const { return m_pDeviceBuffer; }
    const QelVertexLinkList* GetLinkTable() const { return m_pLinkTable; }
    bool HasColour() const { return m_bColour != 0; }

    // A link table of `count` lists (each without links) from the stream-buffer pool, and
    // its release with every list's array, as the buffer gives them back.
    static QelVertexLinkList* AllocLinkTable(uint16_t count);
    static void FreeLinkTable(QelVertexLinkList* table, uint16_t count);

protected:
    explicit QelSimpleVertexBuffer(bool colour);

    uint32_t m_nOwnStride;
    uint32_t m_nOwnFVF;
    uint8_t m_bColour;
    plat::d3d::VertexBuffer* m_pDeviceBuffer = nullptr;
    QelVertexLinkList* m_pLinkTable = nullptr;
    // The lists in the table (the vertex count it was given with).
    uint16_t m_nLinkTableCount = 0;
};

class QelSimpleColorVertexBuffer : public QelSimpleVertexBuffer {
public:
    QelSimpleColorVertexBuffer();
};
