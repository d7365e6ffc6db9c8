/*
 * Manages the 512-byte index buffer behind the index batch. Restore (re)creates it, UploadBatch
 * locks it, copies one group in and unlocks it, and GetIndexBuffer hands it out unlocked.
 * m_bCreated gates every device call, so nothing touches the buffer between ReleaseBuffer or a
 * failed Restore and the next successful Restore.
 */
#include "engine/mesh/QelBigIBuffer.h"

#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "engine/render/QelRender.h"

using namespace plat::d3d;

QelBigIBuffer::~QelBigIBuffer() {
    // The lock is given back before the buffer is released.
    if (!m_nUnlocked) Unlock();
    ReleaseBuffer();
}

void QelBigIBuffer::ReleaseBuffer() {
    if (m_pIB) {
        m_pIB->Release();
        m_pIB = nullptr;
    }
    // A buffer that is gone holds no lock: a later upload must lock the new one.
    m_nUnlocked = 1;
    m_pLocked = nullptr;
    m_bCreated = 0;
}

void QelBigIBuffer::Reset() {
    QelBigBuffer::Reset();
    if (!m_nUnlocked) Unlock();
    m_pLocked = nullptr;
}

bool QelBigIBuffer::Restore() {
    // Cleared first, so a failed or deviceless Restore leaves Lock, Unlock and UploadBatch doing
    // nothing.
    m_bCreated = 0;
    Device* device = QelRender::GetD3DDevice();
    if (!device) return false;
    ReleaseBuffer();
    const Result r =
        device->CreateIndexBuffer(m_nDeviceLength, USAGE_WRITEONLY, FMT_INDEX16, POOL_SYSTEMMEM, &m_pIB, nullptr);
    if (Failed(r)) {
        m_pIB = nullptr;
        QelLogWriteError(u"QelLib::QelBigIBuffer::Restore", 73,
                         FormatString(u"[QelBigIBuffer::Restore] Failed CreateIndexBuffer (%d)", r));
        return false;
    }
    m_bCreated = 1;
    return true;
}

void QelBigIBuffer::Lock() {
    if (!m_bCreated) return;
    void* data = nullptr;
    const Result r = m_pIB->Lock(0, 0, &data, 0);
    if (Failed(r)) {
        QelLogWriteError(u"QelLib::QelBigIBuffer::Lock", 91, FormatString(u"[QelBigIBuffer::Lock] Failed m_pIB (%d)", r));
        return;
    }
    m_pLocked = data;
    m_nUnlocked = 0;
}

void QelBigIBuffer::Unlock() {
    if (!m_bCreated) return;
    if (m_nUnlocked) {
        m_nUnlocked = 1;
        return;
    }
    const Result r = m_pIB->Unlock();
    if (Failed(r)) {
        QelLogPrintf(u"[QelBigIBuffer::Unlock] Unlock Fail(%d)", r);
        return;
    }
    m_nUnlocked = 1;
}

void QelBigIBuffer::UploadBatch(const Group& group) {
    if (!m_bCreated) return;
    if (m_nUnlocked) Lock();
    // Copies only when the lock took hold; the room is the device length, so at most 512 bytes go
    // in.
    if (!m_nUnlocked && m_pLocked) m_nUploadedBytes = CopyGroup(group, m_pLocked, m_nDeviceLength);
    Unlock();
    // A triangle takes three 16-bit indices, 6 bytes, so 512 bytes give 85 triangles and the last
    // 2 bytes count for none.
    m_nTriangleCount = m_nUploadedBytes / 6;
}

IndexBuffer* QelBigIBuffer::GetIndexBuffer() {
    if (!m_bCreated) return nullptr;
    // The caller never receives a locked buffer.
    if (!m_nUnlocked) Unlock();
    return m_pIB;
}
