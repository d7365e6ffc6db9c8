// Category 51 from the zone server: the join, the character list and its changes, the
// character choice, the character's data, the switch to the zone flow, the start of the
// game, penalties, console variables the server sets, the adapter question and the errors.
//
// The entry: 51/2 joined → 51/11 asked → 51/12, 13 …, 14 the list → the lobby's game-start
// request → 51/32 accepted (the greeting key and version now name the character, so a later
// forward to another zone server re-identifies it) → 51/22, 24, 23 the character's data,
// which switches to the zone flow → the zone's start request → 51/26 started.
#include <algorithm>

#include "common/log/QelLog.h"
#include "game/character/QelCharBaseData.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiGmMode.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelActionQueueMgr.h"
#include "game/network/QelAdapterAddress.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelChatNotice.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelPacketView.h"
#include "game/network/QelRequestBuilder.h"
#include "game/shell/ConsoleVar.h"
#include "game/shell/QelGame.h"
#include "game/shell/QelLobbyAccess.h"
#include "game/zone/QelGameZone.h"

namespace {

// The user category; both the character list request and the adapter answer are sent in it.
constexpr uint8_t kCategory = 51;
constexpr uint8_t kSubCharList = 11;
constexpr uint8_t kSubAdapterAddress = 252;
// Console variable layout: the name is 32 bytes of 8-bit text at +4, and the value starts at +36.
constexpr size_t kConsoleNameAt = 4;
constexpr size_t kConsoleNameBytes = 32;
constexpr size_t kConsoleValueAt = 36;
// What the conversion buffer keeps of a text.
constexpr size_t kConsoleValueMaxBytes = 255;
// The password key handed to the lobby (sub 47) is 148 bytes from +4.
constexpr size_t kPublicKeyAt = 4;
constexpr size_t kPublicKeyBytes = 148;
// Authority bytes: 0x80 and 0xFF both turn on GM and developer, and 5 turns on the third GM flag.
constexpr uint8_t kAuthorityGm = 0x80;
constexpr uint8_t kAuthorityDeveloper = 0xFF;
constexpr uint8_t kAuthorityThirdGm = 5;

QelLobbyAccess* Lobby() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetLobby() : nullptr;
}

QelMyCharacter* LocalCharacter() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetMyCharacter() : nullptr;
}

bool InLobbyFlow(const QelGame* game) {
    // Both the lobby and the return-to-lobby flows count as the lobby.
    return game && (game->GetCurrentFlowId() == QelGame::kFlowLobby || game->GetCurrentFlowId() == QelGame::kFlowLobbyBack);
}


// The lobby flag check only logs an error and does not stop the handling. Result 0 at +4 requests
// the character list (51/11); any other result goes to the lobby's error display.
void OnJoin(QelCltNet& net, const QelPacketView& p) {
    const QelGame* game = QelGame::Instance();
    if (game && !game->m_bLobbyFlag)
        QelLogWriteError(u"QelCltNet::PkZUserHandle", 1396, u"[DPKUZ_USER_RS_JOIN] Invlaid Flow");
    QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_JOIN\n");
    const uint32_t result = p.U32(4);
    if (result == 0) {
        QelLogPrintf(u"[Clt] Succeeded connecting community server");
        QelRequestBuilder::Send(&net, kCategory, kSubCharList, 4, [](QelRequestBuilder&) {});
        QelLogPrintf(u"[Clt Net] Send     SPKUZ_USER_RQ_CHARLIST\n");
        return;
    }
    if (QelLobbyAccess* lobby = Lobby()) lobby->ShowServerError(result);
}

void OnCharListEnd() {
    QelGame* game = QelGame::Instance();
    if (QelLobbyAccess* lobby = Lobby()) {
        // The game is non-null here because Lobby returns null without a game.
        const bool back = game->IsReadyForCharList();
        QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_CHARLIST_END - readyforcharlist %d\n", int32_t(back));
        if (back) {
            // The player came back from the game: the lobby returns to its character list.
            game->SetNextGameFlow(QelGame::kFlowLobbyBack);
            game->SetReadyForCharList(false);
        } else {
            lobby->GotoSelectChar();
        }
    }
    QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_CHARLIST_END\n");
    QelLogPrintf(u"[Clt Net] Succeded receiving character data");
}

void OnConsoleVar(const QelPacketView& p) {
    // The value runs from +36 to the end, capped at 255 bytes; the inner min keeps a packet
    // shorter than 36 at 0. Examples: length 30 gives 0, 100 gives 64, 400 gives 255.
    const size_t valueBytes = std::min(p.Length() - std::min(p.Length(), kConsoleValueAt), kConsoleValueMaxBytes);
    const MoString name = p.Text8Field(kConsoleNameAt, kConsoleNameBytes);
    const MoString value = p.Text8Field(kConsoleValueAt, valueBytes);
    // An unknown name or a value its type refuses changes nothing.
    ConsoleVarTable::Instance().Set(name, value);
}

void OnCharBaseData(const QelPacketView& p) {
    QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_CHAR_BASE_DATA\n");
    QelGame* game = QelGame::Instance();
    if (!game) return;
    // Account value at +8, current zone proto at +136 and the admin move byte at +332; the rest is
    // read by QelCharBaseData::Read.
    game->m_nAccountValue = p.U32(8);
    game->m_nCurrentZoneProto = p.U32(136);
    game->m_bAdminMoveFlag = p.U8(332) != 0 ? 1 : 0;
    if (QelMyCharacter* me = game->GetMyCharacter()) me->ApplyBaseData(QelCharBaseData::Read(p));
}

void OnEndPcInfo(const QelPacketView& p) {
    QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_END_PCINFO\n");
    QelLogPrintf(u"[Clt] Succeded to receive charancter infomation");
    QelGame* game = QelGame::Instance();
    if (!game) return;
    // The authority flags change only when there is a local character. Authority 5 sets the third
    // GM flag and leaves the other two as they were; any value other than 0x80, 0xFF or 5 clears
    // all three.
    const uint8_t authority = p.U8(4);
    if (QelMyCharacter* me = game->GetMyCharacter()) {
        me->m_AuthorityLevel = authority;
        if (authority == kAuthorityGm || authority == kAuthorityDeveloper) {
            game->m_bGmFlag = 1;
            game->m_bDeveloperFlag = 1;
            QelGuiWindowMgr* manager = g_spGuiWindowMgr;
            if (manager && manager->m_pGmMode) manager->m_pGmMode->Update();
        } else if (authority == kAuthorityThirdGm) {
            game->m_bThirdGmFlag = 1;
        } else {
            game->m_bGmFlag = 0;
            game->m_bDeveloperFlag = 0;
            game->m_bThirdGmFlag = 0;
        }
    }
    // From either lobby flow the next flow is the zone; already in the zone flow, the zone's
    // MoveZone is called with the authority byte. Other flows change nothing.
    switch (game->GetCurrentFlowId()) {
    case QelGame::kFlowLobby:
    case QelGame::kFlowLobbyBack:
        game->SetNextGameFlow(QelGame::kFlowZone);
        break;
    case QelGame::kFlowZone:
        // Already in the zone after a change of zone server: the zone moves.
        if (QelGameZone* zone = g_pGameZone) zone->MoveZone(authority);
        break;
    default:
        break;
    }
}

void OnStartGame(QelCltNet& net, const QelPacketView& p) {
    QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_START_GAME\n");
    QelLogPrintf(u"[Clt Net] Accepted start game");
    // The jitter buffer is reset before the zone takes the start and its clock words at +4 and +8.
    net.m_pActionQueueMgr->ResetJitterBuffer();
    if (QelGameZone* zone = g_pGameZone) {
        zone->ReceiveStartGame();
        zone->ReceiveGameClock(p.U32(4), p.U32(8));
    }
    // Through the sender, which sends nothing while sending is stopped and stamps the zone's
    // ready time.
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendGameReady();
    if (QelGame* game = QelGame::Instance()) {
        // Both flags are set after the ready request has gone through the sender.
        game->m_bGameStarted = 1;
        game->m_bKeepAlive = 1;
    }
    QelLogPrintf(u"[Clt Net]DPKUZ_USER_RS_START_GAME");
}

// 28 and 49: the local character's new key, also for the greeting of a later forward.
void OnCharKey(QelCltNet& net, uint32_t key) {
    // Setting the key and the version together is what lets a later greeting name this character.
    net.SetHeloKey(key);
    net.SetHeloVersion();
    if (QelGameZone* zone = g_pGameZone) zone->ReceiveMyCharacterKey(key);
}

void OnCharSel(QelCltNet& net, const QelPacketView& p) {
    // Success byte at +4, start value at +5, key at +9. The greeting key and version are set even
    // when the choice is refused.
    const uint32_t key = p.U32(9);
    net.SetHeloKey(key);
    net.SetHeloVersion();
    QelLobbyAccess* lobby = Lobby();
    if (p.U8(4) == 0) {
        // Refused: the player may choose again.
        if (lobby) lobby->m_bSelectionSent = 0;
        return;
    }
    if (lobby) lobby->OnGameStartAccepted(p.U32(5));
    QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_CHARSEL\n");
    // The lobby's acceptance may make the local character.
    if (QelMyCharacter* me = LocalCharacter()) me->m_NetKey = key;
}

void OnPenalty(const QelPacketView& p) {
    const QelGame* game = QelGame::Instance();
    const int32_t flow = game ? game->GetCurrentFlowId() : QelGame::kFlowNone;
    QelMyCharacter* me = LocalCharacter();
    // In the zone flow, with a zone and a local character, a nonzero word at +32 selects the
    // targeted penalty. The lobby receives it only in the plain lobby flow, and any other flow
    // only logs it.
    if (flow == QelGame::kFlowZone && g_pGameZone && me) {
        if (p.U32(32) != 0)
            me->AddPenaltyWithTarget(p);
        else
            me->AddPenalty(p);
    } else if (flow == QelGame::kFlowLobby) {
        if (QelLobbyAccess* lobby = Lobby()) lobby->ReceivePenalty(p);
    }
    QelLogPrintf(u"[Clt Net]DPKUZ_USER_PENALTY");
}

// Same 12-byte low-word/high-word layout as the login's adapter request, but sent as 51/252. When
// the read fails the value stays 0 and is still sent.
void OnAdapterQuestion(QelCltNet& net) {
    uint64_t value = 0;
    if (QelReadAdapterAddress(&value))
        QelLogPrintf(u"[Clt Net] Send SPKUL_ACCOUNT_RQ_MACADDRESS\n");
    else
        QelLogPrintf(u"[Clt Net] No PIP_ADAPTER_INFO, Send SPKUL_ACCOUNT_RQ_MACADDRESS(0x11111111)\n");
    QelRequestBuilder::Send(&net, kCategory, kSubAdapterAddress, 12, [&](QelRequestBuilder& r) {
        r.U32(4, uint32_t(value));
        r.U32(8, uint32_t(value >> 32));
    });
}

// The texts of the zone server's user errors; null: the lobby's own display.
const char16_t* UserErrorText(uint32_t code, bool inLobby) {
    // 0x310019 gives null in the lobby, so there the lobby's own error display handles it.
    switch (code) {
    case 0x310019: return inLobby ? nullptr : u"IDS_USER_CREATE_INVALID_NICKNAME";
    case 0x310028: return u"IDS_USER_DELETE_FAILED";
    case 0x310037: return u"IDS_USER_CHARACTER_IS_BLOCKED";
    case 0x310038: return u"IDS_USER_CHARPET_IS_ALIVE";
    case 0x310039: return u"IDS_USER_CHARPET_IS_REGISTERED";
    case 0x310040: return u"IDS_USER_ALREADY_WAIT_DELETE";
    case 0x310041: return u"IDS_USER_STATUS_WAIT_DELETE";
    case 0x310042: return u"IDS_USER_NOT_WAIT_DELETE";
    case 0x310043: return u"IDS_USER_CHARPET_IS_IN_USE";
    case 0x510001: return u"IDS_ZONEUSER_ERR_NOT_READY";
    case 0x510002: return u"IDS_ZONEUSER_ERR_DENY_ADDRESS";
    default: return nullptr;
    }
}

// A listed code fills the text; an unlisted one goes to the lobby's display and leaves the text
// empty. Any lobby's selection flag is cleared so the player can choose again, and the dialog's
// callback is set only in a lobby flow.
void OnUserError(const QelPacketView& p) {
    const QelGame* game = QelGame::Instance();
    const bool inLobby = InLobbyFlow(game);
    const uint32_t code = p.U32(4);
    QelLobbyAccess* lobby = Lobby();
    MoString text;
    if (const char16_t* id = UserErrorText(code, inLobby))
        text = QelChatNotice::Text(id);
    else if (lobby)
        lobby->ShowServerError(code);
    if (lobby) lobby->m_bSelectionSent = 0;
    QelGuiMsgDlg* dialog = QelChatNotice::DialogText(text);
    if (dialog && inLobby && lobby) lobby->SettingErrorMsgDlgCallBack(dialog);
}

}  // namespace

// Every sub-id returns true; unlisted ones are ignored.
bool QelCltNet::PkZUserHandle(QelCltNet& net, const QelPacketView& p) {
    switch (p.SubId()) {
    case 2: OnJoin(net, p); break;
    case 12:
        if (QelLobbyAccess* lobby = Lobby()) lobby->OnCharListBegin();
        QelLogPrintf(u"[Clt Net] Preparing character list");
        QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_CHARLIST_BEGIN\n");
        break;
    case 13:
        if (QelLobbyAccess* lobby = Lobby()) lobby->AddCharacter(p);
        QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_CHARLIST_DATA\n");
        break;
    case 14: OnCharListEnd(); break;
    case 17: OnConsoleVar(p); break;
    case 22:
        QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_BEGIN_PCINFO\n");
        QelLogPrintf(u"[Clt Net] Preparing character information");
        break;
    case 23: OnEndPcInfo(p); break;
    case 24: OnCharBaseData(p); break;
    case 26: OnStartGame(net, p); break;
    case 27:
        // The speed ratio step is the byte at +4.
        if (QelMyCharacter* me = LocalCharacter()) me->UpdateSpeedRatio(p.U8(4));
        QelLogPrintf(u"Set Curent Step EXT_DTA : %d ", int32_t(p.U8(4)));
        break;
    case 28: OnCharKey(net, p.U32(4)); break;
    case 32: OnCharSel(net, p); break;
    case 34:
        if (QelLobbyAccess* lobby = Lobby()) lobby->ReceiveDeleteCharacter(p.U32(4));
        QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_CHARDEL\n");
        break;
    case 35:
        QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_START_PERMISSION\n");
        if (QelGameZone* zone = g_pGameZone) zone->m_bStartPermission = 1;
        break;
    case 36: OnPenalty(p); break;
    case 43:
        if (QelLobbyAccess* lobby = Lobby()) lobby->ReceiveSetPasswordResult(p);
        break;
    case 45:
        if (QelLobbyAccess* lobby = Lobby()) lobby->ReceiveChangePasswordResult(p);
        break;
    case 46:
        if (QelLobbyAccess* lobby = Lobby()) lobby->OpenCharPassword(1, 0);
        break;
    case 47:
        if (QelLobbyAccess* lobby = Lobby()) lobby->ReceivePasswordKey(p.Data() + kPublicKeyAt, kPublicKeyBytes);
        break;
    case 49:
        // The lobby reads the word at 4 as its result; the same word is the new key.
        if (QelLobbyAccess* lobby = Lobby()) lobby->ReceiveClearPasswordResult(p);
        OnCharKey(net, p.U32(4));
        break;
    case 51:
        // Character key at +4 and a flag byte at +8.
        if (QelLobbyAccess* lobby = Lobby()) lobby->ReceiveDeleteCancel(p.U32(4), p.U8(8) != 0);
        break;
    case 52:
        // Character key at +4 and a 16-bit wait value at +8.
        if (QelLobbyAccess* lobby = Lobby()) lobby->StartDeleteWait(p.U32(4), p.U16(8));
        QelLogPrintf(u"[Clt Net] Received DPKUZ_USER_RS_WAIT_DELETE_CHAR\n");
        break;
    case 53:
        if (QelLobbyAccess* lobby = Lobby()) lobby->ReceiveAllianceLimit(p.U32(4), p.U32(8) != 0);
        break;
    case 251: OnAdapterQuestion(net); break;
    case 255: OnUserError(p); break;
    default: break;
    }
    return true;
}
