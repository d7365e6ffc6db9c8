// The one bounded reader of each world message the zone reacts to (the table's rows), and
// the zone's entry that checks a packet's length before its reader runs.
#include "game/zone/QelZoneWorldPackets.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/network/QelPacketView.h"
#include "game/zone/QelGameZone.h"

namespace {

using Vector3 = plat::d3dx::Vector3;

// Reads three 16-bit fields at at, at+2 and at+4 and widens them to float, so a position takes six
// bytes. Read at 12 it ends at byte 17, and a row that uses it must set minLength to at least
// at+6.
Vector3 MapPosition(const QelPacketView& p, size_t at) {
    return {float(p.U16(at)), float(p.U16(at + 2)), float(p.U16(at + 4))};
}

// A reaction that takes (value at 8, key at 4), as most statistics do.
template <void (QelGameZone::*Member)(uint32_t, uint32_t)>
void ValueAt8(QelGameZone& z, const QelPacketView& p) {
    (z.*Member)(p.U32(8), p.U32(4));
}

// (base at 8, bonus at 12, key at 4): the primary attributes and the experience.
template <void (QelGameZone::*Member)(uint32_t, uint32_t, uint32_t)>
void PairAt8(QelGameZone& z, const QelPacketView& p) {
    (z.*Member)(p.U32(8), p.U32(12), p.U32(4));
}

// (current at 21, maximum at 17, own at 13, key at 4): the HP and MP gauges.
template <void (QelGameZone::*Member)(uint32_t, uint32_t, uint32_t, uint32_t)>
void Gauge(QelGameZone& z, const QelPacketView& p) {
    (z.*Member)(p.U32(21), p.U32(17), p.U32(13), p.U32(4));
}

using Z = QelGameZone;

// Each row's minLength is the end of the last field its reader touches. ReceiveCharacterBlink
// reads a position at bytes 12 to 17 and a byte at 18, so it needs 19; the gauges read a U32 at
// 21, so they need 25; the attribute rows read U32s at 8 and 12, so they need 16; readers that
// take no fields need only 4. The lambdas capture nothing, so each converts to the plain read
// function pointer the struct holds. ReceiveWorldPacket checks only this length before it calls a
// reader, so any reader added here must keep its fields inside its minLength.
const QelZoneWorldPacket kRows[] = {
    {52, 2, 8, "ReceiveServerTime", [](Z& z, const QelPacketView& p) { z.ReceiveServerTime(p.U32(4)); }},
    {52, 5, 16, "ReceiveCharacterNudge",
     [](Z& z, const QelPacketView& p) { z.ReceiveCharacterNudge(p.U32(4), p.I16(12), p.I16(14)); }},
    {52, 6, 8, "ReceiveCharacterStop", [](Z& z, const QelPacketView& p) { z.ReceiveCharacterStop(p.U32(4)); }},
    {52, 8, 19, "ReceiveCharacterBlink",
     [](Z& z, const QelPacketView& p) { z.ReceiveCharacterBlink(p.U32(4), MapPosition(p, 12), p.U8(18)); }},
    {52, 9, 16, "ReceiveCharacterActionTime",
     [](Z& z, const QelPacketView& p) { z.ReceiveCharacterActionTime(p.U32(4), p.U32(12)); }},
    {52, 22, 10, "GroundPosition",
     [](Z& z, const QelPacketView& p) {
         Vector3 ground;
         // The position spans bytes 4 to 9, which is why this row asks for 10 bytes.
         z.GroundPosition(MapPosition(p, 4), &ground);
     }},
    {52, 30, 14, "ReceiveMyWalkCorrection",
     [](Z& z, const QelPacketView& p) { z.ReceiveMyWalkCorrection(p.U32(4), MapPosition(p, 8)); }},
    {52, 32, 13, "ReceiveBattleState", [](Z& z, const QelPacketView& p) { z.ReceiveBattleState(p.U32(4), p.U8(12)); }},
    {52, 36, 4, "CloseZoneDialog", [](Z& z, const QelPacketView&) { z.CloseZoneDialog(); }},
    {52, 57, 12, "ReceiveCharacterForceDead",
     [](Z& z, const QelPacketView& p) { z.ReceiveCharacterForceDead(p.U32(4), p.U32(8)); }},
    {52, 61, 17, "ReceiveCharValue",
     [](Z& z, const QelPacketView& p) { z.ReceiveCharValue(p.U32(4), p.U8(12), p.U32(13)); }},
    {52, 62, 21, "ReceiveCharValuePair",
     [](Z& z, const QelPacketView& p) { z.ReceiveCharValuePair(p.U32(4), p.U8(12), p.U32(13), p.U32(17)); }},
    {52, 131, 25, "ReceiveCharacterHP", Gauge<&Z::ReceiveCharacterHP>},
    {52, 132, 25, "ReceiveCharacterMP", Gauge<&Z::ReceiveCharacterMP>},
    {52, 143, 16, "ReceiveMyConstitution", PairAt8<&Z::ReceiveMyConstitution>},
    {52, 144, 16, "ReceiveMyDexterity", PairAt8<&Z::ReceiveMyDexterity>},
    {52, 145, 16, "ReceiveMyIntelligence", PairAt8<&Z::ReceiveMyIntelligence>},
    {52, 146, 16, "ReceiveMyPower", PairAt8<&Z::ReceiveMyPower>},
    {52, 147, 16, "ReceiveMyWisdom", PairAt8<&Z::ReceiveMyWisdom>},
    {52, 148, 12, "ReceiveMyPhysicalAttack", ValueAt8<&Z::ReceiveMyPhysicalAttack>},
    {52, 149, 12, "ReceiveMyMagicAttack", ValueAt8<&Z::ReceiveMyMagicAttack>},
    {52, 150, 12, "ReceiveMyPhysicalDamageAmp", ValueAt8<&Z::ReceiveMyPhysicalDamageAmp>},
    {52, 151, 12, "ReceiveMyMagicDamageAmp", ValueAt8<&Z::ReceiveMyMagicDamageAmp>},
    {52, 152, 12, "ReceiveMyPhysicalDefence", ValueAt8<&Z::ReceiveMyPhysicalDefence>},
    {52, 153, 12, "ReceiveMyMagicDefence", ValueAt8<&Z::ReceiveMyMagicDefence>},
    {52, 154, 12, "ReceiveMyPhysicalHit", ValueAt8<&Z::ReceiveMyPhysicalHit>},
    {52, 155, 12, "ReceiveMyPhysicalAvoid", ValueAt8<&Z::ReceiveMyPhysicalAvoid>},
    {52, 156, 12, "ReceiveMyPhysicalCriticalHit", ValueAt8<&Z::ReceiveMyPhysicalCriticalHit>},
    {52, 157, 12, "ReceiveMyPhysicalCriticalAvoid", ValueAt8<&Z::ReceiveMyPhysicalCriticalAvoid>},
    {52, 158, 12, "ReceiveMyPhysicalCriticalDamage", ValueAt8<&Z::ReceiveMyPhysicalCriticalDamage>},
    {52, 159, 12, "ReceiveMyMagicCriticalHit", ValueAt8<&Z::ReceiveMyMagicCriticalHit>},
    {52, 160, 12, "ReceiveMyMagicCriticalAvoid", ValueAt8<&Z::ReceiveMyMagicCriticalAvoid>},
    {52, 161, 12, "ReceiveMyHeal", ValueAt8<&Z::ReceiveMyHeal>},
    {52, 162, 12, "ReceiveMyShieldBlock", ValueAt8<&Z::ReceiveMyShieldBlock>},
    {52, 168, 21, "ReceiveExpReward",
     [](Z& z, const QelPacketView& p) { z.ReceiveExpReward(p.I32(4), p.U32(8), p.U8(12), p.U32(13)); }},
    {52, 170, 16, "ReceiveMyExp", PairAt8<&Z::ReceiveMyExp>},
    {52, 171, 12, "ReceiveMyMaxExp", ValueAt8<&Z::ReceiveMyMaxExp>},
    {52, 172, 12, "ReceiveMyStatPoint", ValueAt8<&Z::ReceiveMyStatPoint>},
    {52, 173, 12, "ReceiveMySkillPoint", ValueAt8<&Z::ReceiveMySkillPoint>},
    {52, 209, 13, "CharAttributeResist",
     [](Z& z, const QelPacketView& p) { z.CharAttributeResist(p.U32(9), p.U8(8), p.U32(4)); }},
    {52, 223, 8, "ReceiveMyNextClass",
     [](Z& z, const QelPacketView& p) {
         // The handler passes the local player's own key.
         if (const QelMyCharacter* me = QelGameZone::MyCharacter()) z.ReceiveMyNextClass(p.U32(4), me->m_NetKey);
     }},
    {52, 225, 4, "ReceiveMoveChannelFail", [](Z& z, const QelPacketView&) { z.ReceiveMoveChannelFail(); }},
    {52, 227, 5, "ReceiveChannelClear", [](Z& z, const QelPacketView& p) { z.ReceiveChannelClear(p.U8(4)); }},
    {52, 230, 14, "ReceiveCharacterAngle",
     [](Z& z, const QelPacketView& p) { z.ReceiveCharacterAngle(p.U32(4), p.U32(8), p.I16(12)); }},
    {52, 236, 13, "ReceiveMyServerFlag", [](Z& z, const QelPacketView& p) { z.ReceiveMyServerFlag(p.U8(12)); }},
    {54, 168, 4, "ReceiveWarpModeEnd", [](Z& z, const QelPacketView&) { z.ReceiveWarpModeEnd(0); }},
    {57, 91, 14, "ReceivePartyMemberPosition",
     [](Z& z, const QelPacketView& p) { z.ReceivePartyMemberPosition(p.U32(4), MapPosition(p, 8)); }},
    {62, 26, 23, "ReceiveMarker",
     [](Z& z, const QelPacketView& p) { z.ReceiveMarker(p.U32(4), p.U32(12), MapPosition(p, 16), p.U8(22)); }},
    {64, 2, 20, "ReceivePlayerValuePair",
     [](Z& z, const QelPacketView& p) { z.ReceivePlayerValuePair(p.U32(4), p.U32(12), p.U32(16)); }},
    {70, 41, 8, "ReceiveNamePadText",
     [](Z& z, const QelPacketView& p) { z.ReceiveNamePadText(p.U32(4), p.Utf16ToEnd(8)); }},
    {70, 105, 9, "ReceiveNameColor", [](Z& z, const QelPacketView& p) { z.ReceiveNameColor(p.U32(4), p.U8(8)); }},
    {98, 17, 9, "ReceivePrivateShopTitle",
     [](Z& z, const QelPacketView& p) { z.ReceivePrivateShopTitle(p.U32(4), p.U8(8), p.Utf16ToEnd(9)); }},
    {143, 6, 4, "ReceiveRvREventStart", [](Z& z, const QelPacketView&) { z.ReceiveRvREventStart(); }},
    {200, QelZoneWorldPacket::kAnySubId, 26, "ReceiveZonePacket",
     [](Z& z, const QelPacketView& p) { z.ReceiveZonePacket(p); }},
    {204, 7, 10, "ReceivePlayerCommandResult",
     [](Z& z, const QelPacketView& p) { z.ReceivePlayerCommandResult(p.U32(4), p.U16(8)); }},
};

}  // namespace

// The span views the static table itself, so its entries stay valid for the whole run;
// FindZoneWorldPacket returns pointers into the same storage.
std::span<const QelZoneWorldPacket> QelZoneWorldPackets() { return kRows; }

// A linear scan that returns the first row in table order whose category matches and whose sub-id
// matches or is kAnySubId. A wildcard row therefore shadows any later row of its category.
const QelZoneWorldPacket* FindZoneWorldPacket(uint8_t category, uint8_t subId) {
    // kAnySubId is -1, which no uint8_t sub-id can equal, so the wildcard is reached only through
    // its own test.
    for (const QelZoneWorldPacket& row : kRows)
        if (row.category == category && (row.subId == QelZoneWorldPacket::kAnySubId || row.subId == subId)) return &row;
    return nullptr;
}

// Looks up the packet's row, refuses the packet when there is none or when it is shorter than the
// row's minLength, and only then runs the reader. Both refusals log the category and sub-id and
// return false; true means a reader ran.
bool QelGameZone::ReceiveWorldPacket(const QelPacketView& packet) {
    const QelZoneWorldPacket* row = FindZoneWorldPacket(packet.Category(), packet.SubId());
    if (!row) {
        QelLogPrintf(u"[QelGameZone::ReceiveWorldPacket] no reaction for %d/%d", int32_t(packet.Category()),
                     int32_t(packet.SubId()));
        return false;
    }
    // This check has to come before read because the readers compare no lengths themselves. For
    // example a 20-byte 52/131 packet is dropped here, so its U32 at 21 is never read.
    if (packet.Length() < row->minLength) {
        QelLogPrintf(u"[QelGameZone::ReceiveWorldPacket] %d/%d dropped: %d bytes, at least %d",
                     int32_t(packet.Category()), int32_t(packet.SubId()), int32_t(packet.Length()),
                     int32_t(row->minLength));
        return false;
    }
    // The reader gets this zone and the same view, so every reaction runs on the zone that
    // received the packet.
    row->read(*this, packet);
    return true;
}
