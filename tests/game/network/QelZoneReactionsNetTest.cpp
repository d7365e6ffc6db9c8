// The zone's reactions reached through the network client: the landed handlers of the key
// and the dispatcher's category 200 into the real zone, and the requests reactions send.
#include <gtest/gtest.h>

#include <memory>

#include "game/character/CharacterTestSupport.h"
#include "game/network/ZoneTestSupport.h"
#include "game/zone/QelMyParty.h"
#include "zonetool/WorldPackets.h"

namespace {

using namespace zonetest;

class ZoneCategory : public chartest::TestCharacter {
public:
    explicit ZoneCategory(uint32_t key) : TestCharacter(key) {}
    void ReceiveZonePacket(const uint32_t (&r)[3], float angle, uint8_t subId, uint32_t value) override {
        got.push_back(plat::FormatA("%u %u %u %.2f %d %u", r[0], r[1], r[2], angle, int(subId), value));
    }
    std::vector<std::string> got;
};

class ZoneReactionsNet : public ZoneNet {
protected:
    QelGameZone real;
};

TEST_F(ZoneReactionsNet, TheKeyAndCategory200ReachTheRealZone) {
    ASSERT_EQ(g_pGameZone, &real);
    Dispatch(51, 28, U32s({0x30}));
    EXPECT_EQ(me.m_NetKey, 0x30u);
    auto* npc = static_cast<ZoneCategory*>(real.InsertNonPlayer(std::make_unique<ZoneCategory>(0x60)));
    const zonetool::WorldPacket message = zonetool::ZoneMessage(4, 0x60, 9, 1, 2, 3, -5712);
    Dispatch(message.Bytes());
    EXPECT_EQ(npc->got, std::vector<std::string>{"1 2 3 -1.00 4 9"});
    // Cut short: the dispatcher's table drops it, and the zone's reaction on its own too.
    Bytes cut = message.Bytes();
    cut.resize(25);
    cut[0] = 25;
    Dispatch(cut);
    EXPECT_FALSE(real.ReceiveZonePacket(QelPacketView(cut.data(), cut.size())));
    EXPECT_EQ(npc->got.size(), 1u);
    EXPECT_TRUE(log.Has("[QelGameZone::ReceiveZonePacket] short packet 200/4: 25 bytes"));
}

TEST_F(ZoneReactionsNet, TheLocalPlayersBlinkAndAStrangersGreetingAnswerTheServer) {
    const zonetool::WorldPacket blink =
        zonetool::WorldPacket(52, 8, 19).U32(4, kLocalKey).Position(12, 1, 2, 3).U8(18, 0);
    EXPECT_TRUE(real.ReceiveWorldPacket(QelPacketView(blink.Data(), blink.Size())));
    me.GetMyParty()->OnMsgPartyPlayerHi(0x999, 1, 1);
    EXPECT_EQ(SentIds(), (std::vector<std::string>{"52/235", "57/11"}));
}

}  // namespace
