// The lobby's movie commands and the texts of the servers' result codes.
#include <cstdlib>
#include <cstring>

#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiNotice.h"
#include "game/gui/QelGuiToolTip.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltSockEvt.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameLobby.h"
#include "platform/process/ShellExecute.h"
#include "platform/text/Format.h"
#include "platform/window/WinMessages.h"

namespace {

// The decimal argument as the C runtime's atoi reads it: leading blanks and sign, digits.
int32_t Decimal(const char* text) {
    // A null pointer reads as 0; strtol stops at the first character that is not a digit, so
    // "12@x" gives 12 and "abc" gives 0.
    if (!text) return 0;
    return int32_t(std::strtol(text, nullptr, 10));
}

// One row of the lookup: a server result code and the message key whose text ShowServerError shows
// for it.
struct ErrorText {
    uint32_t code;
    const char16_t* key;
};

// ShowServerError searches this table front to back. A code not listed here gets the unknown-error
// text with the code appended, and several codes may share one key.
constexpr ErrorText kErrorTexts[] = {
    {0x1, u"IDS_NETWORK_ERROR"},
    {0x101, u"IDS_ACCOUNT_PROCEDURE_FAILED"},
    {0x102, u"IDS_LOBBY_ERR_USING_ACCOUNT"},
    {0x103, u"IDS_LOBBY_ERR_ACCOUNT_REQUIRE_CONFIRM"},
    {0x104, u"IDS_ACCOUNT_MISMATCH_IDPASS"},
    {0x105, u"IDS_ACCOUNT_BLOCKED"},
    {0x106, u"IDS_ACCOUNT_DISCONNECT_PREVCONNECTION"},
    {0x107, u"IDS_ACCOUNT_HAVE_NOT_AUTHORITY"},
    {0x108, u"IDS_ACCOUNT_NOT_CLOSEBETA_MEMBER"},
    {0x109, u"IDS_ACCOUNT_RETRY_LATER"},
    {0x832, u"IDS_DONOT_CREATE_POCKETVIEW_YET"},
    {0x9901, u"IDS_LOBBY_ERR_DENIED_ADDRESS"},
    {0x9902, u"IDS_LOBBY_ERR_NOT_OPEN_SERVER"},
    {0x10201, u"IDS_LOBBY_ERR_NO_WORLD_CONNECTED"},
    {0x10202, u"IDS_LOBBY_ERR_INACTIVE_WORLD"},
    {0x10203, u"IDS_LOBBY_ERR_FULL_WORLD"},
    {0x10204, u"IDS_LOBBY_ERR_NOT_OPEN_SERVER"},
    {0x220001, u"IDS_ALREADY_CHARACTER_BEING"},
    {0x220003, u"IDS_CREATE_FAILED_DISABLEACCEPT"},
    {0x310003, u"IDS_LOBBY_ERR_USING_ACCOUNT"},
    {0x310010, u"IDS_LOBBY_ERR_FAILED_CREATE_CHAR"},
    {0x310011, u"IDS_LOBBY_ERR_INVALID_CHAR_PROTO"},
    {0x310012, u"IDS_LOBBY_ERR_INVALID_FACE_TYPE"},
    {0x310013, u"IDS_LOBBY_ERR_INVALID_CHAR_HAIR"},
    {0x310015, u"IDS_LOBBY_ERR_EXIST_CHAR_NAME"},
    {0x310016, u"IDS_LOBBY_ERR_DATABASE_ERROR"},
    {0x310017, u"IDS_LOBBY_ERR_INVALID_SLOT"},
    {0x310018, u"IDS_LOBBY_ERR_DUPLICATE_SLOT"},
    {0x310019, u"IDS_LOBBY_WRONG_NAME_KOREA"},
    {0x310020, u"IDS_LOBBY_ERR_NOT_CREATE_ANYMORE"},
    {0x310021, u"IDS_LOBBY_ERR_INVALID_CHAR"},
    {0x310022, u"IDS_LOBBY_ERR_INVALID_ZONE"},
    {0x310023, u"IDS_LOBBY_ERR_NO_ACTIVE_ZONESERVER"},
    {0x310025, u"IDS_LOBBY_ERR_NO_ZONE_CONNECTED"},
    {0x310026, u"IDS_LOBBY_ERR_INACTIVE_ZONE"},
    {0x310028, u"IDS_LOBBY_ERR_FAILED_DELCHAR"},
    {0x310029, u"IDS_CLTNET_ERR_GUILD_MASTER"},
    {0x310030, u"IDS_LOBBY_ERR_DENY_ADDRESS"},
    {0x310031, u"IDS_LOBBY_ERR_NOT_READY"},
    {0x310032, u"IDS_USER_CREATE_INVALID_ALLIANCE_PROTO"},
    {0x310033, u"IDS_ERRORCODE_USER_CHARACTER_INVALID_PASSWORD"},
    {0x310034, u"IDS_ERRORCODE_USER_CHARACTER_ALREADY_SETTED_PASSWORD"},
    {0x310035, u"IDS_ERRORCODE_USER_CHARACTER_DIDNT_SET_PASSWORD"},
    {0x310044, u"IDS_USER_ALLIANCE_CREATE_CHAR_BLOCK"},
    {0x310045, u"IDS_USER_NOT_DELETE_CHAR_CHARPET_USE"},
    {0x310046, u"IDS_USER_NOT_DELETE_PET_REGISTERED"},
};

// The result code for which ShowServerError also sets the client socket sink's m_bPersistent flag.
constexpr uint32_t kExpectedCloseCode = 0x9902;
// The result code whose message serves as a format pattern, filled with account_.
constexpr uint32_t kAccountNameCode = 0x108;

}  // namespace

// ---- Server result codes ---------------------------------------------------------------------

void QelGameLobby::ShowServerError(uint32_t code) {
    QelGame* game = QelGame::Instance();
    const char16_t* key = nullptr;
    // The loop does not stop at a match, so if a code appeared twice, the later row's key would be
    // used.
    for (const ErrorText& entry : kErrorTexts)
        if (entry.code == code) key = entry.key;
    MoString text;
    if (!key) {
        // %0x prints the code in hexadecimal with no prefix, so code 0x310099 is shown as "310099"
        // after the unknown-error text.
        text = FormatString(u"%s, ErrorCode %0x", Message(u"IDS_LOBBY_ERR_UNKNOWN"), code);
    } else if (code == kAccountNameCode) {
        const MoString pattern = Message(key);
        // The message text itself is the pattern: RuntimeFormat lets a string read at run time
        // serve as the format, and account_ fills its placeholder.
        text = FormatString(plat::RuntimeFormat(pattern.c_str()), account_);
    } else {
        text = Message(key);
    }
    // This is checked only after the text is built; without a game instance or a socket sink, the
    // flag is simply not set.
    if (code == kExpectedCloseCode && game)
        if (QelCltSockEvt* sink = game->GetCltSockEvt()) sink->m_bPersistent = 1;
    // Any open notice is closed before the result message takes its place.
    CloseNotice();
    if (!text.empty()) {
        // An empty text shows no message; when ShowSelectionMessage returns false, selection is
        // enabled again here.
        if (!ShowSelectionMessage(text, 0)) SetEnableSelect(true);
    }
    // Every result clears the pending server selection and start markers and returns the login
    // movie to its login state, so the player can log in or pick a server again.
    serverSelectionSent_ = false;
    startMarker_ = false;
    if (loginMovie_) {
        loginMovie_->InvokeArgs("SetLoginEnable", "%b", true);
        loginMovie_->InvokeArgs("SetSelectServer", "%b", false);
    }
    // Clearing createSent lets RequestCreateCharacter send a new create request after a failed
    // one.
    choices_.createSent = false;
    if (createMovie_) createMovie_->SetFocus();
    // While the alliance movie is loaded, the lobby is put back on the create step.
    if (allianceMovie_) SetStep(kStepCreate);
}

// ---- Movie commands ----------------------------------------------------------------------------

bool QelGameLobby::OnActionScriptCallback(QelFlashMovie*, const char* commandText, const char* arguments) {
    // A null or empty command is not handled, and the movie gets false.
    if (!commandText || !*commandText) return false;
    // Null arguments become an empty string, so every conversion and strtol below reads valid
    // text.
    if (!arguments) arguments = "";
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;

    // The roll-over commands are taken on the raw text, before any split.
    if (std::strcmp(commandText, "MouseRollOver_3dotAddedText") == 0) {
        const MoString text = Utf8ToWide(arguments);
        if (step_ == kStepCharacter && characterMovie_) {
            characterMovie_->InvokeArgs("pTooltip.SetToolTip", "%d,%ls,%b,%b", 0, text.c_str(), false, false);
            characterMovie_->Invoke("pTooltip.ShowToolTip");
        } else if (windows && windows->GetMainMovie()) {
            windows->GetMainMovie()->InvokeArgs("SetTooltip", "%d,%ls,%d,%b", 0, text.c_str(), 0, false);
        }
        return true;
    }
    if (std::strcmp(commandText, "MouseRollOut_3dotAddedText") == 0) {
        if (step_ == kStepCharacter && characterMovie_)
            characterMovie_->Invoke("pTooltip.HideToolTip");
        else if (windows && windows->GetToolTip())
            windows->GetToolTip()->Hide();
        return true;
    }

    // Only the part before the first '@' names the command: "SettingPage@OnClose" gives name
    // "SettingPage" and fields[1] "OnClose". OnCreateCommand splits the arguments separately.
    const MoStringVector fields = SplitString(Utf8ToWide(commandText), u"@", 0);
    const MoString name = fields.empty() ? MoString() : fields[0];
    const MoString text = Utf8ToWide(arguments);
    // The arguments are parsed once; commands that take text ignore this value.
    const int32_t decimal = Decimal(arguments);
    // The create screen's commands are tried first. An empty optional means OnCreateCommand did
    // not take the name; otherwise its result is the answer.
    if (const std::optional<bool> created = OnCreateCommand(name, arguments)) return *created;

    if (name == u"msg_Lobby_SelectServer_OkButton") {
        // A negative argument wraps in the cast: "-1" gives 0xFFFFFFFF.
        chosenServer_ = uint32_t(decimal);
        RequestSelectServer();
    } else if (name == u"msg_Lobby_OpenExitDlg") {
        ConfirmQuit();
    } else if (name == u"msg_GameStart_ButtonDown") {
        // createName_ is cleared before starting, and the movie receives the start's result.
        createName_.clear();
        return StartGame();
    } else if (name == u"msg_Lobby_CharacterUnregPet") {
        // The range check comes before narrowing to uint16_t, so 70000 is treated as unknown
        // instead of aliasing key 4464.
        auto pet = decimal >= 0 && decimal <= 0xFFFF ? petInfo_.find(uint16_t(decimal)) : petInfo_.end();
        // An unknown pet, or no window manager, ends the command quietly as handled.
        if (pet == petInfo_.end() || !windows) return true;
        // The callback captures only the serial and looks the lobby up when the player answers, so
        // it does nothing if no lobby instance exists by then.
        const uint32_t serial = pet->second.serial;
        QelGuiMsgDlg* dialog = windows->ShowMsgDlgWithCallback(
            Message(u"IDS_CHARPET_STOP"),
            [serial](int32_t result, QelGuiMsgDlg*) {
                if (QelGameLobby* lobby = Instance()) lobby->OnPetStopConfirm(result, serial);
            },
            2);
        if (!dialog) return false;
        // Selection is disabled only once the dialog exists; a dialog that fails to open leaves
        // selection as it was.
        SetEnableSelect(false);
    } else if (name == u"msg_Lobby_CharacterDelete") {
        if (text.empty()) return false;
        StartDeleteCharacter(text);
    } else if (name == u"msg_Lobby_Wheel_State") {
        // Read and ignored.
    } else if (name == u"msg_Lobby_CharacterCreateButtonDown") {
        // The slot is stored even when it is kNoSlot; that value then reports the command as not
        // handled.
        selectedSlot_ = decimal;
        if (decimal == kNoSlot) return false;
        SetStep(kStepAlliance);
    } else if (name == u"msg_Lobby_SelectCharacter_SelectButton") {
        // Clicking the slot that is already selected changes nothing and returns false, skipping
        // the lock button update and the preview.
        if (decimal == selectedSlot_) return false;
        selectedSlot_ = decimal;
        if (const QelLobbyCharacter* character = FindCharacter(decimal); character && characterMovie_)
            characterMovie_->InvokeArgs("SetCharPwdLockBtn", "%b", character->passwordSet != 0);
        ShowPreview();
    } else if (name == u"msg_Lobby_CharacterDeleteCancel") {
        SetEnableSelect(false);
        QelGuiMsgDlg* dialog = windows ? windows->ShowMsgDlgWithCallback(
                                             Message(u"IDS_CHAR_DELETE_CANCEL"),
                                             [](int32_t result, QelGuiMsgDlg*) {
                                                 if (QelGameLobby* lobby = Instance()) lobby->OnDeleteCancelConfirm(result);
                                             },
                                             2)
                                       : nullptr;
        if (!dialog) return false;
    } else if (name == u"msg_Lobby_CharacterCreate_CharPassword") {
        OnCharPassword(text);
    } else if (name == u"msg_Lobby_CharacterCreate_ChangeCharPassword") {
        ChangeCharPassword(text);
    } else if (name == u"msg_Lobby_CharacterCreate_SetCharPassword") {
        SetCharPassword(text);
    } else if (name == u"msg_Lobby_CharPassword_InputSize_Error") {
        if (windows) windows->ShowMsgDlg(Message(u"IDS_LOBBY_CHAR_PASSWORD_INPUTSIZE_ERROR"), 0);
    } else if (name == u"msg_Lobby_CharPassword_Close") {
        CloseCharPassword();
    } else if (name == u"msg_Lobby_CharacterPasswordSetting") {
        OpenCharPassword(1, 0);
    } else if (name == u"msg_Lobby_CharacterSelectedLockBtnDown") {
        OpenCharPassword(0, 1);
    } else if (name == u"msg_Lobby_CharPassword_Clear") {
        ClearCharPassword(text);
    } else if (name == u"msg_Lobby_CharacterCreate_CharDelCancel") {
        CancelDeleteWithPassword(text);
    } else if (name == u"msg_Lobby_SelectClassCancel" || name == u"msg_Lobby_SelectAllianceCancel") {
        SetStep(kStepCharacter);
    } else if (name == u"msg_Lobby_SelectAlliance") {
        chosenAlliance_ = uint32_t(decimal);
        // Picking an alliance while already on the class step keeps that step instead of entering
        // it again.
        if (step_ != kStepClass) SetStep(kStepClass);
    } else if (name == u"msg_Lobby_NotCreateAlliance") {
        // Only 1 and 2 have an alliance name; any other value is accepted without a message.
        if (decimal != 1 && decimal != 2) return true;
        const MoString pattern = Message(u"IDS_NOT_CREATE_ALLANCE");
        const MoString alliance = Message(decimal == 1 ? u"IDS_SUPERION_GUARDIAN" : u"IDS_TEMPLE_KNIGHT");
        if (windows) windows->ShowMsgDlg(FormatString(plat::RuntimeFormat(pattern.c_str()), alliance), 0);
    } else if (name == u"msg_Lobby_Login_Okbutton") {
        // Login fields are converted as ANSI text, unlike the other text arguments, which are read
        // as UTF-8.
        LoginWithFields(AnsiToWide(arguments));
    } else if (name == u"msg_Lobby_Lo0gin_PCAuthbutton") {
        loginMode_ = 0;
        Login();
    } else if (name == u"msg_Lobby_Login_Cancelbutton") {
        CancelLogin();
    } else if (name == u"NewMemberOpen") {
        // The answer is not looked at: without a desktop the page simply does not open.
        plat::ShellExecuteW(nullptr, u"open", kRegistrationPage, nullptr, nullptr, plat::SW_SHOW);
    } else if (name == u"SettingPage") {
        // The settings window takes its page's commands once it exists; the lobby closes
        // the page on the login movie.
        if (fields.size() < 2) return true;
        const MoString& sub = fields[1];
        // Only these three page events are acted on here; any other sub-command, or a missing
        // login movie, is accepted with no effect.
        if ((sub == u"OnClose" || sub == u"OnCancel" || sub == u"OnOk") && loginMovie_)
            loginMovie_->Invoke("SettingPageClose");
    } else if (name == u"RemoveSaveID") {
        if (QelGameOption* options = QelGameOption::Instance()) {
            // A negative index removes nothing, but the options are saved either way.
            if (decimal >= 0) options->RemoveSavedAccount(size_t(decimal));
            options->SaveGameOption();
        }
    } else if (name == u"msg_Lobby_CreateCharacter_BackButton") {
        createdMarker_ = false;
        // While the create-character message box is open, the back button is refused with a notice
        // and returns false; createdMarker_ is cleared in either case.
        if (windows && windows->GetMsgDlg(Message(u"IDS_LOBBY_CREATE_CHARACTER")) &&
            windows->GetMsgDlg(Message(u"IDS_LOBBY_CREATE_CHARACTER"))->IsOpen()) {
            if (QelGuiNotice* notice = windows->GetNotice())
                notice->ShowGameNotice(Message(u"IDS_GUI_CLOSE_FIRST"), 0xffff0000, 18);
            return false;
        }
        SetStep(kStepAlliance);
    }
    // Names that match no branch are still reported as handled.
    return true;
}
