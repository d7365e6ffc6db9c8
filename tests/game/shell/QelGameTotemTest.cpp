// Totems: the three messages in the server's layout, the record's life through the server's
// packet, and the name plate with the time left.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "game/character/CharacterTestSupport.h"
#include "game/network/QelPacketView.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelAppearRecords.h"
#include "game/zone/QelGameZone.h"
#include "questtool/QuestFixtures.h"
#include "platform/time/Clock.h"
#include "zonetool/WorldPackets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies a fixed-size array into a vector so each message builder's result compares with EXPECT_EQ
// against a brace-listed Bytes value.
template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// Pins every byte of the appear, status-end and status-begin messages for one record, so any
// change in field order, width or sign fails here.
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
    // The status-begin message also takes a current time (990 here, against an expiry of 1000), so
    // its tail depends on both the argument and the record.
    EXPECT_EQ(B(totem.BuildStatusBegin(0x2A, 990)),
              (Bytes{0x00, 0x20, 65, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF,
                     0x40, 0xDB, 0x3D, 0x14, 100, 0, 0, 0, 3, 0, 0, 0}));
}

// A zero expiry means no end time and gives 0. One day ahead gives 86400 s × 10 = 864000 tenths.
// Twenty years is 630720000 s, or 6307200000 tenths, which is past INT32_MAX, so the result is
// clamped to that maximum.
TEST(QelTotemInfo, TimeLeftKeepsEveryTimeThatFitsAndClampsTheRest) {
    QelTotemInfo totem;
    EXPECT_EQ(totem.TenthsLeft(5000), 0u) << "no end time";
    totem.expiry = 5000 + 86400;
    EXPECT_EQ(totem.TenthsLeft(5000), 864000u);
    totem.expiry = int64_t(20) * 365 * 86400;
    EXPECT_EQ(totem.TenthsLeft(0), uint32_t(std::numeric_limits<int32_t>::max())) << "20 years";
    // TimeText uses only the largest whole unit: 90061 s is 1 day 1 h 1 min 1 s and shows "1 day".
    // Units take no plural ("2 hour"). Under a minute shows seconds, and zero or negative gives
    // empty text.
    EXPECT_EQ(QelTotemInfo::TimeText(90061), u"1 day");
    EXPECT_EQ(QelTotemInfo::TimeText(7200), u"2 hour");
    EXPECT_EQ(QelTotemInfo::TimeText(61), u"1 min");
    EXPECT_EQ(QelTotemInfo::TimeText(59), u"59 sec");
    EXPECT_EQ(QelTotemInfo::TimeText(0), u"");
    EXPECT_EQ(QelTotemInfo::TimeText(-3), u"");
}

// The destructor resets the program switches so developer mode does not carry into later tests.
class Totems : public ::testing::Test {
protected:
    Totems() {
        GetProgramSwitches().developerMode = true;
        game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(0x2A));
        zone.m_nZoneNumber = 7;
    }
    ~Totems() override { GetProgramSwitches().Reset(); }
    // Inserts a plain test character under the totem's fixed key, so tests can check removal and
    // the name plate without any game data rows.
    QelBaseCharacter* PlaceTotemCharacter() {
        return zone.InsertNonPlayer(std::make_unique<chartest::TestCharacter>(QelTotemInfo::kCharacterKey));
    }
    void Receive(const zonetool::WorldPacket& p) { game.ReceiveTotem(QelPacketView(p.Data(), p.Size())); }
    // Counts occurrences of text in the captured log. Each search restarts one character after the
    // last match, so overlapping matches count too: "aa" in "aaa" gives 2.
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (size_t at = log.Lines().find(text); at != std::string::npos; at = log.Lines().find(text, at + 1)) ++n;
        return n;
    }

    // Members are built in declaration order and destroyed in reverse, so the clock, the log
    // capture and the store outlive the game and the zone.
    plat::TestClock clock{100000};
    LogCapture log;
    // Rows some tests load (before the game and zone, which go first).
    struct StoreDeleter {
        void operator()(SfBaseCtrl* s) const { delete s; }
    };
    std::unique_ptr<SfBaseCtrl, StoreDeleter> store;
    QelGame game;
    QelGameZone zone;
};

// The first packet fills record 0 (zone 7, height 30, expiry now + 60) and leaves record 1 with id
// -1. A zone-0 packet then clears the record and removes the character.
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
    // The buffer is cut to 15 bytes with its first byte set to 15. ReceiveTotem logs that size and
    // drops the packet, so the cleared record keeps zone 0.
    cut.resize(15);
    cut[0] = 15;
    game.ReceiveTotem(QelPacketView(cut.data(), cut.size()));
    EXPECT_TRUE(log.Has("[QelGame::ReceiveTotem] short packet: 15 bytes"));
    EXPECT_EQ(totem.zoneId, 0);
}

// The plate is rewritten only once strictly more than 500 ms have passed since the last write. At
// +500 it keeps "1 day", and at +501 it shows the new 59 seconds.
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
    // An expiry equal to now leaves no time. The "x" written first proves that UpdateGameTimers
    // rewrote the plate to the bare name.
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

// The NPC appear reader parses the totem's appear message. The position is truncated to cells
// (10.7 gives cellX 10), the third coordinate lands in formKey, and the base class is the argument
// passed to BuildAppear.
TEST(QelTotemInfo, TheAppearMessageReadsAsAnNpcRecord) {
    QelTotemInfo totem;
    totem.position[0] = 10.7f;
    totem.position[1] = 20.0f;
    totem.position[2] = 30.0f;
    const auto message = totem.BuildAppear(0x05);
    QelNpcAppearRecord record;
    ASSERT_TRUE(record.Read(message));
    EXPECT_EQ(record.netKey, QelTotemInfo::kCharacterKey);
    EXPECT_EQ(record.proto, QelTotemInfo::kNpcProto) << "a form row's proto";
    EXPECT_EQ(record.baseClass, 0x05);
    EXPECT_EQ(record.cellX, 10);
    EXPECT_EQ(record.cellZ, 20);
    EXPECT_EQ(record.formKey, 30) << "read, but only a transformed NPC uses it";
    EXPECT_FALSE(record.IsTransformed());
    EXPECT_EQ(record.facing, 0);
    EXPECT_TRUE(record.IsAlive());
    EXPECT_EQ(record.AppearState(), 5);
    EXPECT_FALSE(record.IsElite());
}

// The totem's prototype row (a form row) and the NPC row it places.
class TotemsWithRows : public Totems {
protected:
    // Adds NPC row 40 and a placement row keyed by the low 16 bits of kNpcProto that refers to it.
    // The spawned character's proto then ends in 40.
    static constexpr uint16_t kTotemNpc = 40;
    TotemsWithRows() {
        skillfix::GameData data;
        questfix::Npc(data, kTotemNpc, "totem", 2, 1);
        questfix::Placement(data, uint16_t(QelTotemInfo::kNpcProto & 0xFFFF), "", 1, 2, 3, 7, kTotemNpc);
        store.reset(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}));
    }
    QelBaseCharacter* Shown() { return zone.FindNonPlayer(QelTotemInfo::kCharacterKey); }
    // Counts fading entries under the totem key. Each departure adds one, so the test sees 1, 2
    // and 3 as the character is replaced, hidden and removed.
    size_t Fading() {
        size_t n = 0;
        for (uint32_t key : zone.GetFadingKeys()) n += key == QelTotemInfo::kCharacterKey;
        return n;
    }
};

// A 60 s expiry shows "1 min" and a 3600 s expiry shows "1 hour". A packet for the shown zone
// swaps in a new character. A packet for another zone hides it until that zone finishes loading,
// and the log shows no duplicate insert.
TEST_F(TotemsWithRows, TheCharacterComesThroughTheNpcAppearAndLeavesThroughTheDisappear) {
    Receive(zonetool::Totem(7, 10, 20, 30, 60));
    QelBaseCharacter* first = Shown();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_nProto & 0xFFFF, kTotemNpc) << "the form row's NPC";
    EXPECT_EQ(first->m_nAppearState, 5);
    EXPECT_EQ(first->m_strDisplayName, u"IDS_TOTEM_NAME1 (1 min)");
    EXPECT_EQ(Fading(), 0u);

    // Another packet for the zone shown: the character leaves (type 0) and a new one comes.
    clock.Advance(501);
    Receive(zonetool::Totem(7, 11, 21, 31, 3600));
    QelBaseCharacter* second = Shown();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(Fading(), 1u);
    EXPECT_EQ(second->m_strDisplayName, u"IDS_TOTEM_NAME1 (1 hour)");

    // A packet for another zone only hides it.
    Receive(zonetool::Totem(9, 1, 2, 3, 0));
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(Fading(), 2u);
    zone.ShowLoadingOff();
    EXPECT_EQ(Shown(), nullptr) << "the character only in the totem's own zone";
    zone.m_nZoneNumber = 9;
    zone.ShowLoadingOff();
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Logged("already in NonPlayer List"), 0u);

    // Zone 0 removes it.
    Receive(zonetool::Totem(0, 0, 0, 0, 0));
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(Fading(), 3u);
    EXPECT_EQ(game.m_Totems[0].id, -1);
}

// Without the rows, UpdateTotem and the end of loading create no character and leave the name
// empty. ShowTotem(false, false) still removes a character already under the key.
TEST_F(Totems, WithoutTheRowsNothingShowsUntilTheNextLoading) {
    game.UpdateTotem(7, 1, 2, 3, 0);
    EXPECT_EQ(zone.FindNonPlayer(QelTotemInfo::kCharacterKey), nullptr);
    EXPECT_TRUE(game.m_Totems[0].name.empty());
    // Still without the rows, the end of loading finds no row to make the character of.
    zone.ShowLoadingOff();
    EXPECT_EQ(zone.FindNonPlayer(QelTotemInfo::kCharacterKey), nullptr);
    // A character already there under the key leaves when the totem hides.
    PlaceTotemCharacter();
    game.ShowTotem(game.m_Totems[0], false, false);
    EXPECT_EQ(zone.FindNonPlayer(QelTotemInfo::kCharacterKey), nullptr);
}

}  // namespace
