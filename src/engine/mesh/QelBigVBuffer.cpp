/*
 * Manages the 512-byte vertex buffer behind the vertex batch. Restore (re)creates it with the
 * batch's FVF, UploadBatch copies one group in between Lock and Unlock, and GetVertexBuffer hands
 * it out unlocked. Vertex counts are byte counts divided by the stride the owner sets.
 */
#include "engine/mesh/QelBigVBuffer.h"

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

QelBigVBuffer::~QelBigVBuffer() { ReleaseBuffer(); }

void QelBigVBuffer::ReleaseBuffer() {
    if (m_pVB) {
        m_pVB->Release();
        m_pVB = nullptr;
    }
    // A buffer that is gone holds no lock: a later upload must lock the new one.
    m_nUnlocked = 1;
    m_pLocked = nullptr;
    m_bCreated = 0;
}

void QelBigVBuffer::Reset() {
    QelBigBuffer::Reset();
    if (!m_nUnlocked) Unlock();
    // Zeroes the stored count as well; CountElements recomputes it from the new length.
    m_nDataVertexCount = 0;
    m_pLocked = nullptr;
}

int32_t QelBigVBuffer::CountElements() {
    // Example: stride 24 and length 480 give 20; a stride of 0 gives 0 instead of dividing by
    // zero.
    m_nDataVertexCount = m_nStride ? m_nLength / m_nStride : 0;
    return int32_t(m_nDataVertexCount);
}

bool QelBigVBuffer::Restore() {
    // Cleared first, so a failed or deviceless Restore leaves the other device calls doing
    // nothing.
    m_bCreated = 0;
    Device* device = QelRender::GetD3DDevice();
    if (!device) return false;
    ReleaseBuffer();
    const Result r = device->CreateVertexBuffer(m_nDeviceLength, USAGE_WRITEONLY, m_nFVF, POOL_SYSTEMMEM, &m_pVB, nullptr);
    if (Failed(r)) {
        m_pVB = nullptr;
        // The message names the index buffer, as the log readers know it.
        QelLogWriteError(u"QelLib::QelBigVBuffer::Restore", 78,
                         FormatString(u"[QelBigVBuffer::Restore] Failed CreateIndexBuffer (%d)", r));
        return false;
    }
    m_bCreated = 1;
    return true;
}

void QelBigVBuffer::Lock() {
    if (!m_bCreated) return;
    void* data = nullptr;
    const Result r = m_pVB->Lock(0, 0, &data, 0);
    if (Failed(r)) {
        QelLogWriteError(u"QelLib::QelBigVBuffer::Lock", 95, FormatString(u"QelBigVBuffer Lock Failed (%d)", r));
        return;
    }
    m_pLocked = data;
    m_nUnlocked = 0;
}

void QelBigVBuffer::Unlock() {
    if (!m_bCreated) return;
    const Result r = m_pVB->Unlock();
    if (Failed(r)) {
        QelLogWriteError(u"QelLib::QelBigVBuffer::Unlock", 109,
                         FormatString(u"[QelBigVBuffer::Unlock()] m_pVB->Unlock Failed (%d)", r));
        return;
    }
    m_nUnlocked = 1;
}

void QelBigVBuffer::UploadBatch(const Group& group) {
    if (!m_bCreated) return;
    if (m_nUnlocked) Lock();
    // Copies only when the lock took hold, and never more than the 512-byte device length.
    if (!m_nUnlocked && m_pLocked) m_nUploadedBytes = CopyGroup(group, m_pLocked, m_nDeviceLength);
    Unlock();
    // Example: 512 bytes at stride 24 make 21 vertices; the last 8 bytes count for none.
    m_nVertexCount = m_nStride ? m_nUploadedBytes / m_nStride : 0;
}

VertexBuffer* QelBigVBuffer::GetVertexBuffer() {
    if (!m_bCreated) return nullptr;
    // The caller never receives a locked buffer.
    if (!m_nUnlocked) Unlock();
    return m_pVB;
}
