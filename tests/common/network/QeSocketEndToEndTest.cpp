// A few thousand packets of random sizes both ways between the game socket and the
// scripted server over loopback, with a window of packets in flight in each direction:
// nothing may be lost, reordered or changed.
#include <gtest/gtest.h>

#include <random>

#include "common/network/SocketTestSupport.h"

namespace {

using namespace sockettest;

struct Message {
    uint8_t category;
    uint8_t subId;
    Bytes payload;
};

std::vector<Message> RandomMessages(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Message> out;
    for (size_t i = 0; i < count; ++i) {
        // Mostly small requests, some up to the largest packet.
        const uint32_t roll = rng() % 100;
        const size_t size = roll < 70 ? rng() % 64 : roll < 95 ? rng() % 1024 : rng() % 4093;
        Message m{uint8_t(rng()), uint8_t(rng()), Bytes(size)};
        for (uint8_t& b : m.payload) b = uint8_t(rng());
        out.push_back(std::move(m));
    }
    return out;
}

TEST(QeSocketEndToEnd, ThousandsOfPacketsBothWaysArriveIntact) {
    constexpr size_t kCount = 3000;
    constexpr size_t kWindow = 24;
    const std::vector<Message> up = RandomMessages(kCount, 11);
    const std::vector<Message> down = RandomMessages(kCount, 12);
    TestServerScript script;
    script.Accept();
    for (size_t i = 0; i < kCount; ++i) {
        script.Expect(up[i].category, up[i].subId, up[i].payload);
        script.Send(down[i].category, down[i].subId, down[i].payload);
    }
    script.ExpectClosed();
    ScriptedConnection c(std::move(script));
    ASSERT_TRUE(c.Connect());

    size_t sent = 0, received = 0;
    plat::Event idle(true, false);
    int idleRounds = 0;
    while (received < kCount && idleRounds < 10000) {
        while (sent < kCount && sent - received < kWindow) {
            ASSERT_TRUE(SendRequest(c.socket, up[sent].category, up[sent].subId, up[sent].payload)) << sent;
            ++sent;
        }
        QePacket* p = c.socket.PopRecvPacket();
        if (!p) {
            idle.Wait(1);
            ++idleRounds;
            continue;
        }
        idleRounds = 0;
        const Message& m = down[received];
        ASSERT_EQ(Bytes(p->Data(), p->Data() + p->Size()), Framed(m.category, m.subId, m.payload))
            << "packet " << received;
        QePacket::Release(p);
        ++received;
    }
    EXPECT_EQ(received, kCount);
    c.socket.Close();
    ASSERT_TRUE(c.sink.WaitClosed());
    EXPECT_EQ(c.sink.Reasons(), std::vector<uint16_t>{kQeCloseOrderly});
    EXPECT_TRUE(c.ServerPassed(30000));
}

}  // namespace
