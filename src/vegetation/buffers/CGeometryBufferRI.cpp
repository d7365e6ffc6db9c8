/*
 * Builds a geometry buffer's device vertex and index buffers in stages. SetFormat and SetIndexSize
 * come first, since they fix the bytes per vertex and per index. Reserve can then give the staging
 * arrays a fixed temporary block from CCore; without it, they grow in their own memory. Append
 * calls copy data into staging, and EndVertices and EndIndices create the device buffers from it
 * and free the staging memory. After that, the Overwrite calls patch the device buffers in place
 * and the Bind calls attach them to the device for drawing.
 */
#include "vegetation/buffers/CGeometryBufferRI.h"

#include <cstring>

#include "platform/memory/VirtualMemory.h"

#include "vegetation/render/DX9.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

using namespace plat::d3d;

CGeometryBufferRI::CGeometryBufferRI(bool dynamicVertices, bool dynamicIndices)
    : m_bDynamicVertices(dynamicVertices), m_bDynamicIndices(dynamicIndices) {}

// The staging blocks are returned to CCore before the device objects are released.
CGeometryBufferRI::~CGeometryBufferRI() {
    ReleaseStaging(m_aIndexData, m_nIndexHeapHandle);
    ReleaseStaging(m_aVertexData, m_nVertexHeapHandle);
    m_cDirectX9.ReleaseAll();
}

bool CGeometryBufferRI::SetFormat(const SVertexAttribDesc* attribDesc) {
    uint32_t size = 0;
    // A null or empty list gives size 0 and fails without touching the declaration; a float3
    // position plus a float2 texcoord gives 12 + 8 = 20 bytes.
    if (attribDesc)
        for (const SVertexAttribDesc* a = attribDesc; a->m_eSemantic != VERTEX_ATTRIB_END; ++a)
            size += a->m_uiNumElements * DataTypeSize(a->m_eDataType);
    m_uiVertexSize = size;
    if (size == 0) return false;
    return CGeometryBufferDirectX9::SetFormat(attribDesc, m_cDirectX9);
}

bool CGeometryBufferRI::SetIndexSize(uint32_t bytes) {
    const bool known = bytes == 2 || bytes == 4;
    // Any other width clears the index size, so index appends fail until a valid width is set; the
    // device uses 32-bit indices only for 4.
    m_uiIndexSize = known ? bytes : 0;
    m_cDirectX9.m_b32BitIndices = bytes == 4;
    return known;
}

// Vertices and indices are each attempted even when the other fails; the result is false if either
// one failed.
bool CGeometryBufferRI::Reserve(uint32_t numVertices, uint32_t numIndices) {
    bool ok = true;
    if (numVertices > 0) {
        if (m_uiVertexSize > 0) {
            // Computed in 64 bits: 100000 vertices of 20 bytes need 2000000 bytes. A product
            // beyond 32 bits fails without asking CCore.
            const uint64_t bytes = uint64_t(numVertices) * m_uiVertexSize;
            void* block = bytes <= UINT32_MAX
                              ? CCore::LockTmpBuffer(uint32_t(bytes), "CGeometryBufferRI_Vertices", m_nVertexHeapHandle)
                              : nullptr;
            if (block) {
                // The block is written end to end: fresh memory is backed in one call.
                plat::PrefaultForWrite(block, size_t(bytes));
                // The vertex staging array now writes into the locked block and cannot grow past
                // it, because GrowStaged refuses to enlarge external memory.
                m_aVertexData.SetExternalMemory(block, size_t(bytes));
            } else {
                ok = false;
            }
        } else {
            CCore::SetError("CGeometryBufferRI::Reserve failed, vertex size not yet known");
            ok = false;
        }
    }
    if (numIndices > 0) {
        if (m_uiIndexSize > 0) {
            const uint64_t bytes = uint64_t(numIndices) * m_uiIndexSize;
            void* block = bytes <= UINT32_MAX
                              ? CCore::LockTmpBuffer(uint32_t(bytes), "CGeometryBufferRI_Index", m_nIndexHeapHandle)
                              : nullptr;
            if (block) {
                // The block is written end to end: fresh memory is backed in one call.
                plat::PrefaultForWrite(block, size_t(bytes));
                // From here on, index appends are limited to this block as well.
                m_aIndexData.SetExternalMemory(block, size_t(bytes));
            } else {
                ok = false;
            }
        } else {
            CCore::SetError("CGeometryBufferRI::Reserve failed, index size not yet known");
            ok = false;
        }
    }
    return ok;
}

// Extends the array by the given bytes and returns where the new part starts. Returns null when
// the total would pass 32 bits or outgrow a reserved block.
uint8_t* CGeometryBufferRI::GrowStaged(CArray<uint8_t>& staging, uint64_t bytes) {
    const uint64_t old = staging.size();
    const uint64_t needed = old + bytes;
    if (needed > UINT32_MAX) return nullptr;
    if (needed > staging.capacity()) {
        if (staging.IsExternalMemory()) return nullptr;
        // The array's own memory grows to twice its capacity plus one, or to exactly what is
        // needed if that is more: with capacity 10, a need of 15 grows to 21 and a need of 30
        // grows to 30.
        uint64_t grown = uint64_t(staging.capacity()) * 2 + 1;
        if (grown < needed) grown = needed;
        // Near the 32-bit limit it grows only to the exact size.
        if (grown > UINT32_MAX) grown = needed;
        if (!staging.reserve(uint32_t(grown))) return nullptr;
    }
    staging.resize(uint32_t(needed));
    // The pointer is valid only until the next growth, which may move the array's own memory.
    return staging.data() + old;
}

void* CGeometryBufferRI::AppendVertexSpace(uint32_t count) {
    uint8_t* space = GrowStaged(m_aVertexData, uint64_t(count) * m_uiVertexSize);
    if (!space) {
        CCore::SetError("CGeometryBufferRI::AppendVertices, %u vertices do not fit the reserved block", count);
        return nullptr;
    }
    // Vertices are counted only once their space exists; the caller fills that space.
    m_uiNumVertices += count;
    return space;
}

bool CGeometryBufferRI::AppendVertices(const void* data, uint32_t count) {
    if (count == 0) return true;
    // A null source with a non-zero count fails before any space is taken.
    if (!data) {
        CCore::SetError("CGeometryBufferRI::AppendVertices, %u vertices do not fit the reserved block", count);
        return false;
    }
    void* space = AppendVertexSpace(count);
    if (!space) return false;
    std::memcpy(space, data, size_t(count) * m_uiVertexSize);
    return true;
}

void CGeometryBufferRI::ReleaseStaging(CArray<uint8_t>& staging, int& heapHandle) {
    // clear() frees the array's own memory and leaves external memory to its owner.
    staging.clear();
    // A handle of -1 means no CCore block is held; a held block is unlocked once and the handle
    // marked free.
    if (heapHandle >= 0) {
        CCore::UnlockTmpBuffer(heapHandle);
        heapHandle = -1;
    }
}

// With no device or no staged bytes, no buffer is made and the result is false.
bool CGeometryBufferRI::EndVertices() {
    bool ok = false;
    Device* device = DX9::Device();
    const uint32_t bytes = m_aVertexData.size();
    if (bytes > 0 && device) {
        // The previous buffer is released only when a new one is about to be created.
        if (m_cDirectX9.m_pVertexBuffer) {
            m_cDirectX9.m_pVertexBuffer->Release();
            m_cDirectX9.m_pVertexBuffer = nullptr;
        }
        if (Succeeded(device->CreateVertexBuffer(bytes, USAGE_WRITEONLY, 0, DX9::BufferPool(),
                                                 &m_cDirectX9.m_pVertexBuffer, nullptr))) {
            void* dest = nullptr;
            if (Succeeded(m_cDirectX9.m_pVertexBuffer->Lock(0, bytes, &dest, 0))) {
                std::memcpy(dest, m_aVertexData.data(), bytes);
                ok = Succeeded(m_cDirectX9.m_pVertexBuffer->Unlock());
            }
            // Recorded after a successful create even when the lock or copy then fails;
            // OverwriteVertices checks its ranges against it.
            m_cDirectX9.m_uiVertexBufferSize = bytes;
        }
    }
    // The staged vertices are freed whether or not the upload worked, so failed data must be
    // appended again.
    if (bytes > 0) ReleaseStaging(m_aVertexData, m_nVertexHeapHandle);
    return ok;
}

void* CGeometryBufferRI::AppendIndexSpace(uint32_t count) {
    if (m_uiIndexSize == 0) {
        CCore::SetError("CGeometryBufferRI::AppendIndices, index buffer format must be set first");
        return nullptr;
    }
    uint8_t* space = GrowStaged(m_aIndexData, uint64_t(count) * m_uiIndexSize);
    if (!space) {
        CCore::SetError("CGeometryBufferRI::AppendIndices, %u indices do not fit the reserved block", count);
        return nullptr;
    }
    m_uiNumIndices += count;
    return space;
}

bool CGeometryBufferRI::AppendIndices(const void* data, uint32_t count) {
    if (m_uiIndexSize == 0) {
        CCore::SetError("CGeometryBufferRI::AppendIndices, index buffer format must be set first");
        return false;
    }
    if (count == 0) return true;
    if (!data) {
        CCore::SetError("CGeometryBufferRI::AppendIndices, %u indices do not fit the reserved block", count);
        return false;
    }
    void* space = AppendIndexSpace(count);
    if (!space) return false;
    std::memcpy(space, data, size_t(count) * m_uiIndexSize);
    return true;
}

bool CGeometryBufferRI::EndIndices() {
    if (m_uiIndexSize == 0) return false;
    bool ok = false;
    Device* device = DX9::Device();
    // The count is taken again from the staged bytes: 10 bytes of 2-byte indices give 5, replacing
    // the count kept by appending.
    m_uiNumIndices = m_aIndexData.size() / m_uiIndexSize;
    // The buffer's width follows the device flag, which SetIndexSize sets from the same width as
    // the staged data.
    const uint32_t width = m_cDirectX9.m_b32BitIndices ? 4 : 2;
    const uint64_t bytes = uint64_t(m_uiNumIndices) * width;
    if (bytes > 0 && bytes <= UINT32_MAX && device) {
        if (m_cDirectX9.m_pIndexBuffer) {
            m_cDirectX9.m_pIndexBuffer->Release();
            m_cDirectX9.m_pIndexBuffer = nullptr;
        }
        if (Succeeded(device->CreateIndexBuffer(uint32_t(bytes), USAGE_WRITEONLY,
                                                m_cDirectX9.m_b32BitIndices ? FMT_INDEX32 : FMT_INDEX16,
                                                DX9::BufferPool(), &m_cDirectX9.m_pIndexBuffer, nullptr))) {
            m_uiIndexBufferSize = uint32_t(bytes);
            // Detaches whatever index buffer the device holds before the new one is filled.
            device->SetIndices(nullptr);
            void* dest = nullptr;
            // A lock size of 0 locks the whole buffer.
            if (Succeeded(m_cDirectX9.m_pIndexBuffer->Lock(0, 0, &dest, 0))) {
                // The staged indices are as wide as the buffer's; a mismatch copies what fits.
                const uint32_t staged = m_aIndexData.size();
                std::memcpy(dest, m_aIndexData.data(), staged < bytes ? staged : size_t(bytes));
                ok = Succeeded(m_cDirectX9.m_pIndexBuffer->Unlock());
            }
        }
    }
    // The staged indices are freed on every path, including failure and an empty stage.
    ReleaseStaging(m_aIndexData, m_nIndexHeapHandle);
    return ok;
}

// Positions are given in vertices and turned into bytes; the range must lie inside the created
// buffer, so vertices 90 to 109 of a 100-vertex buffer fail.
bool CGeometryBufferRI::OverwriteVertices(uint32_t firstVertex, uint32_t count, const void* data) {
    VertexBuffer* vb = m_cDirectX9.m_pVertexBuffer;
    if (!vb || !data) return false;
    const uint64_t offset = uint64_t(firstVertex) * m_uiVertexSize;
    const uint64_t bytes = uint64_t(count) * m_uiVertexSize;
    if (offset + bytes > m_cDirectX9.m_uiVertexBufferSize) {
        CCore::SetError("CGeometryBufferRI::OverwriteVertices, %u vertices from vertex %u pass the end of the "
                        "buffer of %u",
                        count, firstVertex, m_uiVertexSize ? m_cDirectX9.m_uiVertexBufferSize / m_uiVertexSize : 0u);
        return false;
    }
    // An empty range succeeds after the bounds check, without locking.
    if (bytes == 0) return true;
    void* dest = nullptr;
    if (Failed(vb->Lock(uint32_t(offset), uint32_t(bytes), &dest, 0))) return false;
    std::memcpy(dest, data, size_t(bytes));
    return Succeeded(vb->Unlock());
}

bool CGeometryBufferRI::OverwriteIndices(const void* data, uint32_t count) {
    IndexBuffer* ib = m_cDirectX9.m_pIndexBuffer;
    if (!ib || !data) return false;
    // Writing always starts at the beginning of the buffer; count sets how many indices are
    // replaced.
    const uint64_t bytes = uint64_t(count) * (m_cDirectX9.m_b32BitIndices ? 4 : 2);
    if (bytes > m_uiIndexBufferSize) {
        CCore::SetError("CGeometryBufferRI::OverwriteIndices, %u indices pass the end of the buffer", count);
        return false;
    }
    if (Device* device = DX9::Device()) device->SetIndices(nullptr);
    void* dest = nullptr;
    if (Failed(ib->Lock(0, 0, &dest, 0))) return false;
    std::memcpy(dest, data, size_t(bytes));
    return Succeeded(ib->Unlock());
}

// Drops both the staged indices and the device index buffer, so EndIndices must run again before
// the next indexed draw.
void CGeometryBufferRI::ClearIndices() {
    ReleaseStaging(m_aIndexData, m_nIndexHeapHandle);
    m_uiNumIndices = 0;
    if (m_cDirectX9.m_pIndexBuffer) {
        m_cDirectX9.m_pIndexBuffer->Release();
        m_cDirectX9.m_pIndexBuffer = nullptr;
    }
    m_uiIndexBufferSize = 0;
}

bool CGeometryBufferRI::BindVertexFormat() const {
    Device* device = DX9::Device();
    return device && Succeeded(device->SetVertexDeclaration(m_cDirectX9.m_pVertexDecl));
}

bool CGeometryBufferRI::BindVertexBuffer() const {
    Device* device = DX9::Device();
    // Stream 0 with a stride of m_uiVertexSize, matching the packed offsets of the declaration
    // SetFormat built.
    return device && Succeeded(device->SetStreamSource(0, m_cDirectX9.m_pVertexBuffer, 0, m_uiVertexSize));
}

bool CGeometryBufferRI::BindIndexBuffer() const {
    Device* device = DX9::Device();
    return device && Succeeded(device->SetIndices(m_cDirectX9.m_pIndexBuffer));
}

bool CGeometryBufferRI::UnBindVertexBuffer() {
    Device* device = DX9::Device();
    // Clears stream 0 so the device no longer refers to this buffer's vertices.
    return device && Succeeded(device->SetStreamSource(0, nullptr, 0, 0));
}

bool CGeometryBufferRI::UnBindIndexBuffer() {
    Device* device = DX9::Device();
    return device && Succeeded(device->SetIndices(nullptr));
}

}  // namespace Dendra
