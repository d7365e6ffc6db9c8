/*
 * Owns a sub-mesh's device index buffer and an optional system-memory copy, and copies the indices
 * between them in either direction. BackupIndices fills the copy, and RestoreIndices refills a
 * recreated device buffer from it. CreateIndexBuffer must run first, because CreateIndexCopy sizes
 * the copy from the index size, count and format it stores.
 */
#include "engine/mesh/QelMaterialInfo.h"

#include <algorithm>
#include <cstring>

using namespace plat::d3d;

namespace {

// Copies `bytes` from one index buffer into the other, each locked whole (the source
// read-only); the result of the last lock.
Result CopyIndices(IndexBuffer* from, IndexBuffer* to, size_t bytes) {
    if (!from || !to) return ERR_INVALIDCALL;
    void* source = nullptr;
    Result r = from->Lock(0, 0, &source, LOCK_READONLY);
    if (Failed(r)) return r;
    void* target = nullptr;
    r = to->Lock(0, 0, &target, 0);
    if (Succeeded(r)) {
        // The copy is clamped to the smallest of the requested size and both buffers' lengths, so
        // buffers of unequal size are never overrun.
        std::memcpy(target, source, std::min({bytes, size_t(from->Length()), size_t(to->Length())}));
        to->Unlock();
    }
    from->Unlock();
    // The result is that of the target lock; the source is unlocked whether or not that lock
    // succeeded.
    return r;
}

}  // namespace

QelMaterialInfo::~QelMaterialInfo() {
    SafeRelease(m_pIndexBuffer);
    SafeRelease(m_pIndexCopy);
}

Result QelMaterialInfo::CreateIndexBuffer(Device* device, uint16_t indexCount, uint32_t usage, Pool pool) {
    // The count, size and format are stored even when there is no device, so a later copy is sized
    // from them.
    m_nIndexCount = indexCount;
    m_nIndexSize = 2;
    m_nIndexFormat = kIndexFormat;
    if (!device) return ERR_INVALIDCALL;
    return device->CreateIndexBuffer(uint32_t(indexCount) * 2, usage, FMT_INDEX16, pool, &m_pIndexBuffer, nullptr);
}

Result QelMaterialInfo::CreateIndexCopy(Device* device) {
    if (m_pIndexCopy) return OK;
    if (!device) return ERR_INVALIDCALL;
    return device->CreateIndexBuffer(uint32_t(m_nIndexSize) * m_nIndexCount, 0, Format(m_nIndexFormat), POOL_SYSTEMMEM,
                                     &m_pIndexCopy, nullptr);
}

Result QelMaterialInfo::RestoreIndices() {
    // S_FALSE tells the caller there was no copy, which is distinct from a failed lock.
    if (!m_pIndexCopy) return S_FALSE;
    return CopyIndices(m_pIndexCopy, m_pIndexBuffer, size_t(m_nIndexSize) * m_nIndexCount);
}

Result QelMaterialInfo::BackupIndices() {
    if (!m_pIndexCopy) return S_FALSE;
    return CopyIndices(m_pIndexBuffer, m_pIndexCopy, size_t(m_nIndexSize) * m_nIndexCount);
}
