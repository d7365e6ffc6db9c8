#pragma once
// The socket event sink: a socket tells its sink of its connection and of its close, with
// the close reason. Both calls may come from a completion worker thread.
#include <cstdint>

class QeSocket;
struct QePacket;

class QeSockEvt {
public:
    virtual ~QeSockEvt() = default;
    virtual void OnConnected(QeSocket* socket) = 0;
    virtual void OnClose(QeSocket* socket, uint16_t reason) = 0;
    // A packet handler for sinks that take packets as they come; nothing by default.
    virtual void OnPacket(QeSocket* socket, QePacket* packet) {}
    virtual void NotifyPacket(QeSocket* socket, QePacket* packet) { OnPacket(socket, packet); }
};
