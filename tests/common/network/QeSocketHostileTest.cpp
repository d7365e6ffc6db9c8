// Streams a hostile or broken server might send: random bytes, and valid packet streams
// with flipped bits or cut short. The socket must end the connection with one of its
// reasons and queue only whole, well-formed packets, without reading out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "common/network/QeKeyStream.h"
#include "common/network/SocketTestSupport.h"

namespace {

using namespace sockettest;

// A valid stream of a few packets, as it goes on the wire.
Bytes ValidStream(std::mt19937& rng) {
    Bytes wire;
    const int count = 1 + int(rng() % 5);
    for (int i = 0; i < count; ++i) {
        Bytes payload(rng() % 300);
        for (uint8_t& b : payload) b = uint8_t(rng());
        const Bytes p = Framed(uint8_t(rng()), uint8_t(rng()), payload);
        wire.insert(wire.end(), p.begin(), p.end());
    }
    uint8_t pos = kQeKeyStreamStart;
    QeApplyKeyStream(wire.data(), wire.size(), QeSocketKeyTable(), &pos);
    return wire;
}

TEST(QeSocketHostile, BrokenStreamsCloseWithAReasonAndQueueOnlyWholePackets) {
    std::mt19937 rng(20090615);
    const std::set<uint16_t> allowed = {kQeClosePeerClosed, kQeCloseBrokenStream, kQeCloseBadLength,
                                        kQeCloseReset};
    for (int round = 0; round < 120; ++round) {
        Bytes wire = ValidStream(rng);
        switch (round % 3) {
        case 0:  // random bytes
            for (uint8_t& b : wire) b = uint8_t(rng());
            break;
        case 1:  // bit flips
            for (int f = 0; f < 1 + int(rng() % 4); ++f) wire[rng() % wire.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 2:  // cut short
            wire.resize(rng() % wire.size());
            break;
        }
        TestServerScript script;
        script.Accept();
        if (!wire.empty()) script.SendWire(wire);
        script.Close();
        ScriptedConnection c(std::move(script));
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(c.sink.WaitClosed()) << round;
        const std::vector<uint16_t> reasons = c.sink.Reasons();
        ASSERT_EQ(reasons.size(), 1u) << round;
        EXPECT_TRUE(allowed.count(reasons[0])) << "round " << round << " reason " << reasons[0];
        while (QePacket* p = c.socket.PopRecvPacket()) {
            EXPECT_GE(p->Size(), kQePacketMinBytes);
            EXPECT_LE(p->Size(), kQePacketMaxBytes);
            EXPECT_EQ(QePacketLength(p->Data()), p->Size());
            QePacket::Release(p);
        }
    }
}

}  // namespace
