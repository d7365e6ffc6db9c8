// The totems: the server's packet fills the game object's first record; the game object then
// places the totem's character in its zone, keeps its name plate with the time left and ends
// it again. The messages it builds for the zone follow the server's layout.
#include <algorithm>
#include <limits>

#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/network/QelPacketView.h"
#include "game/network/QelRequestBuilder.h"
#include "game/quest/QelQuestServices.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelAppearRecords.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

std::array<uint8_t, QelTotemInfo::kAppearBytes> QelTotemInfo::BuildAppear(uint8_t side) const {
    std::array<uint8_t, kAppearBytes> m{};
    QelRequestBuilder::BuildLocal(m.data(), 52, 54, m.size(), [&](QelRequestBuilder& r) {
        r.U16(0, kHeaderWord);
        r.U32(4, kCharacterKey);
        r.U32(12, kNpcProto);
        r.U8(16, side);
        // Truncated toward zero, as the server's coordinates are.
        r.I16(17, int16_t(position[0]));
        r.I16(19, int16_t(position[1]));
        r.I16(21, int16_t(position[2]));
        r.U8(25, 0xA3);
    });
    return m;
}

std::array<uint8_t, QelTotemInfo::kStatusEndBytes> QelTotemInfo::BuildStatusEnd(uint32_t myKey) {
    std::array<uint8_t, kStatusEndBytes> m{};
    QelRequestBuilder::BuildLocal(m.data(), 65, 2, m.size(), [&](QelRequestBuilder& r) {
        r.U16(0, kHeaderWord);
        r.U32(12, myKey);
        r.U32(16, kCharacterKey);
    });
    return m;
}

uint32_t QelTotemInfo::TenthsLeft(int64_t now) const {
    if (expiry == 0) return 0;
    // From the 64-bit times, clamped: the 32-bit difference of the low halves wraps for
    // totems of more than about 13 years; every time that fits keeps its value.
    const int64_t tenths = (expiry - now) * 10;
    return uint32_t(std::clamp<int64_t>(tenths, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
}

std::array<uint8_t, QelTotemInfo::kStatusBeginBytes> QelTotemInfo::BuildStatusBegin(uint32_t myKey, int64_t now) const {
    std::array<uint8_t, kStatusBeginBytes> m{};
    QelRequestBuilder::BuildLocal(m.data(), 65, 1, m.size(), [&](QelRequestBuilder& r) {
        r.U16(0, kHeaderWord);
        r.U32(12, myKey);
        r.U32(16, kCharacterKey);
        r.U32(20, kStatusProto);
        r.U32(24, TenthsLeft(now));
        r.U32(28, kStatusKind);
    });
    return m;
}

MoString QelTotemInfo::TimeText(int64_t s) {
    if (s >= 86400) return FormatString(u"%d day", int32_t(s / 86400));
    if (s >= 3600) return FormatString(u"%d hour", int32_t(s / 3600));
    if (s >= 60) return FormatString(u"%d min", int32_t(s / 60));
    if (s > 0) return FormatString(u"%d sec", int32_t(s));
    return MoString();
}

void QelGame::ReceiveTotem(const QelPacketView& packet) {
    if (packet.Length() < QelTotemInfo::kPacketBytes) {
        QelLogPrintf(u"[QelGame::ReceiveTotem] short packet: %d bytes", int32_t(packet.Length()));
        return;
    }
    UpdateTotem(packet.U16(4), packet.U16(6), packet.U16(8), packet.U16(10), packet.U32(12));
}

void QelGame::UpdateTotem(uint16_t zoneId, uint16_t x, uint16_t y, uint16_t z, uint32_t seconds) {
    QelTotemInfo& totem = m_Totems[0];
    totem.id = 0;
    totem.zoneId = zoneId;
    totem.position[0] = float(x);
    totem.position[1] = float(y);
    totem.position[2] = float(z);
    totem.expiry = seconds > 0 ? plat::Time64() + int64_t(seconds) : 0;
    if (zoneId == 0) {
        RemoveTotem(totem);
        return;
    }
    totem.name.clear();
    const SfBDRow* proto = SfBaseCtrl::FindRowByProto(QelTotemInfo::kNpcProto);
    const SfBDRow* npc = proto ? questsvc::PlacementNpc(proto) : nullptr;
    // Without its rows the totem shows after the next zone loading.
    if (!npc) return;
    totem.name = GetStringLocalData(std::string(npc->TextField(SfCharRow::kNameKey, SfCharRow::kNameKeyBytes)).c_str());
    if (totem.name.empty())
        totem.name += GetStringLocalData(
            std::string(proto->TextField(SfWarpRow::kNameKey, SfWarpRow::kNameKeyBytes)).c_str());
    QelGameZone* zone = g_pGameZone;
    if (!zone) return;
    ShowTotem(totem, false, false);
    if (totem.zoneId == zone->m_nZoneNumber) ShowTotem(totem, true, true);
}

void QelGame::ShowTotem(QelTotemInfo& totem, bool show, bool notify) {
    QelGameZone* zone = g_pGameZone;
    if (!zone) return;
    if (!show) {
        // The one way a character leaves a map, without a disappear effect. The minimap's
        // marker follows with the minimap.
        zone->ReceiveDisappear(QelTotemInfo::kCharacterKey, 0);
        return;
    }
    // In its own zone the totem's character appears through the NPC appear reaction from
    // the message in the server's layout, facing 0, then its plate is made. The status end
    // and begin (BuildStatusEnd, BuildStatusBegin), the minimap's marker and, with notify,
    // the battle log's record go to the status reactions, the minimap and the battle log
    // with them.
    if (totem.zoneId == zone->m_nZoneNumber) {
        const QelMyCharacter* me = GetMyCharacter();
        const auto message = totem.BuildAppear(me ? uint8_t(me->GetCharClass()) : 0);
        QelNpcAppearRecord record;
        if (record.Read(message)) zone->ReceiveAppearNonPlayer(record, 0.0f);
        UpdateTotemNamePlate(totem);
    }
    (void)notify;
}

void QelGame::RemoveTotem(QelTotemInfo& totem) {
    if (!g_pGameZone) return;
    totem.zoneId = 0;
    ShowTotem(totem, false, false);
    totem.id = -1;
}

void QelGame::ShowTotems() {
    if (!g_pGameZone) return;
    for (QelTotemInfo& totem : m_Totems)
        if (totem.zoneId != 0) ShowTotem(totem, true, false);
}

void QelGame::UpdateTotemNamePlate(QelTotemInfo& totem) {
    QelGameZone* zone = g_pGameZone;
    if (!zone) return;
    QelBaseCharacter* character = zone->FindCharacter(QelTotemInfo::kCharacterKey);
    if (!character || totem.id == -1) return;
    const uint32_t now = plat::GetTickCount();
    if (uint32_t(now - totem.lastPlateRefresh) <= QelTotemInfo::kPlateIntervalMs) return;
    totem.lastPlateRefresh = now;
    const MoString time =
        totem.expiry != 0 ? QelTotemInfo::TimeText(int32_t(uint32_t(totem.expiry) - uint32_t(plat::Time64())))
                          : MoString();
    const MoString nameText = GetGameMessage(FormatString(u"IDS_TOTEM_NAME%d", totem.id + 1));
    // The name pad's second line comes with the characters' name pads.
    character->UpdateDisplayName(time.empty() ? nameText : FormatString(u"%s (%s)", nameText, time));
}

void QelGame::UpdateTotemNamePlates() {
    for (QelTotemInfo& totem : m_Totems) UpdateTotemNamePlate(totem);
}
