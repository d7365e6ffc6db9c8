// The router of the movies' commands: a few commands are the manager's own, every other one
// goes, by the window name in its first field, to the window that owns that part of the
// movie. Only the cases below answer false; nothing is logged but a missing halidom
// build-up window.
#include <cstring>
#include <string_view>

#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/gui/QelGuiBaseWindow.h"
#include "game/gui/QelGuiCharacterInformation.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiGame.h"
#include "game/gui/QelGuiInputDlg.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiToolTip.h"
#include "game/gui/QelGuiDecimal.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvStateRefBase.h"
#include "movieplayer/text/GmvTextClipboard.h"

namespace {

// The chat line types of the router's lines.
constexpr int32_t kChatDefineInfo = 5;
// DisplayMessage lines whose kind field is "Error" or empty use this type; every other kind uses
// kChatMessage.
constexpr int32_t kChatError = 5;
constexpr int32_t kChatMessage = 3;

// Each value is one case of the switch in RouteCommand; only kPocket and kPocketInven always
// answer false, while kDialog, kCountBox, kTextFocus and kClipboard answer false on their own
// conditions.
enum class Route : uint8_t {
    kWindow,        // the row's window gets the command
    kHud,           // a member of the HUD root gets it
    kLater,         // a handler of a class still to come: taken, nothing is done yet
    kTaken,         // taken, nothing is done
    kCharacterInfo,
    kPocket,
    kPocketInven,
    kSkillList,
    kDialog,        // the dialogs' registries: still to come, taken
    kCountBox,
    kQuest,
    kTextFocus,
    kClipboard,
    kDisplayMessage,
    kHalidomBuildUp,
    kPortrait,
    kSaveWindows,
    kMoviesLoaded,
};

// One entry of kRoutes; target is a row index for GetRow, or a QelGuiGame::Member for kHud, and -1
// where the route's case never reads it.
struct RouteRow {
    std::u16string_view key;
    Route route;
    int32_t target;  // a row, or a member of the HUD root
};

using Mgr = QelGuiWindowMgr;

// In the order of the match: the first key that equals field 0 decides.
constexpr RouteRow kRoutes[] = {
    {u"CharacterInfo", Route::kCharacterInfo, Mgr::kRowCharacterInfo},
    {u"Pocket", Route::kPocket, Mgr::kRowInvenEquip},
    {u"Pocket0", Route::kPocket, Mgr::kRowInvenEquip},
    {u"PocketInven", Route::kPocketInven, Mgr::kRowInvenEquip},
    {u"QuickSlot", Route::kHud, QelGuiGame::kQuickSlot},
    {u"SubQuickSlot", Route::kLater, QelGuiGame::kQuickSlot},
    {u"SkillList", Route::kSkillList, Mgr::kRowSkillList0},
    {u"SkillList0", Route::kSkillList, Mgr::kRowSkillList0},
    {u"SkillList1", Route::kWindow, Mgr::kRowSkillList1},
    {u"Equip", Route::kLater, Mgr::kRowInvenEquip},
    {u"ChatWindow", Route::kWindow, Mgr::kRowChatWindowMgr},
    {u"SystemMenu", Route::kHud, QelGuiGame::kMainMenu},
    {u"GambleBOX", Route::kWindow, Mgr::kRowGambleBox},
    {u"RankUpGameble", Route::kWindow, Mgr::kRowRankUpGamble},
    {u"Emoticon", Route::kWindow, Mgr::kRowEmoticon},
    {u"Offering", Route::kWindow, Mgr::kRowDedication},
    {u"Target", Route::kWindow, Mgr::kRowTarget},
    {u"Looting", Route::kWindow, Mgr::kRowLooting},
    {u"LootingList", Route::kWindow, Mgr::kRowLootingList},
    {u"Shop", Route::kLater, -1},
    {u"Minimap", Route::kHud, QelGuiGame::kMinimap},
    {u"Trade", Route::kWindow, Mgr::kRowTrade},
    {u"TargetTrade", Route::kWindow, Mgr::kRowTrade},
    {u"MyTrade", Route::kWindow, Mgr::kRowTrade},
    {u"unidentified", Route::kWindow, Mgr::kRowUnidentified},
    {u"Storage", Route::kWindow, Mgr::kRowStorage},
    {u"Party", Route::kWindow, Mgr::kRowParty},
    {u"PetControl", Route::kLater, Mgr::kRowParty},
    {u"MsgDlg", Route::kDialog, -1},
    {u"InputDlg", Route::kDialog, -1},
    {u"CountBoxDlg", Route::kCountBox, Mgr::kRowCountBox},
    {u"HelpBook", Route::kWindow, Mgr::kRowHelpBook},
    {u"Enchant", Route::kWindow, Mgr::kRowEnchant},
    {u"System", Route::kWindow, Mgr::kRowSystemMenu},
    {u"QuestList", Route::kQuest, Mgr::kRowQuestList},
    {u"QuestShortcut", Route::kQuest, Mgr::kRowQuestList},
    {u"TextFucusInput", Route::kTextFocus, -1},
    {u"Guild", Route::kLater, Mgr::kRowGuildHolder},
    {u"GuildList", Route::kWindow, Mgr::kRowGuildList},
    {u"Friend", Route::kLater, Mgr::kRowFriendHolder},
    {u"ChatRoom", Route::kLater, Mgr::kRowChatRoomHolder},
    {u"Auction", Route::kWindow, Mgr::kRowAuction},
    {u"PrivateShopSeller", Route::kWindow, Mgr::kRowPrivateShopSeller},
    {u"PrivateShopCustomer", Route::kWindow, Mgr::kRowPrivateShopCustomer},
    {u"SettingPage", Route::kWindow, Mgr::kRowSetting},
    {u"Advent", Route::kWindow, Mgr::kRowAdvent},
    {u"ExitMsgDlg", Route::kWindow, Mgr::kRowExit},
    {u"Post", Route::kLater, Mgr::kRowMailBox},
    {u"MailList", Route::kLater, Mgr::kRowMailBox},
    {u"ReadPost", Route::kLater, Mgr::kRowMailBox},
    {u"Regen", Route::kWindow, Mgr::kRowRegen},
    {u"WorldMap", Route::kWindow, Mgr::kRowWorldMap},
    {u"GMMode", Route::kWindow, Mgr::kRowGmMode},
    {u"ModMode", Route::kWindow, Mgr::kRowModMode},
    {u"GameNotice", Route::kWindow, Mgr::kRowNotice},
    {u"Clipboard", Route::kClipboard, -1},
    {u"preview", Route::kLater, Mgr::kRowPreview},
    {u"DisplayMessage", Route::kDisplayMessage, -1},
    {u"RVRGM", Route::kWindow, Mgr::kRowMakeRvREvent},
    {u"RvR", Route::kWindow, Mgr::kRowRvREvent},
    {u"PremiumShop", Route::kWindow, Mgr::kRowPremiumShop},
    {u"ChatOption", Route::kWindow, Mgr::kRowChatOption},
    {u"HalidomList", Route::kWindow, Mgr::kRowHalidomList},
    {u"Recipe", Route::kWindow, Mgr::kRowRecipe},
    {u"RankList", Route::kWindow, Mgr::kRowRankList},
    {u"AutoGame", Route::kTaken, -1},
    {u"RepairPopup", Route::kLater, Mgr::kRowRepairPopup},
    {u"TransferPopup", Route::kWindow, Mgr::kRowTransferPopup},
    {u"HalidomBuildUp", Route::kHalidomBuildUp, Mgr::kRowHalidomBuildUp},
    {u"SkillTree", Route::kWindow, Mgr::kRowSkillTree},
    {u"SpecialHalidom", Route::kWindow, Mgr::kRowSpecialHalidom},
    {u"Key", Route::kWindow, Mgr::kRowKey},
    {u"DurabilityView", Route::kLater, Mgr::kRowDurabilityView},
    {u"NpcTalkSelect", Route::kLater, -1},
    {u"NpcTalkBG", Route::kLater, -1},
    {u"Portrait", Route::kPortrait, -1},
    {u"ContentsCard", Route::kWindow, Mgr::kRowContentsCard},
    {u"OtherCharacterInfo", Route::kWindow, Mgr::kRowPlayerPreview},
    {u"Channel", Route::kWindow, Mgr::kRowChannel},
    {u"WishDP", Route::kLater, Mgr::kRowWishDP},
    {u"AutoPartyPopup", Route::kWindow, Mgr::kRowAutoParty},
    {u"PartyInfoPopup", Route::kWindow, Mgr::kRowPartyInfo},
    {u"AutoPartyRegPopup", Route::kWindow, Mgr::kRowAutoPartyReg},
    {u"CharPetList", Route::kWindow, Mgr::kRowCharPetList},
    {u"CharPetRegPopup", Route::kWindow, Mgr::kRowCharPetRegPopup},
    {u"PeepWall", Route::kWindow, Mgr::kRowPeepWall},
    {u"EveryPost", Route::kWindow, Mgr::kRowEveryPost},
    {u"RandomBox", Route::kWindow, Mgr::kRowRandomBox},
    {u"HaldiomSkillSlot", Route::kWindow, Mgr::kRowHalidomQuickSlot},
    {u"HelpTab", Route::kWindow, Mgr::kRowHelpTab},
    {u"GameRating", Route::kLater, Mgr::kRowGameRating},
    {u"WarpScroll", Route::kLater, Mgr::kRowWarp},
    {u"PremiumItemExtend", Route::kLater, Mgr::kRowPremiumItemExtend},
    {u"TimeAttackHud", Route::kWindow, Mgr::kRowTimeAttackHud},
    {u"TimeAttackDungeonHud", Route::kWindow, Mgr::kRowTimeAttackHud},
    {u"TimeAttackSuccess", Route::kWindow, Mgr::kRowTimeAttackSuccess},
    {u"TimeAttackDungeonSuccess", Route::kWindow, Mgr::kRowTimeAttackSuccess},
    {u"TimeAttackRank", Route::kWindow, Mgr::kRowTimeAttackRank},
    {u"TimeAttackDungeonRank", Route::kWindow, Mgr::kRowTimeAttackRank},
    {u"LorstoneGamble", Route::kWindow, Mgr::kRowLorstoneGamble},
    {u"SaveWindows", Route::kSaveWindows, -1},
    {u"OnAllMoviesLoadComplete", Route::kMoviesLoaded, -1},
    {u"MyStatusList", Route::kHud, QelGuiGame::kStatusList},
    {u"PartyRaid", Route::kWindow, Mgr::kRowRaid},
    {u"EventCouponView", Route::kLater, Mgr::kRowEventCoupon},
    {u"PetList", Route::kWindow, Mgr::kRowPetList},
    {u"PetInfo", Route::kWindow, Mgr::kRowPetInfo},
    {u"PetFeed", Route::kWindow, Mgr::kRowPetFeed},
    {u"OtherPetInfo", Route::kWindow, Mgr::kRowOtherPetInfo},
    {u"DamageMeter", Route::kWindow, Mgr::kRowDamageMeter},
    {u"AggroMeter", Route::kWindow, Mgr::kRowAggroMeter},
    {u"Retain", Route::kWindow, Mgr::kRowRetain},
    {u"CharTitle", Route::kWindow, Mgr::kRowCharTitle},
    {u"NoticeSystem", Route::kTaken, -1},
    {u"GachaBox", Route::kWindow, Mgr::kRowGachaBox},
};

// Linear scan in table order, so if a key were listed twice, only its first row could ever match;
// returns null for an unknown window name.
const RouteRow* FindRoute(const MoString& key) {
    for (const RouteRow& row : kRoutes)
        if (row.key == key) return &row;
    return nullptr;
}

// The command's fields: at most four, the fourth keeping any further "@".
MoStringVector CommandFields(const char* command) {
    // Whatever the split yields beyond four fields is folded back into the fourth, so a split of
    // "a@b@c@d@e" into five ends as "a", "b", "c", "d@e".
    MoStringVector fields = SplitString(AnsiToWide(command), u"@", 3);
    if (fields.size() > 4) {
        for (size_t i = 4; i < fields.size(); ++i) fields[3] += u"@" + fields[i];
        fields.resize(4);
    }
    return fields;
}

}  // namespace

// Order matters: a null command answers false, null arguments become "", the two tooltip commands
// are matched on the whole raw command, then the manager's own field-0 commands, and only then the
// table route.
bool QelGuiWindowMgr::OnActionScriptCallback(QelFlashMovie* movie, const char* command, const char* arguments) {
    if (!command) return false;
    if (!arguments) arguments = "";
    MoStringVector fields = CommandFields(command);
    if (fields.empty()) return false;

    // strcmp against the whole command text, so these match only with no "@" fields attached; with
    // fields they fall through to field 0, which no table row holds.
    if (std::strcmp(command, "MouseRollOver_3dotAddedText") == 0) {
        const MoString text = Utf8ToWide(arguments);
        // The four values fill "%d,%ls,%d,%b" in order; the text is decoded as UTF-8 here, while
        // GetFlashDefineInfo decodes its arguments with AnsiToWide.
        if (m_pMainMovie) m_pMainMovie->InvokeArgs("SetTooltip", "%d,%ls,%d,%b", 0, text.c_str(), 0, false);
        return true;
    }
    if (std::strcmp(command, "MouseRollOut_3dotAddedText") == 0) {
        if (QelGuiToolTip* tooltip = GetToolTip()) tooltip->Hide();
        return true;
    }

    const MoString& key = fields[0];
    if (key == u"onCheckField") {
        // The global flag is only set here, never cleared.
        g_bGuiMouseTaken = 1;
        return true;
    }
    if (key == u"onMouseIconView") {
        // Only the exact text "1" turns the mouse icon view on; any other text, including an empty
        // one, turns it off.
        m_bMouseIconView = std::strcmp(arguments, "1") == 0 ? 1 : 0;
        return true;
    }
    if (key == u"onMouseWheel") {
        g_bGuiWheelTaken = 1;
        return true;
    }
    if (key == u"OnTooltipHide") {
        if (QelGuiToolTip* tooltip = GetToolTip()) tooltip->OnHidden();
        return true;
    }
    // Cancelling a drag belongs to the mouse window, which is still to come.
    if (key == u"onMouseDelete") return true;
    if (key == u"GetFlashDefineInfo") {
        // The arguments are read as ANSI text and added as one chat line of type kChatDefineInfo.
        if (m_pChatWindowMgr) m_pChatWindowMgr->AddChat(AnsiToWide(arguments), kChatDefineInfo);
        return true;
    }

    // RouteCommand reads fields[1] without a size check, so a bare window name such as "Minimap"
    // gets an empty command field.
    if (fields.size() == 1) fields.emplace_back();
    // A command sent from inside a routed one's invoke routes its own text.
    const char* outer = m_pRoutedCommand;
    m_pRoutedCommand = command;
    // m_pRoutedCommand points at the caller's buffer and is valid only for the duration of this
    // call.
    const bool answer = RouteCommand(movie, fields, arguments);
    m_pRoutedCommand = outer;
    return answer;
}

// Requires at least two fields; an unknown window name is accepted with true and nothing is done.
bool QelGuiWindowMgr::RouteCommand(QelFlashMovie* movie, const MoStringVector& fields, const char* arguments) {
    const RouteRow* route = FindRoute(fields[0]);
    if (!route) return true;
    const MoString& command = fields[1];
    // A missing window is skipped silently; the window sees only field 1 and the raw arguments,
    // not fields 2 and 3.
    const auto send = [&](QelGuiBaseWindow* window) {
        if (window) window->OnActionScriptCallback(command, arguments);
    };

    switch (route->route) {
        case Route::kWindow:
        // The skill list rows take their commands exactly as a plain window does.
        case Route::kSkillList:
            send(GetRow(route->target));
            return true;
        case Route::kHud:
            // The table's target is cast back to the HUD member it was stored as.
            if (m_pGame) send(m_pGame->GetMember(static_cast<QelGuiGame::Member>(route->target)));
            return true;
        case Route::kLater:
        case Route::kTaken:
            return true;
        case Route::kDialog: {
            // The dialog reads its own fields of the whole command text.
            const MoStringVector args = SplitString(Utf8ToWide(arguments), u"@", 0);
            if (fields[0] == u"MsgDlg") {
                // A message dialog is named by the second argument field, so fewer than two fields
                // answer false; a named but absent dialog still answers true.
                if (args.size() < 2) return false;
                QelGuiMsgDlg* dialog = GetMsgDlg(args[1]);
                if (dialog) dialog->OnDialogCallback(movie, m_pRoutedCommand, arguments);
                return true;
            }
            QelGuiInputDlg* dialog = GetInputDlg(args.empty() ? MoString() : args[0]);
            // An input dialog is named by the first argument field, or an empty name when there is
            // none; the answer is the dialog's own, or false when none is found.
            return dialog && dialog->OnDialogCallback(movie, m_pRoutedCommand, arguments);
        }
        case Route::kCountBox:
            // Unlike kWindow, a missing count box answers false.
            if (QelGuiBaseWindow* window = GetRow(route->target)) {
                send(window);
                return true;
            }
            return false;
        case Route::kCharacterInfo:
            // The dynamic_cast skips a row that is not a character information holder; the answer
            // stays true either way.
            if (auto* holder = dynamic_cast<QelGuiCharacterInformation*>(GetRow(route->target)))
                send(holder->GetCharacterWindow());
            return true;
        case Route::kPocket:
            // No pocket exists to take the command.
            return false;
        case Route::kPocketInven:
            // The inventory's pocket page does not exist yet.
            return false;
        case Route::kQuest:
            // For both QuestList and QuestShortcut, these two commands switch the main movie's
            // type to "QuestList" and go to their own rows; every other command goes to the quest
            // list row.
            if (command == u"QuestAbandon" || command == u"QuestScenario") {
                if (m_pMainMovie) m_pMainMovie->InvokeArgs("SetType", "%ls", u"QuestList");
                send(GetRow(command == u"QuestAbandon" ? kRowQuestAbandon : kRowQuestScenario));
            } else {
                send(GetRow(route->target));
            }
            return true;
        case Route::kTextFocus: {
            int64_t value = 0;
            // Field 1 is read as a decimal; only the value 1 takes the text focus: the main movie
            // is told, the flag set, the text stored, any open input dialog loses focus, and the
            // main movie then takes focus.
            if (ReadGuiDecimal(command, &value) && value == 1) {
                if (m_pMainMovie) m_pMainMovie->InvokeArgs("SetFlashTextFocus", "%b", true);
                m_bTextFocus = 1;
                SetFocusText(AnsiToWide(arguments));
                if (QelGuiInputDlg* input = GetOpenInputDlg()) input->KillFocus();
                SetFocusMainFlash();
                return true;
            }
            const QelGame* game = QelGame::Instance();
            // While a return to the list is requested, losing focus answers false and leaves the
            // focus state as it was.
            if (game && game->m_bBackToListRequested) return false;
            // Focus is given up only when no input dialog is open; with one open, the state stays
            // and the answer is true.
            if (!GetOpenInputDlg()) {
                if (m_pMainMovie) m_pMainMovie->InvokeArgs("SetFlashTextFocus", "%b", false);
                m_bTextFocus = 0;
                SetFocusText(MoString());
            }
            return true;
        }
        case Route::kClipboard: {
            // The literal text "undefined" is refused, as is a missing world, loader or clipboard
            // state.
            if (std::strcmp(arguments, "undefined") == 0) return false;
            QelWorld* world = GetWorld();
            GmvLoader* loader = world ? world->GetFlashLoader() : nullptr;
            if (!loader) return false;
            const GmvStateRef state = loader->FetchState(State_Clipboard);
            auto* clipboard = dynamic_cast<GmvTextClipboard*>(state.Get());
            if (!clipboard) return false;
            const MoString text = Utf8ToWide(arguments);
            // The length passed is the count of UTF-16 units of the decoded text.
            clipboard->SetText(text.c_str(), static_cast<ptrdiff_t>(text.size()));
            return true;
        }
        case Route::kDisplayMessage: {
            // Without a chat manager the message is dropped but still taken.
            if (!m_pChatWindowMgr) return true;
            // For example, "DisplayMessage@@Id" with arguments "IDS_X@more" gives kind "Error",
            // form "Id" and first "IDS_X", which goes to AddChatById as kChatError; only the first
            // argument field is ever shown.
            const MoString kind = fields[1].empty() ? MoString(u"Error") : fields[1];
            const MoString form = fields.size() > 2 ? fields[2] : MoString();
            const MoStringVector lines = SplitString(Utf8ToWide(arguments), u"@", 0);
            const MoString first = lines.empty() ? MoString() : lines[0];
            const int32_t type = kind == u"Error" ? kChatError : kChatMessage;
            // Only "Id" or "id" looks the text up as a message id; any other form adds the text
            // itself.
            if (form == u"Id" || form == u"id")
                m_pChatWindowMgr->AddChatById(first, type);
            else
                m_pChatWindowMgr->AddChat(first, type);
            return true;
        }
        case Route::kHalidomBuildUp:
            // The only route that logs anything when its window is missing.
            if (QelGuiBaseWindow* window = GetRow(route->target))
                send(window);
            else
                QelLogWriteError(u"QelGuiWindowMgr::OnActionScriptCallback", __LINE__, u"Halidom");
            return true;
        case Route::kPortrait:
            // Only these two commands are forwarded; any other portrait command is taken and
            // dropped.
            if (command == u"QuestAccept")
                send(GetRow(kRowQuestAccept));
            else if (command == u"QuestComplete")
                send(GetRow(kRowQuestComplete));
            return true;
        case Route::kSaveWindows:
            // The positions are stored only while saved window positions are on; otherwise the
            // arguments are dropped.
            if (QelGameOption* options = QelGameOption::Instance(); options && options->useSavedWindowPositions)
                options->windowPositions = Utf8ToWide(arguments);
            return true;
        case Route::kMoviesLoaded: {
            const QelGameOption* options = QelGameOption::Instance();
            // With no option instance, use is false, so options is read below only when it exists.
            const bool use = options && options->useSavedWindowPositions;
            if (m_pMainMovie) {
                m_pMainMovie->InvokeArgs("UseSaveWindowPos", "%b", use);
                // The stored positions are sent only when some have been saved; the load-complete
                // flag is set even without a main movie.
                if (use && !options->windowPositions.empty())
                    m_pMainMovie->InvokeArgs("LoadWindowPos", "%ls", options->windowPositions.c_str());
            }
            m_bMoviesLoaded = 1;
            return true;
        }
    }
    // Reached only for a route value with no case above.
    return true;
}
