/*
 * Routes each received packet either into the playback queue or to a 256-entry table of category
 * handlers, filled at construction from fixed rows. ProcessRecv drains the socket each tick, then
 * advances the playback and the handshake watch. DispatchPacket rejects packets that have no
 * handler, lack a game zone they need, or fall short of their minimum length, before the watch
 * sees the answer and the handler runs.
 */
#include "game/network/QelCltNet.h"

#include <algorithm>

#include "common/crypto/QeCipher.h"
#include "common/memory/TracedAlloc.h"
#include "common/log/QelLog.h"
#include "common/network/QePacket.h"
#include "common/network/QeSocket.h"
#include "common/thread/QelLockGuard.h"
#include "game/network/QelActionQueueMgr.h"
#include "game/network/QelPacketMinLength.h"
#include "game/network/QelPacketView.h"
#include "game/shell/ConsoleVar.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

// Stamped for every dispatched packet, including ones dropped afterwards, so it records arrival
// rather than successful handling.
uint32_t g_LastRecvPacketTime = 0;

namespace {

// Per-thread nesting count: a dispatch nested inside another on the same thread keeps
// InNetworkCallback true until the outermost scope ends.
thread_local int t_callbackDepth = 0;

constexpr uint8_t kCategoryQuest = 62;
constexpr uint8_t kCategoryZone = 200;

struct DispatchRow {
    uint8_t category;
    QelCltNet::Handler handler;
};

// The handlers built so far; each category handler joins with its own row.
const DispatchRow kDispatchRows[] = {
    {1, &QelCltNet::PkHeloHandle},
    {3, &QelCltNet::PkCryptHandle},
    {11, &QelCltNet::PkLAccountHandle},
    {12, &QelCltNet::PkLServerHandle},
    // Zone entry, exit and zone moves.
    {2, &QelCltNet::PkExitHandle},
    {51, &QelCltNet::PkZUserHandle},
    {63, &QelCltNet::PkZMoveHandle},
    // The zone's own category goes to its reaction.
    {kCategoryZone, [](QelCltNet&, const QelPacketView& packet) { return g_pGameZone->ReceiveZonePacket(packet); }},
    {4, [](QelCltNet& net, const QelPacketView& packet) { return net.PkInviteHandle(packet); }},
    {56, [](QelCltNet& net, const QelPacketView& packet) { return net.PkZChatHandle(packet); }},
    {94, [](QelCltNet& net, const QelPacketView& packet) { return net.PkZChannelHandle(packet); }},
};

}  // namespace

QelCltNet::QelCltNet() {
    m_pActionQueueMgr = new (__FILE__, __LINE__) QelActionQueueMgr(this);
    m_pCipher = QeCipher::Create();
    // Categories without a row stay null and are dropped in DispatchPacket; a later row for the
    // same category overwrites an earlier one.
    for (const DispatchRow& row : kDispatchRows) m_Handlers[row.category] = row.handler;
}

QelCltNet::~QelCltNet() {
    ReportDroppedPackets();
    delete m_pCipher;
    m_pCipher = nullptr;
    delete m_pActionQueueMgr;
    m_pActionQueueMgr = nullptr;
}

bool QelCltNet::ShuttingDown() {
    const QelGame* game = QelGame::Instance();
    return game && game->IsShuttingDown();
}

void QelCltNet::TakePacket(QePacket* packet) {
    // A packet the playback accepts is not released here; only a packet dispatched at once is
    // released after its handler returns.
    if (m_pActionQueueMgr->OfferPacket(packet)) return;
    DispatchPacket(packet);
    QePacket::Release(packet);
}

bool QelCltNet::ProcessRecv() {
    for (;;) {
        QeSocket* socket = m_pSocket.load();
        // Re-read on every iteration because a handler may clear or replace the socket; a cleared
        // socket ends the drain without the playback steps.
        if (!socket || ShuttingDown()) return true;
        QePacket* packet = socket->PopRecvPacket();
        if (!packet) break;
        TakePacket(packet);
    }
    // Reached only once the socket's queue is empty, so the playback runs after every packet of
    // this tick was taken.
    m_pActionQueueMgr->UpdateJitterBuffer();
    m_pActionQueueMgr->ProcessQueues(this);
    CheckHandshakeWatch();
    return true;
}

bool QelCltNet::CheckHandshakeWatch() {
    if (m_Watch.Empty()) return false;
    // Read at every check: the zone server may change it with a console variable.
    const int32_t limit = LastRecvPacketWaitTimeVar().Int32();
    QelHandshakeWatch::Id request;
    uint32_t waited = 0;
    // A negative console value is treated as 0 rather than wrapping to a huge unsigned wait.
    if (!m_Watch.Expired(plat::TimeGetTime(), uint32_t(std::max(limit, 0)), &request, &waited)) return false;
    // Makes InNetworkCallback true for the monitor callback and the close that follow.
    const CallbackScope scope;
    QelLogPrintf(u"[Clt Net] No answer to [Main = %d] [Sub = %d] after %u ms", request.category, request.subId, waited);
    if (m_pMonitor) m_pMonitor->OnWatchExpired(request.category, request.subId, waited);
    m_Watch.Clear();
    if (QeSocket* socket = m_pSocket.load()) socket->CloseForce(kQeCloseOrderly);
    return true;
}

bool QelCltNet::ProcessRecvLocked() {
    QelLockGuard guard(m_Lock);
    for (;;) {
        QeSocket* socket = m_pSocket.load();
        if (!socket || ShuttingDown()) break;
        QePacket* packet = socket->PopRecvPacket();
        if (!packet) break;
        TakePacket(packet);
    }
    // Runs even when the socket is gone, so this connection's counts are logged and reset before
    // the next connection.
    ReportDroppedPackets();
    return true;
}

QelCltNet::CallbackScope::CallbackScope() { ++t_callbackDepth; }

QelCltNet::CallbackScope::~CallbackScope() { --t_callbackDepth; }

bool QelCltNet::InNetworkCallback() { return t_callbackDepth > 0; }

bool QelCltNet::NeedsGameZone(uint8_t category) { return category == kCategoryQuest || category == kCategoryZone; }

int QelCltNet::DispatchPacket(const QePacket* packet) {
    if (!packet) return 0;
    const CallbackScope scope;
    g_LastRecvPacketTime = plat::TimeGetTimeCoarse();
    const QelPacketView view(*packet);
    if (m_pMonitor) m_pMonitor->OnDispatch(view);
    const uint8_t category = view.Category();
    const Handler handler = m_Handlers[category];
    if (!handler) {
        if (m_pMonitor) m_pMonitor->OnDrop(view, QelCltNetMonitor::Drop::NoHandler, 0);
        return 1;
    }
    // Checked before the length, so a zone packet arriving outside the game zone is reported as
    // NoZone, not Short.
    if (NeedsGameZone(category) && !g_pGameZone) {
        if (m_pMonitor) m_pMonitor->OnDrop(view, QelCltNetMonitor::Drop::NoZone, 0);
        return 1;
    }
    const uint16_t minimum = QelPacketMinLength::Get(category, view.SubId());
    if (view.Length() < minimum) {
        DropShortPacket(view, minimum);
        return 1;
    }
    // The key change answer (3/20) has a variable length: beyond the table minimum, its count
    // decides, and needed is the length CryptChangeFits computed.
    if (uint16_t needed = 0; category == 3 && view.SubId() == 20 && !CryptChangeFits(view, &needed)) {
        DropShortPacket(view, needed);
        return 1;
    }
    // Only packets that passed every check clear a matching watched request; a dropped answer
    // leaves the request waiting until it expires.
    m_Watch.OnAnswer({category, view.SubId()});
    handler(*this, view);
    return 1;
}

void QelCltNet::DropShortPacket(const QelPacketView& packet, uint16_t minimum) {
    if (m_pMonitor) m_pMonitor->OnDrop(packet, QelCltNetMonitor::Drop::Short, minimum);
    const uint8_t category = packet.Category();
    const uint8_t subId = packet.SubId();
    // A hostile server could send nothing else: one line per category and sub-id.
    if (++m_ShortDrops[uint16_t(category << 8 | subId)] == 1)
        QelLogPrintf(u"[Clt Net] Dropped short packet [Main = %d] [Sub = %d] length %d < %d", category, subId,
                     uint32_t(packet.Length()), minimum);
}

void QelCltNet::ReportDroppedPackets() {
    // Example: three short 56/14 packets log one line at the first drop and "2 more" here; a pair
    // dropped only once logs nothing here.
    for (const auto& [key, count] : m_ShortDrops)
        if (count > 1)
            QelLogPrintf(u"[Clt Net] Dropped %d more short packets [Main = %d] [Sub = %d] on this connection",
                         count - 1, key >> 8, key & 0xFF);
    // Clearing restarts first-drop logging, so the next connection logs its first short packet of
    // each pair again.
    m_ShortDrops.clear();
}
