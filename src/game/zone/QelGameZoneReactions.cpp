// The zone's reactions to the zone server's world messages: each finds the character the
// message names and changes it through its operations; the value messages 52/61 and 52/62
// dispatch by kind to the local player's statistics (QelMyCharacterStats.cpp). The packets
// are read by the one bounded reader of each (QelZoneWorldPackets.cpp).
#include <cmath>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/light/QelLightMgr.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelMyCharacter.h"
#include "game/character/QelNonPlayerCharacter.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketSender.h"
#include "game/network/QelPacketView.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "game/zone/QelMyParty.h"
#include "platform/time/Clock.h"

uint32_t QelGameZone::s_nGameValue214 = 0;

namespace {

QelPlayerCharacter* AsPlayer(QelBaseCharacter* c) {
    return c && c->GetCharKind() == QelBaseCharacter::kCharKindPlayer ? c->AsPlayerCharacter() : nullptr;
}

QelMyParty* MyParty() {
    QelMyCharacter* me = QelGameZone::MyCharacter();
    return me ? me->GetMyParty() : nullptr;
}

}  // namespace

bool QelGameZone::GroundPosition(const Vector3& mapPosition, Vector3* ground) {
    *ground = mapPosition;
    const QelTerrainSceneMgr* terrain = GetTerrain();
    return terrain && terrain->MapToGroundPos(mapPosition, ground);
}

void QelGameZone::ReceiveGameClock(uint32_t clock, uint32_t serverTime) {
    QelLightMgr* sun = QelLightMgr::GetInstance();
    if (!sun) return;
    const uint32_t now = plat::GetTickCount();
    if (clock) {
        sun->m_nCycleLength = kGameClockPeriodMs;
        sun->m_nCycleStart = now - clock % kGameClockPeriodMs;
    }
    m_GameClock = {serverTime, now};
}

void QelGameZone::ReceiveMyCharacterKey(uint32_t key) {
    // The party panel's pet controls follow with the party window.
    if (QelMyCharacter* me = MyCharacter()) me->m_NetKey = key;
}

void QelGameZone::ReceiveServerTime(uint32_t serverTime) {
    m_ServerTime = {serverTime, plat::TimeGetTime()};
    if (QelLightMgr::GetInstance()) m_GameClock = m_ServerTimeTick = {serverTime, plat::GetTickCount()};
}

void QelGameZone::ReceiveCharacterNudge(uint32_t key, int16_t dx, int16_t dz) {
    QelBaseCharacter* c = FindCharacter(key);
    if (!c || c->IsDead() || (m_nControlledKey && key == m_nControlledKey)) return;
    Vector3 ground;
    GroundPosition({c->m_Position.x + float(dx) * 0.01f, c->m_Position.y, c->m_Position.z + float(dz) * 0.01f},
                   &ground);
    m_bWalkRequest = 0;
    if (QelPlayerCharacter* player = AsPlayer(c); player && !player->m_bServerMove) {
        player->RequestStay(true);
        player->m_bServerMove = 1;
    }
    c->MoveToward(ground);
}

void QelGameZone::ReceiveCharacterStop(uint32_t key) {
    QelBaseCharacter* c = FindCharacter(key);
    if (!c || c->IsDead()) return;
    if (QelPlayerCharacter* player = AsPlayer(c)) player->m_bServerMove = 0;
    c->RequestStay(true);
}

void QelGameZone::ReceiveCharacterBlink(uint32_t key, const Vector3& mapPosition, uint8_t kind) {
    QelBaseCharacter* c = FindCharacter(key);
    if (!c) return;
    Vector3 ground;
    {
        QelAutoLock lock(*this, __FILE__, __LINE__);
        // The first load token rests while the terrain prepares the area around the target.
        m_LoadTokens[0] = 0;
        if (QelTerrainSceneMgr* terrain = GetTerrain()) terrain->LoadAroundMapPos(mapPosition);
        m_LoadTokens[0] = 1;
        for (CharacterMap* map : {&m_PlayerMap, &m_NpcMap})
            for (auto& [k, character] : *map) character->SetCharPosition(character->m_Position, true);
        if (QelMyCharacter* me = MyCharacter()) me->SetCharPosition(me->m_Position, true);
        GroundPosition(mapPosition, &ground);
        if (kind == 0) c->OnMsgBlink(ground);
        else if (kind == 1) c->OnMsgPushBack(ground);
    }
    QelMyCharacter* me = MyCharacter();
    if (c == me)
        if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendBlinkDone();
}

void QelGameZone::ReceiveCharacterActionTime(uint32_t key, uint32_t milliseconds) {
    if (QelBaseCharacter* c = FindCharacter(key)) c->SetActionTime(milliseconds);
}

void QelGameZone::ReceiveMyWalkCorrection(uint32_t key, const Vector3& mapPosition) {
    QelMyCharacter* me = MyCharacter();
    if (!me || me->m_NetKey != key) return;
    const Vector3& target = me->m_vMoveTarget;
    if (target.x == 0.0f && target.y == 0.0f && target.z == 0.0f) return;
    // The path finder starts again from the corrected point with the zone's input.
    Vector3 ground;
    GroundPosition(mapPosition, &ground);
}

void QelGameZone::ReceiveBattleState(uint32_t key, uint8_t state) {
    if (state > 1) return;
    QelBaseCharacter* c = FindCharacter(key);
    if (!c) return;
    // The battle-time window's record and the battle messages come with their windows.
    if (!c->IsDead()) c->SetCombatStance(state == 0);
}

void QelGameZone::CloseZoneDialog() {
    // The zone's pending dialog is the open message dialog; the rebirth window comes with
    // its issue.
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr)
        if (QelGuiMsgDlg* dialog = windows->GetOpenMsgDlg()) windows->CloseMsgDlg(dialog);
}

void QelGameZone::ReceiveCharacterForceDead(uint32_t key, uint32_t value) {
    if (QelBaseCharacter* c = FindCharacter(key); c && !c->IsKnockbackState()) c->OnMsgDie(value != 0);
    // The party window's dead mark of a member comes with the party window.
}

void QelGameZone::ReceiveCharValue(uint32_t key, uint8_t kind, uint32_t value) {
    QelMyCharacter* me = MyCharacter();
    if (me && me->m_NetKey == key) {
        switch (kind) {
        case 201: ReceiveMyMaxExp(value, key); break;
        case 202: ReceiveMyExp(value, me->m_uBonusExp, key); break;
        case 204: ReceiveMyValue204(value, key); break;
        case 207: ReceiveMySpeedRatio(value, key); break;
        case 208: ReceiveKillPointClass(value, key); break;
        case 210: ReceiveAngerPercent(value, key); break;
        case 211: me->m_uValue211 = value; break;
        case 212: ReceiveMyUsableKillPoint(value, key); break;
        case 213: ReceiveMyMileage(value, key); break;
        case 214: s_nGameValue214 = value; break;
        case 215:
            me->m_nAllianceIndex = uint16_t(value);
            me->RefreshNameColor();
            RefreshAllNamePads();
            break;
        case 216: ReceiveMyExtraStat(value, key); break;
        default: break;  // 203, the level, with the zone's input; the rest mean nothing here
        }
        return;
    }
    QelBaseCharacter* player = FindPlayer(key);
    if (!player) return;
    if (kind == 208) {
        ReceiveKillPointClass(value, key);
    } else if (kind == 215) {
        player->m_nAllianceIndex = uint16_t(value);
        player->RefreshNameColor();
        RefreshAllNamePads();
    }
}

void QelGameZone::ReceiveCharValuePair(uint32_t key, uint8_t kind, uint32_t first, uint32_t second) {
    // The party window's gauges of a member (kinds 1, 5 and 203) come with the party window.
    QelBaseCharacter* c = FindCharacter(key);
    if (!c) return;
    QelMyCharacter* me = MyCharacter();
    const bool mine = me && c == me;
    switch (kind) {
    case 5: ReceiveCharacterHPDisplay(first, second, key); break;
    case 201:
        ReceiveMoney(first, second, key, mine ? kind : 255);
        break;
    case 206:
    case 207:
        if (mine) ReceiveMoney(first, second, key, kind);
        break;
    case 202: ReceiveMyQuadValues(first, second, key); break;
    case 203: ReceiveCharacterSPDisplay(first, second, key); break;
    case 204: ReceiveMyKillPointTotals(first, second, key); break;
    case 205: ReceiveMyKillCount(first, second, key); break;
    case 212: ReceiveMyKillPoint(first, second, key); break;
    default: break;
    }
}

void QelGameZone::ReceiveMoveChannelFail() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    if (QelGuiChatWindowMgr* chat = windows ? windows->GetChatWindowMgr() : nullptr)
        chat->AddChatById(u"IDS_MOVE_CHANNEL_FAIL", 13);
}

void QelGameZone::ReceiveChannelClear(uint8_t /*value*/) {
    // The channel window keeps the byte with its issue; the movie's list empties now.
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    if (QelFlashMovie* main = windows ? windows->GetMainMovie() : nullptr) main->Invoke("ChannelClearList");
}

void QelGameZone::ReceiveCharacterAngle(uint32_t key, uint32_t /*value*/, int16_t /*angle*/) {
    QelBaseCharacter* c = FindCharacter(key);
    if (!c || c == MyCharacter() || c->IsDead()) return;
    // The player's angle operation comes with the player messages.
}

void QelGameZone::ReceiveMyServerFlag(uint8_t value) {
    if (QelMyCharacter* me = MyCharacter()) me->m_bServerFlag = value == 0 ? 1 : 0;
}

void QelGameZone::ReceiveWarpModeEnd(uint32_t /*value*/) {
    // The minimap's warp target follows with the minimap.
    m_bWarpMode = 0;
}

void QelGameZone::ReceivePartyMemberPosition(uint32_t key, const Vector3& mapPosition) {
    Vector3 ground;
    GroundPosition(mapPosition, &ground);
    if (QelMyParty* party = MyParty()) party->SetPlayerPosition(key, ground);
}

void QelGameZone::ReceiveMarker(uint32_t key, uint32_t /*markId*/, const Vector3& mapPosition, uint8_t kind) {
    Vector3 ground;
    GroundPosition(mapPosition, &ground);
    // The minimap's marker list takes (mark id, ground, kind) with the minimap.
    QelAutoLock lock(*this, __FILE__, __LINE__);
    m_MarkerMap[key] = {kind, 1};
}

void QelGameZone::ReceivePlayerValuePair(uint32_t key, uint32_t, uint32_t) {
    // The player's value-pair operation comes with the player messages; the lookup stays.
    (void)AsPlayer(FindPlayer(key));
}

void QelGameZone::ReceiveNamePadText(uint32_t key, const MoString& text) {
    if (QelPlayerCharacter* player = AsPlayer(FindPlayer(key))) player->m_strNamePadLine1 = text;
}

void QelGameZone::ReceiveNameColor(uint32_t key, uint8_t index) {
    QelPlayerCharacter* player = AsPlayer(FindPlayer(key));
    if (!player) return;
    player->m_nNameColorIndex = index & 0x0F;
    player->RefreshNameColor();
}

void QelGameZone::ReceivePrivateShopTitle(uint32_t key, uint8_t, const MoString&) {
    // The player's private-shop title comes with the private shops.
    (void)AsPlayer(FindPlayer(key));
}

void QelGameZone::ReceiveRvREventStart() {
    m_bRvREvent = 1;
    // The RvR window's event page and towers come with that window.
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->CloseAllMsgDlg();
}

void QelGameZone::ReceivePlayerCommandResult(uint32_t key, uint16_t) {
    // The player's command-result operation comes with the player messages.
    (void)AsPlayer(FindPlayer(key));
}

bool QelGameZone::ReceiveZonePacket(const QelPacketView& packet) {
    if (packet.Length() < 26) {
        QelLogPrintf(u"[QelGameZone::ReceiveZonePacket] short packet %d/%d: %d bytes", int32_t(packet.Category()),
                     int32_t(packet.SubId()), int32_t(packet.Length()));
        return false;
    }
    QelBaseCharacter* c = FindCharacter(packet.U32(4));
    if (!c || c == MyCharacter() || c->IsDead()) return true;
    const uint32_t record[3] = {packet.U32(12), packet.U32(16), packet.U32(20)};
    c->ReceiveZonePacket(record, float(packet.I16(24)) * kAngleUnit, packet.SubId(), packet.U32(8));
    return true;
}

void QelGameZone::RefreshAllNamePads() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    for (auto& [key, player] : m_PlayerMap) player->RefreshNameColor();
    for (auto& [key, npc] : m_NpcMap)
        if (npc->GetCharKind() == QelBaseCharacter::kCharKindTalkNpc)
            if (auto* n = dynamic_cast<QelNonPlayerCharacter*>(npc.get())) n->UpdateNamePad(true);
}

void QelGameZone::RefreshTargetMarker() {
    QelBaseCharacter* target = m_nTargetKey >= 0 ? FindPlayer(uint32_t(m_nTargetKey)) : nullptr;
    QelMyCharacter* me = MyCharacter();
    if (!target || !me || !me->IsFriendly(target)) return;
    QelMyParty* party = me->GetMyParty();
    // The raid ring follows with the window manager's raid list.
    m_nTargetRing = party && party->GetPlayer(target->m_NetKey) ? kTargetRingParty : kTargetRingFriendly;
}
