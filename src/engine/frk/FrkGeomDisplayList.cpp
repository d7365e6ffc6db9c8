#include "engine/frk/FrkGeomDisplayList.h"

#include <memory>

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

namespace {
std::unique_ptr<FrkGeomDisplayList>& Instance() {
    static std::unique_ptr<FrkGeomDisplayList> list;
    return list;
}

// Fills a whole index buffer through `fill`, logging a failed lock or unlock as the
// display list's creation reports them.
template <class Fill>
void FillIndices(IndexBuffer* buffer, const char16_t* name, int lockLine, int unlockLine, Fill fill) {
    if (!buffer) return;
    void* data = nullptr;
    Result r = buffer->Lock(0, FrkGeomDisplayList::kIndexBytes, &data, 0);
    if (Failed(r) || !data) {
        const MoString text = FormatString(u"[FrkGeomDisplayList::FrkGeomDisplayList] %s Lock Fail(%d)", name, int32_t(r));
        QelLogPrintf(u"%s", text);
        QelLogWriteError(u"FrkGeomDisplayList::FrkGeomDisplayList", lockLine, text);
        return;
    }
    fill(static_cast<uint16_t*>(data));
    r = buffer->Unlock();
    if (Failed(r)) {
        const MoString text =
            FormatString(u"[FrkGeomDisplayList::FrkGeomDisplayList] %s Unlock Fail(%d)", name, int32_t(r));
        QelLogPrintf(u"%s", text);
        QelLogWriteError(u"FrkGeomDisplayList::FrkGeomDisplayList", unlockLine, text);
    }
}
}  // namespace

FrkGeomDisplayList::FrkGeomDisplayList() {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return;
    // The 9Ex device on a newer driver keeps the vertices in system memory and the indices in
    // the default pool; otherwise everything is managed and survives a reset.
    const bool ex = QelRender::IsD3DEx() && QelD3DFunc::IsWddm();
    device->CreateVertexBuffer(kVertexBytes, ex ? 0 : USAGE_WRITEONLY, 0, ex ? POOL_SYSTEMMEM : POOL_MANAGED,
                               &m_pVBDx, nullptr);
    const Pool indexPool = ex ? POOL_DEFAULT : POOL_MANAGED;
    device->CreateIndexBuffer(kIndexBytes, USAGE_WRITEONLY, FMT_INDEX16, indexPool, &m_pIBDxQuad, nullptr);
    device->CreateIndexBuffer(kIndexBytes, USAGE_WRITEONLY, FMT_INDEX16, indexPool, &m_pIBDxMisc, nullptr);
    FillIndices(m_pIBDxQuad, u"m_pIBDxQuad", 74, 69, [](uint16_t* out) {
        for (uint32_t g = 0; g < kQuadGroups; ++g) {
            const uint16_t c = uint16_t(g * 4);
            uint16_t* o = out + g * 6;
            o[0] = c;
            o[1] = c;
            o[2] = uint16_t(c + 1);
            o[3] = uint16_t(c + 2);
            o[4] = uint16_t(c + 3);
            o[5] = uint16_t(c + 3);
        }
    });
    // Every vertex of the list has its own entry, so ribbon and triangle batches of any
    // length the vertex buffer holds read written indices.
    FillIndices(m_pIBDxMisc, u"m_pIBDxMisc", 92, 87, [](uint16_t* out) {
        for (uint32_t i = 0; i < kVertices; ++i) out[i] = uint16_t(i);
    });
}

FrkGeomDisplayList::~FrkGeomDisplayList() {
    Unlock();
    if (m_pVBDx) m_pVBDx->Release();
    if (m_pIBDxQuad) m_pIBDxQuad->Release();
    if (m_pIBDxMisc) m_pIBDxMisc->Release();
}

bool FrkGeomDisplayList::Lock() {
    Unlock();
    if (!m_pVBDx) return false;
    void* data = nullptr;
    if (Failed(m_pVBDx->Lock(0, kVertexBytes, &data, 0)) || !data) return false;
    m_pWrite = static_cast<uint8_t*>(data);
    m_bLocked = true;
    return true;
}

void FrkGeomDisplayList::Unlock() {
    if (!m_bLocked) return;
    m_pVBDx->Unlock();
    m_bLocked = false;
    m_pWrite = nullptr;
}

void FrkGeomDisplayList::ResetCount() {
    Unlock();
    m_nVertexCount = 0;
}

FrkGeomDisplayList* GetFrkGeomDisplayList() {
    auto& list = Instance();
    if (!list) list = std::make_unique<FrkGeomDisplayList>();
    return list.get();
}

FrkGeomDisplayList* PeekFrkGeomDisplayList() { return Instance().get(); }

void DestroyFrkGeomDisplayList() { Instance().reset(); }
