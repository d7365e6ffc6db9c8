/*
 * Packs vertex data into the device buffer and, on a 9Ex device, into a system-memory copy that
 * can be read back. BuildLayout lays each vertex out in a pooled block from the layout's flags,
 * Fill copies the block into the device buffer and mirrors it into the copy, and UpdateSystemCopy
 * refreshes the copy from the device buffer. Create must run first, since Fill fails without a
 * device buffer.
 */
#include "engine/mesh/QelVertexBuffer.h"

#include <algorithm>
#include <cstring>

#include "common/file/MoStreamUtil.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

namespace {

// A null source writes zeros, so a missing attribute comes out as zero.
void PutFloats(uint8_t* at, const float* values, size_t count) {
    if (values)
        std::memcpy(at, values, count * sizeof(float));
    else
        std::memset(at, 0, count * sizeof(float));
}

void PutU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

// Copies `bytes` into the whole buffer under one lock; the lock's result.
Result CopyInto(VertexBuffer* buffer, const void* vertices, size_t bytes) {
    void* data = nullptr;
    const Result r = buffer->Lock(0, 0, &data, 0);
    if (Failed(r)) return r;
    if (bytes) std::memcpy(data, vertices, bytes);
    buffer->Unlock();
    return r;
}

}  // namespace

QelVertexBuffer::~QelVertexBuffer() {
    SafeRelease(m_pVertexBuffer);
    SafeRelease(m_pSystemCopy);
}

uint32_t QelVertexBuffer::PackColour(const float rgb[3]) {
    // Clamps to 0..1 and rounds: 0.5 gives 127.5 + 0.5, truncated to 128. Red lands in bits 16-23,
    // green 8-15, blue 0-7 under full alpha, so (1, 0.5, 0) packs to 0xFFFF8000.
    auto channel = [](float v) -> uint32_t {
        if (v >= 1.0f) return 255;
        if (v <= 0.0f) return 0;
        return uint32_t(v * 255.0f + 0.5f);
    };
    return 0xFF000000u | channel(rgb[0]) << 16 | channel(rgb[1]) << 8 | channel(rgb[2]);
}

void QelVertexBuffer::StoreCount(uint16_t count, uint32_t stride, uint32_t fvf) {
    m_nVertexCount = count;
    m_nStride = stride;
    m_nFVF = fvf;
}

Result QelVertexBuffer::Create(Device* device, uint16_t count, uint32_t usage, Pool pool) {
    // The derived SetCount runs first so the class's stride and vertex format are stored before
    // the size is taken; the count is stored even with no device.
    SetCount(count);
    if (!device) return ERR_INVALIDCALL;
    return device->CreateVertexBuffer(uint32_t(count) * m_nStride, usage, m_nFVF, pool, &m_pVertexBuffer, nullptr);
}

Result QelVertexBuffer::Fill(const void* vertices) {
    const size_t bytes = size_t(m_nVertexCount) * m_nStride;
    const Result result = m_pVertexBuffer ? CopyInto(m_pVertexBuffer, vertices, bytes) : ERR_INVALIDCALL;
    // On a 9Ex device the buffer cannot be read back: the copy the picks and the merge read
    // is written whatever the buffer's own lock did.
    if (QelRender::IsD3DEx() && m_pVertexBuffer) {
        // The copy is made the first time Fill runs with a buffer; a failed creation leaves it
        // null and the next Fill tries again. GetDevice added a reference, which is released
        // after.
        if (!m_pSystemCopy) {
            Device* device = nullptr;
            if (Succeeded(m_pVertexBuffer->GetDevice(&device))) {
                if (Failed(device->CreateVertexBuffer(uint32_t(bytes), 0, m_nFVF, POOL_SYSTEMMEM, &m_pSystemCopy,
                                                      nullptr)))
                    m_pSystemCopy = nullptr;
                device->Release();
            }
        }
        // The copy's lock result is not part of the answer.
        if (m_pSystemCopy) CopyInto(m_pSystemCopy, vertices, bytes);
    }
    return result;
}

Result QelVertexBuffer::UpdateSystemCopy() {
    // S_FALSE when no copy exists, as off a 9Ex device or after its creation failed.
    if (!m_pSystemCopy) return S_FALSE;
    if (!m_pVertexBuffer) return ERR_INVALIDCALL;
    void* source = nullptr;
    Result r = m_pVertexBuffer->Lock(0, 0, &source, LOCK_READONLY);
    if (Failed(r)) return r;
    void* copy = nullptr;
    r = m_pSystemCopy->Lock(0, 0, &copy, 0);
    // The device buffer is unlocked whatever the copy's lock did; the answer is the copy's lock
    // result.
    if (Succeeded(r)) {
        std::memcpy(copy, source, size_t(m_nVertexCount) * m_nStride);
        m_pSystemCopy->Unlock();
    }
    m_pVertexBuffer->Unlock();
    return r;
}

Result QelVertexBuffer::BuildLayout(const QelVertexLayout& layout, const float* positions, const float* normals,
                                    const float* texCoords, const float* colours, const float* tangents,
                                    const QelVertexLinkList* links) {
    const uint32_t stride = layout.stride;
    const size_t bytes = size_t(m_nVertexCount) * stride;
    // At least one byte for a zero count. The block is sized by the layout's stride while Fill
    // copies count x stored stride, so the two have to match.
    uint8_t* block = MoStreamUtil::AllocBuffer(std::max<size_t>(bytes, 1));
    // Worked: no colour, a tangent and 4 links put the coordinates at 24, the tangent at 32, the
    // weights at 48 and the bone indices at 64, up to 80 bytes.
    const uint32_t texAt = layout.colour ? 28 : 24;
    const uint32_t tangentAt = texAt + 8;
    const uint32_t weightsAt = tangentAt + (layout.tangent ? 16 : 0);
    const uint32_t indicesAt = weightsAt + 4u * layout.links;
    for (uint32_t i = 0; i < m_nVertexCount; ++i) {
        uint8_t* v = block + size_t(i) * stride;
        PutFloats(v, positions ? positions + i * 3 : nullptr, 3);
        PutFloats(v + 12, normals ? normals + i * 3 : nullptr, 3);
        // Without colours each vertex is opaque white.
        if (layout.colour) PutU32(v + 24, colours ? PackColour(colours + i * 3) : 0xFFFFFFFFu);
        PutFloats(v + texAt, texCoords ? texCoords + i * 2 : nullptr, 2);
        if (layout.tangent) PutFloats(v + tangentAt, tangents ? tangents + i * 4 : nullptr, 4);
        if (layout.links == 0) continue;
        // The list holds the vertex's links, the heaviest first: at most the layout's slots
        // are written and never more than the list holds.
        const QelVertexLinkList* list = links ? &links[i] : nullptr;
        // A missing list or link array gives zero weights and bone 0; bone indices are stored as
        // floats.
        const uint32_t present = list && list->links ? list->count : 0;
        for (uint32_t j = 0; j < layout.links; ++j) {
            float weight = 0.0f, bone = 0.0f;
            if (j < present) {
                weight = list->links[j].weight;
                bone = float(list->links[j].bone);
            }
            std::memcpy(v + weightsAt + 4 * j, &weight, 4);
            std::memcpy(v + indicesAt + 4 * j, &bone, 4);
        }
    }
    // The pooled block is freed whatever Fill answers.
    const Result r = Fill(block);
    MoStreamUtil::FreeBuffer(block);
    return r;
}
