#include "engine/mesh/QelMemBuffer.h"

#include <cstring>
#include <limits>

#include "common/memory/TracedAlloc.h"

QelMemBuffer::QelMemBuffer() : m_pData(static_cast<uint8_t*>(TracedAlloc(kInitialCapacity, __FILE__, __LINE__))) {}

QelMemBuffer::~QelMemBuffer() { TracedFree(m_pData); }

void QelMemBuffer::Reset() { m_nLength = 0; }

bool QelMemBuffer::Grow(uint32_t extra) {
    if (extra > std::numeric_limits<uint32_t>::max() - m_nCapacity) return false;
    const uint32_t capacity = m_nCapacity + extra;
    auto* block = static_cast<uint8_t*>(TracedAlloc(capacity, __FILE__, __LINE__));
    if (!block) return false;
    if (m_nLength) std::memcpy(block, m_pData, m_nLength);
    TracedFree(m_pData);
    m_pData = block;
    m_nCapacity = capacity;
    return true;
}

bool QelMemBuffer::Append(uint32_t bytes, const void* source) {
    if (bytes > std::numeric_limits<uint32_t>::max() - m_nLength) return false;
    // Every piece of this system is smaller than the first capacity, so one doubling makes
    // room; a larger piece doubles until it fits.
    while (m_nLength + bytes > m_nCapacity)
        if (!Grow(m_nCapacity ? m_nCapacity : kInitialCapacity)) return false;
    if (bytes) std::memcpy(m_pData + m_nLength, source, bytes);
    m_nLength += bytes;
    return true;
}
