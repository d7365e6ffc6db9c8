#pragma once
// The network client on a driven clock with recording neighbours: a game object with a
// local player (key 1), a recording zone (installed by EnterZone), a socket that is fed
// through its own receive-and-split step, and handlers that record what they are given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "common/network/QePacket.h"
#include "common/network/QeSocket.h"
#include "game/network/QelActionQueue.h"
#include "game/network/QelActionQueueMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "netreplay/ReplayNeighbours.h"
#include "netreplay/ReplayStream.h"
#include "platform/time/Clock.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;
using netreplay::MakePacket;

constexpr uint32_t kLocalKey = 1;

// A packet a handler was given.
struct Handled {
    uint8_t category = 0;
    uint8_t subId = 0;
    uint8_t flags = 0;
    size_t length = 0;
    uint32_t key = 0;   // u32 at 4
    uint32_t tick = 0;  // u32 at 8
    uint32_t receivedAt = 0;  // g_LastRecvPacketTime when it was handled
    bool operator==(const Handled&) const = default;
};

inline std::vector<Handled>& HandledPackets() {
    static std::vector<Handled> handled;
    return handled;
}

inline bool RecordHandler(QelCltNet&, const QelPacketView& p) {
    HandledPackets().push_back(
        {p.Category(), p.SubId(), p.Flags(), p.Length(), p.U32(4), p.U32(8), g_LastRecvPacketTime});
    return true;
}

// Little-endian fields for payloads.
inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutF32(Bytes& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

// A timed packet (form 1): key at 4, tick at 8, then `fields`.
inline Bytes Timed(uint8_t category, uint8_t subId, uint32_t key, uint32_t tick, const Bytes& fields = {},
                   uint8_t flags = 1) {
    Bytes payload;
    Put32(payload, key);
    Put32(payload, tick);
    payload.insert(payload.end(), fields.begin(), fields.end());
    return MakePacket(category, subId, payload, flags);
}

// How often `needle` stands in `text`.
inline size_t CapturedCount(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A received packet made directly (one reference, the caller's).
inline QePacket* NewPacket(const Bytes& bytes) { return QePacket::Alloc(bytes.data(), uint32_t(bytes.size())); }

class NetTest : public ::testing::Test {
protected:
    NetTest() {
        QelActionQueueMgr::RestoreStartValues();
        HandledPackets().clear();
        zone.AddPlayer(&me);
        net.SetSocket(&socket);
        livePackets = QePacket::LiveCount();
    }
    ~NetTest() override {
        net.ClearSocket();
        g_pGameZone = nullptr;
    }

    void EnterZone() { g_pGameZone = &zone; }
    void Receive(const Bytes& packet) { ASSERT_TRUE(stream.Push(socket, packet)); }
    QelActionQueueMgr& Playback() { return *net.m_pActionQueueMgr; }
    // Records every category's packets.
    void RecordAll() {
        for (int c = 0; c < 256; ++c)
            if (c != 200) net.SetCategoryHandler(uint8_t(c), &RecordHandler);
    }
    // Packets made and not freed since the test began.
    int64_t LeftOver() const { return QePacket::LiveCount() - livePackets; }

    plat::TestClock clock{100000};
    LogCapture log;
    QelGame game;
    netreplay::RecordingMyCharacter& me = netreplay::AdoptLocalPlayer(game, kLocalKey);
    netreplay::RecordingZone zone;
    QeSocket socket;
    QelCltNet net;
    netreplay::ReplayStream stream;
    int64_t livePackets = 0;
};

}  // namespace nettest
