// Category 63 from the zone server: moves between zones of one server, the answers about
// instance zones (dungeons) the player may enter or reset, the time-attack dungeon's
// windows, and why a zone cannot be entered. A move to another zone server comes as a
// forward instead and ends in the character information's end (51/23).
#include <string>

#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiAutoParty.h"
#include "game/gui/QelGuiParty.h"
#include "game/gui/QelGuiTimeAttackDungeonHud.h"
#include "game/gui/QelGuiTimeAttackDungeonResult.h"
#include "game/gui/QelGuiTimeAttackRank.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelChatNotice.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"

namespace {

// Chat types: 3 for the zone errors, 20 for the dungeon notices.
constexpr int32_t kChatSystem = 3;
constexpr int32_t kChatDungeon = 20;
// Game data table of zone rows, looked up by a 16-bit zone key.
constexpr uint16_t kZoneTable = 0x0300;
// The zone row's name key: 8-bit text in the first 40 bytes after the row key.
constexpr uint32_t kZoneNameKeyAt = 2;
constexpr uint32_t kZoneNameKeyBytes = 40;
// The purpose value of a have-zone answer that goes to the auto-party window; any other value goes
// to the party window.
constexpr uint32_t kPurposeAutoParty = 1;
// Values of the byte at +6 of sub 16 that choose the rank window or the result window.
constexpr uint8_t kRankWindow = 1;
constexpr uint8_t kResultWindow = 2;
// The two error codes that do not come from ZoneErrorText: one picks between two level texts, the
// other closes the result window without any chat.
constexpr uint32_t kErrorLevelJoinZone = 0x1205;
constexpr uint32_t kErrorCloseResult = 0x120F;

QelGuiWindowMgr* Windows() { return g_spGuiWindowMgr; }

// The zone's name by its key from the game data, through the zone's time-attack naming;
// false when the game data has no such zone.
bool ZoneName(uint16_t key, bool timeAttack, MoString& name) {
    // No row means false and no name. A row found without a game instance gives an empty name but
    // still returns true.
    const SfBDRow* row = SfBaseCtrl::FindRow(key, kZoneTable);
    if (!row) return false;
    const QelGame* game = QelGame::Instance();
    const std::string nameKey(row->TextField(kZoneNameKeyAt, kZoneNameKeyBytes));
    name = game ? game->GetStringLocalData(nameKey.c_str()) : MoString();
    // The time-attack replacement applies only when there is a game zone with reactions; otherwise
    // the plain localized name stays.
    if (QelGameZoneReactions* reactions = g_pGameZone ? g_pGameZone->m_pReactions : nullptr)
        name = reactions->ReplaceTimeAttackZone(name, timeAttack);
    return true;
}

// Does nothing without a game zone. The character is prepared before the move and its zone-move
// flag is cleared after it; the time-attack display is then told the new zone proto.
void OnMoveZone(const QelPacketView& p) {
    QelGameZone* zone = g_pGameZone;
    if (!zone) return;
    const QelGame* game = QelGame::Instance();
    QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    if (me) me->PrepareZoneMove();
    const uint32_t proto = p.U32(4);
    QelLogPrintf(u"DPKUZ_ZONE_RS_MOVEZONE::Move Zone Proto %d\n", proto);
    // The three 16-bit coordinates at +8, +10 and +12 become float components; the bytes at +14
    // and +15 are passed on to MoveZone.
    const plat::d3dx::Vector3 position{float(p.U16(8)), float(p.U16(10)), float(p.U16(12))};
    zone->MoveZone(proto, position, p.U8(14), p.U8(15) != 0);
    if (me && me->m_bZoneMove) me->m_bZoneMove = 0;
    QelGuiWindowMgr* windows = Windows();
    if (windows && windows->m_pTimeAttackHud) windows->m_pTimeAttackHud->OnMoveZone(proto);
}

// Purpose at +4, zone key at +8, time-attack byte at +10. Key 0 means no dungeon, and that is
// reported only for the auto-party purpose.
void OnHaveZone(const QelPacketView& p) {
    const uint32_t purpose = p.U32(4);
    const uint16_t key = p.U16(8);
    if (key == 0) {
        if (purpose == kPurposeAutoParty)
            QelChatNotice::Chat(u"IDS_DONT_HAVE_DUNGEON", kChatDungeon);
        return;
    }
    MoString name;
    if (!ZoneName(key, p.U8(10) != 0, name)) {
        QelLogPrintf(u"%d : [%s] case DPKUZ_ZONE_RS_HAVE_ZONE... Failed : Get ZoneName!!!", 10487,
                     u"QelCltNet::PkZMoveHandle");
        return;
    }
    QelGuiWindowMgr* windows = Windows();
    if (!windows) return;
    // The name goes to the auto-party window for purpose 1 and to the party window for any other
    // purpose; a missing window is skipped.
    if (purpose == kPurposeAutoParty) {
        if (windows->m_pAutoParty) windows->m_pAutoParty->SetDungeonName(name);
    } else if (windows->m_pParty) {
        windows->m_pParty->SetDungeonName(name);
    }
}

// Zone key at +4 and time-attack byte at +6. Unlike the have-zone answer, key 0 is always reported
// in chat.
void OnResetInstanceZone(const QelPacketView& p) {
    const uint16_t key = p.U16(4);
    if (key == 0) {
        QelChatNotice::Chat(u"IDS_DONT_HAVE_DUNGEON", kChatDungeon);
        return;
    }
    MoString name;
    if (!ZoneName(key, p.U8(6) != 0, name)) {
        QelLogPrintf(u"%d : [%s] case DPKUZ_ZONE_RS_RESET_INSTANCE_ZONE... Failed : Get ZoneName!!! index : %u", 10447,
                     u"QelCltNet::PkZMoveHandle", uint32_t(key));
        return;
    }
    const MoString pattern = QelChatNotice::Text(u"IDS_ZONE_RESET_COMPLETE");
    QelChatNotice::ChatText(plat::FormatW(plat::RuntimeFormat(pattern.c_str()), name), kChatDungeon);
}

// Codes not listed give null, and OnZoneError then shows nothing.
const char16_t* ZoneErrorText(uint32_t code) {
    switch (code) {
    case 0x1202: return u"IDS_NEED_PARTY_IN_ZONE";
    case 0x1206: return u"IDS_ZONE_DOES_NOT_HAVE_REQUIRED_ITEM";
    case 0x1207: return u"IDS_ZONE_NOT_ENOUGH_MONEY";
    case 0x1208: return u"IDS_ZONE_NOT_MOVE_ALLIANCE";
    case 0x1209: return u"IDS_ZONE_ALREADY_OTHER_INSTANCE_ZONE";
    case 0x120B: return u"IDS_ZONE_UNRELEASE_ZONE";
    case 0x120C: return u"IDS_ERRROR_TIMEATTACK_CANNOT_TAKE_REWARD";
    case 0x120D: return u"IDS_ERRROR_TIMEATTACK_CANNOT_INSERT_ITEM";
    case 0x120E: return u"IDS_ERRROR_TIMEATTACK_POCKET_FULL";
    case 0x1210: return u"IDS_ERRROR_TIMEATTACK_ALREADY_TAKEN";
    case 0x1211: return u"IDS_ERRROR_TIMEATTACK_NOW_HAVE_PARTY";
    case 0x1212: return u"IDS_ERRROR_ZONE_NOT_MOVE_FROM_BOT_WAITING_ROOM";
    default: return nullptr;
    }
}

// Code at +4 and two levels at +8 and +12. Example for 0x1205: levels 30 and 35 use the two-level
// text with both; 30 and 30, or 30 and 0, use the one-level text with 30.
void OnZoneError(const QelPacketView& p) {
    const uint32_t code = p.U32(4);
    const uint32_t levelA = p.U32(8);
    const uint32_t levelB = p.U32(12);
    MoString text;
    if (code == 0x1203) {
        const MoString pattern = QelChatNotice::Text(u"IDS_ENOUGH_LEVEL_PARTY_MEMBER");
        text = plat::FormatW(plat::RuntimeFormat(pattern.c_str()), levelA, levelB);
    } else if (code == kErrorLevelJoinZone) {
        // Two levels only when they differ; else the text of the one level.
        if (levelB != 0 && levelB != levelA) {
            const MoString pattern = QelChatNotice::Text(u"IDS_ERROR_MSG_NOT_ENOUGH_LEVEL_JOIN_ZONE");
            text = plat::FormatW(plat::RuntimeFormat(pattern.c_str()), levelA, levelB);
        } else {
            const MoString pattern = QelChatNotice::Text(u"IDS_ERROR_MSG_NOT_ENOUGH_LEVEL_JOIN_ZONE2");
            text = plat::FormatW(plat::RuntimeFormat(pattern.c_str()), levelA);
        }
    } else if (code == kErrorCloseResult) {
        QelGuiWindowMgr* windows = Windows();
        if (windows && windows->m_pTimeAttackResult) windows->m_pTimeAttackResult->Close();
        return;
    } else if (const char16_t* id = ZoneErrorText(code)) {
        text = QelChatNotice::Text(id);
    } else {
        return;
    }
    // Reached only by codes that produced a text; the close-result and unknown codes return
    // earlier.
    QelChatNotice::ChatText(text, kChatSystem);
}

}  // namespace

// The windows are looked up once, and a sub-id whose window is missing is ignored. Sub 16's byte
// at +6 selects the rank window (1) or the result window (2), and any other value does nothing.
// Every sub-id returns true.
bool QelCltNet::PkZMoveHandle(QelCltNet&, const QelPacketView& p) {
    QelGuiWindowMgr* windows = Windows();
    QelGuiTimeAttackDungeonHud* hud = windows ? windows->m_pTimeAttackHud : nullptr;
    QelGuiTimeAttackDungeonResult* result = windows ? windows->m_pTimeAttackResult : nullptr;
    QelGuiTimeAttackRank* rank = windows ? windows->m_pTimeAttackRank : nullptr;
    switch (p.SubId()) {
    case 2: OnMoveZone(p); break;
    case 11: OnHaveZone(p); break;
    case 13: OnResetInstanceZone(p); break;
    case 14:
        if (result) result->SetResultData(p);
        break;
    case 16:
        if (p.U8(6) == kRankWindow && rank) rank->AddRank(p);
        if (p.U8(6) == kResultWindow && result) result->AddSuccessRank(p);
        break;
    case 17:
        if (hud) hud->OnStatus(p);
        break;
    case 20:
        if (rank) rank->SetRankList(p);
        break;
    case 21:
        if (hud) hud->OnJoined(p);
        break;
    case 22:
        // The 32-bit record value at +4 is stored on the result window.
        if (result) result->m_RecordValue = p.U32(4);
        break;
    case 23:
        if (hud) hud->ShowRewardNotice();
        break;
    case 255: OnZoneError(p); break;
    default: break;
    }
    return true;
}
