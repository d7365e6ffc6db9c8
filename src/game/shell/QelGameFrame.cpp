// The game frame and the flows: each 10 ms tick runs the logic step and the render step;
// exactly one top-level flow is current, and SetNextGameFlow switches between them. Also the
// return to the character list and the handling of a lost main connection.
#include <atomic>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelViewport.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "engine/world/QelFlashMovie.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelCltSockEvt.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelUserData.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelGameIntro.h"
#include "game/item/QelItemManager.h"
#include "game/shell/QelGameLobby.h"
#include "game/shell/QelLobbyAccess.h"
#include "game/shell/QelScreenFade.h"
#include "game/shell/QelWinMain.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelZonePlan.h"
#include "platform/input/Keyboard.h"
#include "platform/input/VirtualKeys.h"
#include "platform/text/Format.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

// The flow table: how each flow id's object is made. Flows 2 and 3 share the lobby.
QelGameFlow* MakeIntro() { return new QelGameIntro; }

// Index 0 is empty, and each of 1 to 4 pairs a creator with a static message hook. Ids 2 and 3
// both create into the same lobby slot, so one lobby object serves both.
QelGame::FlowEntry g_flows[5] = {
    {},
    {MakeIntro, QelGameIntro::MessageHook},
    {QelGameLobby::Create, QelGameLobby::MessageHook},
    {QelGameLobby::Create, QelGameLobby::MessageHook},
    {QelGameZone::Create, QelGameZone::MessageHook},
};

// Guards every index into g_flows; any id outside the range gets the empty entry.
bool IsFlowId(int32_t flow) { return flow >= QelGame::kFlowIntro && flow <= QelGame::kFlowZone; }

}  // namespace

// Returns the replaced entry so the caller can restore it; an out-of-range id changes nothing and
// returns an empty entry. An object already made for the id stays in its slot; only its hook and
// later creations follow the new entry.
QelGame::FlowEntry QelGame::SetFlowEntry(int32_t flow, FlowEntry entry) {
    if (!IsFlowId(flow)) return {};
    const FlowEntry previous = g_flows[flow];
    g_flows[flow] = entry;
    return previous;
}

QelGame::FlowEntry QelGame::GetFlowEntry(int32_t flow) { return IsFlowId(flow) ? g_flows[flow] : FlowEntry{}; }

// Null when the slot is empty or holds an object of another type.
QelGameIntro* QelGame::GetIntro() const { return dynamic_cast<QelGameIntro*>(introFlow_); }

QelLobbyAccess* QelGame::GetLobby() const { return dynamic_cast<QelLobbyAccess*>(lobbyFlow_); }

// Each tick runs the logic step before the render step.
void QelGame::Frame() {
    Update();
    Render();
}

// Receive, close handling and connection deletion all run under networkLock_, in that order, so a
// deletion requested during them takes effect after the packets and closes already queued.
void QelGame::RunLogic() {
    if (m_bGameCleared) return;
    {
        QelAutoLock lock(networkLock_, __FILE__, __LINE__);
        if (cltNet_) cltNet_->ProcessRecv();
        // Closes the socket library reported on its workers, after the packets that came
        // before them.
        if (sockEvt_) sockEvt_->HandlePendingCloses();
        if (m_bDeleteConnection) {
            QelLogPrintf(u"[QelGame::RunLogic] DELETE Main CltNet And CltSocketEvent");
            m_bDeleteConnection = 0;
            if (cltNet_) DeleteMainCltNet();
            if (sockEvt_) DeleteCltSockEvt();
        }
    }
    // Must precede the countdown: it sets frameTimeStep_, which UpdateExitCountdown subtracts.
    UpdateGameTimers();
    UpdateExitCountdown();
    // Checked again so that a clear set by the receive, close handling or timer steps above skips
    // the flow's update and the developer keys.
    if (m_bGameCleared) return;
    if (flow_) flow_->Update();
    CheckDeveloperKeys();
}

void QelGame::Render() {
    if (m_bGameCleared) return;
    QelRender* render = GetRender();
    // Sizes start from the default render window, or from the request without one. Full screen
    // takes the request's own size, and leaving full screen measures the new client area. A
    // windowed-to-windowed change keeps the render window's size.
    if (render && render->GetVideoModeRequest().pending) {
        const QelRender::VideoMode& request = render->GetVideoModeRequest();
        QelRenderWindow* window = render->GetDefaultWindow();
        uint32_t width = window ? window->GetWidth() : request.width;
        uint32_t height = window ? window->GetHeight() : request.height;
        if (request.fullScreen) {
            plat::SetWindowLongW(m_hWnd, plat::GWL_STYLE, int32_t(plat::WS_POPUP | plat::WS_VISIBLE));
            width = request.width;
            height = request.height;
        } else if (render->IsFullScreen()) {
            // From full screen back to a window: a framed window at the corner whose client
            // area takes the render window's size.
            if (uint32_t(plat::GetWindowLongW(m_hWnd, plat::GWL_EXSTYLE)) & plat::WS_EX_TOPMOST)
                plat::SetWindowPos(m_hWnd, plat::HWND_NOTOPMOST, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            plat::SetWindowLongW(m_hWnd, plat::GWL_STYLE, int32_t(plat::WS_OVERLAPPEDWINDOW | plat::WS_VISIBLE));
            plat::RECT rect{0, 0, int32_t(width), int32_t(height)};
            // The rectangle is enlarged as if the window had a menu; subtracting the menu height
            // takes that back, so the frame holds a client area of width by height.
            plat::AdjustWindowRect(&rect, plat::WS_OVERLAPPEDWINDOW | plat::WS_VISIBLE, true);
            rect.bottom -= plat::GetSystemMetrics(plat::SM_CYMENU);
            plat::MoveWindow(m_hWnd, 0, 0, rect.right - rect.left, rect.bottom - rect.top, true);
            // The client area is read back after the move, so the request gets the size the window
            // really has.
            plat::RECT client{};
            plat::GetClientRect(m_hWnd, &client);
            width = uint32_t(client.right - client.left);
            height = uint32_t(client.bottom - client.top);
        }
        // Sizes are narrowed to 16 bits, so a value above 65535 wraps.
        render->SetVideoModeRequestSize(uint16_t(width), uint16_t(height));
        render->ApplyVideoModeRequest();
    }
    // The flow's render step runs before the application's update and render, and the screen fade
    // after them.
    if (flow_) flow_->RenderStep();
    QelApp::Update();
    QelApp::Render();
    if (screenFade_) screenFade_->Update();
}

// A slot is filled at most once, through the entry's creator, with the creation line logged. The
// hook changes only when the slot holds an object; without a creator the slot stays null and the
// previous hook stays.
QelGameFlow* QelGame::MakeFlow(int32_t flow, QelGameFlow*& slot, const char16_t* creationLine) {
    const FlowEntry entry = GetFlowEntry(flow);
    if (!slot && entry.create) {
        QelLogPrintf(plat::RuntimeFormat(creationLine));
        slot = entry.create();
    }
    if (slot && entry.hook) messageHook_ = entry.hook;
    return slot;
}

void QelGame::SetNextGameFlow(int32_t flow) {
    QelGameFlow* next = nullptr;
    switch (flow) {
    case kFlowIntro: {
        // Recorded before MakeFlow so that only a newly made intro starts at the language step;
        // its Begin runs here, before the old flow leaves and before the intro's Enter.
        const bool made = !introFlow_;
        next = MakeFlow(kFlowIntro, introFlow_, u"**************[QelGame::SetNextGameFlow] new QEL_INTRO**************");
        if (made) {
            if (QelGameIntro* intro = GetIntro()) intro->SetStep(QelGameIntro::kLanguageStep);
        }
        break;
    }
    case kFlowLobby:
    case kFlowLobbyBack:
        next = MakeFlow(flow, lobbyFlow_, u"**************[QelGame::SetNextGameFlow] new QEL_LOBBY**************");
        // After the lobby, whether or not it could be made.
        if (!GetGameItemMgr()) {
            QelLogPrintf(u"**************[QelGame::SetNextGameFlow] new QelItemManager**************");
            CreateGameItemMgr();
        }
        break;
    case kFlowZone:
        next = MakeFlow(kFlowZone, zoneFlow_, u"**************[QelGame::SetNextGameFlow] new QEL_GAMEZONE**************");
        break;
    default:
        break;
    }

    // The back-to-list path needs both the id kFlowLobbyBack and a lobby object that implements
    // QelLobbyAccess; otherwise the common switch below runs.
    QelLobbyAccess* lobby = flow == kFlowLobbyBack ? dynamic_cast<QelLobbyAccess*>(next) : nullptr;
    if (!lobby) {
        // The common switch, also for a flow whose object cannot be made: the id changes, the
        // old flow leaves, and the new one (if any) enters. The same flow leaves and enters.
        flowId_ = flow;
        // Enter's result is ignored, and the new flow's Enter always follows the old flow's Leave.
        if (flow_) flow_->Leave();
        flow_ = next;
        if (flow_) flow_->Enter();
        return;
    }

    QelLogPrintf(u"**************[QelGame::SetNextGameFlow] flow %d**************", flow);
    // The mode is set before Enter so that Enter already sees the return to the character list.
    // The character selection step follows Enter, requests are enabled again and the loading movie
    // from GotoCharacterList is released.
    lobby->SetMode(QelLobbyAccess::kModeBackToCharacterList);
    flowId_ = flow;
    if (flow_) flow_->Leave();
    flow_ = lobby;
    flow_->Enter();
    lobby->SetSelectCharStep();
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->m_bReady = 1;
    m_bCharListLoading = 0;
    ReleaseInterfaceMovie(charListLoading_);
    SetCursorType(1);
}

// flow_ is cleared only when it points into one of the slots, so it is never left pointing at a
// deleted flow; no Leave is called.
void QelGame::DeleteFlows() {
    if (flow_ == introFlow_ || flow_ == lobbyFlow_ || flow_ == zoneFlow_) flow_ = nullptr;
    delete introFlow_;
    introFlow_ = nullptr;
    delete lobbyFlow_;
    lobbyFlow_ = nullptr;
    delete zoneFlow_;
    zoneFlow_ = nullptr;
}

// Runs only in the game zone; in any other flow it only logs and returns. It saves user data and
// options, blackens the viewport's clear colour, shows the loading movie with this game as the
// movie's owner, then clears the game.
void QelGame::GotoCharacterList() {
    QelLogPrintf(u"QelGame::GotoCharacterList - start flow %d\n", flowId_);
    if (flowId_ != kFlowZone) return;
    m_bCharListLoading = 1;
    m_bBackToListRequested = 1;
    m_bGotoCharList = 1;
    m_bLogout = 1;
    m_fExitCountdown = 5.0f;
    m_bGameState = 0;
    m_bGameState2 = 0;
    m_nGameStateValue = 0;
    if (QelUserData* userData = QelUserData::Instance(); userData && userData->SaveUserData())
        QelLogPrintf(u"UserData file save..");
    if (QelGameOption* options = QelGameOption::Instance(); options && options->SaveGameOption())
        QelLogPrintf(u"GameOption file save..");
    if (viewport_) viewport_->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    ShowCharacterListLoading(LoadInterfaceMovie("Loading", this, true));
    ClearGame();
    QelLogPrintf(u"QelGame::GotoCharacterList - done\n");
}

// The pointer is stored even when null, so a failed load forgets the previous movie and skips the
// setup.
void QelGame::ShowCharacterListLoading(QelFlashMovie* movie) {
    charListLoading_ = movie;
    if (!charListLoading_) return;
    charListLoading_->SetDrawGroup(2);
    charListLoading_->SetHideBackground(1);
    charListLoading_->SetScaleMode(0);
    // Its first frame shows at once.
    charListLoading_->Advance(plat::TimeGetTime(), 0);
    charListLoading_->InvokeArgs("SetVersion", "%d", 2);
}

// Runs once per loss and only while a main connection exists, because m_bConnectionLost is set
// before anything else.
void QelGame::Disconnected() {
    if (m_bConnectionLost || !cltNet_) return;
    QelLogPrintf(u"QelGame::Disconnected()!");
    m_bConnectionLost = 1;
    // A connection the client closed itself (also a deliberate disconnect) ends without a
    // dialog.
    if (m_nDisconnectReason == kSelfClosedReason || m_bDisconnectRequested) m_bForcedExit = 1;
    // m_bForcedExit is reset before EndAfterDisconnect, so there only the logout and back-to-list
    // requests keep m_bLogout.
    if (m_bForcedExit) {
        m_bForcedExit = 0;
        m_nDisconnectKind = 0;
        ResetInterface();
        EndAfterDisconnect();
        return;
    }

    // For example, reason 17 looks up "IDS_GAME_DISCONNECT_17". In the default case a lookup that
    // comes back empty or equal to the key counts as missing and falls back to the generic text.
    const MoString key = plat::FormatW(u"IDS_GAME_DISCONNECT_%d", int32_t(m_nDisconnectReason));
    const MoString byReason = GetGameMessage(key);
    MoString text;
    switch (m_nDisconnectReason) {
    case 6: text = GetGameMessage(u"IDS_ERROR_EXIT_BY_DETECT_SAME_ACCOUNT_LOGIN"); break;
    case 234: text = GetGameMessage(u"IDS_LOGIN_WAITTIME_LONG"); break;
    case 235: text = GetGameMessage(u"IDS_YD_SECOND_PWD_BLOCK"); break;
    case 236: text = GetGameMessage(u"IDS_LOBBY_ERR_UNKNOWN"); break;
    case 238:
        text = GetGameMessage(u"IDS_CLOSED_CHAR_LIST_ERROR");
        // Reason 238 also closes the lobby's character list and disables its selection and
        // password button when a lobby exists.
        if (QelLobbyAccess* lobby = GetLobby()) {
            lobby->SetCharacterListClosed();
            lobby->SetEnableSelect(false);
            lobby->DisablePasswordButton();
        }
        break;
    default:
        text = !byReason.empty() && byReason != key ? byReason : GetGameMessage(u"IDS_GAME_DISCONNECT");
        break;
    }
    Disconnected(text, 0);
}

// The kind is kept for EndAfterDisconnect. The callback clears disconnectDialog_ only when it is
// still this dialog, so an older dialog's close does not wipe a newer one's pointer.
void QelGame::Disconnected(const MoString& text, uint8_t kind) {
    QelLogPrintf(u"QelGame::Disconnected()!! %s , %d", text, int32_t(kind));
    m_nDisconnectKind = kind;
    m_bForcedExit = 0;
    disconnectDialog_ = ShowMsgDlgWithCallback(text, [this](int32_t button, QelGuiMsgDlg* dialog) {
        if (dialog == disconnectDialog_) disconnectDialog_ = nullptr;
        OnDisconnectDialogClosed(button);
    });
}

// Any other result, for example 1, closes the dialog without resetting the interface or ending.
void QelGame::OnDisconnectDialogClosed(int32_t result) {
    // A dialog replaced by a newer message (7) or timed out (8) ends like a confirmed one:
    // otherwise the game would stay without its connection, with the loss marked for good.
    if (result == 0 || result == 7 || result == 8) {
        ResetInterface();
        EndAfterDisconnect();
    }
}

void QelGame::EndAfterDisconnect() {
    // m_bLogout is cleared when the loss carries a kind, or when nothing asked to leave. With kind
    // 0 and a logout requested, m_bLogout keeps its value.
    if (m_nDisconnectKind != 0 || (!m_bForcedExit && !m_bLogoutRequested && !m_bBackToListRequested)) m_bLogout = 0;
    ClearGame();
    m_nDisconnectKind = 0;
    m_bGameState2 = 0;
}

namespace {
// Armed by F10 with left Shift and left Control; it stays armed for the process.
std::atomic<bool> g_bDeveloperUnlock{false};

// The high bit of the asynchronous state means the key is down at this moment.
bool KeyHeld(int key) { return (uint16_t(plat::GetAsyncKeyState(key)) & 0x8000) != 0; }
}  // namespace

// Runs only with a terrain scene. Developer mode turns on once the unlock is armed and
// IsDeveloperMode holds, and stays on in that terrain. Keys are polled each tick, so a held F8
// loads or saves on every tick. F7 changes HDR only when the state differs, with Shift turning it
// on and Control off.
void QelGame::CheckDeveloperKeys() {
    QelWorld* world = GetWorld();
    QelTerrainSceneMgr* terrain = world ? world->GetTerrainSceneMgr() : nullptr;
    if (!terrain) return;
    const bool shift = KeyHeld(plat::VK_LSHIFT);
    const bool control = KeyHeld(plat::VK_LCONTROL);
    if (KeyHeld(plat::VK_F10) && shift && control) g_bDeveloperUnlock = true;
    if (!terrain->m_bDeveloperMode) {
        if (!g_bDeveloperUnlock || !IsDeveloperMode()) return;
        terrain->m_bDeveloperMode = 1;
    }
    if (KeyHeld(plat::VK_F7)) {
        const QelRender* render = GetRender();
        const bool hdr = render && render->IsHdrEnabled();
        if (shift && !hdr) SetHdrMode(true, true);
        if (control && hdr) SetHdrMode(false, true);
    }
    if (KeyHeld(plat::VK_F8)) {
        // The game zone names its current zone's data folder, with an empty folder (the
        // terrain's data folder); elsewhere it is the lobby's in the data path.
        MoString name = u"lobby.mvd";
        const QelClientProperty* property = QelClientProperty::Instance();
        MoString folder = property ? property->GetDataPath() : MoString();
        // The zone plan is used only when Make succeeds for the current zone.
        QelZonePlan plan;
        if (flowId_ == kFlowZone && g_pGameZone && QelZonePlan::Make(g_pGameZone->GetCurrentZoneProto(), &plan)) {
            name = plan.archive;
            folder.clear();
        }
        if (shift) terrain->LoadZoneInfo(name, folder, false);
        if (control) terrain->SaveZoneInfo(name, folder);
    }
}

// Does nothing without a lobby that implements QelLobbyAccess.
void QelGame::ConfirmLobbyQuit() {
    if (QelLobbyAccess* lobby = GetLobby()) lobby->ConfirmQuit();
}
