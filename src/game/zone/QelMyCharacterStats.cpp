// The local player's statistics as the zone server sends them, one value at a time: each is
// stored in the local player, the chat gets the lines of gains, and the gauges of every
// character follow their HP and MP. The character window, the experience bar and the money
// display read the stored values with their windows.
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"

namespace {

// The local player when the key is its key.
QelMyCharacter* Mine(uint32_t key) {
    // Null when there is no local player or when the key belongs to another character, so every
    // handler that goes through this drops values that are not meant for the local player.
    QelMyCharacter* me = QelGameZone::MyCharacter();
    return me && me->m_NetKey == key ? me : nullptr;
}

// Reached through the global window manager; null before the windows exist, and each chat line
// below is then skipped while the value is still stored.
QelGuiChatWindowMgr* Chat() {
    const QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    return windows ? windows->GetChatWindowMgr() : nullptr;
}

// Chat channels of the lines.
constexpr int32_t kChatGain = 4;
constexpr int32_t kChatClass = 3;
// The channel of the storage gold line that ReceiveMoney posts for a key that is not the local
// player's.
constexpr int32_t kChatSystem = 13;

// Writes the base and bonus pair into m_PrimaryStats at index; the five handlers below use indexes
// 0 to 4 in the order constitution, dexterity, intelligence, power, wisdom.
void StorePrimary(uint32_t key, size_t index, uint32_t base, uint32_t bonus) {
    if (QelMyCharacter* me = Mine(key)) me->m_PrimaryStats[index] = {base, bonus};
}

// A stat line: the first value, or both.
void StoreLine(uint32_t key, int32_t line, uint32_t value, bool both) {
    QelMyCharacter* me = Mine(key);
    if (!me) return;
    // The base value is always written; the total is overwritten only when both is true, so for
    // the other lines the total keeps what was last set elsewhere.
    me->SetStatBaseValue(line, value);
    if (both) me->SetStatTotalValue(line, value);
}

}  // namespace

// Changing an index here moves that value into another slot of m_PrimaryStats, where every reader
// of that slot would see it.
void QelGameZone::ReceiveMyConstitution(uint32_t base, uint32_t bonus, uint32_t key) { StorePrimary(key, 0, base, bonus); }
void QelGameZone::ReceiveMyDexterity(uint32_t base, uint32_t bonus, uint32_t key) { StorePrimary(key, 1, base, bonus); }
void QelGameZone::ReceiveMyIntelligence(uint32_t base, uint32_t bonus, uint32_t key) { StorePrimary(key, 2, base, bonus); }
void QelGameZone::ReceiveMyPower(uint32_t base, uint32_t bonus, uint32_t key) { StorePrimary(key, 3, base, bonus); }
void QelGameZone::ReceiveMyWisdom(uint32_t base, uint32_t bonus, uint32_t key) { StorePrimary(key, 4, base, bonus); }

void QelGameZone::ReceiveMyMaxExp(uint32_t value, uint32_t key) {
    if (QelMyCharacter* me = Mine(key)) me->m_uNeedExp = value;
}

// Experience and its bonus are replaced together, and no chat line reports a gain, unlike the kill
// count, kill point and mileage handlers.
void QelGameZone::ReceiveMyExp(uint32_t exp, uint32_t bonus, uint32_t key) {
    if (QelMyCharacter* me = Mine(key)) {
        me->m_uExp = exp;
        me->m_uBonusExp = bonus;
    }
}

// Goes through SetMySkillPointQuiet, so the received value is masked to 16 bits the same way.
void QelGameZone::ReceiveMySkillPoint(uint32_t value, uint32_t key) { SetMySkillPointQuiet(value, key); }

void QelGameZone::ReceiveMyStatPoint(uint32_t value, uint32_t key) {
    // The cast keeps the low 16 bits, e.g. 0x10005 is stored as 5.
    if (QelMyCharacter* me = Mine(key)) me->m_nStatPoint = uint16_t(value);
}

void QelGameZone::SetMySkillPointQuiet(uint32_t value, uint32_t key) {
    // Masked to 16 bits, e.g. 70000 is stored as 4464.
    if (QelMyCharacter* me = Mine(key)) me->m_nSkillPoint = value & 0xFFFF;
}

void QelGameZone::ReceiveMyValue204(uint32_t value, uint32_t key) {
    if (QelMyCharacter* me = Mine(key)) me->m_uValue204 = value;
}

// Each stat maps to its line in the character's stat table; the last argument overwrites the total
// as well, which only magic attack, physical hit, both critical avoids and shield block do.
void QelGameZone::ReceiveMyPhysicalAttack(uint32_t value, uint32_t key) { StoreLine(key, 6, value, false); }
void QelGameZone::ReceiveMyMagicAttack(uint32_t value, uint32_t key) { StoreLine(key, 11, value, true); }
void QelGameZone::ReceiveMyPhysicalDamageAmp(uint32_t value, uint32_t key) { StoreLine(key, 7, value, false); }
void QelGameZone::ReceiveMyMagicDamageAmp(uint32_t value, uint32_t key) { StoreLine(key, 12, value, false); }
void QelGameZone::ReceiveMyPhysicalDefence(uint32_t value, uint32_t key) { StoreLine(key, 16, value, false); }
void QelGameZone::ReceiveMyMagicDefence(uint32_t value, uint32_t key) { StoreLine(key, 20, value, false); }
void QelGameZone::ReceiveMyPhysicalAvoid(uint32_t value, uint32_t key) { StoreLine(key, 18, value, false); }
void QelGameZone::ReceiveMyPhysicalHit(uint32_t value, uint32_t key) { StoreLine(key, 8, value, true); }
void QelGameZone::ReceiveMyPhysicalCriticalHit(uint32_t value, uint32_t key) { StoreLine(key, 9, value, false); }
void QelGameZone::ReceiveMyPhysicalCriticalAvoid(uint32_t value, uint32_t key) { StoreLine(key, 19, value, true); }
void QelGameZone::ReceiveMyPhysicalCriticalDamage(uint32_t value, uint32_t key) { StoreLine(key, 10, value, false); }
void QelGameZone::ReceiveMyMagicCriticalHit(uint32_t value, uint32_t key) { StoreLine(key, 13, value, false); }
void QelGameZone::ReceiveMyMagicCriticalAvoid(uint32_t value, uint32_t key) { StoreLine(key, 21, value, true); }
void QelGameZone::ReceiveMyHeal(uint32_t value, uint32_t key) { StoreLine(key, 14, value, false); }
void QelGameZone::ReceiveMyShieldBlock(uint32_t value, uint32_t key) { StoreLine(key, 17, value, true); }

void QelGameZone::CharAttributeResist(uint32_t value, uint8_t attribute, uint32_t key) {
    QelMyCharacter* me = Mine(key);
    if (!me) return;
    if (attribute > 3) {
        QelLogPrintf(u"QelGameZone::CharAttributeResist nAttributType Value awkward");
        return;
    }
    me->SetStatBaseValue(22 + attribute, value);
    me->SetStatTotalValue(22 + attribute, value);
}

void QelGameZone::ReceiveMySpeedRatio(uint32_t value, uint32_t key) {
    // The ratio is narrowed to 8 bits, so 300 arrives as 44.
    if (QelMyCharacter* me = Mine(key)) me->UpdateSpeedRatio(uint8_t(value));
}

void QelGameZone::ReceiveKillPointClass(uint32_t value, uint32_t key) {
    // The class's name and its chat line come with the player's kill-point titles.
    QelBaseCharacter* found = FindPlayer(key);
    // Any player found by the key is updated, not only the local one; when the key finds no player
    // character, nothing is stored.
    if (QelPlayerCharacter* player = found ? found->AsPlayerCharacter() : nullptr) player->m_nKillPointClass = value;
}

void QelGameZone::ReceiveMyNextClass(uint32_t value, uint32_t key) {
    if (QelMyCharacter* me = Mine(key)) me->m_nNextClassPoint = value;
}

void QelGameZone::ReceiveAngerPercent(uint32_t value, uint32_t key) {
    // The key must name a character in the zone; the local player takes the value as its anger
    // percent, any other character gets only its low byte through SetTypeByte.
    QelBaseCharacter* c = FindCharacter(key);
    if (!c) return;
    if (QelMyCharacter* me = Mine(key)) me->SetAngerPercent(value);
    else c->SetTypeByte(uint8_t(value));
}

void QelGameZone::ReceiveMyKillCount(uint32_t today, uint32_t cumulative, uint32_t key) {
    QelMyCharacter* me = Mine(key);
    if (!me) return;
    // The old total is kept to report the difference: 40 then 43 posts a gain of 3, while a drop
    // from 43 to 40 wraps in unsigned arithmetic and posts -3 after the cast.
    const uint32_t old = me->m_nCumulateKillCount;
    me->m_nTodayKillCount = today;
    me->m_nCumulateKillCount = cumulative;
    if (cumulative != old)
        if (QelGuiChatWindowMgr* chat = Chat())
            chat->AddChatByIdArgs(u"IDS_ZONE_GETKILLCOUNT", kChatGain, int32_t(cumulative - old));
}

void QelGameZone::ReceiveMyKillPointTotals(uint32_t today, uint32_t cumulative, uint32_t key) {
    if (QelMyCharacter* me = Mine(key)) {
        me->m_nTodayGetDP = today;
        me->m_nCumulateDP = cumulative;
    }
}

void QelGameZone::ReceiveMyKillPoint(uint32_t usable, uint32_t added, uint32_t key) {
    QelMyCharacter* me = Mine(key);
    if (!me) return;
    // Worked in unsigned arithmetic and then cast: with 100 usable before, 130 now and 10 added,
    // extra is 20, so the line shows 20 plus the 10 added; 90 now and 0 added gives -10. The line
    // is posted on every call, even when nothing changed.
    const int32_t extra = int32_t(usable - added - me->m_nUsableDP);
    me->m_nUsableDP = usable;
    if (QelGuiChatWindowMgr* chat = Chat())
        chat->AddChatByIdArgs(u"IDS_ZONE_GETKILLPOINT2", kChatGain, KillPointText(extra, added));
}

MoString QelGameZone::KillPointText(int32_t extra, uint32_t added) {
    // A positive number goes through Int64ToString, zero or a negative one through "%d"; when
    // points were added, the IDS_ADD_DP pattern filled with that amount is appended, and without a
    // game instance that pattern is empty.
    MoString text = extra > 0 ? Int64ToString(extra) : FormatString(u"%d", extra);
    if (added == 0) return text;
    const QelGame* game = QelGame::Instance();
    const MoString pattern = game ? game->GetGameMessage(u"IDS_ADD_DP") : MoString();
    return text + FormatString(plat::RuntimeFormat(pattern.c_str()), Int64ToString(int64_t(added)));
}

void QelGameZone::ReceiveMyUsableKillPoint(uint32_t value, uint32_t key) {
    // Stored without a chat line; ReceiveMyKillPoint measures its extra against this field, so a
    // value set here becomes the base of the next reported gain.
    if (QelMyCharacter* me = Mine(key)) me->m_nUsableDP = value;
}

void QelGameZone::ReceiveMyMileage(uint32_t value, uint32_t key) {
    QelMyCharacter* me = Mine(key);
    if (!me) return;
    // Only a rise is posted, e.g. 500 to 520 posts 20; a drop is stored silently. The chat line
    // comes before the store because the difference needs the old value.
    if (value > me->m_nMileage)
        if (QelGuiChatWindowMgr* chat = Chat())
            chat->AddChatByIdArgs(u"IDS_ZONE_GETMILEAGE", kChatGain, int32_t(value - me->m_nMileage));
    me->m_nMileage = value;
}

void QelGameZone::ReceiveCharacterHP(uint32_t current, uint32_t maximum, uint32_t own, uint32_t key) {
    // The party window's gauge and the target window follow with their windows.
    if (QelMyCharacter* me = Mine(key)) {
        me->UpdateHP(own, maximum, me->m_uHPExtra);
        me->SetStatBaseValue(1, maximum);
        return;
    }
    if (QelBaseCharacter* c = FindCharacter(key)) c->SetHP(current, maximum);
}

void QelGameZone::ReceiveCharacterMP(uint32_t current, uint32_t maximum, uint32_t own, uint32_t key) {
    if (QelMyCharacter* me = Mine(key)) {
        me->UpdateMP(own, maximum, me->m_uMPExtra);
        me->SetStatBaseValue(3, maximum);
        return;
    }
    QelBaseCharacter* c = FindCharacter(key);
    // For anyone but the local player, MP is only applied to player characters; NPCs and other
    // kinds ignore it.
    if (c && c->GetCharKind() == QelBaseCharacter::kCharKindPlayer) c->SetMP(current, maximum);
}

void QelGameZone::ReceiveExpReward(int32_t, uint32_t, uint8_t, uint32_t) {
    // Only a positive amount while the game runs: the experience bar's reward message takes
    // (proto, amount, value, reason) with the bar, which keeps nothing of its own here.
}

void QelGameZone::ReceiveMyExtraStat(uint32_t value, uint32_t key) {
    if (QelMyCharacter* me = Mine(key)) me->m_nExtraStat = value;
}

void QelGameZone::ReceiveMoney(uint32_t place, uint32_t amount, uint32_t key, uint8_t kind) {
    QelGuiChatWindowMgr* chat = Chat();
    if (QelMyCharacter* me = Mine(key)) {
        // Place 48, the trade offer, goes to the trade window with it.
        if (place != 67) return;
        // Only place 67 is handled for the local player. A gain line needs both a rise and kind
        // 207, e.g. 1000 to 1500 posts 500, but the amount is stored whatever the kind.
        if (me->m_nGold < amount && kind == 207 && chat)
            chat->AddChatByIdArgs(u"IDS_ZONE_GETGOLD2", kChatGain, int32_t(amount - me->m_nGold));
        me->m_nGold = amount;
        return;
    }
    // For a key that is not the local player's, nothing is stored; the listed places post the full
    // amount as a storage gold line.
    if ((place == 64 || place == 65 || place == 66 || place == 148) && chat)
        chat->AddChatByIdArgs(u"IDS_STORAGE_GOLD", kChatSystem, int32_t(amount));
}

void QelGameZone::ReceiveMyQuadValues(uint32_t first, uint32_t second, uint32_t key) {
    // Each value splits into its low half and then its high half, e.g. a first value of 0x00030002
    // gives the entries 2 and 3.
    if (QelMyCharacter* me = Mine(key))
        me->m_QuadValues = {uint16_t(first), uint16_t(first >> 16), uint16_t(second), uint16_t(second >> 16)};
}

void QelGameZone::ReceiveCharacterHPDisplay(uint32_t current, uint32_t maximum, uint32_t key) {
    // The local player is skipped here, so its HP changes only through ReceiveCharacterHP and
    // UpdateHP.
    if (Mine(key)) return;
    if (QelBaseCharacter* c = FindCharacter(key)) c->SetHP(current, maximum);
}

void QelGameZone::ReceiveCharacterSPDisplay(uint32_t current, uint32_t maximum, uint32_t key) {
    // There is no local-player check, so the local player's SP is set the same way as anyone
    // else's.
    if (QelBaseCharacter* c = FindCharacter(key)) c->SetSP(current, maximum);
}
