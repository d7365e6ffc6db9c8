/*
 * Owns every trace in m_Traces and keeps a separate per-frame list of raw pointers in m_DrawList.
 * Entities create traces through CreateKnifeTrace and list them with AddToDrawList after a
 * successful Update. Render then copies each listed trace's vertices into the single shared vertex
 * buffer, draws them as a strip and empties the list. Init must have made that buffer first; while
 * it is null, Render skips every trace. The constructor publishes the instance and the destructor
 * withdraws it.
 */
#include "engine/fx/QelKnifeTraceMgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/log/QelLog.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

QelKnifeTraceMgr* QelKnifeTraceMgr::GetInstance() { return QelSingletonPointer<QelKnifeTraceMgr>::Get(); }

QelKnifeTraceMgr::QelKnifeTraceMgr() { QelSingletonPointer<QelKnifeTraceMgr>::Publish(this); }

// Release runs before Withdraw, so GetInstance still returns this manager while the traces and the
// buffer are being destroyed.
QelKnifeTraceMgr::~QelKnifeTraceMgr() {
    Release();
    QelSingletonPointer<QelKnifeTraceMgr>::Withdraw(this);
}

QelKnifeTrace* QelKnifeTraceMgr::CreateKnifeTrace(const float parameters[4]) {
    // The nothrow form yields null instead of throwing. The unique_ptr owns the trace until it is
    // moved into m_Traces.
    std::unique_ptr<QelKnifeTrace> trace(new (std::nothrow) QelKnifeTrace(parameters));
    if (!trace) {
        QelLogWriteError(u"QelLib::QelKnifeTraceMgr::CreateKnifeTrace", __LINE__, u"alloc failed");
        return nullptr;
    }
    // Every new trace starts with this texture; its owner may replace it later through SetTexture.
    trace->SetTexture(u"SwordTrace.tga");
    QelKnifeTrace* created = trace.get();
    m_Traces.push_back(std::move(trace));
    // m_nAdded counts both creations and draw-list additions, and Render sets it back to 0.
    ++m_nAdded;
    return created;
}

int32_t QelKnifeTraceMgr::ReleaseKnifeTrace(QelKnifeTrace* trace) {
    // Every draw entry goes: a trace updated twice in a frame is listed twice.
    m_DrawList.remove(trace);
    // When the manager owns the pointer, remove_if destroys the trace. A pointer it does not own
    // is only taken off the draw list. The result is 1 either way.
    m_Traces.remove_if([trace](const std::unique_ptr<QelKnifeTrace>& t) { return t.get() == trace; });
    return 1;
}

// There is no duplicate check, so a trace listed twice is uploaded and drawn twice in the frame.
void QelKnifeTraceMgr::AddToDrawList(QelKnifeTrace* trace) {
    m_DrawList.push_back(trace);
    ++m_nAdded;
}

void QelKnifeTraceMgr::Release() {
    QelLogPrintf(u"[QelKnifeTraceMgr::Release]");
    m_Traces.clear();
    if (m_pVertexBuffer) {
        m_pVertexBuffer->Release();
        m_pVertexBuffer = nullptr;
    }
    m_DrawList.clear();
}

// Any buffer made earlier is released first, so a repeated Init replaces the buffer instead of
// keeping two.
bool QelKnifeTraceMgr::Init() {
    Device* device = QelRender::GetD3DDevice();
    const QelRender* render = QelRender::GetInstance();
    if (!device) return false;
    if (m_pVertexBuffer) {
        m_pVertexBuffer->Release();
        m_pVertexBuffer = nullptr;
    }
    const bool systemMemory = render && render->m_bSystemMemoryBuffers;
    // In system memory the buffer is created with no usage flags. Otherwise it is write-only in
    // the managed pool.
    const Result r = device->CreateVertexBuffer(kBufferBytes, systemMemory ? 0 : USAGE_WRITEONLY, 0,
                                                systemMemory ? POOL_SYSTEMMEM : POOL_MANAGED, &m_pVertexBuffer, nullptr);
    if (Failed(r)) {
        m_pVertexBuffer = nullptr;
        QelLogWriteError(u"QelLib::QelKnifeTraceMgr::Init", __LINE__,
                         FormatString(u"[QelKnifeTraceMgr::Init] Failed CreateVertexBuffer (%d)", r));
        return false;
    }
    return true;
}

void QelKnifeTraceMgr::updateVB(uint32_t count, const QelKnifeTrace::Vertex* vertices) {
    if (!m_pVertexBuffer) return;
    // The copy is capped at the buffer size. For example, 250 vertices are 5000 bytes, capped to
    // 4000, so only the first 200 vertices are copied.
    const uint32_t bytes = std::min<uint32_t>(count * sizeof(QelKnifeTrace::Vertex), kBufferBytes);
    void* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    Result r = m_pVertexBuffer->Lock(0, 0, &data, 0);
    if (Failed(r) || !data) {
        QelLogWriteError(u"QelLib::QelKnifeTraceMgr::updateVB", __LINE__,
                         FormatString(u"[QelKnifeTraceMgr::updateVB] Lock Fail(%d)", r));
        return;
    }
    std::memcpy(data, vertices, bytes);
    r = m_pVertexBuffer->Unlock();
    if (Failed(r))
        QelLogWriteError(u"QelLib::QelKnifeTraceMgr::updateVB", __LINE__,
                         FormatString(u"[QelKnifeTraceMgr::updateVB] Unlock Fail(%d)", r));
}

void QelKnifeTraceMgr::Render() {
    const QelRender* render = QelRender::GetInstance();
    Device* d = QelRender::GetD3DDevice();
    if (!render || !d || render->IsDeviceLost()) return;
    m_nFrameValue = 0;
    if (m_Traces.empty()) return;
    // The strip is drawn with fixed-function state: no lighting, no fog, no depth writes, no
    // culling and source-alpha blending. Alpha comes from the texture alone; colour is the current
    // colour modulated by the texture.
    d->SetVertexShader(nullptr);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_CURRENT);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TEXTURE);
    d->SetFVF(FVF_XYZ | FVF_TEX1);
    // The trace's vertices are already in world space, so the world transform is set to identity.
    plat::d3dx::Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    d->SetTransform(TS_WORLD, &identity);
    for (QelKnifeTrace* trace : m_DrawList) {
        // The clamp to 200 vertices matches updateVB's byte cap. A strip of n vertices makes n - 2
        // triangles; for example, 60 samples give 58 triangles, and fewer than 3 make none.
        const uint32_t count = std::min(trace->GetSampleCount(), kBufferBytes / uint32_t(sizeof(QelKnifeTrace::Vertex)));
        if (count < 3 || !m_pVertexBuffer) continue;
        updateVB(count, &trace->GetVertex(0));
        d->SetTexture(0, trace->GetTexture());
        d->SetStreamSource(0, m_pVertexBuffer, 0, sizeof(QelKnifeTrace::Vertex));
        d->DrawPrimitive(PT_TRIANGLESTRIP, 0, count - 2);
    }
    // Only these render states are restored. The texture-stage states, the FVF, the identity world
    // matrix and the last texture stay as they were set above.
    d->SetRenderState(RS_LIGHTING, 1);
    d->SetRenderState(RS_FOGENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    // The list is emptied every frame, so a trace draws again only if its Update succeeds and
    // re-lists it.
    m_DrawList.clear();
    m_nAdded = 0;
}
