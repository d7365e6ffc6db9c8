// The main connection's objects on the game object: the socket event sink, the network
// client and the packet sender, their creation, connection, disconnection and deletion,
// and the exit requests sent when the game drops the connection itself.
#include "common/log/QelLog.h"
#include "common/network/QeSocket.h"
#include "common/thread/QelAutoLock.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelCltSockEvt.h"
#include "game/network/QelPacketSender.h"
#include "game/shell/QelGame.h"
#include "platform/text/CodePage.h"
#include "platform/time/Clock.h"

namespace {

// The address text handed to the sink holds at most 255 bytes and its terminator.
constexpr size_t kAddressBytes = 256;

}  // namespace

void QelGame::InitNetwork() {
    QelLogPrintf(u"[QelGame::InitNetwork]");
    QelAutoLock lock(networkLock_, __FILE__, __LINE__);
    if (!sockEvt_) sockEvt_ = new QelCltSockEvt;
    if (!packetSender_) packetSender_ = new QelPacketSender;
}

void QelGame::RestoreNetwork() {
    QelLogPrintf(u"[QelGame::RestoreNetwork]");
    QelAutoLock lock(networkLock_, __FILE__, __LINE__);
    if (!sockEvt_) sockEvt_ = new QelCltSockEvt;
    sockEvt_->SetCltNet(cltNet_);
}

void QelGame::CreateMainCltNet() {
    QelLogPrintf(u"[QelGame::CreateMainCltNet]");
    QelAutoLock lock(networkLock_, __FILE__, __LINE__);
    cltNet_ = new QelCltNet;
    ownsCltNet_ = true;
    m_bDisconnectRequested = 0;
    if (sockEvt_) sockEvt_->SetCltNet(cltNet_);
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->m_pCltNet = cltNet_;
    QelLogPrintf(u"[Clt Net] Qel Net Client Created");
}

void QelGame::DeleteMainCltNet() {
    QelLogPrintf(u"[QelGame::DeleteMainCltNet]");
    QelAutoLock lock(networkLock_, __FILE__, __LINE__);
    // The sender is detached first: the crash notice reads its pointer inside the fault
    // handler, which may run while the client object is being freed.
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->m_pCltNet = nullptr;
    if (cltNet_) {
        if (sockEvt_ && sockEvt_->GetCltNet() == cltNet_) sockEvt_->SetCltNet(nullptr);
        if (ownsCltNet_) delete cltNet_;
        cltNet_ = nullptr;
        ownsCltNet_ = false;
    }
    QelLogPrintf(u"[Clt Net] Qel Net Client Deleted");
}

void QelGame::DeleteCltSockEvt() {
    QelAutoLock lock(networkLock_, __FILE__, __LINE__);
    if (!sockEvt_) return;
    // The client must not keep a socket of the sink.
    if (cltNet_) cltNet_->SetSocket(nullptr);
    delete sockEvt_;
    sockEvt_ = nullptr;
}

QelCltSockEvt* QelGame::GetCltSockEvt() {
    QelAutoLock lock(networkLock_, __FILE__, __LINE__);
    return sockEvt_;
}

bool QelGame::ConnectToMainServer(const MoString& address, int32_t port) {
    std::string narrow = plat::WideToMultiByte(plat::kCpAcp, address).value_or(std::string());
    if (narrow.size() >= kAddressBytes) narrow.resize(kAddressBytes - 1);
    RestoreNetwork();
    if (!cltNet_) CreateMainCltNet();
    QelCltSockEvt* sink = GetCltSockEvt();
    return sink && sink->ConnectToLoginServer(narrow.c_str(), uint16_t(port));
}

void QelGame::DisconnectToMainServer(bool keepObjects) {
    QelLogPrintf(u"[QelGame::DisconnectToMainServer] Force Close Socket ");
    {
        QelAutoLock lock(networkLock_, __FILE__, __LINE__);
        m_bDisconnectRequested = 1;
    }
    if (QelCltSockEvt* sink = GetCltSockEvt()) {
        if (QeSocket* socket = sink->ConnectedSocket()) {
            RequestExitGame(3);
            // The sink handles this close at once, on this thread.
            socket->CloseForce(kQeCloseOrderly);
            sink->m_pCurrentSocket = nullptr;
        }
    }
    if (!keepObjects) {
        if (QelCltNet::InNetworkCallback()) {
            // A handler or the close handling is still running on these objects: the next
            // tick deletes them.
            m_bDeleteConnection = 1;
        } else {
            DeleteMainCltNet();
            DeleteCltSockEvt();
        }
    }
    if (cltNet_) {
        cltNet_->m_ForwardCount = 0;
        cltNet_->m_ConnectState = 0;
    }
}

void QelGame::RequestExitGame(uint8_t exitCode) {
    QelLogPrintf(u"RequestExitGame: exitCode %d\n", int32_t(exitCode));
    QelPacketSender* sender = QelPacketSender::Instance();
    if (exitCode != 0) {
        if (sender) {
            sender->SendLeaveZone();
            sender->SendExitAsk();
        }
        // Wait until both have left instead of freezing the game for a second: the
        // connection may be closed right after this.
        QelCltNet* net = sender ? sender->m_pCltNet.load() : nullptr;
        QeSocket* socket = net ? net->m_pSocket.load() : nullptr;
        const uint32_t start = plat::TimeGetTime();
        while (socket && socket->IsConnected() && socket->SendChunkCount() > 0 &&
               plat::TimeGetTime() - start < kExitSendWaitMs) {
            plat::YieldThread();
            plat::Sleep(1);
        }
    } else if (sender) {
        sender->SendExitAsk();
    }
    QelLogPrintf(u"RequestExitGame: done\n");
}

void QelGame::DeleteNetworkObjects() {
    QelAutoLock lock(networkLock_, __FILE__, __LINE__);
    if (cltNet_ && ownsCltNet_) {
        if (sockEvt_) sockEvt_->SetCltNet(nullptr);
        if (QelPacketSender* sender = QelPacketSender::Instance(); sender && sender->m_pCltNet.load() == cltNet_)
            sender->m_pCltNet = nullptr;
        delete cltNet_;
        cltNet_ = nullptr;
        ownsCltNet_ = false;
    }
    delete sockEvt_;
    sockEvt_ = nullptr;
    delete packetSender_;
    packetSender_ = nullptr;
}
