/*
 * Batches particle quads into one shared vertex buffer and draws them with the fixed quad index
 * buffer, or draws an indexed batch at once through the dynamic index buffer. Restore creates and
 * fills the buffers and sets the ready flag. Begin sets the fixed states, forgets the pending and
 * last settings and binds the quad indices. AddQuads appends vertices and flushes when a setting
 * changes or the buffer would overflow, and End restores the states. Flush and DrawIndexed both
 * draw from vertex 0, and both reset the pending vertex count to zero.
 */
#include "engine/fx/QelFxParticleRender.h"

#include <cstring>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelRender.h"
#include "engine/world/QelWorld.h"

using namespace plat::d3d;

namespace {
// Byte step between vertices, used both for the stream source and for the write offsets into the
// locked vertex buffer.
constexpr uint32_t kStride = sizeof(QelFxParticleVertex);

// Nulls the pointer after releasing, so the destructor's Release after an earlier one does
// nothing.
template <class T>
void ReleaseBuffer(T*& buffer) {
    if (buffer) buffer->Release();
    buffer = nullptr;
}
}  // namespace

uint32_t QelFxParticleDestBlend(uint32_t destBlend) {
    if (destBlend != BLEND_DESTALPHA && destBlend != BLEND_INVDESTALPHA) return destBlend;
    const QelRender* render = QelRender::GetInstance();
    if (!render || !render->IsRenderEnable() || !render->IsHdrEnabled()) return destBlend;
    const QelWorld* world = render->GetCurrentWorld();
    return world && world->m_bPostProcessing ? BLEND_ONE : destBlend;
}

void QelFxParticleViewSpace(Device* device) {
    plat::d3dx::Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    device->SetTransform(TS_WORLD, &identity);
    device->SetTransform(TS_VIEW, &identity);
}

QelFxParticleRender::~QelFxParticleRender() { Release(); }

void QelFxParticleRender::Release() {
    ReleaseBuffer(m_pVertexBuffer);
    ReleaseBuffer(m_pIndexBuffer);
    ReleaseBuffer(m_pDynamicIndexBuffer);
}

bool QelFxParticleRender::Restore() {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return false;
    // Frees any earlier buffers first, so restoring again after a failure or a device reset does
    // not leak them.
    Release();
    // Cleared until the three buffers exist again, so that a failed restore is tried again
    // by the next pass.
    m_bReady = 0;
    // The vertex and dynamic index buffers live in system memory and are locked for each batch;
    // the quad index buffer is write-only in the default pool and is filled once, just after it is
    // created.
    Result r = device->CreateVertexBuffer(kVertexBytes, 0, kQelFxParticleFVF, POOL_SYSTEMMEM, &m_pVertexBuffer, nullptr);
    if (!Failed(r))
        r = device->CreateIndexBuffer(kIndexBytes, USAGE_WRITEONLY, FMT_INDEX16, POOL_DEFAULT, &m_pIndexBuffer, nullptr);
    // A fill failure releases everything and returns without the creation log, which reports only
    // device errors.
    if (!Failed(r) && !ReadyParticleIndex()) {
        Release();
        return false;
    }
    if (!Failed(r))
        r = device->CreateIndexBuffer(kIndexBytes, 0, FMT_INDEX16, POOL_SYSTEMMEM, &m_pDynamicIndexBuffer, nullptr);
    // Any failed creation arrives here with its result; Release drops whatever was made, so ready
    // stays 0 and Begin tries again.
    if (Failed(r)) {
        QelLogPrintf(u"[QelFxParticleRender::Restore] Failed to create the particle buffers (%d)", r);
        Release();
        return false;
    }
    m_bReady = 1;
    return true;
}

bool QelFxParticleRender::ReadyParticleIndex() {
    if (!m_pIndexBuffer) return false;
    void* data = nullptr;
    const Result r = m_pIndexBuffer->Lock(0, 0, &data, 0);
    if (Failed(r) || !data) {
        QelLogWriteError(u"QelLib::QelFxParticleRender::ReadyParticleIndex", __LINE__,
                         FormatString(u"QelFxParticleRender::ReadyParticleIndex() m_pIndexBuffer Lock Failed (%d)", r));
        return false;
    }
    auto* out = static_cast<uint16_t*>(data);
    // Example: k = 1 gives c = 4 and the indices 7, 4, 5, 7, 5, 6, which form the second quad's
    // triangles bottom-left, top-left, top-right and bottom-left, top-right, bottom-right.
    for (uint32_t k = 0; k < kQuadCount; ++k) {
        const uint16_t c = uint16_t(4 * k);
        const uint16_t quad[6] = {uint16_t(c + 3), c, uint16_t(c + 1), uint16_t(c + 3), uint16_t(c + 1),
                                  uint16_t(c + 2)};
        std::memcpy(out + 6 * k, quad, sizeof(quad));
    }
    m_pIndexBuffer->Unlock();
    return true;
}

bool QelFxParticleRender::Begin() {
    Device* device = QelRender::GetD3DDevice();
    // Even a successful Restore returns false here, so the pass that rebuilds the buffers draws
    // nothing.
    if (!m_bReady || !m_pVertexBuffer || !device) {
        Restore();
        return false;
    }
    // Unlit, no depth writes, both faces shown, alpha blended, no fog; End sets these back.
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ZWRITEENABLE, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_FOGENABLE, 0);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    // Stage 0 alone makes the colour and the alpha. The effect cells leave stage 1 on, taking
    // its alpha from its own texture, which the particles do not set: their quads would
    // lose the alpha of theirs and draw as squares.
    device->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    device->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    QelFxParticleViewSpace(device);

    // With pending reset, the first AddQuads of a pass always differs; with last reset, the first
    // draw sets every state and the texture.
    m_pPendingTexture = m_pLastTexture = nullptr;
    m_nPendingSrcBlend = m_nPendingDestBlend = m_nPendingColorOp = m_nPendingAlphaOp = kNoSetting;
    m_nLastSrcBlend = m_nLastDestBlend = m_nLastColorOp = m_nLastAlphaOp = kNoSetting;
    m_nPendingCount = 0;

    device->SetFVF(kQelFxParticleFVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetIndices(m_pIndexBuffer);
    m_nFlushCount = 0;
    return true;
}

void QelFxParticleRender::AddQuads(BaseTexture* texture, uint32_t srcBlend, uint32_t destBlend, uint32_t colorOp,
                                   uint32_t alphaOp, uint32_t vertexCount, const QelFxParticleVertex* vertices) {
    if (!texture || vertexCount < 4) return;
    // Example: 16000 pending plus 400 gives 16400 > 16384, so the pending quads are drawn first
    // and the new ones start at vertex 0. The first call of a pass also enters Flush, which
    // returns at once.
    if (texture != m_pPendingTexture || srcBlend != m_nPendingSrcBlend || destBlend != m_nPendingDestBlend ||
        colorOp != m_nPendingColorOp || alphaOp != m_nPendingAlphaOp || m_nPendingCount + vertexCount > kMaxVertices)
        Flush();
    m_pPendingTexture = texture;
    m_nPendingSrcBlend = srcBlend;
    m_nPendingDestBlend = destBlend;
    m_nPendingColorOp = colorOp;
    m_nPendingAlphaOp = alphaOp;
    // The settings are taken even when the vertices are refused.
    ReadyParticleVertex(vertexCount, vertices);
}

bool QelFxParticleRender::ReadyParticleVertex(uint32_t count, const QelFxParticleVertex* vertices) {
    if (!m_bReady || !m_pVertexBuffer) return false;
    if (count == 0) {
        QelLogWriteError(u"QelLib::QelFxParticleRender::ReadyParticleVertex", __LINE__, u"nVertexCount == 0");
        return false;
    }
    // The buffer holds 16384 vertices; the render entities never build more, and a batch
    // that would still pass the end is not written.
    if (count > kMaxVertices - m_nPendingCount) {
        QelLogPrintf(u"[QelFxParticleRender::ReadyParticleVertex] %u vertices do not fit behind %u", count,
                     m_nPendingCount);
        return false;
    }
    void* data = nullptr;
    const Result r = m_pVertexBuffer->Lock(0, 0, &data, 0);
    if (Failed(r) || !data) {
        QelLogWriteError(u"QelLib::QelFxParticleRender::ReadyParticleVertex", __LINE__,
                         FormatString(u"QelFxParticleRender::ReadyParticleVertex m_pVertexBuffer Lock Failed (%d)", r));
        return false;
    }
    // Example: with 100 vertices pending, the batch is written from byte 100 × kStride, right
    // behind them.
    std::memcpy(static_cast<uint8_t*>(data) + size_t(m_nPendingCount) * kStride, vertices, size_t(count) * kStride);
    m_nPendingCount += count;
    m_pVertexBuffer->Unlock();
    return true;
}

bool QelFxParticleRender::ReadyParticleIndex(uint32_t count, const uint16_t* indices) {
    if (!m_pDynamicIndexBuffer) return false;
    if (size_t(count) * sizeof(uint16_t) > kIndexBytes) {
        QelLogPrintf(u"[QelFxParticleRender::ReadyParticleIndex] %u indices do not fit", count);
        return false;
    }
    void* data = nullptr;
    const Result r = m_pDynamicIndexBuffer->Lock(0, 0, &data, 0);
    if (Failed(r) || !data) {
        QelLogWriteError(u"QelLib::QelFxParticleRender::ReadyParticleIndex", __LINE__,
                         FormatString(u"QelFxParticleRender::ReadyParticleIndex m_pDynamicIndexBuffer Lock Failed (%d)", r));
        return false;
    }
    std::memcpy(data, indices, size_t(count) * sizeof(uint16_t));
    m_pDynamicIndexBuffer->Unlock();
    return true;
}

void QelFxParticleRender::ApplySettings(Device* device) {
    // The rule rewrites the stored pending value, so the comparison below sees the replaced blend.
    m_nPendingDestBlend = QelFxParticleDestBlend(m_nPendingDestBlend);
    // The last settings stay unset for the whole pass, so every draw sets its four states.
    if (m_nPendingColorOp != m_nLastColorOp) device->SetTextureStageState(0, TSS_COLOROP, m_nPendingColorOp);
    if (m_nPendingAlphaOp != m_nLastAlphaOp) device->SetTextureStageState(0, TSS_ALPHAOP, m_nPendingAlphaOp);
    if (m_nPendingSrcBlend != m_nLastSrcBlend) device->SetRenderState(RS_SRCBLEND, m_nPendingSrcBlend);
    if (m_nPendingDestBlend != m_nLastDestBlend) device->SetRenderState(RS_DESTBLEND, m_nPendingDestBlend);
    // Only the texture is remembered, so a run of draws with one texture sets it once per pass.
    if (m_pPendingTexture != m_pLastTexture) {
        device->SetTexture(0, m_pPendingTexture);
        m_pLastTexture = m_pPendingTexture;
    }
}

void QelFxParticleRender::Flush() {
    // Fewer than four vertices make no quad: nothing is drawn and nothing is cleared.
    if (m_nPendingCount < 4) return;
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    ++m_nFlushCount;
    ApplySettings(device);
    // Two triangles per four vertices: 8 pending vertices draw 4 triangles from the first 12 quad
    // indices, and a full 16384 use all 24576.
    if (!Failed(device->SetStreamSource(0, m_pVertexBuffer, 0, kStride)))
        device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m_nPendingCount, 0, m_nPendingCount / 2);
    // Cleared even when the stream source fails, so that batch is dropped rather than kept.
    m_nPendingCount = 0;
}

void QelFxParticleRender::DrawIndexed(BaseTexture* texture, uint32_t srcBlend, uint32_t destBlend, uint32_t colorOp,
                                      uint32_t alphaOp, uint32_t vertexCount, const QelFxParticleVertex* vertices,
                                      uint32_t indexCount, const uint16_t* indices) {
    if (!texture || vertexCount < 4 || indexCount < 3) return;
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    ++m_nFlushCount;
    m_pPendingTexture = texture;
    m_nPendingSrcBlend = srcBlend;
    m_nPendingDestBlend = destBlend;
    m_nPendingColorOp = colorOp;
    m_nPendingAlphaOp = alphaOp;
    // States are set before the buffers are written, so they change even when the batch is then
    // skipped.
    ApplySettings(device);
    const bool vertexesWritten = ReadyParticleVertex(vertexCount, vertices);
    const bool indicesWritten = vertexesWritten && ReadyParticleIndex(indexCount, indices);
    // A batch whose vertices or indices could not be written is skipped: the buffers hold
    // another batch's data.
    if (indicesWritten) {
        device->SetIndices(m_pDynamicIndexBuffer);
        device->SetStreamSource(0, m_pVertexBuffer, 0, kStride);
        // The pending count is this batch's vertex count here, since ReadyParticleVertex added it
        // to zero; 6 indices draw 2 triangles.
        device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m_nPendingCount, 0, indexCount / 3);
    }
    // Reset whether or not the batch was drawn, so the next batch again starts at vertex 0.
    m_nPendingCount = 0;
}

void QelFxParticleRender::End() {
    if (Device* device = QelRender::GetD3DDevice()) {
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        device->SetRenderState(RS_LIGHTING, 0);
        device->SetRenderState(RS_ZWRITEENABLE, 1);
        device->SetRenderState(RS_FOGENABLE, 1);
        device->SetRenderState(RS_CULLMODE, CULL_CCW);
        device->SetTexture(0, nullptr);
    }
    QelDebugScreenText(0, 10, "Pati Flu.  %3d", m_nFlushCount);
}
