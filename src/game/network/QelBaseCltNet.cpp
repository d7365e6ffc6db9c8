/*
 * Implements the locked accessors of the shared client network state. Each getter and setter holds
 * m_Lock for its single field access. The socket pointer is also atomic, so readers that skip the
 * lock still see a whole pointer value.
 */
#include "game/network/QelBaseCltNet.h"

#include "common/thread/QelLockGuard.h"

QelBaseCltNet::QelBaseCltNet() = default;

// Only forgets the pointer, with no lock; nothing here deletes the socket it pointed at.
QelBaseCltNet::~QelBaseCltNet() { m_pSocket.store(nullptr); }

void QelBaseCltNet::ClearSocket() { m_pSocket.store(nullptr); }

void QelBaseCltNet::SetSocket(QeSocket* socket) {
    QelLockGuard guard(m_Lock);
    m_pSocket.store(socket);
}

QeSocket* QelBaseCltNet::GetSocket() {
    QelLockGuard guard(m_Lock);
    return m_pSocket.load();
}

void QelBaseCltNet::SetForwardSocketIndex(uint32_t index) {
    QelLockGuard guard(m_Lock);
    m_ForwardSocketIndex = index;
}

uint32_t QelBaseCltNet::GetForwardSocketIndex() {
    QelLockGuard guard(m_Lock);
    return m_ForwardSocketIndex;
}

uint32_t QelBaseCltNet::GetForwardPending() {
    QelLockGuard guard(m_Lock);
    return m_bForwardPending;
}

void QelBaseCltNet::ClearForwardPending() {
    QelLockGuard guard(m_Lock);
    m_bForwardPending = 0;
}

uint32_t QelBaseCltNet::GetForwardAddress() {
    QelLockGuard guard(m_Lock);
    return m_ForwardAddress;
}

uint16_t QelBaseCltNet::GetForwardPort() {
    QelLockGuard guard(m_Lock);
    return m_ForwardPort;
}

void QelBaseCltNet::SetHeloKey(uint32_t key) {
    QelLockGuard guard(m_Lock);
    m_HeloKey = key;
}

uint32_t QelBaseCltNet::GetHeloKey() {
    QelLockGuard guard(m_Lock);
    return m_HeloKey;
}

void QelBaseCltNet::SetHeloVersion() {
    QelLockGuard guard(m_Lock);
    m_HeloBuild = kHeloBuild;
    m_HeloVersion = kHeloVersion;
}

uint64_t QelBaseCltNet::GetHeloVersion() {
    QelLockGuard guard(m_Lock);
    // Example: version 0x01020001 and build 0x07151257 give 0x0102000107151257; before
    // SetHeloVersion runs, both halves are kHeloUnset.
    return uint64_t(m_HeloVersion) << 32 | m_HeloBuild;
}
