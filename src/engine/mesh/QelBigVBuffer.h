#pragma once
// The vertex batch of the big buffers: staging bytes and groups (QelBigBuffer) behind one
// 512-byte write-only vertex buffer in system memory, refilled once per group.
#include <cstdint>

#include "engine/mesh/QelBigBuffer.h"
#include "platform/render/Device.h"

class QelBigVBuffer : public QelBigBuffer {
public:
    static constexpr uint32_t kDeviceLength = 512;
    static constexpr uint32_t kDefaultFVF = 0x142;

    QelBigVBuffer() = default;
    // Releases the vertex buffer.
    ~QelBigVBuffer() override;

    // The base reset, then the buffer unlocked when locked and the vertex count cleared.
    void Reset() override;
    // vertex count := length / stride (0 while the stride is 0), stored and answered.
    int32_t CountElements() override;

    // (Re)creates the Direct3D buffer; false without a device (nothing logged) or with an
    // error entry when the device refuses it.
    bool Restore();
    // Locks the whole buffer (nothing before it exists); an error entry when that fails.
    void Lock();
    void Unlock();
    // Copies one group's bytes to the start of the Direct3D buffer and unlocks it; the
    // group's vertex count is its size / stride.
    void UploadBatch(const Group& group);
    // The buffer, unlocked first; null before it exists.
    plat::d3d::VertexBuffer* GetVertexBuffer();
    // Gives up the Direct3D buffer (a device loss); the staging bytes stay.
    void ReleaseBuffer();

    uint32_t GetStride() const { return m_nStride; }
    void SetStride(uint32_t stride) { m_nStride = stride; }
    uint32_t GetFVF() const { return m_nFVF; }
    uint32_t GetUploadedBytes() const { return m_nUploadedBytes; }
    uint32_t GetVertexCount() const { return m_nVertexCount; }
    uint32_t GetDataVertexCount() const { return m_nDataVertexCount; }
    bool IsUnlocked() const { return m_nUnlocked != 0; }
    uint32_t GetDeviceLength() const { return m_nDeviceLength; }

private:
    uint32_t m_nUnlocked = 1;
    uint32_t m_nDeviceLength = kDeviceLength;
    plat::d3d::VertexBuffer* m_pVB = nullptr;
    uint32_t m_nFVF = kDefaultFVF;
    uint32_t m_nStride = 0;
    void* m_pLocked = nullptr;
    uint32_t m_nUploadedBytes = 0;
    uint32_t m_nVertexCount = 0;
    uint32_t m_nDataVertexCount = 0;
};
