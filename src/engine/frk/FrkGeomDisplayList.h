#pragma once
// The particle paths' shared geometry: one vertex buffer of 65536 24-byte vertices that every
// emitter batch is written into from its start, the quad index buffer (16384 groups
// {c, c, c+1, c+2, c+3, c+3}) and the sequential index buffer. Made on first use by
// GetFrkGeomDisplayList on the published render device; the Frk manager's shutdown destroys
// it. Main thread only.
#include <cstdint>

#include "platform/render/Device.h"

class FrkGeomDisplayList {
public:
    static constexpr uint32_t kVertices = 0x10000;
    static constexpr uint32_t kVertexBytes = 0x180000;
    static constexpr uint32_t kIndexBytes = 0x30000;
    static constexpr uint32_t kQuadGroups = 16384;

    FrkGeomDisplayList();
    ~FrkGeomDisplayList();
    FrkGeomDisplayList(const FrkGeomDisplayList&) = delete;
    FrkGeomDisplayList& operator=(const FrkGeomDisplayList&) = delete;

    // Locks the whole vertex buffer (unlocking first); the locked flag is set only on success.
    bool Lock();
    void Unlock();
    // Vertex count 0, closing the vertex buffer's lock if it is still open.
    void ResetCount();
    // Whether `vertices` more fit behind the vertex count.
    bool HasRoom(uint32_t vertices) const { return uint32_t(m_nVertexCount) + vertices <= kVertices; }

    plat::d3d::VertexBuffer* m_pVBDx = nullptr;
    plat::d3d::IndexBuffer* m_pIBDxQuad = nullptr;
    plat::d3d::IndexBuffer* m_pIBDxMisc = nullptr;
    uint8_t* m_pWrite = nullptr;
    int32_t m_nVertexCount = 0;
    bool m_bLocked = false;
};

FrkGeomDisplayList* GetFrkGeomDisplayList();
// The display list if it was made, without making it.
FrkGeomDisplayList* PeekFrkGeomDisplayList();
void DestroyFrkGeomDisplayList();
