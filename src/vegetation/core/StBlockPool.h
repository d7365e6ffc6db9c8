#pragma once
// A pool of fixed-size blocks handed out by handle. The pool grows by adding chunks of blocks
// and never moves a block, so a handle, and the address it names, stay valid for as long as
// the block is taken; the ordered maps keep their nodes here for that reason.
#include <cstdint>

#include "vegetation/core/CArray.h"

namespace Dendra {

class StBlockPool {
public:
    StBlockPool(uint32_t blockSize, uint32_t initialBlocks);
    StBlockPool(const StBlockPool&) = delete;
    StBlockPool& operator=(const StBlockPool&) = delete;
    virtual ~StBlockPool();

    // A free block's handle (never 0), growing the pool to 2n + 1 blocks when none is free;
    // 0 when the pool cannot grow.
    uint32_t Take();
    void Return(uint32_t handle);

    void* Address(uint32_t handle) const {
        const SChunk& c = m_asChunks[(handle >> c_uiSlotBits) - 1];
        return c.m_pBase + size_t(handle & c_uiSlotMask) * m_uiBlockSize;
    }

    // Sets the capacity to n blocks. It never drops a block that is taken: shrinking releases
    // only whole chunks without taken blocks, and the capacity stays at least n.
    bool Resize(uint32_t n);

    uint32_t Capacity() const { return m_uiCapacity; }
    uint32_t NumFree() const { return m_aFree.size(); }
    uint32_t NumInUse() const { return m_uiCapacity - m_aFree.size(); }
    uint32_t BlockSize() const { return m_uiBlockSize; }

private:
    static constexpr uint32_t c_uiSlotBits = 26;
    static constexpr uint32_t c_uiSlotMask = (1u << c_uiSlotBits) - 1;
    static constexpr uint32_t c_uiMaxChunks = 63;

    struct SChunk {
        uint8_t* m_pBase = nullptr;
        uint32_t m_uiBlocks = 0;
        uint32_t m_uiInUse = 0;
    };

    bool AddChunk(uint32_t blocks);
    void ReleaseAll();

    SChunk m_asChunks[c_uiMaxChunks];
    uint32_t m_uiNumChunks = 0;
    CArray<uint32_t> m_aFree;  // a stack: the last handle is taken first
    uint32_t m_uiCapacity = 0;
    uint32_t m_uiBlockSize;
};

}  // namespace Dendra
