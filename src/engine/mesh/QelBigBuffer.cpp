/*
 * CheckSpace tells a producer when to close the open group, CloseGroup files groups under keys,
 * CopyGroup copies one out, and Reset forgets them all.
 */
#include "engine/mesh/QelBigBuffer.h"

#include <algorithm>
#include <cstring>

QelBigBuffer::~QelBigBuffer() { m_Groups.clear(); }

void QelBigBuffer::Reset() {
    m_nLength = 0;
    m_nOpenGroupStart = 0;
    m_nCommittedLength = 0;
    m_Groups.clear();
    OnReset();
}

int32_t QelBigBuffer::CheckSpace(uint32_t bytes) {
    // Example: length 500, committed 100, piece 120: 520 > 512, so the answer is 2 and the group
    // must close first.
    return m_nLength - m_nCommittedLength + bytes > m_nGroupLimit ? 2 : 1;
}

void QelBigBuffer::CloseGroup(int32_t key) {
    const Group group{m_nOpenGroupStart, m_nLength, m_nLength - m_nOpenGroupStart};
    m_nCommittedLength = m_nLength;
    m_nOpenGroupStart = m_nLength;
    m_Groups.emplace(key, group);
    OnGroupClosed();
}

uint32_t QelBigBuffer::CopyGroup(const Group& group, void* destination, uint32_t room) const {
    const uint32_t start = std::min(group.start, m_nLength);
    // The clamps keep the copy within both the staging bytes and the device room; a group starting
    // past the length copies 0 bytes.
    const uint32_t bytes = std::min({group.size, room, m_nLength - start});
    if (bytes) std::memcpy(destination, m_pData + start, bytes);
    return bytes;
}
