// The invitation category (4): the result code of an invitation the server refused, shown
// as a message dialog and, or only, as a chat line.
#include "game/gui/QelGuiParty.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelChatNotice.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketView.h"

namespace {

// The only sub-id this handler acts on; every other sub-id of the category is accepted and
// ignored.
constexpr uint8_t kInviteError = 3;  // DPK_INVITE_RS_ERROR
// The chat type that QelChatNotice::Chat is given for every invitation error line.
constexpr int32_t kErrorChatType = 3;

// One row per result code. The handler picks one of the two text IDs by the party's raid mode, and
// the flag decides whether a dialog comes before the chat line.
struct InviteError {
    uint32_t code;
    const char16_t* raidText;   // while my party is in a raid
    const char16_t* partyText;  // otherwise
    bool dialog;                // the dialog before the chat line
};

// Searched in order and each code appears once, so at most one row matches; a code not listed
// shows nothing. Example: 0x1103 in raid mode gives IDS_GUI_ALREADY_JOIN_RAID, otherwise
// IDS_PARTY_ERR_ALEADY_JOINED_MYPARTY, and in both cases a dialog and then a chat line.
const InviteError kInviteErrors[] = {
    {7, u"IDS_ERROR_AUTOPARTY_ALREADYINQUEUE", u"IDS_ERROR_AUTOPARTY_ALREADYINQUEUE", false},
    {0x1101, u"IDS_RAID_ERR_OVER_MEMBER", u"IDS_PARTY_ERR_OVER_MEMBER", true},
    {0x1102, u"IDS_PARTY_ERR_ALEADY_PARTY", u"IDS_PARTY_ERR_ALEADY_PARTY", true},
    {0x1103, u"IDS_GUI_ALREADY_JOIN_RAID", u"IDS_PARTY_ERR_ALEADY_JOINED_MYPARTY", true},
    {0x1104, u"IDS_PARTY_ERR_ALEADY_INVITED", u"IDS_PARTY_ERR_ALEADY_INVITED", true},
    {0x1105, u"IDS_PARTY_ERR_HAVE_NOT_PARTY", u"IDS_PARTY_ERR_HAVE_NOT_PARTY", true},
    {0x1106, u"IDS_RAID_ERR_IS_NOT_LEADER", u"IDS_PARTY_ERR_IS_NOT_LEADER", true},
    {0x1107, u"IDS_PARTY_NOT_INVITABLE_TARGET", u"IDS_PARTY_NOT_INVITABLE_TARGET", true},
    {0x1109, u"IDS_PARTY_SHORT_USER_FOR_BATTLEARENA", u"IDS_PARTY_SHORT_USER_FOR_BATTLEARENA", false},
    {0x110a, u"IDS_PARTY_NOT_IN_RVRZONE", u"IDS_PARTY_NOT_IN_RVRZONE", false},
    {0x110b, u"IDS_PARTY_ALREADY_IN_BATTLEARENAQ", u"IDS_PARTY_ALREADY_IN_BATTLEARENAQ", false},
    {0x110c, u"IDS_PARTY_INVALID_GUILD_MATCH", u"IDS_PARTY_INVALID_GUILD_MATCH", false},
    {0x110d, u"IDS_PARTY_NOT_INVITABLE_MACHINERY", u"IDS_PARTY_NOT_INVITABLE_MACHINERY", true},
    {0x110e, u"IDS_PARTY_ERR_CANT_INVITE_TO_TARGET", u"IDS_PARTY_ERR_CANT_INVITE_TO_TARGET", true},
    {0x1118, u"IDS_TRADE_PARTNER_NOT_SAME_ALLIANCE", u"IDS_TRADE_PARTNER_NOT_SAME_ALLIANCE", true},
    {0x1200, u"IDS_RAID_ERR_CREATE_RAID_FAIL_DUNGEON_MEMBER", u"IDS_RAID_ERR_CREATE_RAID_FAIL_DUNGEON_MEMBER", false},
    {0x90013, u"IDS_BUDDY_NOT_SAME_ALLIANCE", u"IDS_BUDDY_NOT_SAME_ALLIANCE", true},
};

}  // namespace

bool QelCltNet::PkInviteHandle(const QelPacketView& packet) {
    // With no window manager or no party window the raid mode counts as off, so the party texts
    // are used.
    const QelGuiParty* party = g_spGuiWindowMgr ? g_spGuiWindowMgr->GetParty() : nullptr;
    const bool raid = party && party->m_bRaidMode;
    if (packet.SubId() != kInviteError) return true;
    // The 32-bit result code sits at offset 4 of the packet.
    const uint32_t code = packet.U32(4);
    for (const InviteError& e : kInviteErrors) {
        if (e.code != code) continue;
        const char16_t* textId = raid ? e.raidText : e.partyText;
        if (e.dialog) QelChatNotice::Dialog(textId);
        // The chat line is written for every matched code, whether or not a dialog was shown.
        QelChatNotice::Chat(textId, kErrorChatType);
        break;
    }
    // Returns true for every packet, including unknown sub-ids and unknown codes.
    return true;
}
