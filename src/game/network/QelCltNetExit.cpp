// Category 2: leaving the game, negotiated with the server. The client asks (Exit, leave or
// possible-exit requests of the packet sender); the server reports its progress as notices,
// sends an exit code and agrees, and the client closes the connection itself. The return to
// the character list takes the same road with 2/46.
#include "common/log/QelLog.h"
#include "common/network/QeSocket.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiRetainSystem.h"
#include "game/gui/QelGuiSkill.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelChatNotice.h"
#include "game/network/QelCltSockEvt.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelPacketView.h"
#include "game/network/QelRequestBuilder.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

constexpr int32_t kChatSystem = 3;
constexpr uint8_t kCategory = 2;
constexpr uint8_t kSubGoCharList = 47;
constexpr uint16_t kOwnCloseReason = 255;
constexpr uint32_t kRetainPossiblePage = 2;
constexpr uint32_t kExitCodeSecondPasswordBlock = 235;
constexpr uint32_t kExitCodeUnknown = 236;

const char16_t* ProgressText(uint32_t step) {
    switch (step) {
    case 1: return u"IDS_EXIT_START_GAME_EXIT";
    case 2: return u"IDS_EXIT_SAVE_CHARACTER_DATA";
    case 3: return u"IDS_EXIT_SAVE_VIEW_DATA";
    case 4: return u"IDS_EXIT_CLEAR_PARTY_DATA";
    case 5: return u"IDS_EXIT_CLEAR_VIEW_DATA";
    case 6: return u"IDS_EXIT_SYNC_COMMUNITY";
    case 7: return u"IDS_EXIT_CLEAR_ZONE";
    case 200: return u"IDS_EXIT_SAVE_ING";
    case 255: return u"IDS_EXIT_GAME_EXIT_COMPLETE";
    default: return nullptr;
    }
}

const char16_t* ExitErrorText(uint32_t code) {
    switch (code) {
    case 0x10000001: return u"IDS_LOGOUT_IMPOSSIBLE";
    case 0x10000002: return u"IDS_LOGOUT_IMPOSSIBLE_BATTLE";
    case 0x10000003: return u"IDS_RVR_MOVE_CHAR_SELECT_IMPOSSIBLE";
    default: return nullptr;
    }
}

void AddNotice(const char16_t* id) {
    if (id) QelChatNotice::Chat(id, kChatSystem);
}

void OnProgress(const QelPacketView& p) {
    // Nothing is shown while the zone moves to another server.
    if (g_pGameZone && g_pGameZone->m_bServerChange) return;
    AddNotice(ProgressText(p.U32(4)));
}

void OnExitCode(QelCltNet& net, const QelPacketView& p) {
    const uint32_t code = p.U32(4);
    QelLogPrintf(u"[Clt] Rs_Exitcode : %d ", code);
    QelGame* game = QelGame::Instance();
    if (game) game->m_nDisconnectReason = code;
    // The close that follows reports the code.
    if (QeSocket* socket = net.m_pSocket.load()) socket->SetCloseReason(code);
    // These two ends are reported to the player even before the login succeeded.
    if (code == kExitCodeSecondPasswordBlock || code == kExitCodeUnknown)
        if (QelCltSockEvt* sink = game ? game->GetCltSockEvt() : nullptr) sink->m_bPersistent = 0;
}

void OnClearSkill() {
    QelGameZone* zone = g_pGameZone;
    QelGameZoneReactions* reactions = zone ? zone->m_pReactions : nullptr;
    if (!reactions) return;
    reactions->ClearSkillListDisplay();
    if (QelSkillDataManager* skills = QelSkillDataManager::GetInstance()) skills->Clear();
    QelGuiWindowMgr* manager = g_spGuiWindowMgr;
    if (manager && manager->m_pSkill) manager->m_pSkill->Refresh();
}

void OnAgree(QelCltNet& net) {
    // The game then ends without the disconnect dialog.
    if (QelGame* game = QelGame::Instance()) game->m_bForcedExit = 1;
    if (QeSocket* socket = net.m_pSocket.load()) socket->CloseForce(kOwnCloseReason);
    QelLogPrintf(u"[Clt] Agree logout : %d", plat::TimeGetTime());
}

void OnGoCharList() {
    QelGame* game = QelGame::Instance();
    if (!game) return;
    game->GotoCharacterList();
    QelLogPrintf(u"g_pGame->GotoCharacterList()\n");
    const QelPacketSender* sender = QelPacketSender::Instance();
    QelCltNet* net = sender && sender->m_bReady.load() ? sender->m_pCltNet.load() : nullptr;
    const int sent = net ? QelRequestBuilder::Send(net, kCategory, kSubGoCharList, 4, [](QelRequestBuilder&) {}) : 0;
    if (sent) {
        // The character list that follows returns to the lobby (flow 3).
        game->SetReadyForCharList(true);
        return;
    }
    QelLogWriteError(u"QelCltNet::PkExitHandle", 10056, u"SendToServer Fail SPK_EXIT_RQ_GO_CHARLIST");
}

void OnPossible(const QelPacketView& p) {
    const QelGame* game = QelGame::Instance();
    QelGuiWindowMgr* manager = g_spGuiWindowMgr;
    QelGuiRetainSystem* retain = manager ? manager->m_pRetain : nullptr;
    if (p.U32(4) == 0 && game && game->GetMyCharacter()) {
        if (retain) retain->Toggle(kRetainPossiblePage);
        return;
    }
    if (retain) retain->DoPendingAction();
}

}  // namespace

bool QelCltNet::PkExitHandle(QelCltNet& net, const QelPacketView& p) {
    switch (p.SubId()) {
    case 11: OnProgress(p); break;
    case 12: OnExitCode(net, p); break;
    case 13: OnClearSkill(); break;
    case 20: OnAgree(net); break;
    case 42:
        if (QelGame* game = QelGame::Instance()) game->StartExitCountdown();
        QelLogPrintf(u"[Clt] Possible logout");
        break;
    case 44:
        // The exit the server cancelled is no longer outstanding.
        net.ClearExitGuard();
        if (QelGame* game = QelGame::Instance()) game->CancelExitCountdown();
        QelLogPrintf(u"[Clt] Cancel Exit");
        break;
    case 46: OnGoCharList(); break;
    case 49: OnPossible(p); break;
    case 255:
        // A refused exit is no longer outstanding either.
        net.ClearExitGuard();
        AddNotice(ExitErrorText(p.U32(4)));
        break;
    default: break;
    }
    return true;
}
