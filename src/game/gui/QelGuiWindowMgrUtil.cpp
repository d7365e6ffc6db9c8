// The window manager's services for windows and packet handlers: the define-information
// file the movies read, Korean particles after names, the focused text field's text, hiding
// windows around a talk view, the transient window, the item notices and the item queries.
#include <algorithm>
#include <array>
#include <string>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfPremiumShopData.h"
#include "common/log/QelLog.h"
#include "common/text/StringTable.h"
#include "engine/world/QelFlashMovie.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiBaseWindow.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiNotice.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"
#include "game/options/QelClientProperty.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/time/Clock.h"

namespace {

// The build's feature switches the movies read, in order.
constexpr const char* kDefineNames[] = {
    "LORVANE_V21_BUILD", "LORVANE_V22_BUILD", "LORVANE_CS1_BUILD", "LOAD_CBD_AREANAME", "BLOCKED_BUDDY_LIST",
    "V23_ADD_ALLIANCECHAT", "V23_SC_FONTSIZE", "LINKED_INSTANCE_ZONE", "CADMOR_SHIPPING", "OPT_HIDE_QUESTLIST",
    "V23_SC_SKILLTYPE", "KEEP_PARTY_CONNECTION", "QUESTBOOK_COMPLETE_VIEW_CHANGE", "USE_PASSIVEHALIDOM_SHORTCUT",
    "HIDE_HELPTIP", "PREMIUM_EVENT_ORISINAL_PRICE", "PREMIUM_TOOLTIP", "ZOON_CHAT_MSG_OPTION", "PREMIUM_TAB_ADD",
    "PREMIUM_PRESENT_INVEN_OPEN", "FLASHUI_SPLIT", "SUPPORT_EXTEND_PREMIUM_ITEM_TIME", "SUPPORT_TRADE_BINDITEM",
    "RENEWAL_PREMIUMSHOP_3761", "SUPPORT_MILEAGE", "REFACTORING_PATHFINDING_4254", "ENABLE_TOVAN_OBT_NPC_EVENT_4375",
    "BUGFIX_GUILD_LIST_ERR_4472", "MEREL_CHATWINDOW", "ENABLE_PACKING_ITEMVIEW", "RENEWAL_FIRST_ATTACK_3419",
    "RENEWAL_CHARPET_ADDITION", "RENEWAL_EMOTION_WINDOW_1634", "BUGFIX_MINIMAP_PARTYPLAYER_ICON_4990",
    "RENEWAL_TRADE_INPUT_MYMAXMONEY_4913", "RENEWAL_AUCTION_ITEMQUALITY_COLOR_5008", "RENEWAL_TOVAN_MENU_4665",
    "RENEWAL_MEREL_MENU_4665", "RENEWAL_ITEM_QUALITY_OUTLINE_4122", "RENEWAL_GAMEOPTION_MOUSE_MODE",
    "RENEWAL_STATUS_MAXCOUNT_5380", "RENEWAL_POSTSYSTEM_2876", "RENEWAL_CHAT_FONTSIZE",
    "RENEWAL_POSTSYSTEM3ND_BUTTON_TEXT", "RENEWAL_AUCTION_SEARCH_BY_ENTERKEY_5483", "RENEWAL_AUCTION_CATEGORY_1965",
    "ENABLE_MACHINERY_REWARD_5186", "RENEWAL_POCKET_SORT_4681", "ENABLE_PARTYPLAYER_SORT_5583",
    "RENEWAL_REGEN_WAITING_TIME_5661", "ENABLE_SORIK_PACK_5767", "ENABLE_SEND_STATUS_REMAIN_TICK_5621",
    "RENEWAL_RVR_JOIN_QUEUE_4796", "ENABLE_SUMMON_PET", "RENEWAL_GUILD_MEMBER_SORT_5577", "SUPPORT_HDR",
    "SUPPORT_EXTEND_PREMIUM_ITEM_TIME_4139", "ENABLE_WAYPOINT_LIST", "ENABLE_MOVIE_PLAYER_4326",
    "ENABLE_MENTOR_SYSTEM", "ENABLE_PARTY_LOOTING_5257", "RENEWAL_DEATH_PENALTY_3263", "ENABLE_GUILD_POINT",
    "ENABLE_GUILD_SAFE", "ENABLE_GUILD_WARFARE", "ENABLE_GUILD_MATCH", "ENABLE_PARTYGUILD_TEAM_MATCH",
    "SUPPORT_BATTLE_ARENA", "ENABLE_AUCTION_SORT_ENTIRE_ITEMS", "RENEWAL_BUYITEM_PURCHASE_PRICE_7073",
    "RENEWAL_MYCHARINFO_UI", "RENEWAL_KEEP_SUMMON_PET_7015", "ENABLE_BATTLEARENA_SHOWLIST",
    "ENABLE_AUTOPARTY_PARTYBOARD", "ENABLE_RAIDSYSTEM_4961", "ENABLE_DAMAGE_METER", "RENEWAL_CHAR_TITLE_SYSTEM_7952",
    "ENABLE_MY_PEEPWALL_DELETE_8177", "ENABLE_AGGROMETER_8277", "ENABLE_SUPPORT_GOLD_PREMIUM_SHOP",
};
// Keeps the list at 80 names; adding or removing a switch needs this count changed too.
static_assert(std::size(kDefineNames) == 80);

// The particles by kind: after a final consonant, after a vowel.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 5> kParticles = {{
    {u"을", u"를"},
    {u"과", u"와"},
    {u"으로", u"로"},
    {u"이", u"가"},
    {u"은", u"는"},
}};

// Places whose windows do not come back after a talk view.
constexpr int32_t kNoReopenPlaces[] = {23, 24, 48, 68, 152, 208};

// How long GetFocusText keeps serving the previous text after SetFocusText while no text field has
// focus.
constexpr uint32_t kFocusTextHoldMs = 1000;

// The premium link notice's dialog and the kind of its argument (the goods id).
constexpr int32_t kPremiumLinkDialogId = 2;
constexpr int32_t kArgGoodsId = 3;

// Only the top byte is tested, so 0x06012345 >> 24 is 6 and passes.
bool IsItemProto(uint32_t proto) { return (proto >> 24) == 0x06; }

// True while the zone's server change flag is set; item notices are skipped then.
bool ZoneForwarding() {
    const QelGameZone* zone = g_pGameZone;
    return zone && zone->m_bServerChange;
}

MoString GameMessage(const char16_t* key) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetGameMessage(key) : MoString(key);
}

// Empty text when no game exists; the key is copied into a std::string to get a terminated C
// string.
MoString LocalName(std::string_view key) {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetStringLocalData(std::string(key).c_str()) : MoString();
}

// The name without its first "(" and the first ")" after it, with what stands between.
MoString WithoutParenthesis(MoString name) {
    const size_t open = name.find(u'(');
    if (open == MoString::npos) return name;
    const size_t close = name.find(u')', open);
    if (close == MoString::npos) return name;
    return name.erase(open, close - open + 1);
}

}  // namespace

// Names are joined with '@' after "&strDefine="; pop_back drops the trailing '@', which is safe
// because the list is never empty.
std::string DefineInfoText() {
    std::string text = "&strDefine=";
    for (const char* name : kDefineNames) text += std::string(name) + "@";
    text.pop_back();
    return text;
}

bool QelGuiWindowMgr::WriteDefineInfo(const MoString& baseFolder) {
    // With an empty base folder the path is relative, Data\defineinfofile.diff.
    const MoString path = baseFolder + u"Data\\defineinfofile.diff";
    // A file left read-only by an earlier run is rewritten all the same; a missing one is
    // no error.
    plat::MakeFileWritable(path);
    plat::File file;
    if (!file.Open(path, "wt")) {
        QelLogPrintf(u"%d : [%s] Failed : Write Define info!!!", __LINE__, u"QelGuiWindowMgr::WriteDefineInfo");
        return false;
    }
    // The wide text goes out in the ANSI code page: ASCII, then the terminating zero.
    std::string bytes = DefineInfoText();
    bytes.push_back('\0');
    const bool written = file.WriteText(bytes);
    // Close runs before the && is evaluated, so the file is closed even when the write failed; the
    // result is true only if both succeeded.
    return file.Close() && written;
}

bool QelGuiWindowMgr::WriteDefineInfo() {
    const QelClientProperty* properties = QelClientProperty::Instance();
    // Falls back to an empty base folder when no client property exists.
    return WriteDefineInfo(properties ? properties->GetBaseFolder() : MoString());
}

void AppendKoreanParticle(MoString& text, int32_t kind) {
    // Leaves text unchanged unless ClientLanguage() returns 0 or when kind is outside 0..4.
    if (QelGameExcelData::ClientLanguage() != 0) return;
    if (kind < 0 || kind >= static_cast<int32_t>(kParticles.size())) return;
    const auto& [consonant, vowel] = kParticles[static_cast<size_t>(kind)];
    // Picks the first form of the pair after a final consonant and the second otherwise, so kind 0
    // appends 을 or 를.
    text = FormatString(u"%s%s", text, MoString(StringTable::EndsInKoreanConsonant(text) ? consonant : vowel));
}

MoString QelGuiWindowMgr::GetFocusText() const {
    // While a text field has focus, or 1000 ms after SetFocusText, the current text is returned.
    // For example, set at tick 5000 and read unfocused at 5400 gives the previous text; read at
    // 6000 gives the current one.
    if (m_bTextFocus || plat::GetTickCount() - m_nFocusTextTick >= kFocusTextHoldMs) return m_strFocusText;
    return m_strPrevFocusText;
}

void QelGuiWindowMgr::HideAllWindows() {
    // Open windows already in the hidden list are not added twice, so calling this twice keeps one
    // entry each.
    for (QelGuiBaseWindow* window : m_OpenWindows)
        if (std::find(m_HiddenWindows.begin(), m_HiddenWindows.end(), window) == m_HiddenWindows.end())
            m_HiddenWindows.push_back(window);
    // Walks a copy, so a change to m_HiddenWindows made inside HideForTalk cannot invalidate the
    // walk.
    const std::vector<QelGuiBaseWindow*> hidden = m_HiddenWindows;
    for (QelGuiBaseWindow* window : hidden) window->HideForTalk();
}

void QelGuiWindowMgr::RestoreHiddenWindows() {
    std::vector<QelGuiBaseWindow*> openedDuringTalk;
    // Windows open now but not hidden for the talk were opened during it; they are closed before
    // the hidden ones come back.
    for (QelGuiBaseWindow* window : m_OpenWindows)
        if (std::find(m_HiddenWindows.begin(), m_HiddenWindows.end(), window) == m_HiddenWindows.end())
            openedDuringTalk.push_back(window);
    for (QelGuiBaseWindow* window : openedDuringTalk) window->CloseAfterTalk();
    const std::vector<QelGuiBaseWindow*> hidden = m_HiddenWindows;
    // Hidden windows whose place id is in kNoReopenPlaces stay shut; all others are reopened.
    for (QelGuiBaseWindow* window : hidden)
        if (std::find(std::begin(kNoReopenPlaces), std::end(kNoReopenPlaces), window->GetPlaceId()) ==
            std::end(kNoReopenPlaces))
            window->Reopen();
    // MoveToUserPos is invoked before the hidden list is cleared, and CastingClose after it.
    if (m_pMainMovie) m_pMainMovie->Invoke("MoveToUserPos");
    m_HiddenWindows.clear();
    if (m_pMainMovie) m_pMainMovie->Invoke("CastingClose");
}

void QelGuiWindowMgr::SetTransientWindow(QelGuiBaseWindow* window) {
    // Setting the same window again does not close it; a different one closes the previous window
    // first.
    if (m_pTransientWindow && m_pTransientWindow != window) m_pTransientWindow->Close();
    m_pTransientWindow = window;
}

void QelGuiWindowMgr::ForgetTransientWindow(QelGuiBaseWindow* window) {
    if (m_pTransientWindow == window) m_pTransientWindow = nullptr;
}

void QelGuiWindowMgr::CloseTransientWindow() {
    if (QelGuiBaseWindow* window = m_pTransientWindow) {
        // The field is cleared before Close, so a call back into ForgetTransientWindow or
        // CloseTransientWindow from inside Close finds no window.
        m_pTransientWindow = nullptr;
        window->Close();
    }
}

void QelGuiWindowMgr::OnPresentOfGod(uint32_t proto) {
    // Non-item protos, protos with no data row, and calls made during a server change show
    // nothing.
    if (!IsItemProto(proto) || ZoneForwarding()) return;
    if (!SfBaseCtrl::FindRowByProto(proto)) return;
    const MoString text = GameMessage(u"IDS_PRESENT_OF_GOD");
    if (m_pNotice) m_pNotice->ShowGameNotice(text, 0xFFF8FB07, QelGuiNotice::kNoticeSize);
    if (m_pChatWindowMgr) m_pChatWindowMgr->AddChat(text, 1);
}

void QelGuiWindowMgr::ShowItemGainedNotice(uint32_t proto, uint32_t itemKey, uint32_t place) {
    if (!IsItemProto(proto)) return;
    // Only places present in m_Pockets get a notice.
    if (m_Pockets.find(place) == m_Pockets.end() || ZoneForwarding()) return;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) return;
    QelItem* item = nullptr;
    if (QelItemManager* items = g_pItemMgr)
        item = items->FindItemInTypeGroup(itemKey, proto);
    if (m_pChatWindowMgr) {
        // Uses a link to the item when the item manager finds it by key and proto, and the row's
        // local name otherwise.
        const MoString name = item ? m_pChatWindowMgr->MakeItemLinkString(item)
                                   : LocalName(row->TextField(sfitem::kNameKey, sfitem::kNameKeySize));
        m_pChatWindowMgr->AddChat(FormatString(u"%s %s", GameMessage(u"IDS_ITEMTYPEICON_GET_ITEM"), name), 4);
    }
    // The looting effect plays even when no chat manager exists.
    if (m_pMainMovie) m_pMainMovie->Invoke("mc_quickslot.SetLootingEffect");
}

void QelGuiWindowMgr::ShowPremiumItemLinkNotice(uint8_t linkNumber, const MoString& prefixKey, bool prefixFlag) {
    const SfBDRow* goods = sfpremium::FindLinkedGoods(linkNumber);
    if (!goods) return;
    const MoString name = WithoutParenthesis(LocalName(sfpremium::NameKey(*goods)));
    MoString text = FormatString(u"%ls : <%ls>", GameMessage(u"IDS_PREMIUM_ITEM_LINK_NOTICE"), name);
    // With prefixFlag set and an empty key, a translated empty prefix and a newline are still
    // prepended.
    if (!prefixKey.empty() || prefixFlag) {
        const QelGame* game = QelGame::Instance();
        text = (game ? game->TranslateText(prefixKey) : prefixKey) + u"\n" + text;
    }
    // The premium shop window opens at the goods on an accepted notice once it exists.
    QelGuiMsgDlg* dialog = ShowMsgDlgWithCallback(text, [](int32_t, QelGuiMsgDlg*) {}, kPremiumLinkDialogId);
    if (!dialog) return;
    // The goods id is packed into the pointer-sized argument and tagged kArgGoodsId for the
    // callback to read back.
    dialog->SetCallbackArg(reinterpret_cast<void*>(uintptr_t{sfpremium::GoodsId(*goods)}), kArgGoodsId);
}

bool QelGuiWindowMgr::IsFriendName(const MoString&) const {
    // No friend list exists yet to know the name.
    return false;
}

void QelGuiWindowMgr::RefreshRepairPopup() {
    // No repair popup exists yet to refresh.
}

bool QelGuiWindowMgr::CanMyCharacterUseItem(uint32_t proto) {
    // Byte 2 of the proto must be 11, 12 or 30; any other value cannot be used.
    switch (uint8_t(proto >> 16)) {
        case 11:
        case 12:
        case 30: break;
        default: return false;
    }
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    const QelMyCharacter* me = QelGameZone::MyCharacter();
    if (!row || !me) return false;
    const uint32_t flags = row->U32(sfitem::kFlags);
    // When the row has gender bits, the gender value bit must match whether m_bGender is nonzero;
    // rows with no gender bits allow either.
    if ((flags & sfitem::kGenderBits) && ((flags & sfitem::kGenderValue) != 0) != (me->m_bGender != 0)) return false;
    // A missing or differently typed class link rejects the item.
    const auto* classes = dynamic_cast<const SfBDLinkList*>(row->Link(sfitem::kClassLink));
    if (!classes) return false;
    // Usable when any class entry's key equals the character's job.
    for (const SfBDLinkList::Entry& entry : classes->Entries())
        if (entry.key == me->m_nJob) return true;
    return false;
}
