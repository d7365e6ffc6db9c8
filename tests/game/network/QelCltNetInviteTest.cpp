// The invitation category (4): its code table with the raid forms, the dialog before the
// chat line, and what shows when a window is missing.
#include <gtest/gtest.h>

#include "game/network/ChatTestSupport.h"

namespace {

using namespace nettest;
using Lines = std::vector<std::string>;

class InviteErrors : public ChatTest {
protected:
    Lines Error(uint32_t code, uint8_t subId = 3) { return Run(WithCode(4, subId, code)); }
};

Lines DialogAndChat(const std::string& id) { return {"dialog \"" + id + "\"", "chat 3 \"" + id + "\""}; }
Lines ChatOnly(const std::string& id) { return {"chat 3 \"" + id + "\""}; }

TEST_F(InviteErrors, EachCodeShowsItsTextInItsFormsAndTheRaidFlagChoosesTheText) {
    struct Case {
        uint32_t code;
        Lines party;
        Lines raid;
    };
    const Case cases[] = {
        {7, ChatOnly("IDS_ERROR_AUTOPARTY_ALREADYINQUEUE"), ChatOnly("IDS_ERROR_AUTOPARTY_ALREADYINQUEUE")},
        {4353, DialogAndChat("IDS_PARTY_ERR_OVER_MEMBER"), DialogAndChat("IDS_RAID_ERR_OVER_MEMBER")},
        {4354, DialogAndChat("IDS_PARTY_ERR_ALEADY_PARTY"), DialogAndChat("IDS_PARTY_ERR_ALEADY_PARTY")},
        {4355, DialogAndChat("IDS_PARTY_ERR_ALEADY_JOINED_MYPARTY"), DialogAndChat("IDS_GUI_ALREADY_JOIN_RAID")},
        {4356, DialogAndChat("IDS_PARTY_ERR_ALEADY_INVITED"), DialogAndChat("IDS_PARTY_ERR_ALEADY_INVITED")},
        {4357, DialogAndChat("IDS_PARTY_ERR_HAVE_NOT_PARTY"), DialogAndChat("IDS_PARTY_ERR_HAVE_NOT_PARTY")},
        {4358, DialogAndChat("IDS_PARTY_ERR_IS_NOT_LEADER"), DialogAndChat("IDS_RAID_ERR_IS_NOT_LEADER")},
        {4359, DialogAndChat("IDS_PARTY_NOT_INVITABLE_TARGET"), DialogAndChat("IDS_PARTY_NOT_INVITABLE_TARGET")},
        {4361, ChatOnly("IDS_PARTY_SHORT_USER_FOR_BATTLEARENA"), ChatOnly("IDS_PARTY_SHORT_USER_FOR_BATTLEARENA")},
        {4362, ChatOnly("IDS_PARTY_NOT_IN_RVRZONE"), ChatOnly("IDS_PARTY_NOT_IN_RVRZONE")},
        {4363, ChatOnly("IDS_PARTY_ALREADY_IN_BATTLEARENAQ"), ChatOnly("IDS_PARTY_ALREADY_IN_BATTLEARENAQ")},
        {4364, ChatOnly("IDS_PARTY_INVALID_GUILD_MATCH"), ChatOnly("IDS_PARTY_INVALID_GUILD_MATCH")},
        {4365, DialogAndChat("IDS_PARTY_NOT_INVITABLE_MACHINERY"), DialogAndChat("IDS_PARTY_NOT_INVITABLE_MACHINERY")},
        {4366, DialogAndChat("IDS_PARTY_ERR_CANT_INVITE_TO_TARGET"),
         DialogAndChat("IDS_PARTY_ERR_CANT_INVITE_TO_TARGET")},
        {4376, DialogAndChat("IDS_TRADE_PARTNER_NOT_SAME_ALLIANCE"),
         DialogAndChat("IDS_TRADE_PARTNER_NOT_SAME_ALLIANCE")},
        {4608, ChatOnly("IDS_RAID_ERR_CREATE_RAID_FAIL_DUNGEON_MEMBER"),
         ChatOnly("IDS_RAID_ERR_CREATE_RAID_FAIL_DUNGEON_MEMBER")},
        {589843, DialogAndChat("IDS_BUDDY_NOT_SAME_ALLIANCE"), DialogAndChat("IDS_BUDDY_NOT_SAME_ALLIANCE")},
        // Codes outside the table show nothing.
        {4360, {}, {}},
        {4367, {}, {}},
        {4375, {}, {}},
        {4377, {}, {}},
        {4607, {}, {}},
        {0, {}, {}},
        {8, {}, {}},
    };
    for (const Case& c : cases) {
        windows.party.m_bRaidMode = false;
        EXPECT_EQ(Error(c.code), c.party) << c.code;
        windows.party.m_bRaidMode = true;
        EXPECT_EQ(Error(c.code), c.raid) << c.code << " raid";
    }
}

TEST_F(InviteErrors, OnlySubIdThreeIsAnError) {
    for (const uint8_t subId : {0, 2, 4, 255}) EXPECT_TRUE(Error(4353, subId).empty()) << int(subId);
    EXPECT_FALSE(log.Has("Invalid"));
}

TEST_F(InviteErrors, AMissingWindowDropsOnlyWhatNeedsIt) {
    // No dialog can be shown: the chat line still is.
    windows.dialogsAvailable = false;
    EXPECT_EQ(Error(4353), ChatOnly("IDS_PARTY_ERR_OVER_MEMBER"));
    windows.dialogsAvailable = true;
    // No party window: the party's texts.
    windows.party.m_bRaidMode = true;
    windows.m_pParty = nullptr;
    EXPECT_EQ(Error(4353), DialogAndChat("IDS_PARTY_ERR_OVER_MEMBER"));
    // No chat window manager: the dialog alone.
    windows.m_pChatWindowMgr = nullptr;
    EXPECT_EQ(Error(4353), Lines{"dialog \"IDS_PARTY_ERR_OVER_MEMBER\""});
    EXPECT_TRUE(Error(7).empty());
    // No window manager: nothing.
    g_spGuiWindowMgr = nullptr;
    EXPECT_TRUE(Error(4353).empty());
}

TEST_F(InviteErrors, TextsAreTheGameMessagesOfTheIds) {
    // Outside developer mode and without base data a message is empty: the dialog and the
    // line still come, with the empty text.
    GetProgramSwitches().developerMode = false;
    EXPECT_EQ(Error(4353), (Lines{"dialog \"\"", "chat 3 \"\""}));
}

}  // namespace
