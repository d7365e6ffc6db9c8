#pragma once
// The vertex buffer of a mesh: one Direct3D vertex buffer in one of the engine's vertex
// formats, with on a 9Ex device a readable copy of it in system memory. The concrete classes,
// one per format (QelVertexBufferFactory.h, QelSimpleVertexBuffer.h), set the count with
// their stride and vertex-format code and interleave the mesh reader's element arrays into
// their layout.
//
// What the render queue and its groups read: the Direct3D buffer, its declaration, vertex
// format, stride and vertex count, and the format id as the buffer kind (kinds 8 to 12 are
// the colour formats, which the effect meshes use and whose passes the shader manager keeps
// apart). The getters stay virtual: the queue's tests drive it with buffers of their own.
//
// Layout of a vertex: position (three floats) at 0, normal (three floats) at 12, then by
// format group an optional packed A8R8G8B8 colour, the texture coordinates (two floats), an
// optional tangent (four floats), and n blend weights and n blend indices (floats) for n bone
// links. No lock of its own: a caller that shares a buffer between threads serialises.
#include <cstdint>

#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

class QelMeshEntity;

// One bone link of a vertex: its weight and the bone's index in the mesh's bone list.
struct QelVertexBoneLink {
    float weight = 0.0f;
    uint16_t bone = 0;
};

// The bone links of one vertex, the heaviest first (the mesh reader puts it there).
struct QelVertexLinkList {
    uint16_t count = 0;
    QelVertexBoneLink* links = nullptr;
};

// What one format's vertices hold: n bone links, an optional colour and tangent, the stride.
struct QelVertexLayout {
    uint8_t links = 0;
    bool colour = false;
    bool tangent = false;
    uint32_t stride = 32;
};

class QelVertexBuffer {
public:
    QelVertexBuffer() = default;
    // Releases the vertex buffer and the system copy; the declaration is borrowed.
    virtual ~QelVertexBuffer();
    QelVertexBuffer(const QelVertexBuffer&) = delete;
    QelVertexBuffer& operator=(const QelVertexBuffer&) = delete;

    // ---- The operations of every format, in their slot order ----
    // Stores the count and the format's stride and vertex-format code.
    virtual void SetCount(uint16_t count) = 0;
    // SetCount, then the Direct3D buffer of count x stride bytes with the usage and pool
    // given (an existing one is not released: Create runs once). The creation's result.
    virtual plat::d3d::Result Create(plat::d3d::Device* device, uint16_t count, uint32_t usage, plat::d3d::Pool pool);
    // Interleaves the arrays (vertex-count entries each; those the format does not read may
    // be null) into a scratch block and fills the buffer with it; Fill's result. Colours are
    // three floats a vertex, tangents four, links one list a vertex.
    virtual plat::d3d::Result BuildVertices(const float* positions, const float* normals, const float* texCoords,
                                            const float* colours, const float* tangents,
                                            QelVertexLinkList* links) = 0;
    // Copies vertex-count x stride bytes into the whole buffer; on a 9Ex device also into the
    // system copy (made on first use), whatever the first lock gave, its own failures silent.
    // The result of the buffer's lock.
    virtual plat::d3d::Result Fill(const void* vertices);

    // Where a ray meets the faces of `entity`, the mesh that draws from this buffer (null:
    // false, nothing locked). distance, hitPoint and normal hold the kept hit; untouched on
    // false. Each class keeps its own hit (QelMeshPick.cpp); a buffer without faces answers
    // false.
    virtual bool IntersectRayToFace(const plat::d3dx::Vector3& origin, const plat::d3dx::Vector3& direction,
                                    QelMeshEntity* entity, float* distance, plat::d3dx::Vector3* hitPoint,
                                    plat::d3dx::Vector3* normal) {
        return false;
    }
    // The highest point at which the faces cut the quad (c1, c2, c3) + (c2, c4, c3) or lie
    // under c4, counting faces that point against `direction` (two-sided ones always); the
    // distance is from c1.
    virtual bool IntersectSquareToFace(const plat::d3dx::Vector3& c1, const plat::d3dx::Vector3& c2,
                                       const plat::d3dx::Vector3& c3, const plat::d3dx::Vector3& c4,
                                       const plat::d3dx::Vector3& direction, QelMeshEntity* entity, float* distance,
                                       plat::d3dx::Vector3* hitPoint, plat::d3dx::Vector3* normal) {
        return false;
    }

    // The system copy from the buffer: S_FALSE without a copy, else the result of the last
    // lock.
    plat::d3d::Result UpdateSystemCopy();

    // ---- What drawing reads ----
    virtual plat::d3d::VertexBuffer* GetD3DVertexBuffer() const { return m_pVertexBuffer; }
    virtual plat::d3d::VertexDeclaration* GetVertexDecl() const { return m_pDeclaration; }
    virtual uint32_t GetFVF() const { return m_nFVF; }
    virtual uint32_t GetStride() const { return m_nStride; }
    virtual uint16_t GetVertexCount() const { return m_nVertexCount; }
    // The format id (0 to 22).
    virtual int32_t GetKind() const { return m_nFormatId; }

    // The colour formats of the effect meshes.
    static bool IsEffectKind(int32_t kind) { return kind >= 8 && kind <= 12; }

    plat::d3d::VertexBuffer* GetSystemCopy() const { return m_pSystemCopy; }
    int32_t GetFormatId() const { return m_nFormatId; }
    void SetVertexDecl(plat::d3d::VertexDeclaration* declaration) { m_pDeclaration = declaration; }

    // A colour of three floats as A8R8G8B8 with alpha 255: each channel 255 at 1.0 or more,
    // 0 at 0.0 or less, else trunc(v x 255 + 0.5).
    static uint32_t PackColour(const float rgb[3]);

protected:
    // SetCount of a format: the count with the format's stride and code.
    void StoreCount(uint16_t count, uint32_t stride, uint32_t fvf);
    // BuildVertices of a format: interleaves the arrays by the layout into a block of the
    // stream-buffer pool, fills the buffer with it and gives the block back. A vertex never
    // gives more links than the layout has slots (the heaviest come first), a slot without a
    // link holds 0.0, and a colour format without colours stores opaque white.
    plat::d3d::Result BuildLayout(const QelVertexLayout& layout, const float* positions, const float* normals,
                                  const float* texCoords, const float* colours, const float* tangents,
                                  const QelVertexLinkList* links);

    plat::d3d::VertexDeclaration* m_pDeclaration = nullptr;
    plat::d3d::VertexBuffer* m_pVertexBuffer = nullptr;
    plat::d3d::VertexBuffer* m_pSystemCopy = nullptr;
    uint16_t m_nVertexCount = 0;
    uint32_t m_nStride = 0;
    uint32_t m_nFVF = 0;
    int32_t m_nFormatId = 0;
};
