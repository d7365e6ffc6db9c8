#pragma once
// The game's one client network object. It owns the packet cipher and the received-action
// playback, and holds the socket of the current game connection (login server first, then
// zone servers). Once per tick the game thread runs ProcessRecv: timed packets go to the
// playback, which hands them back to DispatchPacket when their server tick is due; every
// other packet goes to DispatchPacket at once, which checks it against the minimum-length
// table and hands it to the handler of its category byte.
//
// A category whose handler is not built is dropped silently, as is a category outside the
// table and the zone's categories (62, 200) outside the game zone. A packet too short for
// its category and sub-id is dropped with a log line; only the first of each category and
// sub-id is logged on a connection, and how many followed is logged when it closes.
#include <array>
#include <cstdint>
#include <map>

#include "game/network/QelBaseCltNet.h"
#include "game/network/QelCltNetMonitor.h"

class QeCipher;
class QelActionQueueMgr;
class QelPacketView;
struct QePacket;

class QelCltNet : public QelBaseCltNet {
public:
    // A category handler: switches on the sub-id; false only on the failures its category
    // names.
    using Handler = bool (*)(QelCltNet& net, const QelPacketView& packet);

    // Creates the playback and the cipher of the configured name (QeCipher::Create).
    QelCltNet();
    // Deletes the cipher, then the playback, then forgets the socket.
    ~QelCltNet() override;

    // Takes every received packet of the socket; when the queue ran empty, runs the
    // playback's jitter buffer and queues. Returns at once, without the playback steps,
    // when the socket is cleared or the game shuts down. Always true.
    bool ProcessRecv() override;
    // The drain before a connection is given up, on the game thread under the lock: every
    // packet still queued on the socket is taken as ProcessRecv takes it, in arrival order
    // (timed packets join the playback, the others are dispatched); then the connection's
    // count of dropped short packets is logged. Always true.
    bool ProcessRecvLocked() override;

    // Hands one packet to its category handler: 0 for a null packet, else 1. Stamps
    // g_LastRecvPacketTime for every packet.
    int DispatchPacket(const QePacket* packet);

    // The handler of a category (null: dropped). The zone's categories reach their handler
    // only while a game zone exists.
    void SetCategoryHandler(uint8_t category, Handler handler) { m_Handlers[category] = handler; }
    Handler GetCategoryHandler(uint8_t category) const { return m_Handlers[category]; }
    static bool NeedsGameZone(uint8_t category);

    // Drops a packet shorter than `minimum`: logs it when it is the first of its category
    // and sub-id on this connection, else counts it.
    void DropShortPacket(const QelPacketView& packet, uint16_t minimum);
    // Logs how many more short packets each category and sub-id dropped, and starts over.
    void ReportDroppedPackets();

    // ---- Chat, channels and invitation errors ----------------------------------------
    // Category 4: the invitation error (sub-id 3) as a dialog and, or only, a chat line.
    bool PkInviteHandle(const QelPacketView& packet);
    // Category 56: server notices, the chat option set, chat errors.
    bool PkZChatHandle(const QelPacketView& packet);
    // Category 94: channel chat and notices, whispers, the world-message input, the
    // channel-move delay, channel errors; an unknown sub-id is logged.
    bool PkZChannelHandle(const QelPacketView& packet);

    // True while a packet is being dispatched or a close handled on this thread: the
    // connection's objects must not be deleted under the handler.
    static bool InNetworkCallback();
    // Counts a handler running on this thread for InNetworkCallback.
    class CallbackScope {
    public:
        CallbackScope();
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;
    };

    // Once per tick on the game thread: a watched request of the connection order that has
    // waited longer than "pv_LastRecvPacket_WaitTime" without an answer is logged and the
    // connection closed (reason 255). True when it closed the connection.
    bool CheckHandshakeWatch();

    // ---- The connection order: greeting, key change, login server ----------------------
    // Category 1: the server's agreement (versions checked, then the key change or the
    // join) and its forward to another server.
    static bool PkHeloHandle(QelCltNet& net, const QelPacketView& packet);
    // Category 3: the key change's answer, then the login request.
    static bool PkCryptHandle(QelCltNet& net, const QelPacketView& packet);
    // Category 11: the login server's account answers.
    static bool PkLAccountHandle(QelCltNet& net, const QelPacketView& packet);
    // Category 12: the server list and the server choice.
    static bool PkLServerHandle(QelCltNet& net, const QelPacketView& packet);
    uint32_t GetSelectedServerKey() const { return m_SelectedServerKey; }
    // A key change's answer carries at least the 4 key bytes read and as many as its count
    // says; `needed` is the length it must have.
    static bool CryptChangeFits(const QelPacketView& packet, uint16_t* needed);

    void NotifySent(const uint8_t* packet, uint16_t length) override {
        if (m_pMonitor) m_pMonitor->OnSent(packet, length);
    }

    // ---- Category handlers: zone entry (51), exit and logout (2), zone moves (63) ----
    static bool PkZUserHandle(QelCltNet& net, const QelPacketView& packet);
    static bool PkExitHandle(QelCltNet& net, const QelPacketView& packet);
    static bool PkZMoveHandle(QelCltNet& net, const QelPacketView& packet);

    void SetMonitor(QelCltNetMonitor* monitor) { m_pMonitor = monitor; }
    QelCltNetMonitor* Monitor() const { return m_pMonitor; }

    // The login server sent its public key on this connection: the RSA kind enciphers the
    // credentials only with it, never with a key left from an earlier connection.
    uint8_t m_bPublicKeyReceived = 0;
    // DPK_HELO_RS_FORWARD messages received.
    uint32_t m_ForwardCount = 0;
    // 0 before any handshake, 1 after the login server agreed, 3 after a zone server agreed.
    uint32_t m_ConnectState = 0;
    QeCipher* m_pCipher = nullptr;
    QelActionQueueMgr* m_pActionQueueMgr = nullptr;

private:
    // Offers the packet to the playback, else dispatches and releases it.
    void TakePacket(QePacket* packet);
    static bool ShuttingDown();

    std::array<Handler, 256> m_Handlers{};
    // Short packets dropped on this connection, by category * 256 + sub-id.
    std::map<uint16_t, uint32_t> m_ShortDrops;
    QelCltNetMonitor* m_pMonitor = nullptr;
};

// When the dispatcher was last given a packet (milliseconds of the platform clock); the
// local player's receive time-out compares it with "pv_LastRecvPacket_WaitTime".
extern uint32_t g_LastRecvPacketTime;
