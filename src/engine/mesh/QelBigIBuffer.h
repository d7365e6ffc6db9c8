#pragma once
// The index batch of the big buffers: staging bytes and groups (QelBigBuffer) behind one
// 512-byte write-only 16-bit index buffer in system memory. Its group counter is the key of
// the open group, so both batches file a group under the same key.
#include <cstdint>

#include "engine/mesh/QelBigBuffer.h"
#include "platform/render/Device.h"

class QelBigIBuffer : public QelBigBuffer {
public:
    static constexpr uint32_t kDeviceLength = 512;

    QelBigIBuffer() = default;
    // Unlocks when locked and releases the index buffer.
    ~QelBigIBuffer() override;

    // The base reset (which returns the counter to 0), then the buffer unlocked when locked.
    void Reset() override;
    void OnGroupClosed() override { ++m_nGroupCounter; }
    int32_t CurrentGroup() override { return m_nGroupCounter; }
    void OnReset() override { m_nGroupCounter = 0; }

    // (Re)creates the Direct3D buffer; false without a device (nothing logged) or with an
    // error entry when the device refuses it.
    bool Restore();
    // Locks the whole buffer (nothing before it exists); an error entry when that fails.
    void Lock();
    void Unlock();
    // Copies one group's bytes to the start of the Direct3D buffer and unlocks it; the
    // group's triangle count is its size / 6.
    void UploadBatch(const Group& group);
    // The buffer, unlocked first; null before it exists.
    plat::d3d::IndexBuffer* GetIndexBuffer();
    // Gives up the Direct3D buffer (a device loss); the staging bytes stay.
    void ReleaseBuffer();

    int32_t GetGroupCounter() const { return m_nGroupCounter; }
    uint32_t GetUploadedBytes() const { return m_nUploadedBytes; }
    uint32_t GetTriangleCount() const { return m_nTriangleCount; }
    bool IsUnlocked() const { return m_nUnlocked != 0; }
    uint32_t GetDeviceLength() const { return m_nDeviceLength; }

private:
    uint32_t m_nUnlocked = 1;
    uint32_t m_nDeviceLength = kDeviceLength;
    plat::d3d::IndexBuffer* m_pIB = nullptr;
    void* m_pLocked = nullptr;
    int32_t m_nGroupCounter = 0;
    uint32_t m_nUploadedBytes = 0;
    uint32_t m_nTriangleCount = 0;
};
