/*
 * Manages the pool's chunks and its stack of free handles. A handle packs the chunk index plus one
 * above bit 26 and the slot below it, so chunk 0 slot 5 is 0x04000005 and no handle is ever 0.
 * Address, Take and Return all decode a handle the same way.
 */
#include "vegetation/core/StBlockPool.h"

namespace Dendra {

StBlockPool::StBlockPool(uint32_t blockSize, uint32_t initialBlocks) : m_uiBlockSize(blockSize) {
    if (initialBlocks) AddChunk(initialBlocks);
}

StBlockPool::~StBlockPool() { ReleaseAll(); }

void StBlockPool::ReleaseAll() {
    for (uint32_t i = 0; i < m_uiNumChunks; ++i) TrackedDeleteBytes(m_asChunks[i].m_pBase);
    m_uiNumChunks = 0;
    m_uiCapacity = 0;
    m_aFree.clear();
}

bool StBlockPool::AddChunk(uint32_t blocks) {
    if (blocks == 0 || m_uiNumChunks == c_uiMaxChunks || blocks > c_uiSlotMask + 1u ||
        uint64_t(m_uiCapacity) + blocks > UINT32_MAX)
        return false;
    // The free stack is reserved for the whole new capacity first, so Return can push without
    // allocating, and a failed reserve leaves the pool unchanged.
    if (!m_aFree.reserve(m_uiCapacity + blocks)) return false;
    uint8_t* base = TrackedNewBytes(size_t(blocks) * m_uiBlockSize);
    if (!base) return false;
    const uint32_t chunk = m_uiNumChunks++;
    m_asChunks[chunk] = SChunk{base, blocks, 0};
    m_uiCapacity += blocks;
    const uint32_t tag = (chunk + 1) << c_uiSlotBits;
    for (uint32_t slot = 0; slot < blocks; ++slot) m_aFree.push_back(tag | slot);
    return true;
}

uint32_t StBlockPool::Take() {
    if (m_aFree.empty()) {
        // Each growth adds capacity + 1 blocks, capped at one chunk's slot range: an empty pool
        // gets 1 block, and a pool of 10 gets 11 more.
        uint64_t grown = uint64_t(m_uiCapacity) * 2 + 1;
        if (grown > UINT32_MAX) grown = UINT32_MAX;
        uint64_t add = grown - m_uiCapacity;
        if (add > c_uiSlotMask + 1u) add = c_uiSlotMask + 1u;
        if (add == 0 || !AddChunk(uint32_t(add))) return 0;
    }
    // Slots were pushed in ascending order, so a fresh chunk hands out its highest slot first.
    const uint32_t handle = m_aFree.back();
    m_aFree.resize(m_aFree.size() - 1);
    ++m_asChunks[(handle >> c_uiSlotBits) - 1].m_uiInUse;
    return handle;
}

void StBlockPool::Return(uint32_t handle) {
    if (handle == 0) return;
    --m_asChunks[(handle >> c_uiSlotBits) - 1].m_uiInUse;
    m_aFree.push_back(handle);  // room for every block was reserved when its chunk came
}

bool StBlockPool::Resize(uint32_t n) {
    if (n > m_uiCapacity) {
        uint32_t missing = n - m_uiCapacity;
        while (missing) {
            const uint32_t part = missing > c_uiSlotMask + 1u ? c_uiSlotMask + 1u : missing;
            if (!AddChunk(part)) return false;
            missing -= part;
        }
        return true;
    }
    if (NumInUse() == 0) {
        if (n == m_uiCapacity) return true;
        ReleaseAll();
        return n == 0 || AddChunk(n);
    }
    // Drop trailing chunks nobody uses while the rest still holds n blocks.
    bool dropped = false;
    // Only trailing chunks are released and the first chunk always stays, so the handles of the
    // remaining chunks keep decoding to the same base.
    while (m_uiNumChunks > 1) {
        const SChunk& last = m_asChunks[m_uiNumChunks - 1];
        if (last.m_uiInUse != 0 || m_uiCapacity - last.m_uiBlocks < n) break;
        m_uiCapacity -= last.m_uiBlocks;
        TrackedDeleteBytes(last.m_pBase);
        --m_uiNumChunks;
        dropped = true;
    }
    if (dropped) {
        uint32_t kept = 0;
        // Free handles whose chunk tag exceeds the remaining chunk count belong to released
        // chunks; when three chunks are cut to two, the tag 3 handles are removed.
        for (uint32_t i = 0; i < m_aFree.size(); ++i)
            if ((m_aFree[i] >> c_uiSlotBits) <= m_uiNumChunks) m_aFree[kept++] = m_aFree[i];
        m_aFree.resize(kept);
    }
    return true;
}

}  // namespace Dendra
