#pragma once
// A growable block of staging bytes from the engine allocator: 512 bytes at first, doubled
// when an append does not fit, kept across resets so that a steady frame allocates nothing.
#include <cstdint>

class QelMemBuffer {
public:
    static constexpr uint32_t kInitialCapacity = 512;

    QelMemBuffer();
    virtual ~QelMemBuffer();
    QelMemBuffer(const QelMemBuffer&) = delete;
    QelMemBuffer& operator=(const QelMemBuffer&) = delete;

    // Empties the block; the capacity stays.
    virtual void Reset();
    // 1 when `bytes` more fit into what the buffer hands out at once, 2 when not.
    virtual int32_t CheckSpace(uint32_t bytes) = 0;

    // Copies `bytes` bytes to the end, doubling the capacity first when they do not fit.
    // False (nothing appended) only when the memory for the larger block cannot be had.
    bool Append(uint32_t bytes, const void* source);
    // capacity := capacity + extra, keeping the bytes in use; false when the allocation or
    // the new size fails (the block stays as it was).
    bool Grow(uint32_t extra);

    const uint8_t* GetData() const { return m_pData; }
    uint32_t GetLength() const { return m_nLength; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    bool IsCreated() const { return m_bCreated != 0; }

protected:
    // Set by the derived device batches while their Direct3D buffer exists.
    uint8_t m_bCreated = 0;
    uint8_t* m_pData = nullptr;
    uint32_t m_nLength = 0;
    uint32_t m_nCapacity = kInitialCapacity;
};
