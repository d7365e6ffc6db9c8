/*
 * Keeps a 16-byte-aligned bone palette for each CPU-skinned mesh entity and skins its CPU buffer's
 * source vertices into the buffer's device output. AttachMeshNodeData sizes the palette from the
 * mesh's palette list. Skin has WriteBonePalette fill the palette, locks both buffers and blends
 * each vertex's position and normal over its bone links. DrawNormals then reads the output buffer
 * when the mesh has bones. The palette must be made and freed only through the two helpers below,
 * because the free reads the offset byte stored just before the aligned pointer.
 */
#include "engine/mesh/QelCpuMeshEntity.h"

#include <cstring>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// A palette of `bones` matrices on a 16-byte boundary; the byte before it holds how far the
// block's start was advanced (16 when it was aligned already), so the free steps back.
dx::Matrix* AllocPalette(uint32_t bones) {
    auto* block = static_cast<uint8_t*>(TracedAlloc(size_t(bones) * sizeof(dx::Matrix) + 16, __FILE__, __LINE__));
    // Example: a block at an address ending in 0x08 gives advance 8 and an aligned start at the
    // next multiple of 16. A block already aligned gives 16, so at least one byte always precedes
    // the palette to hold the offset. The extra 16 bytes cover the largest advance.
    const uint8_t advance = uint8_t(16 - reinterpret_cast<uintptr_t>(block) % 16);
    uint8_t* aligned = block + advance;
    aligned[-1] = advance;
    return reinterpret_cast<dx::Matrix*>(aligned);
}

void FreePaletteBlock(dx::Matrix* palette) {
    if (!palette) return;
    auto* aligned = reinterpret_cast<uint8_t*>(palette);
    // Stepping back by the stored advance recovers the pointer TracedAlloc returned.
    TracedFree(aligned - aligned[-1]);
}

}  // namespace

QelCpuMeshEntity::~QelCpuMeshEntity() { FreePalette(); }

void QelCpuMeshEntity::FreePalette() {
    FreePaletteBlock(m_pBonePalette);
    m_pBonePalette = nullptr;
}

bool QelCpuMeshEntity::AttachMeshNodeData(QelExportedMesh* data, bool namesOnly, MoString* message) {
    if (!QelMeshEntity::AttachMeshNodeData(data, namesOnly, message)) return false;
    if (data->palette.empty()) return true;
    // The old palette goes before a new one is made, so attaching again does not leak. A mesh with
    // an empty palette list keeps whatever palette was there.
    FreePalette();
    m_pBonePalette = AllocPalette(uint32_t(data->palette.size()));
    return true;
}

QelSimpleVertexBuffer* QelCpuMeshEntity::CpuBuffer() const {
    QelVertexBuffer* buffer = m_pMeshNodeData ? m_pMeshNodeData->GetVertexBuffer() : nullptr;
    // Only formats 0 and 1 are treated as QelSimpleVertexBuffer. Any other format gives null, and
    // the callers fall back or skip.
    return buffer && buffer->GetFormatId() <= 1 ? static_cast<QelSimpleVertexBuffer*>(buffer) : nullptr;
}

void QelCpuMeshEntity::DrawNormals() {
    QelSimpleVertexBuffer* buffer = CpuBuffer();
    const QelRender* render = QelRender::GetInstance();
    if (!buffer || !render || render->IsDeviceLost()) {
        // Without a CPU buffer the base entity draws. With one but no renderer or a lost device,
        // nothing is drawn.
        if (!buffer) QelMeshEntity::DrawNormals();
        return;
    }
    // With bones the lines follow the skinned output; without bones they follow the unskinned
    // source.
    VertexBuffer* vertices = m_nBoneCount != 0 ? buffer->GetDeviceBuffer() : buffer->GetD3DVertexBuffer();
    DrawNormalLines(vertices, buffer->GetStride(), buffer->GetVertexCount());
}

void QelCpuMeshEntity::Skin(bool colour) {
    QelSimpleVertexBuffer* buffer = CpuBuffer();
    // Skin runs only when the buffer's colour format matches the entry point. UpdateVertex
    // therefore does nothing on a colour buffer, and UpdateColorVertex nothing on a plain one.
    if (!buffer || !m_pBonePalette || buffer->HasColour() != colour) return;
    WriteBonePalette(m_pBonePalette, m_nBoneCount);
    VertexBuffer* source = buffer->GetD3DVertexBuffer();
    VertexBuffer* output = buffer->GetDeviceBuffer();
    void* from = nullptr;
    void* to = nullptr;
    const Result sourceLock = source ? source->Lock(0, 0, &from, 0) : ERR_INVALIDCALL;
    // The output is locked only after the source lock succeeded, so a failure leaves at most the
    // source to unlock.
    const Result outputLock = Succeeded(sourceLock) && output ? output->Lock(0, 0, &to, 0) : ERR_INVALIDCALL;
    if (Failed(sourceLock) || Failed(outputLock)) {
        // Nothing is skinned through a lock that failed; what was locked is let go.
        if (Succeeded(sourceLock)) source->Unlock();
        // The warning is printed once per entity, however often the locks keep failing.
        if (!m_bLockWarned) {
            m_bLockWarned = true;
            QelLogPrintf(u"[QelCpuMeshEntity::UpdateVertex] %s: a vertex buffer lock failed (%d)", m_strName,
                         Failed(sourceLock) ? sourceLock : outputLock);
        }
        return;
    }
    const uint32_t stride = buffer->GetStride();
    // Position and normal at 0 and 12; the colour format keeps its colour at 24 and the
    // texture coordinates at 28, the other at 24.
    const uint32_t copyAt = 24;
    // Everything after the position and normal is copied unchanged; the stride must be at least 24
    // bytes.
    const uint32_t copyBytes = stride - copyAt;
    const QelVertexLinkList* table = buffer->GetLinkTable();
    const auto* in = static_cast<const uint8_t*>(from);
    auto* out = static_cast<uint8_t*>(to);
    for (uint16_t v = 0; v < buffer->GetVertexCount(); ++v) {
        const uint8_t* src = in + size_t(v) * stride;
        uint8_t* dst = out + size_t(v) * stride;
        float p[6];
        std::memcpy(p, src, sizeof p);
        float result[6] = {0, 0, 0, 0, 0, 0};
        const QelVertexLinkList* list = table ? &table[v] : nullptr;
        // A vertex with no table or no link array gets a zero position and normal.
        const uint16_t links = list && list->links ? list->count : 0;
        for (uint16_t j = 0; j < links; ++j) {
            const QelVertexBoneLink& link = list->links[j];
            // An out-of-range bone is skipped rather than read past the palette, and its weight is
            // simply lost from the sum.
            if (link.bone >= m_nBoneCount) continue;
            // (x, y, z, 1) . M and (nx, ny, nz, 0) . M, weighted.
            const float(&m)[4][4] = m_pBonePalette[link.bone].m;
            const float w = link.weight;
            for (int c = 0; c < 3; ++c) {
                result[c] += w * (p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c]);
                result[3 + c] += w * (p[3] * m[0][c] + p[4] * m[1][c] + p[5] * m[2][c]);
            }
        }
        // The six result floats fill bytes 0 to 23 of the output vertex.
        std::memcpy(dst, result, sizeof result);
        std::memcpy(dst + copyAt, src + copyAt, copyBytes);
    }
    output->Unlock();
    source->Unlock();
}
