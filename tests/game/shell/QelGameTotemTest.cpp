// Totems: the three messages in the server's layout, the record's life through the server's
// packet, and the name plate with the time left.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "common/file/LogCapture.h"
#include "game/character/CharacterTestSupport.h"
#include "game/network/QelPacketView.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"
#include "zonetool/WorldPackets.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

TEST(QelTotemInfo, TheThreeMessagesByteForByte) {
    QelTotemInfo totem;
    totem.position[0] = 123.9f;
    totem.position[1] = -4.5f;
    totem.position[2] = 300.0f;
    totem.expiry = 1000;
    EXPECT_EQ(B(totem.BuildAppear(0x02)), (Bytes{0x00, 0x20, 52, 54, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0,
                                                   0xDC, 0x03, 0x00, 0x66, 0x02, 123, 0, 0xFC, 0xFF, 0x2C, 0x01,
                                                   0, 0, 0xA3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(B(QelTotemInfo::BuildStatusEnd(0x2A)),
              (Bytes{0x00, 0x20, 65, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(B(totem.BuildStatusBegin(0x2A, 990)),
              (Bytes{0x00, 0x20, 65, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF,
                     0x40, 0xDB, 0x3D, 0x14, 100, 0, 0, 0, 3, 0, 0, 0}));
}

TEST(QelTotemInfo, TimeLeftKeepsEveryTimeThatFitsAndClampsTheRest) {
    QelTotemInfo totem;
    EXPECT_EQ(totem.TenthsLeft(5000), 0u) << "no end time";
    totem.expiry = 5000 + 86400;
    EXPECT_EQ(totem.TenthsLeft(5000), 864000u);
    totem.expiry = int64_t(20) * 365 * 86400;
    EXPECT_EQ(totem.TenthsLeft(0), uint32_t(std::numeric_limits<int32_t>::max())) << "20 years";
    EXPECT_EQ(QelTotemInfo::TimeText(90061), u"1 day");
    EXPECT_EQ(QelTotemInfo::TimeText(7200), u"2 hour");
    EXPECT_EQ(QelTotemInfo::TimeText(61), u"1 min");
    EXPECT_EQ(QelTotemInfo::TimeText(59), u"59 sec");
    EXPECT_EQ(QelTotemInfo::TimeText(0), u"");
    EXPECT_EQ(QelTotemInfo::TimeText(-3), u"");
}

class Totems : public ::testing::Test {
protected:
    Totems() {
        GetProgramSwitches().developerMode = true;
        game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(0x2A));
        zone.m_nZoneNumber = 7;
    }
    ~Totems() override { GetProgramSwitches().Reset(); }
    QelBaseCharacter* PlaceTotemCharacter() {
        return zone.InsertNonPlayer(std::make_unique<chartest::TestCharacter>(QelTotemInfo::kCharacterKey));
    }
    void Receive(const zonetool::WorldPacket& p) { game.ReceiveTotem(QelPacketView(p.Data(), p.Size())); }

    plat::TestClock clock{100000};
    LogCapture log;
    QelGame game;
    QelGameZone zone;
};

TEST_F(Totems, APacketFillsTheRecordAndZoneZeroRemovesTheTotem) {
    Receive(zonetool::Totem(7, 10, 20, 30, 60));
    const QelTotemInfo& totem = game.m_Totems[0];
    EXPECT_EQ(totem.id, 0);
    EXPECT_EQ(totem.zoneId, 7);
    EXPECT_EQ(totem.position[2], 30.0f);
    EXPECT_EQ(totem.expiry, plat::Time64() + 60);
    EXPECT_EQ(game.m_Totems[1].id, -1) << "the second record stays empty";

    PlaceTotemCharacter();
    Receive(zonetool::Totem(0, 0, 0, 0, 0));
    EXPECT_EQ(zone.FindNonPlayer(QelTotemInfo::kCharacterKey), nullptr);
    EXPECT_EQ(totem.id, -1);
    EXPECT_EQ(totem.zoneId, 0);
    EXPECT_EQ(totem.expiry, 0);

    // A packet cut short is dropped.
    std::vector<uint8_t> cut = zonetool::Totem(7, 1, 2, 3, 4).Bytes();
    cut.resize(15);
    cut[0] = 15;
    game.ReceiveTotem(QelPacketView(cut.data(), cut.size()));
    EXPECT_TRUE(log.Has("[QelGame::ReceiveTotem] short packet: 15 bytes"));
    EXPECT_EQ(totem.zoneId, 0);
}

TEST_F(Totems, ThePlateShowsTheTimeLeftAtMostEveryHalfSecond) {
    QelBaseCharacter* character = PlaceTotemCharacter();
    QelTotemInfo& totem = game.m_Totems[0];
    totem.id = 0;
    totem.zoneId = 7;
    totem.expiry = plat::Time64() + 90061;
    game.UpdateTotemNamePlate(totem);
    EXPECT_EQ(character->m_strDisplayName, u"IDS_TOTEM_NAME1 (1 day)");
    totem.expiry = plat::Time64() + 59;
    clock.Advance(500);
    game.UpdateTotemNamePlate(totem);
    EXPECT_EQ(character->m_strDisplayName, u"IDS_TOTEM_NAME1 (1 day)") << "500 ms are not yet more than 500";
    clock.Advance(1);
    game.UpdateTotemNamePlates();
    EXPECT_EQ(character->m_strDisplayName, u"IDS_TOTEM_NAME1 (59 sec)");
    // Without an end time, or with none left, the name alone; the game's timers refresh it.
    totem.expiry = 0;
    clock.Advance(501);
    game.UpdateGameTimers();
    EXPECT_EQ(character->m_strDisplayName, u"IDS_TOTEM_NAME1");
    totem.expiry = plat::Time64();
    character->UpdateDisplayName(u"x");
    clock.Advance(501);
    game.UpdateGameTimers();
    EXPECT_EQ(character->m_strDisplayName, u"IDS_TOTEM_NAME1");
    // A removed record leaves the plate alone.
    totem.id = -1;
    character->UpdateDisplayName(u"x");
    clock.Advance(501);
    game.UpdateTotemNamePlates();
    EXPECT_EQ(character->m_strDisplayName, u"x");
}

TEST_F(Totems, AnotherZoneOnlyHidesAndTheEndOfLoadingShowsAgain) {
    PlaceTotemCharacter();
    // Without the prototype's rows nothing shows until the next loading.
    game.UpdateTotem(9, 1, 2, 3, 0);
    EXPECT_NE(zone.FindNonPlayer(QelTotemInfo::kCharacterKey), nullptr);
    game.ShowTotem(game.m_Totems[0], false, false);
    EXPECT_EQ(zone.FindNonPlayer(QelTotemInfo::kCharacterKey), nullptr);
    // The end of a zone's loading shows every record with a zone: its plate in its zone.
    QelBaseCharacter* character = PlaceTotemCharacter();
    game.m_Totems[0].zoneId = 7;
    zone.ShowLoadingOff();
    EXPECT_EQ(character->m_strDisplayName, u"IDS_TOTEM_NAME1");
}

}  // namespace
