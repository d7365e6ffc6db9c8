/*
 * Runs the game connection over three owned sockets. OnConnected makes a socket current, hands it
 * to the client object and sends the greeting. OnClose hands a close reported on a worker thread
 * to the game thread's queue, or handles it at once via HandleClose. HandleClose either reconnects
 * through Reconnect to the forward address the client object stored, or ends the connection
 * through OnSocketReleased. The client object must be set with SetCltNet before a connect
 * completes, and it is forgotten at every release.
 */
#include "game/network/QelCltSockEvt.h"

#include "common/log/QelLog.h"
#include "common/network/QeIoBase.h"
#include "common/network/QePacket.h"
#include "common/network/QeSocket.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltNet.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelLobbyAccess.h"
#include "platform/net/Socket.h"
#include "platform/time/Clock.h"

namespace {

constexpr uint16_t kWinSockVersion = 0x0202;
// Four header bytes, then a 32-bit key and a 64-bit version, as OnConnected fills them.
constexpr uint16_t kHeloBytes = 16;

// Packets a reused socket still holds of its previous connection are not the new server's.
void DropQueuedPackets(QeSocket* socket) {
    while (QePacket* packet = socket->PopRecvPacket()) QePacket::Release(packet);
}

}  // namespace

QelCltSockEvt::QelCltSockEvt() : m_gameThread(std::this_thread::get_id()) {
    // The sockets report to this sink, and IndexOf maps these pointers back to 0..2 for the
    // monitor and the logs.
    for (QeSocket*& socket : m_pSockets) {
        socket = new QeSocket;
        socket->SetEventSink(this);
    }
    QelLogPrintf(u"[QelCltSockEvt::Initialize]");
    plat::WSAStartup(kWinSockVersion);
    // The workers may run already (they start on the first bind); starting them again does
    // no harm.
    QeIoBase::Start();
}

QelCltSockEvt::~QelCltSockEvt() {
    for (QeSocket*& socket : m_pSockets) {
        delete socket;
        socket = nullptr;
    }
    // It pointed at one of the sockets just deleted.
    m_pCurrentSocket = nullptr;
    QeIoBase::Shutdown();
    plat::WSACleanup();
}

int QelCltSockEvt::IndexOf(const QeSocket* socket) const {
    for (int i = 0; i < kSocketCount; ++i)
        if (socket && m_pSockets[i] == socket) return i;
    return -1;
}

QeSocket* QelCltSockEvt::ConnectedSocket() const {
    // The member is read once, so the test and the result concern the same socket.
    QeSocket* socket = m_pCurrentSocket;
    return socket && socket->IsConnected() ? socket : nullptr;
}

bool QelCltSockEvt::ConnectToLoginServer(const char* address, uint16_t port) {
    QelLogPrintf(u"[QelCltSockEvt::ConnectToLoginServer]");
    // The client object is detached first, so nothing goes out on the previous connection while
    // the login one opens.
    if (m_pCltNet) m_pCltNet->SetSocket(nullptr);
    const char* text = address ? address : "";
    QeSocket* socket = m_pSockets[kLoginSocket];
    // A socket already connected is not reconnected and not reported to the monitor; the call logs
    // success and returns true.
    if (!socket->IsConnected()) {
        socket->SetName("login client");
        // Only dotted IPv4 text: anything else would be address 255.255.255.255.
        const uint32_t ip = plat::InetAddr(text);
        // A rejected address or a failed connect is reported to the monitor as a failed connect on
        // socket 0 and changes no state.
        if (ip == plat::kInaddrNone || !socket->Connect(ip, port)) {
            if (QelCltNetMonitor* monitor = m_pCltNet ? m_pCltNet->Monitor() : nullptr)
                monitor->OnConnect(kLoginSocket, ip, port, false);
            QelLogPrintf(u"[QelCltSockEvt::ConnectToLoginServer] Open login socket Failed (%S:%d)", text, int32_t(port));
            return false;
        }
    }
    QelLogPrintf(u"[QelCltSockEvt::ConnectToLoginServer] Open login socket success! (%S:%d)", text, int32_t(port));
    return true;
}

void QelCltSockEvt::OnConnected(QeSocket* socket) {
    QelLogPrintf(u"QelCltSockEvt::OnConnected - connected success");
    QelCltNet* net = m_pCltNet;
    // Without a client object the socket does not become current and no greeting is sent.
    if (!net) {
        QelLogPrintf(u"[Clt Net] Qel Net Client Not Created");
        return;
    }
    if (QelCltNetMonitor* monitor = net->Monitor())
        monitor->OnConnect(IndexOf(socket), socket->Address().addr, plat::Ntohs(socket->Address().port), true);
    m_ConnectTime = plat::TimeGetTime();
    net->SetSocket(socket);
    m_pCurrentSocket = socket;
    // A new connection: no exit request and no request of the old one is outstanding.
    net->ClearExitGuard();
    net->m_Watch.Clear();
    net->m_bPublicKeyReceived = 0;

    const uint32_t key = net->GetHeloKey();
    const uint64_t version = net->GetHeloVersion();
    // The bytes go out little-endian: a key of 0x11223344 gives helo[4..7] = 44 33 22 11, the
    // version's low word fills 8..11 and its high word 12..15.
    uint8_t helo[kHeloBytes] = {0, 0, 1, 10};
    for (int i = 0; i < 4; ++i) {
        helo[4 + i] = uint8_t(key >> (8 * i));
        helo[8 + i] = uint8_t(version >> (8 * i));
        helo[12 + i] = uint8_t(version >> (32 + 8 * i));
    }
    // Straight to the socket: the greeting is the connection's first packet.
    if (socket->SendNormal(helo, kHeloBytes)) {
        QelLogPrintf(u"[Clt Net] Send message success : Hello!");
        // This starts the watch under 1/10, the request numbers in helo[2] and helo[3].
        net->m_Watch.OnSent({1, 10}, plat::TimeGetTime());
        net->NotifySent(helo, kHeloBytes);
    }
}

void QelCltSockEvt::OnClose(QeSocket* socket, uint16_t reason) {
    // A close from a worker thread is only queued, and the game thread handles it later through
    // HandlePendingCloses.
    if (std::this_thread::get_id() != m_gameThread) {
        std::lock_guard lock(m_pendingMutex);
        m_pendingCloses.push_back({socket, reason});
        return;
    }
    HandleClose(socket, reason);
}

bool QelCltSockEvt::HasPendingCloses() {
    std::lock_guard lock(m_pendingMutex);
    return !m_pendingCloses.empty();
}

void QelCltSockEvt::HandlePendingCloses() {
    std::vector<PendingClose> closes;
    {
        std::lock_guard lock(m_pendingMutex);
        // Swapping empties the queue under the lock, so HandleClose runs without the mutex held. A
        // close reported meanwhile waits for the next call.
        closes.swap(m_pendingCloses);
    }
    for (const PendingClose& close : closes) HandleClose(close.socket, close.reason);
}

void QelCltSockEvt::HandleClose(QeSocket* socket, uint16_t reason) {
    const QelCltNet::CallbackScope scope;
    QelCltNet* net = m_pCltNet;
    QelGame* game = QelGame::Instance();
    uint32_t closeReason = reason;
    // An orderly close keeps the reason as given and leaves the game's disconnect reason
    // untouched.
    if (reason != kQeCloseOrderly) {
        QelLogPrintf(u"[QelCltSockEvt::OnClose] Close Reason = %d", int32_t(reason));
        if (net) {
            // Packets received before the close are still applied (an exit code among them).
            net->ProcessRecvLocked();
            // The packets just processed may have set an exit code on the client's socket, and
            // that code replaces the reported reason.
            if (QeSocket* current = net->GetSocket()) closeReason = current->CloseReason();
        }
        if (game) game->m_nDisconnectReason = closeReason;
    }
    // The client's own closes show as such, whatever reason (an exit code) the socket holds.
    if (QelCltNetMonitor* monitor = net ? net->Monitor() : nullptr)
        monitor->OnClosed(IndexOf(socket), socket && socket->ClosedByOwner() ? kQeCloseOrderly : closeReason);
    if (!net) {
        QelLogPrintf(u"[QelCltSockEvt::OnClose] NULL == m_pCltNet");
        return;
    }
    // The close of a socket that is no longer current, such as the old one after a forward
    // switched sockets, is only logged.
    if (socket != m_pCurrentSocket) {
        QelLogPrintf(u"[QelCltSockEvt::OnClose] pSock(%d) != m_pCurrentSocket(%d)", IndexOf(socket),
                     IndexOf(m_pCurrentSocket));
        return;
    }
    net->m_Watch.Clear();

    // A pending forward is followed first. Only a failed reconnect ends the connection here.
    if (net->GetForwardPending()) {
        if (Reconnect(socket)) return;
        m_pCurrentSocket = nullptr;
        OnSocketReleased(socket);
        return;
    }

    // The packets queued before the close were dispatched above (or in the tick that
    // handed the close over), so nothing is left to wait for.
    if (QelLobbyAccess* lobby = game ? game->GetLobby() : nullptr; lobby && lobby->IsLoginInProgress())
        lobby->EnableLogin();
    m_pCurrentSocket = nullptr;
    OnSocketReleased(socket);
}

bool QelCltSockEvt::Reconnect(QeSocket* oldSocket) {
    QelCltNet* net = m_pCltNet;
    // The client object is detached until the new socket's OnConnected hands it back.
    net->SetSocket(nullptr);
    const uint32_t index = net->GetForwardSocketIndex();
    QeSocket* next = GetSocket(int(index));
    // Setting the new socket as current before it connects lets its later close pass the
    // current-socket check in HandleClose.
    m_pCurrentSocket = next;
    // The forward is cleared before connecting, so a failing new connection ends on its close
    // instead of reconnecting again.
    net->ClearForwardPending();
    if (next) {
        next->SetName("Client");
        DropQueuedPackets(next);
        const uint32_t address = net->GetForwardAddress();
        const uint16_t port = net->GetForwardPort();
        // A socket that is already connected counts as a failed reconnect.
        const bool connected = !next->IsConnected() && next->Connect(address, port);
        if (connected) return true;
        if (QelCltNetMonitor* monitor = net->Monitor()) monitor->OnConnect(int(index), address, port, false);
    }
    QelLogPrintf(u"Open socket Failed");
    QelGame* game = QelGame::Instance();
    if (game) ShowMsgDlgWithCallback(game->GetGameMessage(u"IDS_GAME_EXIT_GAME"), &QelCltSockEvt::ExitOKCallback);
    (void)oldSocket;
    return false;
}

void QelCltSockEvt::OnSocketReleased(QeSocket* socket) {
    (void)socket;
    // The game is told of the loss only once m_bPersistent is cleared.
    if (!m_bPersistent) {
        QelLogPrintf(u"Persistent socket\n");
        if (QelGame* game = QelGame::Instance()) game->Disconnected();
    }
    // The client object is forgotten in every case, so a later connect needs SetCltNet again.
    m_pCltNet = nullptr;
}

void QelCltSockEvt::ExitOKCallback(int32_t button, QelGuiMsgDlg*) {
    // Every button other than 0 leaves the game as it is.
    if (button != 0) return;
    QelGame* game = QelGame::Instance();
    if (!game) return;
    if (QelLobbyAccess* lobby = game->GetLobby()) lobby->m_bLoggedIn = 0;
    game->SetMyCharacter(nullptr);
    QelLogPrintf(u"ExitOKCallback: on ok");
    game->ClearGame();
}
