#pragma once
// The particle render object: the render queue's particle pass opens it with Begin, every
// queued particle render entity hands in its quads (AddQuads) or its indexed batch
// (DrawIndexed), and End closes it. Quads of one texture and one set of blends and stage
// operations are merged into one draw through a shared system-memory vertex buffer of 16384
// particle vertices and a fixed index buffer of 4096 quads.
#include <cstdint>

#include "engine/fx/QelFxParticleRenderer.h"
#include "engine/fx/QelFxParticleVertex.h"
#include "platform/render/Device.h"

// The destination blend a particle or beam draws with: 7 (DESTALPHA) and 8 (INVDESTALPHA)
// become 2 (ONE) while the render device renders with its HDR switch on and the current
// world post-processes; every other value as it is.
uint32_t QelFxParticleDestBlend(uint32_t destBlend);
// World and view to identity: particle and beam vertices are already in view space (the
// projection stays).
void QelFxParticleViewSpace(plat::d3d::Device* device);

class QelFxParticleRender : public QelFxParticleRenderer {
public:
    static constexpr uint32_t kMaxVertices = 0x4000;  // 16384
    static constexpr uint32_t kQuadCount = 4096;
    static constexpr uint32_t kVertexBytes = 0x60000;
    static constexpr uint32_t kIndexBytes = 0xC000;  // 24576 16-bit indices
    static constexpr uint32_t kNoSetting = 0xFFFFFFFFu;

    QelFxParticleRender() = default;
    // Releases the three buffers.
    ~QelFxParticleRender() override;

    // Creates the vertex buffer, the quad index buffer (filled) and the dynamic index
    // buffer; false without a device or when any of them fails (none is then kept).
    bool Restore();
    // Releases and clears the three buffers; ready is not changed.
    void Release();

    // False (after an attempt to restore) while not ready: no particles this frame.
    bool Begin() override;
    // Draws the pending quads with the pending settings.
    void Flush() override;
    // The states back and the pass's flush count on the debug overlay.
    void End() override;

    // Batches `vertexCount` vertices (whole quads, corners top-left, top-right,
    // bottom-right, bottom-left) with their texture and settings, flushing first when a
    // setting changes or the buffer would overflow.
    void AddQuads(plat::d3d::BaseTexture* texture, uint32_t srcBlend, uint32_t destBlend, uint32_t colorOp,
                  uint32_t alphaOp, uint32_t vertexCount, const QelFxParticleVertex* vertices);
    // Draws one indexed batch at once; its indices count from its first vertex. Called after
    // Flush, so the batch's vertices start the vertex buffer.
    void DrawIndexed(plat::d3d::BaseTexture* texture, uint32_t srcBlend, uint32_t destBlend, uint32_t colorOp,
                     uint32_t alphaOp, uint32_t vertexCount, const QelFxParticleVertex* vertices, uint32_t indexCount,
                     const uint16_t* indices);

    // Appends vertices behind the pending ones (the pending count grows only when the lock
    // works and the vertices fit).
    bool ReadyParticleVertex(uint32_t count, const QelFxParticleVertex* vertices);
    // Copies one indexed batch's indices to the start of the dynamic index buffer.
    bool ReadyParticleIndex(uint32_t count, const uint16_t* indices);
    // Fills the quad index buffer: c+3, c, c+1, c+3, c+1, c+2 for each quad c = 4k.
    bool ReadyParticleIndex();

    bool IsReady() const { return m_bReady != 0; }
    uint32_t GetPendingCount() const { return m_nPendingCount; }
    int32_t GetFlushCount() const { return m_nFlushCount; }
    plat::d3d::VertexBuffer* GetVertexBuffer() const { return m_pVertexBuffer; }
    plat::d3d::IndexBuffer* GetQuadIndexBuffer() const { return m_pIndexBuffer; }
    plat::d3d::IndexBuffer* GetDynamicIndexBuffer() const { return m_pDynamicIndexBuffer; }

private:
    // The pending settings and texture set on the device (the destination-blend rule
    // applied to the pending value first).
    void ApplySettings(plat::d3d::Device* device);

    plat::d3d::BaseTexture* m_pPendingTexture = nullptr;
    uint32_t m_nPendingSrcBlend = kNoSetting;
    uint32_t m_nPendingDestBlend = kNoSetting;
    uint32_t m_nPendingColorOp = kNoSetting;
    uint32_t m_nPendingAlphaOp = kNoSetting;
    plat::d3d::BaseTexture* m_pLastTexture = nullptr;
    uint32_t m_nLastSrcBlend = kNoSetting;
    uint32_t m_nLastDestBlend = kNoSetting;
    uint32_t m_nLastColorOp = kNoSetting;
    uint32_t m_nLastAlphaOp = kNoSetting;
    plat::d3d::IndexBuffer* m_pIndexBuffer = nullptr;
    plat::d3d::IndexBuffer* m_pDynamicIndexBuffer = nullptr;
    plat::d3d::VertexBuffer* m_pVertexBuffer = nullptr;
    uint32_t m_nPendingCount = 0;
    uint8_t m_bReady = 0;
    int32_t m_nFlushCount = 0;
};
