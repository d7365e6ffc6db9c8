// Hostile packets through the playback and the dispatcher: for every row of the
// minimum-length table and every flags value, every truncation and random contents
// (random header words among them), with recording neighbours. Under the sanitizers any
// read past a packet or a lost or doubled release fails the run.
#include <gtest/gtest.h>

#include <random>

#include "game/network/NetTestSupport.h"
#include "game/network/QelPacketMinLength.h"
#include "game/network/QelPacketView.h"
#include "platform/memory/Poison.h"

namespace {

using namespace nettest;

class PacketFuzz : public NetTest {};

// The fuzz tests below rely on it: a handler that reads even one byte past its packet (into
// the zeroed slack behind it) ends the run in the sanitizer build.
TEST_F(PacketFuzz, AHandlerReadingOneBytePastThePacketIsCaught) {
    if (!plat::MemoryPoisoningActive()) GTEST_SKIP() << "only the sanitizer build marks the slack";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    net.SetCategoryHandler(1, [](QelCltNet&, const QelPacketView& packet) { return packet.Data()[packet.Length()] == 0; });
    const Bytes b{20, 0, 1, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    QePacket* p = QePacket::Alloc(b.data(), uint32_t(b.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_DEATH(net.DispatchPacket(p), "use-after-poison");
    QePacket::Release(p);
}

TEST_F(PacketFuzz, TruncatedAndRandomPacketsNeverReadPastTheirEnd) {
    RecordAll();
    EnterZone();
    netreplay::RecordingZone onDemand(true);
    onDemand.AddPlayer(&me);
    g_pGameZone = &onDemand;
    netreplay::AddPartyMember(me, 8);

    std::mt19937 rng(31);
    const uint32_t keys[] = {kLocalKey, 7, 8, 0xFFFFFFFF};
    QelActionQueueMgr& playback = Playback();
    uint64_t frames = 0;
    const auto step = [&] {
        clock.Advance(10);
        playback.UpdateJitterBuffer();
        playback.ProcessQueues(&net);
        if (++frames % 97 == 0) playback.ClearOtherQueues(&net, kLocalKey);
        if (frames % 389 == 0) playback.FlushAllQueues(&net, kLocalKey);
    };
    for (const QelPacketMinLengthRow& row : QelPacketMinLength::Rows()) {
        const std::vector<uint8_t> subIds = row.subId == QelPacketMinLengthRow::kAnySubId
                                                ? std::vector<uint8_t>{0, 1, 2, 10, 52, 255}
                                                : std::vector<uint8_t>{uint8_t(row.subId)};
        for (const uint8_t subId : subIds) {
            for (uint8_t flags = 0; flags < 8; ++flags) {
                for (size_t length = 0; length <= size_t(row.minLength) + 40; ++length) {
                    for (int variant = 0; variant < 3; ++variant) {
                        Bytes b(length);
                        for (uint8_t& x : b) x = uint8_t(rng());
                        // Mostly a header that tells the truth; sometimes any word at all.
                        const uint16_t word =
                            variant == 2 ? uint16_t(rng()) : uint16_t(flags << 13 | (length & 0x1FFF));
                        if (length > 0) b[0] = uint8_t(word);
                        if (length > 1) b[1] = uint8_t(word >> 8);
                        if (length > 2) b[2] = row.category;
                        if (length > 3) b[3] = subId;
                        const uint32_t key = keys[rng() % 4];
                        const uint32_t tick = variant == 1 ? uint32_t(rng()) : 5000 + uint32_t(frames) * 10 + rng() % 900;
                        for (int i = 0; i < 4; ++i) {
                            if (length > size_t(4 + i)) b[4 + i] = uint8_t(key >> (8 * i));
                            if (length > size_t(8 + i) && flags != 2) b[8 + i] = uint8_t(tick >> (8 * i));
                        }
                        QePacket* p = QePacket::Alloc(b.data(), uint32_t(b.size()));
                        ASSERT_NE(p, nullptr);
                        if (!playback.OfferPacket(p)) {
                            net.DispatchPacket(p);
                            QePacket::Release(p);
                        }
                        if (rng() % 4 == 0) step();
                    }
                }
            }
        }
    }
    for (int i = 0; i < 300; ++i) step();
    playback.FlushAllQueues(&net, kLocalKey);
    EXPECT_EQ(playback.QueueCount(), 0u);
    EXPECT_EQ(LeftOver(), 0);
    EXPECT_FALSE(HandledPackets().empty());
}

TEST_F(PacketFuzz, RandomStreamsThroughTheReceiveLoop) {
    RecordAll();
    netreplay::RecordingZone onDemand(true);
    onDemand.AddPlayer(&me);
    g_pGameZone = &onDemand;
    std::mt19937 rng(32);
    for (int i = 0; i < 3000; ++i) {
        const size_t length = 4 + rng() % 60;
        Bytes b(length);
        for (uint8_t& x : b) x = uint8_t(rng());
        const uint16_t word = uint16_t((rng() % 8) << 13 | length);
        b[0] = uint8_t(word);
        b[1] = uint8_t(word >> 8);
        Receive(b);
        if (rng() % 3 == 0) {
            clock.Advance(10);
            net.ProcessRecv();
        }
    }
    net.ProcessRecvLocked();
    Playback().FlushAllQueues(&net, kLocalKey);
    EXPECT_EQ(LeftOver(), 0);
}

}  // namespace
