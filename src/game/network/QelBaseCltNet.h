#pragma once
// The base of the client network object: the state that the connection sequence, the
// receive loop and the request sender share, and the lock that guards the connection
// fields. Each accessor takes the lock for its one read or write. The receive loop and
// SendToServer read the socket pointer without it, so the pointer itself is atomic.
#include <atomic>
#include <cstdint>

#include "common/thread/QelThreadLock.h"
#include "game/network/QelHandshakeWatch.h"

class QeSocket;

class QelBaseCltNet {
public:
    // The build and version that the zone server's character selection makes the client
    // send in its greeting.
    static constexpr uint32_t kHeloBuild = 0x07151257;
    static constexpr uint32_t kHeloVersion = 0x01020001;
    static constexpr uint32_t kHeloUnset = 0xFFFFFFFF;

    QelBaseCltNet();
    // Forgets the socket; the lock goes with the object.
    virtual ~QelBaseCltNet();
    QelBaseCltNet(const QelBaseCltNet&) = delete;
    QelBaseCltNet& operator=(const QelBaseCltNet&) = delete;

    // Sets the socket pointer to null without the lock.
    virtual void ClearSocket();
    // A request was handed to the socket.
    virtual void NotifySent(const uint8_t* packet, uint16_t length) {}
    // The per-tick receive loop and the drain before a connection is given up.
    virtual bool ProcessRecv() = 0;
    virtual bool ProcessRecvLocked() = 0;

    void SetSocket(QeSocket* socket);
    QeSocket* GetSocket();
    void SetForwardSocketIndex(uint32_t index);
    uint32_t GetForwardSocketIndex();
    uint32_t GetForwardPending();
    void ClearForwardPending();
    uint32_t GetForwardAddress();
    uint16_t GetForwardPort();
    void SetHeloKey(uint32_t key);
    uint32_t GetHeloKey();
    // Stores kHeloBuild and kHeloVersion together.
    void SetHeloVersion();
    // The build in the low half, the version in the high half.
    uint64_t GetHeloVersion();

    // The exit guard ends: no exit request is outstanding any more (a new connection, or
    // the server cancelled or refused the exit).
    void ClearExitGuard() { m_bExitSent = 0; }

    QelThreadLock& Lock() { return m_Lock; }

    // The socket of the current game connection: null before a connect completes and while
    // a forward reconnects; after a close it still points at the closed socket.
    std::atomic<QeSocket*> m_pSocket{nullptr};
    // When the last request went out (milliseconds of the platform clock).
    uint32_t m_LastSendTime = 0;
    // An exit request is outstanding.
    uint32_t m_bExitSent = 0;
    // The requests of the connection order that wait for their answer.
    QelHandshakeWatch m_Watch;

protected:
    uint32_t m_bForwardPending = 0;
    // IPv4 address as the packet carries it (network byte order) and port (host order).
    uint32_t m_ForwardAddress = 0;
    uint16_t m_ForwardPort = 0;
    uint32_t m_ForwardSocketIndex = 0;
    uint32_t m_SelectedServerKey = 0;
    uint32_t m_HeloKey = 0;
    uint32_t m_HeloBuild = kHeloUnset;
    uint32_t m_HeloVersion = kHeloUnset;
    QelThreadLock m_Lock;
};
