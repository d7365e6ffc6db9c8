#pragma once
// A vertex-and-index buffer of the render interface. Vertices and indices are staged in memory
// (normally a temporary block reserved for the exact totals), then written into the device
// buffers in one lock each; later updates lock only the range they change. Every tree
// geometry kind, the billboards and the grass cells draw through one.
#include <cstdint>

#include "vegetation/buffers/CGeometryBufferDirectX9.h"
#include "vegetation/core/CArray.h"

namespace Dendra {

class CGeometryBufferRI {
public:
    CGeometryBufferRI(bool dynamicVertices = false, bool dynamicIndices = false);
    CGeometryBufferRI(const CGeometryBufferRI&) = delete;
    CGeometryBufferRI& operator=(const CGeometryBufferRI&) = delete;
    virtual ~CGeometryBufferRI();

    bool SetFormat(const SVertexAttribDesc* attribDesc);
    // 2 or 4; any other size leaves the index format unset.
    bool SetIndexSize(uint32_t bytes);

    bool Reserve(uint32_t numVertices, uint32_t numIndices);
    // Refused when the data does not fit a reserved block.
    bool AppendVertices(const void* data, uint32_t count);
    // Room for count more vertices (indices) after the staged ones, counted as appended, for
    // the caller to fill whole: packing in place spares a scratch block and a copy. Null, with
    // the append's message, when they do not fit.
    void* AppendVertexSpace(uint32_t count);
    bool EndVertices();
    bool AppendIndices(const void* data, uint32_t count);
    void* AppendIndexSpace(uint32_t count);
    bool EndIndices();

    // Refused outside the vertex buffer.
    bool OverwriteVertices(uint32_t firstVertex, uint32_t count, const void* data);
    // Writes the first count indices; refused when they pass the end of the index buffer.
    bool OverwriteIndices(const void* data, uint32_t count);
    void ClearIndices();

    bool BindVertexFormat() const;
    bool BindVertexBuffer() const;
    bool BindIndexBuffer() const;
    static bool UnBindVertexBuffer();
    static bool UnBindIndexBuffer();

    bool RenderIndexed(int32_t primitiveType, uint32_t numIndices, uint32_t startIndex, uint32_t lowestVertex,
                       uint32_t numVertices) const {
        return CGeometryBufferDirectX9::RenderIndexedIfNotEmpty(primitiveType, numIndices, startIndex,
                                                                lowestVertex, numVertices);
    }

    uint32_t VertexSize() const { return m_uiVertexSize; }
    uint32_t NumVertices() const { return m_uiNumVertices; }
    uint32_t IndexSize() const { return m_uiIndexSize; }
    uint32_t NumIndices() const { return m_uiNumIndices; }
    bool Has32BitIndices() const { return m_cDirectX9.m_b32BitIndices; }
    bool HasVertexBuffer() const { return m_cDirectX9.m_pVertexBuffer != nullptr; }
    bool HasIndexBuffer() const { return m_cDirectX9.m_pIndexBuffer != nullptr; }
    uint32_t VertexBufferSize() const { return m_cDirectX9.m_uiVertexBufferSize; }
    uint32_t IndexBufferSize() const { return m_uiIndexBufferSize; }
    const CGeometryBufferDirectX9& DirectX9() const { return m_cDirectX9; }

private:
    // Makes room for bytes more at the end of a staging array, growing it when it is the
    // array's own memory; null when they do not fit.
    static uint8_t* GrowStaged(CArray<uint8_t>& staging, uint64_t bytes);
    static void ReleaseStaging(CArray<uint8_t>& staging, int& heapHandle);

    CGeometryBufferDirectX9 m_cDirectX9;
    uint32_t m_uiIndexBufferSize = 0;
    bool m_bDynamicVertices;
    CArray<uint8_t> m_aVertexData;
    uint32_t m_uiVertexSize = 0;
    uint32_t m_uiNumVertices = 0;
    CArray<uint8_t> m_aIndexData;
    uint32_t m_uiIndexSize = 4;
    uint32_t m_uiNumIndices = 0;
    bool m_bDynamicIndices;
    int m_nVertexHeapHandle = -1;
    int m_nIndexHeapHandle = -1;
};

}  // namespace Dendra
