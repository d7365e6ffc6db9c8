// The zone server's replies of the entry, exit and zone-move road, each truncated at every
// length and with flipped bits, through the real handlers with recording neighbours. Under
// the sanitizers any read past a packet fails the run; the client ends in a known state.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "game/character/QelCharBaseData.h"
#include "game/character/QelCustomize.h"
#include "game/character/QelMyCharacter.h"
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
        ZoneReply(51, 43, 8, {{4, 1}}),
        ZoneReply(51, 45, 8, {{4, 2}}),
        ZoneReply(51, 49, 8, {{4, 2}}),
        ZoneReply(51, 51, 9, {{4, 1001}, {8, 1}}),
        ZoneReply(51, 53, 12, {{4, 3}, {8, 1}}),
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

// The character's data (51/24) and the penalty message (51/36), truncated at every length and
// with flipped bits, through the handlers into a real local player in the zone flow: what it
// keeps stays within its bounds, and the whole messages still apply.
TEST_F(ZoneReplyFuzz, CutAndFlippedCharacterDataAndPenaltiesReachARealLocalPlayer) {
    SwitchFlow(QelGame::kFlowZone);
    EnterZone();
    zone.Remove(kLocalKey);
    QelMyCharacter* real = game.SetMyCharacter(std::make_unique<QelMyCharacter>(0));
    real->m_NetKey = kLocalKey;
    zone.AddPlayer(real);
    Payload base(QelCharBaseData::kPacketBytes);
    base.U32(4, kLocalKey).Utf16(20, std::u16string(40, u'n')).U32(112, 99).U32(116, 4).U32(163, 12);
    base.U32(200, 80).U32(216, 100).U32(204, 30).U32(220, 50);
    // Key, a mute type, the end time, the reason's stated length past its end, the reason.
    Payload penalty(QelMyCharacter::kPenaltyReasonAt + 8);
    penalty.U32(QelMyCharacter::kPenaltyKeyAt, kLocalKey).U32(QelMyCharacter::kPenaltyTypeAt, 0x808);
    penalty.U16(QelMyCharacter::kPenaltyEndAt, 2026).U16(QelMyCharacter::kPenaltyEndAt + 2, 12);
    penalty.U16(QelMyCharacter::kPenaltyReasonLengthAt, 900).Utf16(QelMyCharacter::kPenaltyReasonAt, u"spam");
    const Bytes replies[] = {MakePacket(51, 24, base.b), MakePacket(51, 36, penalty.b)};
    std::mt19937 rng(36);
    const auto deliver = [&](Bytes b) {
        if (b.size() >= 2) {
            b[0] = uint8_t(b.size());
            b[1] = uint8_t(b.size() >> 8);
        }
        Dispatch(b);
        ASSERT_NE(game.GetMyCharacter(), nullptr);
        ASSERT_NE(real->m_pCustomize, nullptr);
        EXPECT_LE(real->m_pCustomize->GetHeightIndex(), 10);
        EXPECT_LE(real->m_strName.size(), 40u);
        // One penalty a type: a type held already only takes the new end time.
        std::set<uint64_t> types;
        for (const QelPenalty& p : real->m_Penalties) {
            EXPECT_TRUE(types.insert(p.type).second) << p.type;
            EXPECT_LE(p.reason.size(), 1023u);
        }
    };
    for (const Bytes& reply : replies) {
        for (size_t length = 0; length <= reply.size(); ++length) deliver(Bytes(reply.begin(), reply.begin() + long(length)));
        for (int flip = 0; flip < 64; ++flip) {
            Bytes b = reply;
            const size_t bit = rng() % ((b.size() - 2) * 8);
            b[2 + bit / 8] ^= uint8_t(1u << (bit % 8));
            deliver(b);
        }
    }
    // The whole messages once more: the data applied, the mute announced in the chat.
    real->m_Penalties.clear();
    gui.calls.clear();
    deliver(replies[0]);
    deliver(replies[1]);
    EXPECT_EQ(real->m_strName, std::u16string(40, u'n'));
    EXPECT_EQ(real->m_nLevel, 12);
    EXPECT_EQ(real->m_nHP, 80u);
    EXPECT_EQ(real->m_nMaxMP, 50u);
    EXPECT_EQ(real->m_pCustomize->GetHeightIndex(), 10);
    ASSERT_EQ(real->m_Penalties.size(), 1u);
    EXPECT_EQ(real->m_Penalties[0].reason, u"spam");
    EXPECT_EQ(std::count(gui.calls.begin(), gui.calls.end(), "chat 3 IDS_PENALTY_MUTE_MSG"), 1);
    EXPECT_EQ(LeftOver(), 0);
}

}  // namespace
