// The game object's side of the exit and logout exchange with the server, and the game's
// per-tick timers: the game clock, the keep-alive and the minute timer.
//
// The exchange in the zone: RequestLogout sends the leave request (2/41); the server's
// permission (2/42) starts a countdown of five seconds with ordinary requests stopped; the
// tick on which the countdown falls below one second sends the exit request (2/10). A
// cancellation (2/44) while it counts returns to idle and lets requests go again.
#include "common/log/QelLog.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiExitCountdown.h"
#include "game/gui/QelGuiRetainSystem.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelRequestBuilder.h"
#include "game/options/QelGameOption.h"
#include "game/options/QelUserData.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"

namespace {

constexpr float kExitCountdownSeconds = 5.0f;
constexpr float kExitSendBelowSeconds = 1.0f;
constexpr float kKeepAliveSeconds = 10.0f;
constexpr float kMinuteSeconds = 60.0f;
constexpr int32_t kChatTypeSystem = 1;

QelGuiExitCountdown* ExitCountdownWindow() {
    QelGuiWindowMgr* manager = g_spGuiWindowMgr;
    return manager ? manager->m_pExitCountdown : nullptr;
}

}  // namespace

void QelGame::RequestLogout() {
    m_bLogoutRequested = 1;
    if (m_bConnectionLost) {
        m_bConnectionLost = 0;
        return;
    }
    QelPacketSender* sender = QelPacketSender::Instance();
    if (flowId_ == kFlowZone) {
        m_fExitCountdown = kExitCountdownSeconds;
        if (sender) sender->SendLeaveZone();
    } else {
        m_fExitCountdown = 0.0f;
        if (sender) sender->SendExitAsk();
        m_nExitRequestTime = plat::TimeGetTime();
        QelLogPrintf(u"[Request to exit] : %u", m_nExitRequestTime);
    }
    exitCancelledByServer_ = 0;
    m_bBackToListRequested = 1;
    m_bGameState2 = 0;
    m_nGameStateValue = 0;

    // The quick-slot bar's page goes into the user data once the quick-slot window exists.
    if (QelUserData* userData = QelUserData::Instance(); userData && userData->SaveUserData())
        QelLogPrintf(u"UserData file save..");
    if (QelGameOption* options = QelGameOption::Instance(); options && options->SaveGameOption())
        QelLogPrintf(u"GameOption file save..");
    if (QelGuiWindowMgr* manager = g_spGuiWindowMgr) manager->m_MouseMode = 0;
}

void QelGame::StartExitCountdown() {
    exitCountdownRunning_ = 1;
    if (QelGuiExitCountdown* window = ExitCountdownWindow()) {
        QelGuiRetainSystem* retain = g_spGuiWindowMgr->m_pRetain;
        if (retain && retain->IsShown())
            retain->ShowSubDlg();
        else
            window->Open();
        window->SetRemainTime(kExitCountdownSeconds);
    }
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->m_bReady = 0;
}

void QelGame::CancelExitCountdown() {
    exitCancelRequested_ = 0;
    if (!exitCountdownRunning_) return;
    m_fExitCountdown = 0.0f;
    exitCountdownRunning_ = 0;
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->m_bReady = 1;
    exitCancelledByServer_ = 1;
    if (QelGuiExitCountdown* window = ExitCountdownWindow()) window->Close();
    QelGuiChatWindowMgr* chat = g_spGuiWindowMgr ? g_spGuiWindowMgr->GetChatWindowMgr() : nullptr;
    if (chat) chat->AddChat(GetGameMessage(u"IDS_GAME_CANCEL_EXIT"), kChatTypeSystem);
}

void QelGame::UpdateExitCountdown() {
    if (!exitCountdownRunning_) return;
    if (m_fExitCountdown < kExitSendBelowSeconds) {
        // The player's cancel holds the request back until the server's cancellation.
        if (exitCancelRequested_) return;
        if (QelGuiExitCountdown* window = ExitCountdownWindow()) window->Close();
        QelLogPrintf(u"RequestExitGame: exitCode %d\n", 0);
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendExitAsk();
        QelLogPrintf(u"RequestExitGame: done\n");
        m_nExitRequestTime = plat::TimeGetTime();
        QelLogPrintf(u"[Request to exit] : %u", m_nExitRequestTime);
        exitCountdownRunning_ = 0;
        return;
    }
    m_fExitCountdown -= frameTimeStep_;
    if (QelGuiExitCountdown* window = ExitCountdownWindow()) window->SetRemainTime(m_fExitCountdown);
}

void QelGame::UpdateGameTimers() {
    const uint32_t now = clockStop_ != 0 ? clockStop_ : plat::TimeGetTime();
    // Unsigned: a clock that wrapped still gives the time that passed.
    const float step = float(uint32_t(now - clockPrevious_)) * 0.001f;
    clockPrevious_ = now;
    frameTimeStep_ = step;

    if (m_bKeepAlive) {
        keepAliveTimer_ += step;
        if (keepAliveTimer_ > kKeepAliveSeconds) {
            const QelPacketSender* sender = QelPacketSender::Instance();
            QelCltNet* net = sender ? sender->m_pCltNet.load() : nullptr;
            if (net && sender->m_bReady.load()) QelRequestBuilder::Send(net, 51, 3, 4, [](QelRequestBuilder&) {});
            keepAliveTimer_ = 0.0f;
        }
    }
    minuteTimer_ += step;
    if (minuteTimer_ > kMinuteSeconds) minuteTimer_ = 0.0f;
    UpdateTotemNamePlates();
}

void QelGame::CloseExitDialogs() {
    QelGuiWindowMgr* manager = g_spGuiWindowMgr;
    if (!manager) return;
    for (const char16_t* id : {u"IDS_GAME_CHARACTER_SELECT", u"IDS_LOGOUT", u"IDS_GAME_EXIT_GAME"})
        if (QelGuiMsgDlg* dialog = manager->GetMsgDlg(GetGameMessage(id))) manager->CloseMsgDlg(dialog);
}

void QelGame::ResetInterface() {
    if (QelGuiWindowMgr* manager = g_spGuiWindowMgr) {
        manager->CloseAllMsgDlg();
        manager->CloseAllWindows();
        manager->m_ModalState[0] = 0;
        manager->m_ModalState[1] = 0;
    }
    m_bConnectionLost = 0;
}
