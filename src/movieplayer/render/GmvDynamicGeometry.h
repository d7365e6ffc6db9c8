#pragma once
// The renderer's streaming of vertex and index arrays: one dynamic vertex buffer and one
// dynamic index buffer for everything drawn, filled front to back with no-overwrite locks
// and restarted with a discard lock when full. A triangle draw goes out indexed from the
// buffers (method 1), with its indices in chunks (method 2) or expanded into plain
// triangles (method 3). The arrays stay the movie player's; nothing here owns them.
//
// Reads of the arrays are bounded by the counts they were given: a draw asking for indices
// past the index array fails, and an index past the vertex array makes a degenerate
// triangle rather than a read outside it. 32-bit index arrays are drawn by expansion, since
// the index buffer holds 16-bit indices.
#include <cstdint>

#include "platform/render/Device.h"

class GmvDynamicGeometry {
public:
    static constexpr uint32_t kVertexBufferBytes = 786432;
    static constexpr uint32_t kIndexBufferBytes = 196608;
    // Below these sizes creation gives up (96 KB and 48 KB are the last tried).
    static constexpr uint32_t kMinVertexBufferBytes = 98305;
    static constexpr uint32_t kMinIndexBufferBytes = 49153;
    // Arrays smaller than this are always drawn by expansion.
    static constexpr int kExpandBelowVertices = 32;

    enum Method : int { Method_None = 0, Method_Indexed = 1, Method_IndexChunks = 2, Method_Expanded = 3 };

    GmvDynamicGeometry() = default;
    ~GmvDynamicGeometry() { Release(false); }
    GmvDynamicGeometry(const GmvDynamicGeometry&) = delete;
    GmvDynamicGeometry& operator=(const GmvDynamicGeometry&) = delete;

    // Creates the missing buffers; false (with nothing held) when either cannot be made.
    bool Create(plat::d3d::Device* device);
    // Releases both buffers; `lost` marks them to be made again at the next display.
    void Release(bool lost);
    // Releases and forgets the device (a dropped video mode).
    void Drop() {
        Release(false);
        device_ = nullptr;
    }
    bool IsLost() const { return lost_; }
    plat::d3d::Device* GetDevice() const { return device_; }

    void SetVertices(const void* data, int count, int format);
    void SetIndices(const void* data, int count, int format);
    const void* GetVertexData() const { return vertexData_; }
    const void* GetIndexData() const { return indexData_; }
    int GetVertexFormat() const { return vertexFormat_; }
    int GetVertexStride() const { return vertexStride_; }
    int GetVertexCount() const { return vertexCount_; }
    int GetIndexCount() const { return indexCount_; }
    plat::d3d::Format GetIndexFormat() const { return indexFormat_; }

    // Space for `count` vertices of `stride` bytes (locked; the caller unlocks with
    // UnlockVertices) or null.
    void* AllocVertices(int count, int stride);
    void UnlockVertices();
    void* AllocIndices(int indexSize, int count);
    void UnlockIndices();
    uint32_t GetVertexLockOffset() const { return vertexLockOffset_; }
    plat::d3d::VertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    plat::d3d::IndexBuffer* GetIndexBuffer() const { return indexBuffer_; }

    bool Prepare(int baseVertex, int minVertex, int vertexCount, int startIndex, int triangles);
    // Issues the prepared draw; false when nothing could be drawn.
    bool Draw();
    // Copies `count` vertices from `baseIndex` into the buffer and sets the stream.
    bool CopyLineVertices(int count, int baseIndex);

    Method GetMethod() const { return method_; }
    int GetChunk() const { return chunk_; }
    uint32_t GetVertexBufferSize() const { return vertexBufferSize_; }
    uint32_t GetIndexBufferSize() const { return indexBufferSize_; }

private:
    uint32_t IndexAt(int i) const;
    // Writes the vertex at `base + index` (zeros for one outside the array).
    void CopyVertex(uint8_t* to, int64_t vertex) const;

    plat::d3d::Device* device_ = nullptr;
    bool lost_ = false;
    const uint8_t* vertexData_ = nullptr;
    const uint8_t* indexData_ = nullptr;
    int vertexFormat_ = 0;
    int vertexStride_ = 0;
    plat::d3d::Format indexFormat_ = plat::d3d::Format(0);
    int vertexCount_ = 0;
    int indexCount_ = 0;
    plat::d3d::VertexBuffer* vertexBuffer_ = nullptr;
    plat::d3d::IndexBuffer* indexBuffer_ = nullptr;
    uint32_t vertexBufferSize_ = 0;
    uint32_t indexBufferSize_ = 0;
    uint32_t indexCursor_ = 0;
    uint32_t vertexCursor_ = 0;
    bool verticesUploaded_ = false;
    bool indicesUploaded_ = false;
    uint32_t vertexLockOffset_ = 0;
    uint32_t indexLockOffset_ = 0;
    int lockStride_ = 0;
    int drawBase_ = 0, drawMin_ = 0, drawVertexCount_ = 0, drawStart_ = 0, drawTriangles_ = 0;
    Method method_ = Method_None;
    int chunk_ = 0;
};
