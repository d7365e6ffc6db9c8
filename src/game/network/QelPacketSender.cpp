/*
 * Builds the client's outgoing requests through QelRequestBuilder on the connection in m_pCltNet,
 * and registers a crash-time notice. Each builder first asks Net for the client object; with
 * needReady that also requires m_bReady, and without it nothing is written and 0 comes back. The
 * constructor publishes the object in the atomic g_sender read by Instance and SendCrashNotice.
 * The destructor withdraws it only while it is still the registered one. SendStartGame chains a
 * start request, an action-queue flush and SendGameReady in that order.
 */
#include "game/network/QelPacketSender.h"

#include <cstring>

#include "common/crash/QelCrashHandler.h"
#include "common/crypto/RsaKey.h"
#include "common/log/QelLog.h"
#include "common/network/QePacket.h"
#include "common/network/QeSocket.h"
#include "game/character/QelMyCharacter.h"
#include "game/gm/QelAdminCmd.h"
#include "game/network/QelActionQueueMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelGameStartRequest.h"
#include "game/network/QelRequestBuilder.h"
#include "game/network/SendToServer.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

// Handed to the zone's focus request as its time-out.
constexpr uint32_t kFocusTimeOutMs = 2000;

// Atomic because the crash handler reads it from whichever thread faulted.
std::atomic<QelPacketSender*> g_sender{nullptr};

QelMyCharacter* LocalPlayer() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetMyCharacter() : nullptr;
}

// Runs inside the crash handler's signal handler: no waiting, no allocation, no request
// buffer (the fault may have struck while one was being written).
void SendCrashNotice() {
    const QelPacketSender* sender = g_sender.load();
    if (!sender || !sender->m_bReady.load()) return;
    QelCltNet* net = sender->m_pCltNet.load();
    if (!net) return;
    QelThreadLock& lock = net->Lock();
    // If this thread already holds the lock, the fault struck mid-send and entering would
    // deadlock; TryEnter never blocks, and either case drops the notice silently.
    if (lock.Section().IsHeldByCurrentThread() || !lock.TryEnter()) return;
    QeSocket* socket = net->m_pSocket.load();
    if (socket && socket->IsConnected()) {
        const uint8_t notice[4] = {0, 0, 67, 32};
        // Sent straight on the socket, not through QelRequestBuilder.
        socket->TrySendNow(notice, sizeof notice);
    }
    lock.Leave();
}

}  // namespace

QelPacketSender::QelPacketSender(QelCltNet* net) : m_pCltNet(net) {
    g_sender.store(this);
    QelCrashHandler::SetCrashNotice(&SendCrashNotice);
}

QelPacketSender::~QelPacketSender() {
    QelPacketSender* self = this;
    // The exchange succeeds only while g_sender is this object, so a later sender keeps its
    // registration; the crash notice is cleared only if it is still this file's function.
    if (g_sender.compare_exchange_strong(self, nullptr) && QelCrashHandler::GetCrashNotice() == &SendCrashNotice)
        QelCrashHandler::SetCrashNotice(nullptr);
}

QelPacketSender* QelPacketSender::Instance() { return g_sender.load(); }

QelCltNet* QelPacketSender::Net(bool needReady) const {
    // With needReady false, the exit requests go out even while m_bReady is 0.
    if (needReady && !m_bReady.load()) return nullptr;
    return m_pCltNet.load();
}

int QelPacketSender::SendHeaderOnly(uint8_t category, uint8_t subId, bool needReady, const char16_t* logLine) {
    QelCltNet* net = Net(needReady);
    if (!net) return 0;
    if (logLine) QelLogPrintf(plat::RuntimeFormat(logLine));
    // A length of 4 with an empty writer sends the header alone.
    return QelRequestBuilder::Send(net, category, subId, 4, [](QelRequestBuilder&) {});
}

int QelPacketSender::SendExitAsk() {
    QelCltNet* net = Net(false);
    if (!net) return 0;
    QelLogPrintf(u"[SPK_EXIT_RQ_ASK] Termination request");
    return QelRequestBuilder::Send(net, 2, 10, 5, [](QelRequestBuilder& r) { r.U8(4, 0); });
}

int QelPacketSender::SendLeaveZone() {
    return SendHeaderOnly(2, 41, false, u"[SPK_EXIT_RQ_POSSIBLE] request can be terminated");
}

int QelPacketSender::SendCancelExit() {
    return SendHeaderOnly(2, 43, false, u"[SKP_EXIT_RQ_CANCEL_EXIT] request exit cancel");
}

int QelPacketSender::SendExitPossible() {
    return SendHeaderOnly(2, 45, false, u"[SPK_EXIT_RQ_POSSIBLE] request can be terminated");
}

int QelPacketSender::SendChannelChat(const MoString& text, uint16_t chatType) {
    QelCltNet* net = Net(true);
    // An empty text returns 0 before anything is written.
    if (!net || text.empty()) return 0;
    const size_t n = text.size();
    // The length is 8 + 2n: "hi" gives a 12-byte request.
    return QelRequestBuilder::Send(net, 94, 21, 8 + 2 * n, [&](QelRequestBuilder& r) {
        r.U16(4, chatType);
        r.U16(6, uint16_t(n));
        r.Utf16(8, text, n);
    });
}

int QelPacketSender::SendWhisper(const MoString& targetName, const MoString& text) {
    constexpr size_t kNameUnits = 40;
    QelCltNet* net = Net(true);
    if (!net || text.empty()) return 0;
    const size_t n = text.size();
    // 86 = 4 + 40 × 2 + 2; "hello" gives 96 bytes.
    return QelRequestBuilder::Send(net, 94, 23, 86 + 2 * n, [&](QelRequestBuilder& r) {
        r.Utf16(4, targetName, kNameUnits - 1);
        r.U16(84, uint16_t(n));
        r.Utf16(86, text, n);
    });
}

int QelPacketSender::SendFocusTarget(uint32_t targetKey, uint8_t mode) {
    QelCltNet* net = Net(true);
    QelGameZone* zone = g_pGameZone;
    if (!net || !zone) return 0;
    if (QelMyCharacter* me = LocalPlayer())
        for (uint32_t& pending : me->m_PendingTarget) pending = 0;
    // Without a zone the function returned 0 above, so no focus request is ever sent without being
    // recorded here.
    zone->m_FocusRequest = {targetKey, plat::TimeGetTime(), kFocusTimeOutMs};
    return QelRequestBuilder::Send(net, 53, 1, 9, [&](QelRequestBuilder& r) {
        r.U32(4, targetKey);
        r.U8(8, mode);
    });
}

int QelPacketSender::SendSkillUse(uint32_t skillProto, uint8_t mode, uint32_t targetKey, GroundPoint ground) {
    QelCltNet* net = Net(true);
    if (!net) return 0;
    // Modes 1 and 3, and any value outside 0 to 3, carry the caller's key.
    const bool byKey = mode != kSkillTargetSelected && mode != kSkillTargetGround;
    // The request ring holds old bytes: the point's words are written in every mode.
    if (mode != kSkillTargetGround) ground = {};
    // 19 bytes = header 4 + proto 4 + mode 1 + key 4 + three 2-byte coordinates.
    return QelRequestBuilder::Send(net, 58, 21, 19, [&](QelRequestBuilder& r) {
        r.U32(4, skillProto);
        r.U8(8, mode);
        r.U32(9, byKey ? targetKey : kNoTargetKey);
        r.I16(13, ground.x);
        r.I16(15, ground.y);
        r.I16(17, ground.z);
    });
}

int QelPacketSender::SendSkillAura(uint32_t skillProto) {
    QelCltNet* net = Net(true);
    if (!net) return 0;
    return QelRequestBuilder::Send(net, 58, 74, 8, [&](QelRequestBuilder& r) { r.U32(4, skillProto); });
}

int QelPacketSender::SendQuestTalkNext(uint32_t eventKey, uint16_t step) {
    QelCltNet* net = Net(true);
    if (!net) return 0;
    // 10 bytes: header, 4-byte event key, 2-byte step; SendQuestOption uses the same layout with
    // sub-id 8.
    return QelRequestBuilder::Send(net, 62, 4, 10, [&](QelRequestBuilder& r) {
        r.U32(4, eventKey);
        r.U16(8, step);
    });
}

int QelPacketSender::SendQuestOption(uint32_t eventKey, uint16_t option) {
    QelCltNet* net = Net(true);
    if (!net) return 0;
    return QelRequestBuilder::Send(net, 62, 8, 10, [&](QelRequestBuilder& r) {
        r.U32(4, eventKey);
        r.U16(8, option);
    });
}

int QelPacketSender::SendQuestEventEnd() {
    QelCltNet* net = Net(true);
    if (!net) return 0;
    // Header alone, but unlike SendHeaderOnly's exit uses this needs the ready flag.
    return QelRequestBuilder::Send(net, 62, 9, 4, [](QelRequestBuilder&) {});
}

int QelPacketSender::SendQuestListSelect(uint32_t questKey) {
    QelCltNet* net = Net(true);
    if (!net) return 0;
    return QelRequestBuilder::Send(net, 62, 25, 8, [&](QelRequestBuilder& r) { r.U32(4, questKey); });
}

int QelPacketSender::SendGameReady() {
    QelCltNet* net = Net(true);
    if (!net) return 0;
    // The ready time is stamped before sending, whatever the send returns.
    if (QelGameZone* zone = g_pGameZone) zone->m_ReadyTime = plat::TimeGetTime();
    return QelRequestBuilder::Send(net, 51, 3, 4, [](QelRequestBuilder&) {});
}

int QelPacketSender::SendStartGame() {
    QelCltNet* net = Net(true);
    if (!net) {
        QelLogPrintf(u"[Clt Net] Request Start Game not sent: no connection or not ready");
        return 0;
    }
    QelLogPrintf(u"[Clt Net] Request Start Game");
    const QelMyCharacter* me = LocalPlayer();
    // Without a local character, key 0 is sent and flushed.
    const uint32_t localKey = me ? me->m_NetKey : 0;
    const int sent = QelRequestBuilder::Send(net, 51, 25, 12, [&](QelRequestBuilder& r) {
        r.U32(4, localKey);
        r.U32(8, plat::TimeGetTime());
    });
    // The flush runs after the start request, whether or not it was sent.
    net->m_pActionQueueMgr->FlushAllQueues(net, localKey);
    QelLogPrintf(u"[Clt Net] Character Server Sync");
    // SendGameReady's result is discarded; the start request's result is returned.
    SendGameReady();
    return sent;
}

int QelPacketSender::SendGameStartRequest(uint32_t characterId, const MoString& password, RsaKey* key) {
    using Request = QelGameStartRequest;
    QelCltNet* net = Net(true);
    if (!net) return 0;
    // Stays zeroed when the password is empty; only a non-empty password is encrypted into it.
    uint8_t block[Request::kPasswordBytes] = {};
    if (!password.empty() &&
        !Request::EncryptPassword(password, 1, key, block, u"QelPacketSender::SendGameStartRequest"))
        return 0;
    return QelRequestBuilder::Send(net, Request::Category(), Request::SubId(), Request::kLength,
                                   [&](QelRequestBuilder& r) {
                                       r.U32(Request::kCharacterIdAt, characterId);
                                       r.Bytes(Request::kPasswordAt, block, sizeof block);
                                   });
}

int QelPacketSender::SendPacket(uint8_t* packet, uint16_t length) {
    QelCltNet* net = Net(true);
    if (!net || !packet) return 0;
    // A length of 0 is read from the caller's header word.
    if (length == 0) length = QePacketLength(packet);
    return SendToServer(packet, net, length);
}

int QelPacketSender::SendAdminCommand(const MoString& command) {
    QelCltNet* net = Net(true);
    QelAdminCmd* admin = QelAdminCmd::GetInstance();
    // A connection, a command and the GM object are all required; the result is the GM object's.
    if (!net || command.empty() || !admin) return 0;
    return admin->SendCommand(command);
}

void QelPacketSender::ClearOtherActionQueue() {
    // Reads m_pCltNet directly, ignoring the ready flag, so it works while the sender is not
    // ready.
    QelCltNet* net = m_pCltNet.load();
    const QelMyCharacter* me = LocalPlayer();
    if (!net || !net->m_pActionQueueMgr || !me) {
        QelLogWriteError(u"QelPacketSender::ClearOtherActionQueue", 79, u"Null Pointer ");
        return;
    }
    // The local player's net key decides which queue counts as its own.
    net->m_pActionQueueMgr->ClearOtherQueues(net, me->m_NetKey);
}
