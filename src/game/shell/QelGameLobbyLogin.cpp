// The lobby's login and server list: the login attempt and its notice, the clipboard keys
// of the login movie, the login server's list with its loads, the selection request, the
// login queue and the keep-alive's region order.
#include <algorithm>

#include "common/log/QelLog.h"
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketView.h"
#include "game/network/QelRequestBuilder.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelUserData.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameLobby.h"
#include "game/shell/QelWinMain.h"
#include "engine/world/QelWorld.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/text/GmvTextClipboard.h"
#include "platform/input/Keyboard.h"
#include "platform/input/VirtualKeys.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"

namespace {

// The server record (12/3): id, name field, display value, name number.
constexpr size_t kServerIdAt = 4;
constexpr size_t kServerNameAt = 8;
// Eighty UTF-16 units take 160 bytes, so the name field starting at byte 8 ends exactly at byte
// 168, where the display value begins.
constexpr size_t kServerNameUnits = 80;
constexpr size_t kServerDisplayAt = 168;
constexpr size_t kServerNumberAt = 173;
// The languages of the options that order the servers by region (English is the client
// properties' kLanguageEnglish).
constexpr int32_t kLanguageGerman = 5;
constexpr int32_t kLanguageTurkish = 6;
constexpr int32_t kLanguageFrench = 7;
constexpr int32_t kLanguageUsEnglish = 9;

QelGame* Game() { return QelGame::Instance(); }

}  // namespace

// ---- The login ---------------------------------------------------------------------------

bool QelGameLobby::LoginWithFields(const MoString& list) {
    // The list is "account&password" with an optional third field; only the exact text "true"
    // there turns on remembering the account. For example "kim&pw&true" sets it to 1, while
    // "kim&pw" or "kim&pw&yes" sets it to 0.
    const MoStringVector fields = SplitString(list, u"&", 0);
    // Any other field count, such as a missing password, shows the input dialog and leaves the
    // stored account, password and login mode unchanged.
    if (fields.size() != 2 && fields.size() != 3) {
        if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->ShowMsgDlg(Message(u"IDS_LOBBY_INPUT_IDPW"), 0);
        return false;
    }
    account_ = fields[0];
    password_ = fields[1];
    if (QelGameOption* options = QelGameOption::Instance())
        options->rememberAccount = fields.size() == 3 && fields[2] == u"true" ? 1 : 0;
    loginMode_ = kLoginModeAccount;
    Login();
    return true;
}

void QelGameLobby::Login() {
    // A second call while a connect has succeeded and no answer has come yet does nothing, which
    // keeps the player from opening a second connection. The flag is cleared only by EnableLogin
    // or by a failed connect.
    if (loginInProgress_) return;
    ShowNotice(Message(u"IDS_LOBBY_LOGIN_INPROGRESS"));
    QelGame* game = Game();
    // One render step, so that the notice is on screen before the blocking connect.
    if (game) game->Render();
    if (const QelClientProperty* properties = QelClientProperty::Instance()) {
        if (QelUserData* data = QelUserData::Instance();
            data && data->SetAccount(properties->GetBaseFolder(), account_) && data->LoadUserData())
            QelLogPrintf(u"%s LoadUserData already exits", data->filePath);
    }
    bool connected = false;
    if (game) {
        // Any earlier main server connection is dropped first, so a retry after a failure starts
        // from a closed socket.
        game->DisconnectToMainServer(false);
        const QelClientProperty* properties = QelClientProperty::Instance();
        if (properties) connected = game->ConnectToMainServer(properties->serverAddress, properties->serverPort);
    }
    if (connected) {
        loginInProgress_ = true;
        // On success the login button stays disabled until EnableLogin runs. The notice also stays
        // open until the next step closes it.
        if (loginMovie_) loginMovie_->InvokeArgs("SetLoginEnable", "%b", false);
        return;
    }
    // The message text is fetched before the notice closes, and the failure path both shows the
    // dialog and re-enables the login.
    const MoString text = Message(u"IDS_LOBBY_ERR_FAILED_CONNECT");
    CloseNotice();
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->ShowMsgDlg(text, 0);
    loginInProgress_ = false;
    if (loginMovie_) loginMovie_->InvokeArgs("SetLoginEnable", "%b", true);
}

void QelGameLobby::EnableLogin() {
    CloseNotice();
    loginInProgress_ = false;
    if (loginMovie_) loginMovie_->InvokeArgs("SetLoginEnable", "%b", true);
}

void QelGameLobby::ShowNotice(const MoString& text) {
    if (!noticeMovie_) return;
    noticeMovie_->InvokeArgs("SetNoticeText", "%ls", text.c_str());
    noticeMovie_->Invoke("NoticeDlgOpen");
}

void QelGameLobby::CloseNotice() {
    if (noticeMovie_) noticeMovie_->Invoke("NoticeDlgClose");
}

bool QelGameLobby::OnLoginClipboardKey(uint32_t key) {
    // Keys other than the four clipboard letters return false and are left to other handlers. The
    // four letters always return true, so without Ctrl held they are swallowed rather than typed.
    if (key != 'A' && key != 'C' && key != 'V' && key != 'X') return false;
    // The high bit 0x8000 of GetAsyncKeyState means Ctrl is down at the moment of the call, not
    // merely pressed at some earlier point.
    if (!(plat::GetAsyncKeyState(plat::VK_CONTROL) & 0x8000) || !loginMovie_) return true;
    switch (key) {
    case 'A':
        loginMovie_->Invoke("myClipboardHandler.SelectAll");
        break;
    case 'C':
        loginMovie_->Invoke("myClipboardHandler.CopySelection");
        break;
    case 'X':
        loginMovie_->Invoke("myClipboardHandler.CutSelection");
        break;
    default: {
        // The movie player's clipboard holds what the player copied last.
        QelGame* game = Game();
        GmvLoader* loader = game && game->GetWorld() ? game->GetWorld()->GetFlashLoader() : nullptr;
        const GmvStateRef state = loader ? loader->FetchState(State_Clipboard) : GmvStateRef();
        const auto* clipboard = dynamic_cast<const GmvTextClipboard*>(state.Get());
        const char16_t* text = clipboard ? clipboard->GetText() : nullptr;
        // An empty or missing clipboard text sends nothing, so the login fields stay unchanged.
        if (text && *text) loginMovie_->InvokeArgs("myClipboardHandler.PasteSelection", "%ls", text);
        break;
    }
    }
    return true;
}

// ---- The server list ---------------------------------------------------------------------------

void QelGameLobby::OnServerListBegin() {
    ShowNotice(Message(u"IDS_LOBBY_GETTING_SERVER_LIST"));
    QelGame* game = Game();
    if (game) game->Render();
    if (QelGameOption* options = QelGameOption::Instance()) {
        // The account is added to the saved list only when remembering is on. The options are
        // saved either way, so a cleared remember flag from LoginWithFields is also stored.
        if (options->rememberAccount) options->AddSavedAccount(account_);
        options->SaveGameOption();
    }
    m_bLoggedIn = 1;
}

void QelGameLobby::ReceiveAddServerList(const QelPacketView& packet) {
    Server server;
    server.id = packet.U32(kServerIdAt);
    // The name field ends where the display value begins, and with the packet.
    MoString name = packet.Utf16Field(kServerNameAt, kServerNameUnits);
    // A name such as "<GE>Alpha" gets tag 1 and becomes "Alpha". An unknown two-letter prefix like
    // "<XX>" is still stripped but keeps the default tag.
    if (name.size() > 3 && name[0] == u'<' && name[3] == u'>') {
        const MoString pair = name.substr(1, 2);
        if (pair == u"GE")
            server.languageTag = 1;
        else if (pair == u"EU")
            server.languageTag = 2;
        else if (pair == u"FR")
            server.languageTag = 3;
        name = name.substr(4);
    }
    // A nonzero number byte is appended to the name, so "Alpha" with number 2 becomes "Alpha (2)".
    // A zero byte leaves the name as it is.
    if (const uint8_t number = packet.U8(kServerNumberAt); number != 0) name = FormatString(u"%s (%d)", name, number);
    server.name = name;
    server.displayValue = packet.I32(kServerDisplayAt);
    // For a duplicate id, the first record received is kept and the new one is dropped.
    if (servers_.count(server.id)) {
        QelLogPrintf(u"[QelGameLobby::ReceiveAddServerList] The server has the same ID.");
        return;
    }
    servers_.emplace(server.id, std::move(server));
}

int32_t QelGameLobby::LoadLevel(uint32_t load) {
    // Loads from 0 to 25 give level 1, loads from 26 to 80 give level 2, and loads from 81 up give
    // level 3. For example, a load of 50 gives level 2.
    if (load < 26) return 1;
    if (load < 81) return 2;
    return 3;
}

void QelGameLobby::ReceiveServerActiveList(const QelPacketView& packet) {
    const uint32_t id = packet.U32(4);
    auto it = servers_.find(id);
    if (it == servers_.end()) {
        QelLogPrintf(u"QelGameLobby::ReceiveServerActiveList Not find the server id->%d", int32_t(id));
        return;
    }
    Server& server = it->second;
    // Load and open state are stored for closed servers too. Only open servers are passed to the
    // server movie, so closed ones never appear in the list.
    server.listed = true;
    server.load = packet.U32(8);
    server.open = packet.U8(12) == 1;
    if (server.open && serverMovie_)
        serverMovie_->InvokeArgs("SetServer", "%d,%d,%ls,%b,%d,%d", server.displayValue, server.languageTag,
                                 server.name.c_str(), true, LoadLevel(server.load), int32_t(server.id));
}

void QelGameLobby::DrawLastServer() {
    if (!serverMovie_) return;
    const QelUserData* data = QelUserData::Instance();
    // With no user data the movie gets -1 as the last server.
    serverMovie_->InvokeArgs("SetLastConnectServer", "%d", data ? data->lastServer : -1);
    serverMovie_->InvokeArgs("DrawServer", "%d", 0);
}

void QelGameLobby::ReceiveLastConnectServer() {
    const QelUserData* data = QelUserData::Instance();
    const int32_t last = data ? data->lastServer : -1;
    lastServerReported_ = true;
    DrawLastServer();
    ProgramSwitches& switches = GetProgramSwitches();
    // Holding Shift when this packet arrives turns auto-login off in the shared switches, so it
    // stays off for later calls too.
    if (switches.autoLogin && (plat::GetAsyncKeyState(plat::VK_SHIFT) & 0x8000)) switches.autoLogin = false;
    if (!IsDeveloperMode() || !switches.autoLogin) return;
    chosenServer_ = uint32_t(last);
    // With no recorded last server, the first entry of servers_ is chosen. RequestSelectServer
    // then does nothing if that id is unknown or the server is closed.
    if (last == -1 && !servers_.empty()) chosenServer_ = servers_.begin()->first;
    RequestSelectServer();
}

void QelGameLobby::RequestSelectServer() {
    // Only one selection is sent per lobby. After a send succeeds, later calls, including clicks
    // by the player, return here.
    if (serverSelectionSent_) return;
    auto it = servers_.find(chosenServer_);
    if (it == servers_.end() || !it->second.open) return;
    serverName_ = it->second.name;
    serverId_ = it->second.id;
    ShowNotice(Message(u"IDS_LOBBY_CONNECT_ZONESERVER"));
    QelGame* game = Game();
    const uint32_t id = chosenServer_;
    const int sent = game && game->GetCltNet()
                         ? QelRequestBuilder::Send(game->GetCltNet(), 12, 10, 12, [&](QelRequestBuilder& r) { r.U32(4, id); })
                         : 0;
    if (sent <= 0) {
        // A request that never left gets no answer: the player may choose again.
        QelLogPrintf(u"[QelGameLobby::RequestSelectServer] the selection of server %u was not sent", id);
        CloseNotice();
        return;
    }
    // The current server id and the saved last server are updated only after the request has left.
    if (game) game->m_nCurrentServerId = id;
    if (QelUserData* data = QelUserData::Instance()) data->lastServer = int32_t(id);
    serverSelectionSent_ = true;
}

MoString QelGameLobby::QueueTimeText(uint32_t seconds) {
    const QelGame* game = Game();
    auto text = [&](const char16_t* key, uint32_t value) {
        const MoString pattern = game ? game->GetGameMessage(key) : MoString();
        return FormatString(plat::RuntimeFormat(pattern.c_str()), value);
    };
    const uint32_t hours = seconds / 3600;
    uint32_t minutes = (seconds / 60) % 60;
    const uint32_t rest = seconds % 60;
    MoString secondsText;
    // The seconds part is never the true remainder. A remainder under 30 shows the seconds text
    // filled with 30, and a remainder of 30 or more drops the seconds part. For 3725 seconds (1 h,
    // 2 min, 5 s) the result is the hour text with 1, the minute text with 2, and the seconds text
    // with 30. For 45 seconds the minutes are raised to 1, so only the minute text with 1 is
    // shown.
    if (rest < 30) {
        secondsText = text(u"IDS_GUI_SECOND", 30);
    } else if (minutes == 0 && hours == 0) {
        minutes = 1;
    }
    MoString minutesText = minutes > 0 ? text(u"IDS_GUI_LIST_MINUTE", minutes) + u" " : MoString();
    MoString hoursText = hours > 0 ? text(u"IDS_TIME_HOUR", hours) + u" " : MoString();
    return hoursText + minutesText + secondsText;
}

void QelGameLobby::ReceiveConnectWait(const QelPacketView& packet) {
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    if (!windows) return;
    QelGuiMsgDlg* dialog = windows->GetMsgDlg(u"WaitInfo");
    // An open "WaitInfo" dialog is reused, so repeated wait packets only update its text. A new
    // dialog is opened only when none is showing.
    if (!dialog || !dialog->IsOpen()) {
        dialog = windows->ShowMsgDlgWithCallback(
            u"WaitInfo",
            [](int32_t result, QelGuiMsgDlg*) {
                QelGame* game = Game();
                // Pressing the button that gives result 1 sends a request with no fields to the
                // server. Any other result sends nothing.
                if (result == 1 && game && game->GetCltNet())
                    QelRequestBuilder::Send(game->GetCltNet(), 12, 13, 4, [](QelRequestBuilder&) {});
            },
            1);
        if (!dialog) return;
    }
    // The packet carries the wait time in seconds at byte 4 and the queue position at byte 6, both
    // as 16-bit values.
    const uint16_t seconds = packet.U16(4);
    const uint16_t position = packet.U16(6);
    const QelGame* game = Game();
    const MoString waitText = game ? game->GetGameMessage(u"IDS_LOBBY_CONNECT_WAIT") : MoString();
    const MoString serverPattern = game ? game->GetGameMessage(u"IDS_LOBBY_CONNECT_SERVER") : MoString();
    const MoString message = FormatString(u"[ %s ] %s\n\n", serverName_, waitText) +
                             FormatString(plat::RuntimeFormat(serverPattern.c_str()), QueueTimeText(seconds),
                                          uint32_t(position));
    if (QelFlashMovie* movie = dialog->GetOwnMovie()) movie->InvokeArgs("SetExitMsg", "%ls", message.c_str());
}

void QelGameLobby::CloseConnectWait() {
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->CloseMsgDlg(MoString(u"WaitInfo"));
}

void QelGameLobby::ApplyRegionOrder() {
    const QelGameOption* options = QelGameOption::Instance();
    if (!options) return;
    int32_t keepTag = 0;
    // French keeps tag 3 and German keeps tag 1. English, Turkish and US English all keep tag 2.
    // Any other language leaves the display values unchanged.
    switch (int32_t(options->language)) {
    case kLanguageFrench:
        keepTag = 3;
        break;
    case kLanguageGerman:
        keepTag = 1;
        break;
    case kLanguageEnglish:
    case kLanguageTurkish:
    case kLanguageUsEnglish:
        keepTag = 2;
        break;
    default:
        return;
    }
    const int32_t count = int32_t(servers_.size());
    // Each server whose tag differs from the kept tag is raised by the number of servers, and
    // untagged servers (tag 0) are raised as well. For example, with three servers tagged 1, 2 and
    // 0 under German, the last two servers get 3 added.
    for (auto& [id, server] : servers_)
        if (server.languageTag != keepTag) server.displayValue += count;
}
