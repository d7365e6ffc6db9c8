// The zone server's replies of the entry, exit and zone-move road, each truncated at every
// length and with flipped bits, through the real handlers with recording neighbours. Under
// the sanitizers any read past a packet fails the run; the client ends in a known state.
#include <gtest/gtest.h>

#include <random>

#include "game/network/ZoneTestSupport.h"

namespace {

using namespace zonetest;

Bytes ZoneReply(uint8_t category, uint8_t subId, size_t packetBytes, std::initializer_list<std::pair<size_t, uint32_t>> u32s) {
    Bytes payload(packetBytes - 4, 0);
    for (const auto& [at, v] : u32s)
        for (int i = 0; i < 4 && at - 4 + i < payload.size(); ++i) payload[at - 4 + i] = uint8_t(v >> (8 * i));
    return MakePacket(category, subId, payload);
}

class ZoneReplyFuzz : public ZoneNet {};

TEST_F(ZoneReplyFuzz, TruncatedAndFlippedRepliesEndInAKnownState) {
    const std::vector<Bytes> replies = {
        ZoneReply(51, 2, 8, {{4, 0}}),
        ZoneReply(51, 12, 4, {}),
        ZoneReply(51, 13, 304, {{4, 1001}, {212, 10}}),
        ZoneReply(51, 14, 4, {}),
        ZoneReply(51, 17, 42, {{4, 0x615f7670}, {36, 0x30303031}}),
        ZoneReply(51, 32, 13, {{4, 1}, {5, 1001}, {9, 0x2A}}),
        ZoneReply(51, 22, 4, {}),
        ZoneReply(51, 24, 335, {{4, 0x2A}, {163, 10}, {200, 100}, {216, 100}}),
        ZoneReply(51, 23, 5, {{4, 0xFF}}),
        ZoneReply(51, 35, 4, {}),
        ZoneReply(51, 26, 12, {{4, 7}, {8, 99}}),
        ZoneReply(51, 36, 40, {{32, 1}}),
        ZoneReply(51, 47, 152, {{4, 0x00000206}}),
        ZoneReply(51, 52, 10, {{4, 1001}, {8, 60}}),
        ZoneReply(51, 251, 4, {}),
        ZoneReply(51, 255, 8, {{4, 0x310039}}),
        ZoneReply(2, 42, 4, {}),
        ZoneReply(2, 11, 8, {{4, 3}}),
        ZoneReply(2, 12, 8, {{4, 236}}),
        ZoneReply(2, 44, 4, {}),
        ZoneReply(2, 49, 8, {{4, 0}}),
        ZoneReply(2, 255, 8, {{4, 0x10000001}}),
        ZoneReply(2, 13, 4, {}),
        ZoneReply(63, 2, 16, {{4, 0x03010005}, {8, 0x00C80064}}),
        ZoneReply(63, 11, 11, {{4, 1}, {8, 11}}),
        ZoneReply(63, 13, 7, {{4, 11}}),
        ZoneReply(63, 16, 8, {{4, 0x00010000}}),
        ZoneReply(63, 22, 8, {{4, 5}}),
        ZoneReply(63, 255, 16, {{4, 0x1205}, {8, 30}, {12, 40}}),
    };
    SwitchFlow(QelGame::kFlowLobby);
    EnterZone();
    std::mt19937 rng(51);
    const auto deliver = [&](Bytes b) {
        // The header word tells the truncated length, as the socket's split gives it.
        if (b.size() >= 2) {
            b[0] = uint8_t(b.size());
            b[1] = uint8_t(b.size() >> 8);
        }
        Dispatch(b);
        Tick();
    };
    for (int round = 0; round < 2; ++round) {
        for (const Bytes& reply : replies) {
            for (size_t length = 0; length <= reply.size(); ++length)
                deliver(Bytes(reply.begin(), reply.begin() + long(length)));
            for (int flip = 0; flip < 24; ++flip) {
                Bytes b = reply;
                const size_t bit = rng() % ((b.size() - 2) * 8);
                b[2 + bit / 8] ^= uint8_t(1u << (bit % 8));
                deliver(b);
            }
        }
        // The second round in the zone flow, as after the entry.
        SwitchFlow(QelGame::kFlowZone);
    }
    EXPECT_EQ(LeftOver(), 0);
    EXPECT_GE(game.GetCurrentFlowId(), QelGame::kFlowIntro);
    EXPECT_LE(game.GetCurrentFlowId(), QelGame::kFlowZone);
    EXPECT_FALSE(game.m_bGameCleared);
}

}  // namespace
