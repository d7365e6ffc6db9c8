// The minimum-length table as the dispatcher applies it, and the bounded log of drops.
#include "game/network/QelPacketMinLength.h"

#include <gtest/gtest.h>

#include "game/network/NetTestSupport.h"

namespace {

using namespace nettest;

class MinLength : public NetTest {};

// A packet of exactly `length` bytes.
Bytes OfLength(uint8_t category, uint8_t subId, size_t length) { return MakePacket(category, subId, Bytes(length - 4, 0)); }

TEST_F(MinLength, EveryRowDropsOneByteLessAndPassesItsMinimum) {
    RecordAll();
    EnterZone();
    for (const QelPacketMinLengthRow& row : QelPacketMinLength::Rows()) {
        std::vector<uint8_t> subIds;
        if (row.subId == QelPacketMinLengthRow::kAnySubId)
            subIds = {0, 1, 2, 255};
        else
            subIds = {uint8_t(row.subId)};
        for (const uint8_t subId : subIds) {
            SCOPED_TRACE(testing::Message() << int(row.category) << "/" << int(subId));
            EXPECT_EQ(QelPacketMinLength::Get(row.category, subId), row.minLength);
            log.Reset();
            HandledPackets().clear();
            zone.zonePackets.clear();
            // A row that needs the header only has no shorter packet that names its sub-id.
            if (row.minLength > QelPacketMinLength::kHeaderBytes) {
                QePacket* shortPacket = NewPacket(OfLength(row.category, subId, row.minLength - 1));
                EXPECT_EQ(net.DispatchPacket(shortPacket), 1);
                QePacket::Release(shortPacket);
                EXPECT_TRUE(log.Has(plat::FormatA("[Clt Net] Dropped short packet [Main = %d] [Sub = %d] length %d < %d",
                                                  row.category, subId, row.minLength - 1, row.minLength)));
            }
            Bytes wholeBytes = OfLength(row.category, subId, row.minLength);
            // The key change's answer also needs a count of at least 4 key bytes.
            if (row.category == 3 && subId == 20) wholeBytes[4] = 4;
            QePacket* whole = NewPacket(wholeBytes);
            net.DispatchPacket(whole);
            QePacket::Release(whole);
            EXPECT_EQ(HandledPackets().size() + zone.zonePackets.size(), 1u);
        }
    }
    // A packet of no row needs its header only.
    EXPECT_EQ(QelPacketMinLength::Get(52, 2), QelPacketMinLength::kHeaderBytes);
    EXPECT_EQ(QelPacketMinLength::Get(1, 1), QelPacketMinLength::kHeaderBytes);
}

TEST_F(MinLength, AFloodOfShortPacketsWritesABoundedNumberOfLines) {
    RecordAll();
    for (int i = 0; i < 2000; ++i) Receive(OfLength(52, 3, 8));
    for (int i = 0; i < 3; ++i) Receive(OfLength(52, 5, 8));
    net.ProcessRecv();
    EXPECT_TRUE(HandledPackets().empty());
    EXPECT_EQ(CapturedCount(log.Lines(), "[Clt Net] Dropped short packet [Main = 52] [Sub = 3] length 8 < 21"), 1u);
    EXPECT_EQ(CapturedCount(log.Lines(), "[Clt Net] Dropped short packet [Main = 52] [Sub = 5] length 8 < 17"), 1u);
    // The counts come when the connection closes, once.
    EXPECT_FALSE(log.Has("more short packets"));
    net.ProcessRecvLocked();
    EXPECT_EQ(CapturedCount(log.Lines(), "[Clt Net] Dropped 1999 more short packets [Main = 52] [Sub = 3]"), 1u);
    EXPECT_EQ(CapturedCount(log.Lines(), "[Clt Net] Dropped 2 more short packets [Main = 52] [Sub = 5]"), 1u);
    // A new connection logs its first short packet again.
    Receive(OfLength(52, 3, 8));
    net.ProcessRecv();
    EXPECT_EQ(CapturedCount(log.Lines(), "[Clt Net] Dropped short packet [Main = 52] [Sub = 3] length 8 < 21"), 2u);
    EXPECT_EQ(LeftOver(), 0);
}

}  // namespace
