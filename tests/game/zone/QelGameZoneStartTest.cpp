// The start of the game: the local player's sight from its proto row, the server's start
// (first start and the account kind), and the cell attribute flag.
#include <gtest/gtest.h>

#include <memory>

#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "demobuild/ZoneRows.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "game/character/CharacterTestSupport.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"

namespace {

using chartest::TestMyCharacter;

// Fixture that binds a test local player with key 0x2A to the game, then writes four character
// rows into a game-data image and loads it back. Members are constructed in declaration order, so
// the log capture, GUI root and game exist before the zone.
class ZoneStart : public ::testing::Test {
protected:
    ZoneStart() {
        me = static_cast<TestMyCharacter*>(game.SetMyCharacter(std::make_unique<TestMyCharacter>(0x2A)));
        demobuild::ZoneGameData data;
        // Ten range steps from 300 to 1200, shared by the three sighted rows.
        const std::array<uint16_t, 10> ranges = {300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
        // Rows 1 to 3 get sights 0, 9 and 10 and type values 41, 42 and 43. The cases expect sight
        // 0 to give 300, the first step, and 9 to give 1200, the last. Sight 10 is reported as
        // over range.
        for (const auto& [key, sight] : {std::pair<uint16_t, uint32_t>{1, 0}, {2, 9}, {3, 10}}) {
            demobuild::CharRow row;
            row.key = key;
            row.sight = sight;
            row.typeValue = uint16_t(40 + key);
            row.sightKey = 1;
            row.ranges = ranges;
            data.characters.push_back(row);
        }
        // Row 4 gets sight 5 but no range table; the cases expect a sight range of 0 and type 44
        // for it.
        demobuild::CharRow bare;
        bare.key = 4;
        bare.sight = 5;
        bare.typeValue = 44;
        data.characters.push_back(bare);
        store.reset(SfBaseCtrl::LoadImage(WriteGbdImage(demobuild::MakeZoneGameData(data)), {}));
        EXPECT_NE(store, nullptr);
    }

    LogCapture log;
    QelGUIRootContainer root;
    QelGame game;
    TestMyCharacter* me = nullptr;
    std::unique_ptr<SfBaseCtrl> store;
    QelGameZone zone;
};

TEST_F(ZoneStart, TheSightComesFromTheProtoRow) {
    struct Case {
        uint32_t proto;
        int32_t sight;
        uint32_t type;
        const char* line;
        // The overlays' display range: sight + 150, or left as it was (1.0).
        float display;
    };
    // The proto has no row, so the lookup fails and the sight stays -1. Display is sight plus 150;
    // for example, 300 gives 450 and 0 gives 150.
    const Case cases[] = {
        {0x05010001, 300, 41, nullptr, 450.0f},
        {0x05010002, 1200, 42, nullptr, 1350.0f},
        {0x05010003, -1, 43, "[QelGameZone::InitMyCharacter] Over DEF_SIGHT Range...  value : 10", 1.0f},
        {0x05010004, 0, 44, nullptr, 150.0f},
        {0x05010063, -1, 0, "[QelGameZone::InitMyCharacter] Failed GetData... proto : 83951715", 1.0f},
    };
    QelUINamePadContainer* pads = root.GetNamePadContainer();
    ASSERT_NE(pads, nullptr);
    for (const Case& c : cases) {
        log.Reset();
        // Each case first resets the display to 1.0, the sight to -1 and the type to 0, so a case
        // that leaves them alone shows exactly those values.
        pads->SetVisibleDistance(1.0f);
        zone.m_nSightRange = -1;
        me->m_nTypeValue = 0;
        me->m_nProto = c.proto;
        zone.InitMyCharacter();
        EXPECT_EQ(zone.m_nSightRange, c.sight) << std::hex << c.proto;
        EXPECT_EQ(me->m_nTypeValue, c.type) << std::hex << c.proto;
        EXPECT_EQ(pads->GetVisibleDistance(), c.display) << std::hex << c.proto;
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line)) << c.line;
        }
        EXPECT_TRUE(zone.IsMyCharacterBound());
    }
}

TEST_F(ZoneStart, TheFirstStartIsClearedOnceAndNotByAGameRoomAccount) {
    // With account value 200 the first-start flag stays set; value 1 clears it, and later starts
    // leave it cleared.
    game.m_nAccountValue = 200;
    me->m_strName = u"Ari";
    QelGameZone::s_strMyName.clear();
    root.GetNamePadContainer()->SetOverlaysOn(false);
    zone.ReceiveStartGame();
    EXPECT_EQ(QelGameZone::s_strMyName, u"Ari");
    EXPECT_TRUE(root.GetNamePadContainer()->AreOverlaysOn());
    EXPECT_EQ(zone.m_bGameStarted, 1);
    EXPECT_EQ(zone.m_bFirstStart, 1) << "a game room's account keeps it";
    game.m_nAccountValue = 1;
    zone.ReceiveStartGame();
    EXPECT_EQ(zone.m_bFirstStart, 0);
    zone.ReceiveStartGame();
    EXPECT_EQ(zone.m_bFirstStart, 0);
    EXPECT_TRUE(log.Has("ReceiveStartGame: done"));
}

TEST(QelGameZone, TheCellAttributeFlag) {
    struct Case {
        uint32_t recordIndex, attribute, cell;
        bool flag;
    };
    // The cases show the flag set when the cell equals the record index and the attribute has bit
    // 0x200. 0x1FF lacks that bit, while 0xFFFF has it.
    const Case cases[] = {
        {5, 0x200, 5, true}, {5, 0x200, 6, false}, {5, 0x1FF, 5, false}, {5, 0xFFFF, 5, true}, {0, 0x200, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QelGameZone::CellAttributeFlag(c.recordIndex, c.attribute, c.cell), c.flag) << c.attribute;
    QelGameZone zone;
    // The call returns true only when the stored flag actually changes.
    EXPECT_FALSE(zone.ApplyCellAttribute(false));
    EXPECT_TRUE(zone.ApplyCellAttribute(true));
    EXPECT_FALSE(zone.ApplyCellAttribute(true)) << "a change is stored once";
    EXPECT_EQ(zone.m_bCellAttribute, 1);
    EXPECT_TRUE(zone.ApplyCellAttribute(false));
}

}  // namespace
