#include "engine/mesh/QelBigBuffer.h"

QelBigBuffer::~QelBigBuffer() { m_Groups.clear(); }

void QelBigBuffer::Reset() {
    m_nLength = 0;
    m_nOpenGroupStart = 0;
    m_nCommittedLength = 0;
    m_Groups.clear();
    OnReset();
}

int32_t QelBigBuffer::CheckSpace(uint32_t bytes) {
    return m_nLength - m_nCommittedLength + bytes > m_nGroupLimit ? 2 : 1;
}

void QelBigBuffer::CloseGroup(int32_t key) {
    const Group group{m_nOpenGroupStart, m_nLength, m_nLength - m_nOpenGroupStart};
    m_nCommittedLength = m_nLength;
    m_nOpenGroupStart = m_nLength;
    m_Groups.emplace(key, group);
    OnGroupClosed();
}
