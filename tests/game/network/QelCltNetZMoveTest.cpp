// Category 63: the move within a zone server, the instance-zone answers with zone names
// from the game data, the time-attack windows, and the zone errors with their formatted
// texts.
#include <gtest/gtest.h>

#include <memory>

#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "gbdtool/GbdWriter.h"
#include "game/network/QelPacketMinLength.h"
#include "game/network/ZoneTestSupport.h"

namespace {

using namespace zonetest;

// Builds the payload of a packet of packetBytes bytes. Each value is written as 16-bit
// little-endian at its packet offset, which is payload index at - 4. For example, {8, 11} with 11
// bytes gives a 7-byte payload whose bytes 4 and 5 are 11 and 0.
Bytes MoveFields(std::initializer_list<std::pair<size_t, uint32_t>> u16s, size_t packetBytes) {
    Bytes b(packetBytes - 4, 0);
    for (const auto& [at, v] : u16s) {
        b[at - 4] = uint8_t(v);
        b[at - 3] = uint8_t(v >> 8);
    }
    return b;
}

class ZoneMove : public ZoneNet {};

TEST_F(ZoneMove, AMoveNeedsTheZoneAndPreparesTheCharacter) {
    // The payload is the 32-bit zone value 0x03010005, printed as 50397189. Three 16-bit
    // coordinates and two single bytes, 7 and 1, follow it.
    Bytes move = U32s({0x03010005});
    for (const uint16_t v : {100, 200, 300}) Put16(move, v);
    move.push_back(7);
    move.push_back(1);
    Dispatch(63, 2, move);  // at the character list: ignored
    EXPECT_TRUE(zone.calls.empty());
    EXPECT_TRUE(me.calls.empty());
    // Once in the zone, the handler prepares the character and moves the zone with the coordinates
    // and both bytes. It also clears m_bZoneMove from 1 to 0 and updates the HUD.
    EnterZone();
    me.m_bZoneMove = 1;
    Dispatch(63, 2, move);
    EXPECT_EQ(me.calls, std::vector<std::string>{"PrepareZoneMove"});
    EXPECT_EQ(zone.calls, std::vector<std::string>{"MoveZone 50397189 100,200,300 7 1"});
    EXPECT_EQ(me.m_bZoneMove, 0);
    EXPECT_EQ(gui.calls, std::vector<std::string>{"hud move 50397189"});
}

TEST_F(ZoneMove, TimeAttackMessagesReachTheirWindows) {
    Dispatch(63, 14);
    Dispatch(63, 16, {0, 0, 1});
    Dispatch(63, 16, {0, 0, 2});
    Dispatch(63, 16, {0, 0, 3});
    Dispatch(63, 17);
    Dispatch(63, 20);
    Dispatch(63, 21);
    // Sub-ID 22 carries a 32-bit record value, which the result window holds as m_RecordValue.
    Dispatch(63, 22, U32s({4321}));
    Dispatch(63, 23);
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"result data", "rank add", "result rank", "hud status", "rank list",
                                                   "hud joined", "hud reward"}));
    EXPECT_EQ(gui.result.m_RecordValue, 4321u);
    // Without the interface nothing is reached.
    g_spGuiWindowMgr = nullptr;
    // The same messages and a zone error are sent again; none may reach a window while the manager
    // is null.
    gui.calls.clear();
    for (const uint8_t sub : {14, 17, 20, 21, 23}) Dispatch(63, sub);
    Dispatch(63, 255, U32s({0x1202, 0, 0}));
    EXPECT_TRUE(gui.calls.empty());
    // The window manager is shared state, so it is put back before the test ends.
    g_spGuiWindowMgr = &gui;
}

// The texts come from base data with patterns, so the formatting is the typed formatter's.
class ZoneErrors : public ZoneMove {
protected:
    // Both language settings are 2, the game's Excel data is created, and four patterned messages
    // are loaded. Those IDs resolve to patterns, while IDs not loaded show as the IDs themselves.
    ZoneErrors() {
        properties.textLanguage = 2;
        options.language = 2;
        game.CreateExcelData();
        game.GetExcelData()->SetHelpImageProbe(nullptr);
        cbdw::CbdData file;
        file.gameMessages = {
            cbdtest::Keyed(u"IDS_ERROR_MSG_NOT_ENOUGH_LEVEL_JOIN_ZONE", u"levels %d-%d"),
            cbdtest::Keyed(u"IDS_ERROR_MSG_NOT_ENOUGH_LEVEL_JOIN_ZONE2", u"level %d"),
            cbdtest::Keyed(u"IDS_ENOUGH_LEVEL_PARTY_MEMBER", u"party %d %d %d %n"),
            cbdtest::Keyed(u"IDS_ZONE_RESET_COMPLETE", u"reset %s %d"),
        };
        EXPECT_TRUE(game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(file)));
    }
    QelClientProperty properties;
    QelGameOption options;
};

// Code 0x1205 uses the single-level text when the levels match or the second is 0, and the range
// text otherwise. Code 0x120F closes the result window. Codes 0x1204, 0x120A and unknown codes
// show nothing.
TEST_F(ZoneErrors, TheLevelTextIsChosenByTheLevelsAndFormattedSafely) {
    struct Case {
        uint32_t code, a, b;
        std::string chat;  // empty: nothing shown
    };
    const Case cases[] = {
        {0x1205, 30, 30, "chat 3 level 30/2"},
        {0x1205, 30, 40, "chat 3 levels 30-40/2"},
        {0x1205, 30, 0, "chat 3 level 30/2"},
        // Arguments the pattern asks for beyond those given print nothing; %n never writes.
        {0x1203, 20, 25, "chat 3 party 20 25  /2"},
        {0x1202, 0, 0, "chat 3 IDS_NEED_PARTY_IN_ZONE"},
        {0x1212, 0, 0, "chat 3 IDS_ERRROR_ZONE_NOT_MOVE_FROM_BOT_WAITING_ROOM"},
        {0x120F, 0, 0, "result close"},
        {0x1204, 0, 0, ""},
        {0x120A, 0, 0, ""},
        {0x9999, 0, 0, ""},
    };
    for (const Case& c : cases) {
        gui.calls.clear();
        Dispatch(63, 255, U32s({c.code, c.a, c.b}));
        EXPECT_EQ(gui.calls, c.chat.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.chat})
            << std::hex << c.code << std::dec << " " << c.a << " " << c.b;
    }
}

// A game-data file with every table and two zones whose name keys are "ZONE_A" and "ZONE_B".
class ZoneNames : public ZoneErrors {
protected:
    // One section is written for each table in SfBDTypeTable. Only table 0x0301 gets rows: keys 11
    // and 12, each with its name copied into the packed row from byte 2 on.
    ZoneNames() {
        GbdFile file;
        for (const SfBDTypeEntry& e : SfBDTypeTable()) {
            GbdSection section;
            section.tableId = uint16_t(e.tableId);
            if (e.tableId == 0x0301) {
                for (const auto& [key, name] : {std::pair<uint16_t, const char*>{11, "ZONE_A"}, {12, "ZONE_B"}}) {
                    std::vector<uint8_t> row = GbdPackedRow(*e.cls, key);
                    std::memcpy(row.data() + 2, name, std::strlen(name));
                    section.rows.push_back({row, {}});
                }
            }
            file.sections.push_back(std::move(section));
        }
        // The loaded store stays alive for the whole test and is freed with delete through the
        // custom deleter.
        store_.reset(SfBaseCtrl::LoadImage(WriteGbdImage(file), SfBDLoadOptions{}));
        EXPECT_NE(store_, nullptr);
    }
    ~ZoneNames() override { store_.reset(); }
    struct Deleter {
        void operator()(SfBaseCtrl* s) const { delete s; }
    };
    std::unique_ptr<SfBaseCtrl, Deleter> store_;
};

TEST_F(ZoneNames, InstanceZoneAnswersNameTheZoneOrLogItsAbsence) {
    // No message is registered for ZONE_A, so the local string is the key itself. The expected
    // texts are built from that result.
    const std::string a = U8(game.GetStringLocalData("ZONE_A"));
    EXPECT_EQ(a, "ZONE_A");
    EnterZone();
    // Have-zone: the party window by default, the automatic party window for purpose 1;
    // a time-attack zone's name as the zone shows it.
    Dispatch(63, 11, MoveFields({{4, 2}, {8, 11}}, 11));
    Dispatch(63, 11, Bytes{1, 0, 0, 0, 12, 0, 1});
    // Key 0: purpose 1 tells the player; purpose 2 shows nothing.
    Dispatch(63, 11, MoveFields({{4, 1}}, 11));
    Dispatch(63, 11, MoveFields({{4, 2}}, 11));
    // Key 99 is not in the table, so nothing is shown and only the failure line is logged.
    Dispatch(63, 11, MoveFields({{4, 2}, {8, 99}}, 11));
    EXPECT_TRUE(log.Has("10487 : [QelCltNet::PkZMoveHandle] case DPKUZ_ZONE_RS_HAVE_ZONE... Failed : Get ZoneName!!!"));
    const std::string b = U8(game.GetStringLocalData("ZONE_B"));
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"party " + a, "autoparty " + b + " (TA)",
                                                   "chat 20 IDS_DONT_HAVE_DUNGEON"}));

    gui.calls.clear();
    // A reset with key 11 shows the reset text and key 0 shows the no-dungeon text. Key 98 shows
    // nothing and logs its index.
    Dispatch(63, 13, Bytes{11, 0, 0});
    Dispatch(63, 13, Bytes{0, 0, 0});
    Dispatch(63, 13, Bytes{98, 0, 1});
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"chat 20 reset " + a + " /2", "chat 20 IDS_DONT_HAVE_DUNGEON"}));
    EXPECT_TRUE(log.Has(
        "10447 : [QelCltNet::PkZMoveHandle] case DPKUZ_ZONE_RS_RESET_INSTANCE_ZONE... Failed : Get ZoneName!!! index : 98"));
}

// Each category 63 row gets a payload of minLength - 5 bytes. With the four header bytes that is
// one byte under its minimum, so no zone or GUI call may follow.
TEST_F(ZoneMove, ShortPacketsAreDropped) {
    EnterZone();
    for (const QelPacketMinLengthRow& row : QelPacketMinLength::Rows()) {
        if (row.category != 63) continue;
        Dispatch(MakePacket(63, uint8_t(row.subId), Bytes(row.minLength - 5, 1)));
    }
    EXPECT_TRUE(zone.calls.empty());
    EXPECT_TRUE(gui.calls.empty());
    EXPECT_EQ(QelPacketMinLength::Get(63, 14), 4);
}

}  // namespace
