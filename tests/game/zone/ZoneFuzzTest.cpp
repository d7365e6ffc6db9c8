// Hostile zone rows through the zone's moves, and random moves and character information
// through the network client's handlers into the real zone: nothing crashes or reads out of
// bounds, and each move ends with its zone loaded or with nothing changed.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "common/gamedata/SfBaseCtrl.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketView.h"
#include "game/zone/ZoneTestSupport.h"
#include "netreplay/ReplayStream.h"

namespace {

using zonetest::ZoneFixture;

// Fixture that lays generated hostile game data over the running zone fixture, so that zone moves
// read rows built to stress the loader.
class ZoneFuzz : public ZoneFixture {
protected:
    // Hostile zone rows, marks and warp points replace the demo's game data for the test.
    void LoadHostileRows(std::mt19937& rng) {
        // A 63-character name sits in the table with empty, relative, separator-laden and
        // non-ASCII byte names. Each terrain, folder and mark name below is drawn from it at
        // random.
        const std::string longName(63, 'z');
        const std::vector<std::string> names = {"",          longName,        "\xC7\xD1\xB1\xDB.mvd", "..\\..\\x.mvd",
                                                "a/b\\c.mvd", "\\\\server\\z", "zone001.mvd",         "zone",
                                                ".mvd",      "\xC7",          "\xB8\xB6\xC0.ezo",     "a\\\\b"};
        demobuild::ZoneGameData data;
        // The row keys cover both ends of the 16-bit range plus four ordinary values, so the
        // loader meets keys 0 and 65535 beside plain ones.
        for (uint16_t key : {uint16_t(0), uint16_t(65535), uint16_t(14), uint16_t(114), uint16_t(101), uint16_t(7)}) {
            demobuild::ZoneRow row;
            row.key = key;
            row.timeAttack = rng() % 4 == 0;
            row.nameKey = u"\uC232";
            row.flags = rng();
            row.terrainName = names[rng() % names.size()];
            row.dataFolder = names[rng() % names.size()];
            for (int m = 0; m < 3; ++m) {
                demobuild::MarkRow mark;
                // Mark keys wrap in 16 bits. Key 14 gives 57, 58 and 59, while key 65535 gives
                // 262141 truncated to 65533, then 65534 and 65535.
                mark.key = uint16_t(key * 4 + m + 1);
                mark.index = uint8_t(rng());
                mark.rawName = names[rng() % names.size()];
                mark.flags = rng();
                mark.value = rng();
                row.marks.push_back(mark);
            }
            data.zones.push_back(row);
        }
        // Six warp rows with keys 1 to 6. Their middle fields are random, and the last two take
        // either 65535 or 0, and either 65535 or 7.
        for (uint16_t key = 1; key <= 6; ++key)
            data.warps.push_back({key, uint16_t(rng()), uint16_t(rng()), uint16_t(rng() % 2 ? 65535 : 0),
                                  uint16_t(rng() % 3 == 0 ? 65535 : 7)});
        // The rows are built into an image, written and loaded, and `hostile` owns the result. A
        // failed ASSERT here returns only from this helper, not from the calling test.
        hostile.reset(SfBaseCtrl::LoadImage(WriteGbdImage(demobuild::MakeZoneGameData(data)), {}));
        ASSERT_NE(hostile, nullptr);
        // The six row keys plus 99, which has no row, so some moves ask for a zone the data lacks.
        keys = {0, 65535, 14, 114, 101, 7, 99};
    }
    void TearDown() override {
        // The hostile data is released before the base fixture tears the game down.
        hostile.reset();
        ZoneFixture::TearDown();
    }
    std::unique_ptr<SfBaseCtrl> hostile;
    std::vector<uint16_t> keys;
};

TEST_F(ZoneFuzz, HostileRowsLoadOrChangeNothing) {
    AdoptPlayer();
    // Zone A is entered first, so every move starts from a loaded zone whose proto can be
    // compared.
    QelGameZone* zone = EnterZone(demobuild::kZoneA.proto);
    ASSERT_NE(zone, nullptr);
    // A fixed seed makes every run draw the same rows and moves.
    std::mt19937 rng(86);
    LoadHostileRows(rng);
    for (int i = 0; i < 40; ++i) {
        // The key fills the low 16 bits under a fixed high part; key 65535 gives 0x0300FFFF.
        const uint32_t proto = 0x03000000u | keys[rng() % keys.size()];
        const uint32_t before = zone->GetCurrentZoneProto();
        const plat::d3dx::Vector3 at{float(rng() % 65536), float(rng() % 65536), float(rng() % 65536)};
        // A move either reports success with the requested proto current and the zone loaded, or
        // reports failure with the previous proto left in place.
        const bool moved = zone->MoveZone(proto, at, uint16_t(rng()), rng() % 2);
        if (moved) {
            EXPECT_EQ(zone->GetCurrentZoneProto(), proto);
            EXPECT_TRUE(zone->m_bZoneLoaded);
        } else {
            EXPECT_EQ(zone->GetCurrentZoneProto(), before);
        }
    }
}

TEST_F(ZoneFuzz, RandomMovesAndCharacterInformationThroughTheHandlers) {
    AdoptPlayer();
    // The network and the main client connection must exist before GetCltNet can return one.
    game->InitNetwork();
    game->CreateMainCltNet();
    QelCltNet* net = game->GetCltNet();
    ASSERT_NE(net, nullptr);
    ASSERT_NE(EnterZone(demobuild::kZoneA.proto), nullptr);
    std::mt19937 rng(2086);
    // Two real zones, two other protos, zero and all ones feed both packet kinds.
    const uint32_t protos[] = {demobuild::kZoneA.proto, demobuild::kZoneB.proto, 0x03000003, 0x03000063, 0, 0xFFFFFFFF};
    for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> payload;
        // Writes the low `bytes` bytes of `v`, least significant first; 0x03000003 in four bytes
        // becomes 03 00 00 03.
        const auto put = [&](uint64_t v, int bytes) {
            for (int b = 0; b < bytes; ++b) payload.push_back(uint8_t(v >> (8 * b)));
        };
        std::vector<uint8_t> packet;
        // About one packet in three is the single-byte zone-user packet, and the rest are move
        // packets.
        if (rng() % 3 == 0) {
            // The end of the character information in the zone: the same zone again.
            game->m_nCurrentZoneProto = protos[rng() % std::size(protos)];
            put(rng() % 256, 1);
            packet = netreplay::MakePacket(51, 23, payload);
            QelCltNet::PkZUserHandle(*net, QelPacketView(packet.data(), uint16_t(packet.size())));
        } else {
            // The move body is a 4-byte proto, three 2-byte coordinates, one random byte and one
            // 0-or-1 byte.
            put(protos[rng() % std::size(protos)], 4);
            for (int c = 0; c < 3; ++c) put(rng() % 65536, 2);
            put(rng() % 256, 1);
            put(rng() % 2, 1);
            packet = netreplay::MakePacket(63, 2, payload);
            QelCltNet::PkZMoveHandle(*net, QelPacketView(packet.data(), uint16_t(packet.size())));
        }
        // After any packet, the global zone must still exist and still be loaded.
        ASSERT_NE(g_pGameZone, nullptr);
        EXPECT_TRUE(g_pGameZone->m_bZoneLoaded) << "each move ends loaded or changes nothing";
    }
}

}  // namespace
