#pragma once
// The event sink of the game connection. It owns three sockets: 0 for the login server, 1
// for the forward from the login server to a zone server, 2 for forwards between zone
// servers (the same socket object reconnected each time). On every connect it sends the
// greeting; on a close it either reconnects to the server a forward named or ends the
// connection: the lobby's login comes back, and once the login has succeeded the game hears
// of the loss (QelGame::Disconnected).
//
// The socket library reports closes on its worker threads; such a close is handed to the
// game thread, which first dispatches every packet received before it and then handles it
// in its next tick (HandlePendingCloses). A close the game thread makes itself (a forward,
// a refused login, the agreed exit, a disconnect) is handled at once on that thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/network/QeSockEvt.h"

class QeSocket;
class QelCltNet;
class QelGuiMsgDlg;

class QelCltSockEvt : public QeSockEvt {
public:
    static constexpr int kSocketCount = 3;
    static constexpr int kLoginSocket = 0;
    static constexpr int kLoginForwardSocket = 1;
    static constexpr int kZoneForwardSocket = 2;

    // Makes the three sockets with this sink as their event sink, and starts the socket
    // library. The thread that makes the sink is the game thread.
    QelCltSockEvt();
    // Deletes the sockets, stops the socket library's workers and its start-up count.
    ~QelCltSockEvt() override;
    QelCltSockEvt(const QelCltSockEvt&) = delete;
    QelCltSockEvt& operator=(const QelCltSockEvt&) = delete;

    // Opens the login connection on socket 0 (dotted IPv4 text, host-order port): false
    // with a log line when the address is not dotted IPv4 or the connect fails (it gives up
    // after 10 seconds). A socket already connected stays.
    virtual bool ConnectToLoginServer(const char* address, uint16_t port);
    // The socket connected: it becomes the current socket and sends the greeting.
    void OnConnected(QeSocket* socket) override;
    // The socket closed (reason 255: the client's own close).
    void OnClose(QeSocket* socket, uint16_t reason) override;
    // The end of a connection: the game hears of it once the login has succeeded; the sink
    // forgets its client object.
    virtual void OnSocketReleased(QeSocket* socket);
    // The exit dialog's callback: confirming ends the game.
    static void ExitOKCallback(int32_t button, QelGuiMsgDlg* dialog);

    // On the game thread, once per tick after the received packets: handles the closes that
    // the socket library reported on its workers, in order.
    void HandlePendingCloses();
    bool HasPendingCloses();

    void SetCltNet(QelCltNet* net) { m_pCltNet = net; }
    QelCltNet* GetCltNet() const { return m_pCltNet; }
    QeSocket* GetSocket(int index) const { return index >= 0 && index < kSocketCount ? m_pSockets[index] : nullptr; }
    // The index of a socket of this sink, or -1.
    int IndexOf(const QeSocket* socket) const;
    QeSocket* CurrentSocket() const { return m_pCurrentSocket; }
    // The current socket when it is connected, else null.
    QeSocket* ConnectedSocket() const;

    // The client object whose connection this sink manages; null once it has ended.
    QelCltNet* m_pCltNet = nullptr;
    QeSocket* m_pSockets[kSocketCount] = {};
    QeSocket* m_pCurrentSocket = nullptr;
    // When the last connect completed (milliseconds of the platform clock).
    uint32_t m_ConnectTime = 0;
    // While set, the end of the connection is not reported to the game: cleared when the
    // login succeeds and by the exit codes 235 and 236.
    uint8_t m_bPersistent = 1;

private:
    struct PendingClose {
        QeSocket* socket;
        uint16_t reason;
    };
    // The close handling itself, on the game thread.
    void HandleClose(QeSocket* socket, uint16_t reason);
    // Reconnects to the stored forward address on the chosen socket; false when it failed.
    bool Reconnect(QeSocket* oldSocket);

    std::thread::id m_gameThread;
    std::mutex m_pendingMutex;
    std::vector<PendingClose> m_pendingCloses;
};
