// The local player's party: adding and replacing members, their slots, removal, greetings,
// the looting rule's texts, the counts in view and the party's name colour.
#include <gtest/gtest.h>

#include <memory>

#include "common/file/LogCapture.h"
#include "game/character/CharacterTestSupport.h"
#include "game/gui/GuiTestSupport.h"
#include "game/gui/QelGuiParty.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"

namespace {

constexpr uint32_t kMe = 0x2A;

class PartyWindow : public QelGuiParty {
public:
    void SetDungeonName(const MoString&) override {}
};

class MyParty : public ::testing::Test {
protected:
    // Developer mode is switched on before the local player is made and put back by the
    // destructor, so every test here starts from it and later suites start from the defaults.
    MyParty() {
        GetProgramSwitches().developerMode = true;
        // The game owns the local player; the returned pointer stays valid for as long as the
        // fixture's game lives, and the party is the one that player holds.
        me = static_cast<chartest::TestMyCharacter*>(
            game.SetMyCharacter(std::make_unique<chartest::TestMyCharacter>(kMe)));
        me->UpdateDisplayName(u"Hero");
        party = me->GetMyParty();
    }
    // Resets the switches set in the constructor so they do not leak into tests run after this
    // suite.
    ~MyParty() override { GetProgramSwitches().Reset(); }
    // A member with its serial equal to its key unless given.
    void Add(const MoString& name, uint32_t key, uint32_t serial = 0, uint32_t ownerSerial = 0) {
        // Passes level 10, data word 0x33 and a zero extra flag. When no serial is given the key
        // is used, so members added this way never share a serial unless a test passes one.
        party->AddPlayer(name, 10, 0, 0, 0x33, key, 0, serial ? serial : key, ownerSerial, 0, 0, 0);
    }

    // Declared before the game, so it is built first and destroyed last and still captures the
    // lines logged while the party and the game are taken down.
    LogCapture log;
    QelGame game;
    chartest::TestMyCharacter* me = nullptr;
    QelMyParty* party = nullptr;
};

// Slots start at 1 because the local player's own record takes slot 0. Ann takes 1, "Offline" and
// the guest both show slot 2, and the next free slot ends at 3.
TEST_F(MyParty, TheLocalPlayerMakesItsPartyAndMembersTakeSlots) {
    ASSERT_TRUE(party);
    EXPECT_EQ(party->GetOwner(), me);
    EXPECT_EQ(party->GetNextSlot(), 1);
    Add(u"Hero", kMe);
    Add(u"Ann", 0x100);
    Add(u"Offline", 200);
    Add(u"$IDS_PARTY_GUEST", 0x101);
    EXPECT_EQ(party->GetPlayer(kMe)->slot, 0) << "the local player's own record";
    EXPECT_EQ(party->GetPlayer(0x100)->slot, 1);
    EXPECT_TRUE(party->GetPlayer(200)->offline);
    EXPECT_EQ(party->GetPlayer(200)->slot, 2) << "an offline member takes no slot of its own";
    EXPECT_EQ(party->GetPlayer(0x101)->slot, 2);
    EXPECT_EQ(party->GetNextSlot(), 3);
    EXPECT_EQ(party->GetPlayer(0x101)->displayName, u"IDS_PARTY_GUEST") << "a \"$\" name shows its game text";
    EXPECT_EQ(party->GetPlayer(0x101)->sentName, u"$IDS_PARTY_GUEST");
    EXPECT_EQ(party->GetPlayer(0x100)->dataWord3, 0x33u);
    EXPECT_EQ(party->GetMyRecord(), party->GetPlayer(kMe));
    EXPECT_EQ(party->FindByName(u"Ann"), party->GetPlayer(0x100));
    EXPECT_EQ(party->FindByName(u"An"), nullptr) << "names compare whole";
    // Records are ordered by key and kMe (0x2A) is the smallest key here, so index 0 is the local
    // player. Four records exist, so index 4 is past the end.
    EXPECT_EQ(party->GetPlayerAt(0), party->GetPlayer(kMe)) << "key order";
    EXPECT_EQ(party->GetPlayerAt(4), nullptr);

    // The extra flag clears data word 3.
    party->AddPlayer(u"Pet", 1, 1, 0, 0x44, 0x102, 0, 9, 0x100, 0, 0, 0);
    // The second numeric argument, set to 1 here, is the extra flag that drops the given 0x44.
    EXPECT_EQ(party->GetPlayer(0x102)->dataWord3, 0u);
    // The lookup takes the serial together with the owner's serial, here 9 owned by 0x100.
    EXPECT_EQ(party->FindBySerial(9, 0x100), party->GetPlayer(0x102));
}

TEST_F(MyParty, ReAddingASerialUnderANewKeyReplacesTheRecord) {
    // Both calls carry serial 77, so the second finds the first record by serial and moves it to
    // key 0x200 instead of adding one.
    Add(u"Ann", 0x100, 77);
    Add(u"Ann", 0x200, 77);
    EXPECT_EQ(party->GetPlayer(0x100), nullptr);
    ASSERT_TRUE(party->GetPlayer(0x200));
    EXPECT_EQ(party->GetCount(), 1u);
    // The same key refreshes the record in place.
    QelPartyMember* record = party->GetPlayer(0x200);
    // Key 0x200 already holds the record, so the same object is refreshed and its level becomes
    // 42.
    party->AddPlayer(u"Ann", 42, 0, 0, 0, 0x200, 0, 77, 0, 0, 0, 0);
    EXPECT_EQ(party->GetPlayer(0x200), record);
    EXPECT_EQ(record->level, 42);
}

TEST_F(MyParty, ClearKeepsTheNextSlotAndDelAllPlayersResetsIt) {
    QelGameZone zone;
    Add(u"Ann", 0x100);
    Add(u"Bob", 0x101);
    // After Ann and Bob took slots 1 and 2, the next slot stays 3 through Clear. DelAllPlayers
    // below brings it back to 1.
    party->Clear();
    EXPECT_TRUE(log.Has("[QelMyParty::Clear]"));
    EXPECT_EQ(party->GetCount(), 0u);
    EXPECT_EQ(party->GetNextSlot(), 3);
    Add(u"Ann", 0x100);
    party->DelAllPlayers();
    EXPECT_EQ(party->GetCount(), 0u);
    EXPECT_EQ(party->GetNextSlot(), 1);

    Add(u"Ann", 0x100);
    // An unknown key removes nothing and only logs the line below.
    party->DelPlayer(0x999);
    EXPECT_TRUE(log.Has("[QelMyParty::DelPlayer] invalide Partyplayer"));
    party->DelPlayer(0x100);
    EXPECT_EQ(party->GetPlayer(0x100), nullptr);
}

TEST_F(MyParty, GreetingsTellWhoIsInTheLocalPlayersZone) {
    QelGameZone zone;
    // The local zone number that each member's greeting is compared with.
    zone.m_nZoneNumber = 5;
    Add(u"Hero", kMe);
    Add(u"Ann", 0x100, 11);
    // Its owner serial 11 is Ann's serial, so Ann's greeting below also sets this record's zone
    // and channel.
    Add(u"Pet", 0x101, 12, 11);
    Add(u"Bob", 0x102);
    party->OnMsgPartyPlayerHi(0x100, 5, 2);
    EXPECT_TRUE(party->GetPlayer(0x100)->sameZone);
    EXPECT_EQ(party->GetPlayer(0x101)->zone, 5) << "the member's pets follow it";
    EXPECT_EQ(party->GetPlayer(0x101)->channel, 2);
    party->OnMsgPartyPlayerHi(0x102, 6, 1);
    EXPECT_FALSE(party->GetPlayer(0x102)->sameZone);
    // The local player's own greeting compares every member with its new zone.
    party->OnMsgPartyPlayerHi(kMe, 6, 1);
    // After the local player's own greeting moves it to zone 6, Ann (zone 5) is no longer in the
    // same zone and Bob (zone 6) now is.
    EXPECT_FALSE(party->GetPlayer(0x100)->sameZone);
    EXPECT_TRUE(party->GetPlayer(0x102)->sameZone);
    EXPECT_TRUE(party->GetPlayer(kMe)->sameZone);

    party->OnMsgPartyPlayerHi(0x999, 6, 1);
    EXPECT_TRUE(log.Has("Can't find player in MyParty. then [SPKUZ_PARTY_RQ_LEAVE] Send  "));
}

TEST_F(MyParty, TheLootingRulesTextsNeedThePartyWindow) {
    // No party window is installed yet, so this call must change nothing and must not fail.
    party->SetLootingType(0, 1, 10, 3);  // no window: nothing
    PartyWindow window;
    guitest::Calls calls;
    guitest::TestMgr windows(&calls);
    windows.m_pParty = &window;
    // The global points at locals of this test, so it is cleared again at the end before they go
    // out of scope.
    g_spGuiWindowMgr = &windows;
    party->SetLootingType(0, 2, 0, 0);
    EXPECT_EQ(window.m_strPartyMessage, u"IDS_PARTY_LOOTING_DICE") << "the dice line follows the rule's";
    // The window's stored looting state is emptied so the following calls start from a blank one.
    window.m_Looting = {};
    party->SetLootingType(0, 1, 255, 255);
    window.m_strPartyMessage.clear();
    party->SetLootingType(0, 3, 255, 255);
    EXPECT_EQ(window.m_strPartyMessage, u"IDS_CLTNET_RANDOMGET");
    window.m_bRaidMode = true;
    party->SetLootingType(0, 1, 255, 255);
    EXPECT_EQ(window.m_strPartyMessage, u"IDS_CLTNET_RAID_CHIEFGET");
    EXPECT_EQ(window.m_Looting.rule, 1);
    g_spGuiWindowMgr = nullptr;
}

TEST_F(MyParty, CountsInViewAndThePartysNameColour) {
    // With no zone no member can be seen, so the count is 0.
    EXPECT_EQ(party->CountInView(), 0) << "no zone";
    QelGameZone zone;
    auto made = std::make_unique<chartest::TestCharacter>(0x100);
    made->kind = QelBaseCharacter::kCharKindPlayer;
    made->SetLoadedState(true);
    // The zone takes ownership of the character; only Ann (0x100) is placed in it, so "Far"
    // (0x300) stays out of view.
    QelBaseCharacter* ann = zone.InsertPlayer(std::move(made));
    Add(u"Hero", kMe);
    Add(u"Ann", 0x100);
    Add(u"Far", 0x300);
    EXPECT_EQ(party->CountInView(), 1);
    EXPECT_EQ(party->CountDeadInView(), 0);
    EXPECT_FALSE(party->IsEveryoneInView()) << "three members, one in view besides the local player's own";
    party->DelPlayer(0x300);
    EXPECT_TRUE(party->IsEveryoneInView());

    // A friendly player in the party takes the party's colour.
    ann->m_nBaseClass = me->m_nBaseClass;
    // The colour checks run only when the two characters count as friendly. The first value is
    // expected while Ann is in the party and the second once she is removed.
    if (me->IsFriendly(ann)) {
        EXPECT_EQ(ann->GetNameColor(), 0xFF59D6FFu);
        party->DelPlayer(0x100);
        EXPECT_EQ(ann->GetNameColor(), 0xFF7BE082u);
    }
}

}  // namespace
