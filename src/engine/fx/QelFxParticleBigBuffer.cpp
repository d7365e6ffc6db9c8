/*
 * Batches particle quads into a shared vertex buffer and index buffer and draws them in one pass.
 * AddQuad takes four vertices and answers their base within the open group; AddQuadIndices then
 * takes six indices. Render pairs index groups with vertex groups by key, uploads and draws each
 * pair, and EndFrame then empties both buffers and drops the frame's textures. Invalidate and
 * Restore follow device loss and reset. m_bReady gates every add and draw, and GetReady retries
 * the restore lazily.
 */
#include "engine/fx/QelFxParticleBigBuffer.h"

#include <bit>

#include "common/memory/TracedAlloc.h"
#include "engine/fx/QelFxParticleRender.h"
#include "engine/mesh/QelBigBuffer.h"
#include "engine/mesh/QelBigIBuffer.h"
#include "engine/mesh/QelBigVBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelBaseTxtr.h"

using namespace plat::d3d;

namespace {
// One template shared by every instance; each constructor rewrites it with the same values.
QelFxParticleBigBuffer::QuadTemplate g_QuadTemplate;
}  // namespace

const QelFxParticleBigBuffer::QuadTemplate& QelFxParticleBigBuffer::GetQuadTemplate() { return g_QuadTemplate; }

// Sets only the v coordinate and the index pattern: triangles 3,0,1 and 3,1,2 share the 3–1
// diagonal.
QelFxParticleBigBuffer::QelFxParticleBigBuffer() {
    static constexpr float kV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    static constexpr uint16_t kPattern[6] = {3, 0, 1, 3, 1, 2};
    for (int i = 0; i < 4; ++i) g_QuadTemplate.vertices[i].v = kV[i];
    for (int i = 0; i < 6; ++i) g_QuadTemplate.indices[i] = kPattern[i];
}

QelFxParticleBigBuffer::~QelFxParticleBigBuffer() {
    delete m_pVertices;
    m_pVertices = nullptr;
    delete m_pIndices;
    m_pIndices = nullptr;
}

// Creates each buffer only if missing, so a second Init reuses them. Readiness needs both
// restores, and a failed vertex restore skips the index one.
bool QelFxParticleBigBuffer::Init() {
    if (!m_pVertices) m_pVertices = new (__FILE__, __LINE__) QelBigVBuffer;
    if (!m_pIndices) m_pIndices = new (__FILE__, __LINE__) QelBigIBuffer;
    m_bReady = 0;
    if (!m_pVertices->Restore() || !m_pIndices->Restore()) return false;
    m_bReady = 1;
    return true;
}

// Creates nothing: does nothing when already ready, or before Init has made both buffers.
void QelFxParticleBigBuffer::GetReady() {
    if (m_bReady || !m_pVertices || !m_pIndices) return;
    if (m_pVertices->Restore() && m_pIndices->Restore()) m_bReady = 1;
}

bool QelFxParticleBigBuffer::Restore() {
    m_bReady = 0;
    if (!m_pVertices || !m_pVertices->Restore()) return false;
    if (!m_pIndices || !m_pIndices->Restore()) return false;
    m_bReady = 1;
    return true;
}

// Releases the device buffers but keeps both objects for Restore.
void QelFxParticleBigBuffer::Invalidate() {
    if (m_pVertices) m_pVertices->ReleaseBuffer();
    if (m_pIndices) m_pIndices->ReleaseBuffer();
    m_bReady = 0;
}

void QelFxParticleBigBuffer::Reset() {
    if (m_pVertices) m_pVertices->Reset();
    if (m_pIndices) m_pIndices->Reset();
}

// Only stores the beam's ends, half width, colour and u range; it draws nothing.
void QelFxParticleBigBuffer::SetRay(const Vector3& start, const Vector3& end, float halfWidth, const float color[4],
                                    float uStart, float uEnd) {
    m_RayStart = start;
    m_RayEnd = end;
    m_fRayHalfWidth = halfWidth;
    for (int i = 0; i < 4; ++i) m_RayColor[i] = color[i];
    m_fRayUStart = uStart;
    m_fRayUEnd = uEnd;
}

// Answers the first vertex's index counted from the open group's start, or -1 when not ready or
// the append fails. Example: with three quads already in the group, the base is 12.
int32_t QelFxParticleBigBuffer::AddQuad(const QelFxParticleVertex vertices[4]) {
    GetReady();
    if (!m_bReady) return -1;
    const int32_t v = m_pVertices->CheckSpace(kQuadVertexBytes);
    const int32_t i = m_pIndices->CheckSpace(kQuadVertexBytes);
    // When either buffer's CheckSpace answers 2, both groups are closed under one key before the
    // quad is appended.
    if (v == 2 || i == 2) CloseGroup();
    m_pVertices->SetStride(sizeof(QelFxParticleVertex));
    const uint32_t base = (m_pVertices->GetLength() - m_pVertices->GetOpenGroupStart()) / sizeof(QelFxParticleVertex);
    if (!m_pVertices->Append(kQuadVertexBytes, vertices)) return -1;
    return int32_t(base);
}

void QelFxParticleBigBuffer::AddQuadIndices(const uint16_t indices[6]) {
    GetReady();
    if (!m_bReady) return;
    m_pIndices->Append(kQuadIndexBytes, indices);
}

// The index buffer's current key closes the same-keyed group in both buffers, which is how
// ForEachGroup later pairs them.
void QelFxParticleBigBuffer::CloseGroup() {
    if (!m_pIndices) return;
    const int32_t key = m_pIndices->CurrentGroup();
    m_pIndices->CloseGroup(key);
    if (m_pVertices) m_pVertices->CloseGroup(key);
}

// Binds nothing unless textures were given this frame. Stage 1 gets texture 1 only with the
// second-texture flag set, and each bound texture is touched.
void QelFxParticleBigBuffer::BindTextures() {
    if (!m_bTexturesGiven) return;
    Device* device = QelRender::GetD3DDevice();
    if (m_pTexture0) {
        m_pTexture0->Touch();
        device->SetTexture(0, m_pTexture0->GetTexture());
    } else {
        device->SetTexture(0, nullptr);
    }
    if (m_bSecondTexture && m_pTexture1) {
        m_pTexture1->Touch();
        device->SetTexture(1, m_pTexture1->GetTexture());
    } else {
        device->SetTexture(1, nullptr);
    }
}

// An index group without a vertex group of the same key is skipped.
template <class Fn>
void QelFxParticleBigBuffer::ForEachGroup(Fn&& fn) {
    const auto& vertexGroups = m_pVertices->GetGroups();
    for (const auto& [key, indexGroup] : m_pIndices->GetGroups()) {
        const auto partner = vertexGroups.find(key);
        if (partner != vertexGroups.end()) fn(partner->second, indexGroup);
    }
}

// Runs after each draw pass, so textures must be given again for the next frame.
void QelFxParticleBigBuffer::EndFrame() {
    m_pVertices->Reset();
    m_pIndices->Reset();
    m_bTexturesGiven = 0;
    m_bSecondTexture = 0;
}

// A buffer that is not ready only retries GetReady and draws nothing this frame. Otherwise
// fixed-function state is set up (unlit, no depth write, no culling, alpha-blended), each group is
// drawn, and fixed defaults are set afterwards.
void QelFxParticleBigBuffer::Render() {
    if (!m_bReady) {
        GetReady();
        return;
    }
    if (m_bPointSprites) {
        RenderPointSprites();
        return;
    }
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ZWRITEENABLE, 0);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_FOGENABLE, 0);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    device->SetTextureStageState(0, TSS_COLOROP, m_nColorOp);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    device->SetTextureStageState(0, TSS_ALPHAOP, m_nAlphaOp);
    device->SetRenderState(RS_SRCBLEND, m_nSrcBlend);
    // Kept in the field: once a frame has turned it to ONE it stays so.
    m_nDestBlend = QelFxParticleDestBlend(m_nDestBlend);
    device->SetRenderState(RS_DESTBLEND, m_nDestBlend);
    device->SetFVF(m_nFVF);

    // Textures are unbound after each draw, so the next group starts without them.
    ForEachGroup([&](const QelBigBuffer::Group& vertexGroup, const QelBigBuffer::Group& indexGroup) {
        m_pVertices->UploadBatch(vertexGroup);
        m_pIndices->UploadBatch(indexGroup);
        BindTextures();
        VertexBuffer* vb = m_pVertices->GetVertexBuffer();
        IndexBuffer* ib = m_pIndices->GetIndexBuffer();
        // An empty group (closed with nothing in it) has nothing to draw.
        if (!vb || !ib || !m_pVertices->GetVertexCount() || !m_pIndices->GetTriangleCount()) return;
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetStreamSource(0, vb, 0, m_pVertices->GetStride());
        device->SetIndices(ib);
        device->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m_pVertices->GetVertexCount(), 0,
                                     m_pIndices->GetTriangleCount());
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
    });
    EndFrame();
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_LIGHTING, 1);
    device->SetRenderState(RS_ZWRITEENABLE, 1);
    device->SetRenderState(RS_FOGENABLE, 1);
    device->SetRenderState(RS_CULLMODE, CULL_CCW);
}

// Draws only vertices, as a point list with ONE/ONE blending; the index groups are matched but
// unused. Point sizes go in as float bits, and nothing happens while rendering is disabled.
void QelFxParticleBigBuffer::RenderPointSprites() {
    const QelRender* render = QelRender::GetInstance();
    if (!render || !render->IsRenderEnable()) return;
    if (!m_bReady) {
        GetReady();
        return;
    }
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ZWRITEENABLE, 0);
    device->SetRenderState(RS_POINTSPRITEENABLE, 1);
    device->SetRenderState(RS_POINTSCALEENABLE, 1);
    device->SetRenderState(RS_POINTSIZE, std::bit_cast<uint32_t>(0.08f));
    device->SetRenderState(RS_POINTSIZE_MIN, std::bit_cast<uint32_t>(0.0f));
    device->SetRenderState(RS_POINTSCALE_A, std::bit_cast<uint32_t>(0.0f));
    device->SetRenderState(RS_POINTSCALE_B, std::bit_cast<uint32_t>(0.0f));
    device->SetRenderState(RS_POINTSCALE_C, std::bit_cast<uint32_t>(1.0f));
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    device->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    QelFxParticleViewSpace(device);
    device->SetFVF(m_nFVF);

    ForEachGroup([&](const QelBigBuffer::Group& vertexGroup, const QelBigBuffer::Group&) {
        m_pVertices->UploadBatch(vertexGroup);
        BindTextures();
        VertexBuffer* vb = m_pVertices->GetVertexBuffer();
        if (vb && m_pVertices->GetVertexCount()) {
            device->SetStreamSource(0, vb, 0, m_pVertices->GetStride());
            device->DrawPrimitive(PT_POINTLIST, 0, m_pVertices->GetVertexCount());
        }
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
    });
    EndFrame();
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_POINTSPRITEENABLE, 0);
    device->SetRenderState(RS_POINTSCALEENABLE, 0);
    device->SetRenderState(RS_LIGHTING, 1);
    device->SetRenderState(RS_ZWRITEENABLE, 1);
}
