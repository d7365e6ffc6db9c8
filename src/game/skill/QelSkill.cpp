/*
 * Carries out a learnt skill's use on the client. SetLevel caches the level's mana cost, cast time
 * and aura flag from the skill row. OnUse walks a fixed order of checks on the row's target and
 * area kind, the zone's selected target, auras and distance. From these it chooses between sending
 * a use or aura request, entering ground-targeting, starting the zone's target action, or printing
 * a no-target error. SendUse, SendAura, StopIfNeeded and Tail are the shared steps, and Tail
 * records the pending skill after a send in every branch but the first. CheckMovingCasting decides
 * from the cast time after bonuses and a row flag whether the player keeps moving while casting.
 */
#include "game/skill/QelSkill.h"

#include <algorithm>
#include <cmath>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/gamedata/records/SfBDStatusFields.h"
#include "common/log/QelLog.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketSender.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/skill/QelSkillText.h"
#include "game/zone/QelGameZone.h"
#include "platform/time/Clock.h"

namespace {

constexpr uint32_t kMaxServerLevel = 22;
constexpr uint32_t kCorrectedLevel = 21;
constexpr uint32_t kTargetMyself = 0x400;
constexpr uint32_t kTargetOurTeam = 0x800;
constexpr uint32_t kTargetTeamMark = 0x40000000;
constexpr uint32_t kMoveCastFlag = 0x400;
constexpr uint8_t kAreaAroundMe = 1;
constexpr uint8_t kAreaGround = 2;
constexpr uint8_t kAreaZone = 3;
constexpr uint8_t kAreaServer = 4;
constexpr float kFarGroundRadius = 50.0f;
constexpr int32_t kErrorChatType = 3;

// Where the character's scene node stands; a character without its model node yet (still
// loading) measures from its logical position.
plat::d3dx::Vector3 NodePosition(QelBaseCharacter& character) {
    const QelSceneNode* node = character.GetCharNode();
    return node ? node->GetPosition() : character.m_Position;
}

}  // namespace

void QelSkill::SetLevel(uint32_t level) {
    // Levels up to 22 are kept; anything above is logged and stored as 21. For example, level 30
    // stores 21 and reads entry 20 of the row.
    if (level > kMaxServerLevel) {
        QelLogPrintf(u"QelSkill::SetLevel The skill level is higher than the maximum skill level! ");
        level = kCorrectedLevel;
    }
    skillLevel_ = level;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(m_dwProto);
    // A missing or non-active row leaves the cached cost, cast time and aura as they were,
    // although the level has already been stored.
    if (!row || !sfskill::IsActive(*row)) return;
    const uint32_t index = SkillLevelIndex(level);
    manaCost_ = uint16_t(sfskill::ManaCost(*row, index));
    castTime_ = float(sfskill::CastTime(*row, index));
    const auto* record = dynamic_cast<const SfBDRecord*>(row);
    // Each level has its own status link list, offset from kLevelStatusLink by the level index;
    // one aura status in it is enough to mark the skill.
    const SfBDLinkList* list = record ? record->ListMember(sfskill::kLevelStatusLink + index) : nullptr;
    if (!list) return;
    for (SfBDLinkPos pos = list->Begin(); pos != 0;) {
        const SfBDRow* status = list->GetNext(&pos);
        if (status && status->TableId() == sfstatus::kTableAura) {
            hasAura_ = 1;
            break;
        }
    }
}

void QelSkill::CopyFrom(const QelItem* item) {
    if (!item) return;
    QelItem::CopyFrom(item);
    const auto* other = dynamic_cast<const QelSkill*>(item);
    // A non-skill source copies only the item fields.
    if (!other) return;
    manaCost_ = other->GetManaCost();
    castTime_ = other->GetCastTime();
    hasAura_ = other->hasAura_;
    skillLevel_ = other->skillLevel_;
}

bool QelSkill::CheckMovingCasting(const QelSkill& skill) {
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(skill.m_dwProto);
    // An unknown proto is logged and counts as not castable while moving; a non-active row always
    // allows it.
    if (!row) {
        QelLogWriteError(u"QelSkill::CheckMovingCasting", __LINE__,
                         FormatString(u"Invalide SkillData %d", skill.m_dwProto));
        return false;
    }
    if (!sfskill::IsActive(*row)) return true;
    uint32_t level = 0;
    if (QelSkillDataManager* skills = QelSkillDataManager::GetInstance())
        if (const QelSkillData* record = skills->GetSkillData(skill.m_dwProto, 0)) level = record->effectiveLevel;
    // The level is the skill manager's effective level, or 0 when the record is missing, capped at
    // the row's maximum.
    level = std::min<uint32_t>(level, sfskill::MaxLevel(*row));
    const uint32_t cast = sfskill::CastTime(*row, SkillLevelIndex(level));
    // A bonus larger than the cast time leaves none, not a wrapped huge one.
    const int64_t total = std::max<int64_t>(0, int64_t(cast) + skilltext::SkillBonus(skill.m_dwProto, 69, int32_t(cast)));
    QelMyCharacter* me = skilltext::LocalPlayer();
    if (!me) return false;
    // While moving by keyboard, walking or approaching a target, the skill allows moving only with
    // the row's move-cast flag or no remaining cast time. For example, cast 1500 with a bonus of
    // -2000 gives 0. A standing character always gets false, so StopIfNeeded stops it too.
    if (me->IsKeyboardMoving() || me->IsMoving() || me->IsApproachingTarget())
        return (sfskill::Flags(*row) & kMoveCastFlag) || total == 0;
    return false;
}

MoString QelSkill::GetSkillDesc(uint32_t proto) {
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    const QelGame* game = QelGame::Instance();
    if (!row || !game) return MoString();
    // The text id uses the row's own key, not the proto.
    return game->GetDescText(FormatString(u"IDS_SKILLDESC_%d", row->Key()));
}

void QelSkill::SendUse() const {
    if (QelPacketSender* sender = QelPacketSender::Instance())
        sender->SendSkillUse(m_dwProto, QelPacketSender::kSkillTargetSelected, QelPacketSender::kNoTargetKey, {});
}

void QelSkill::SendAura() const {
    if (QelPacketSender* sender = QelPacketSender::Instance()) sender->SendSkillAura(m_dwProto);
}

void QelSkill::StopIfNeeded() const {
    // Stops with argument 1 whenever moving casting is not allowed, which includes a standing
    // character.
    if (CheckMovingCasting(*this)) return;
    if (QelMyCharacter* me = skilltext::LocalPlayer()) me->StopForCast(1);
}

void QelSkill::Tail() const {
    const QelGameZone* zone = g_pGameZone;
    // Without a zone the pending skill gets the no-target key.
    if (QelMyCharacter* me = skilltext::LocalPlayer()) me->SetPendingSkill(m_dwProto, zone ? uint32_t(zone->m_nTargetKey) : QelPacketSender::kNoTargetKey);
}

void QelSkill::OnUse() {
    QelGameZone* zone = g_pGameZone;
    // Any use attempt cancels auto-run first, even when the use goes no further.
    if (zone && zone->m_bAutoRun) zone->m_bAutoRun = 0;
    QelMyCharacter* me = skilltext::LocalPlayer();
    if (!me || me->IsDead()) return;

    // The zone's selected key is tried as a player, then a non-player, then a summoned pet.
    QelBaseCharacter* target = nullptr;
    if (zone) {
        const uint32_t key = uint32_t(zone->m_nTargetKey);
        target = zone->FindPlayer(key);
        if (!target) target = zone->FindNonPlayer(key);
        if (!target) target = zone->FindSummonPet(key);
    }
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(m_dwProto);
    if (!row || !sfskill::IsActive(*row)) return;
    QelSkillDataManager* skills = QelSkillDataManager::GetInstance();
    const QelSkillData* record = skills ? skills->GetSkillData(m_dwProto, 0) : nullptr;
    // rawIndex is level - 1 without the 22-entry cap and decides only the ground radius; index is
    // the capped value used for every row read.
    const uint32_t rawIndex = record && record->level ? record->level - 1u : 0u;
    const uint32_t index = SkillLevelIndex(record ? record->level : 0);
    const bool hasTarget = sfskill::HasTarget(*row);
    const uint8_t areaKind = sfskill::AreaKind(*row);

    // A targeted skill with no target and no area radius goes straight to the server, as an aura
    // request if the aura is already on, and no pending skill is recorded.
    if (!target && hasTarget && sfskill::AreaRadius(*row, index) == 0) {
        if (me->HasSkillAura(m_dwProto))
            SendAura();
        else
            SendUse();
        return;
    }
    if (hasTarget && areaKind == kAreaGround) {
        if (!zone) return;
        zone->m_PendingGroundSkill = m_dwProto;
        // Levels past the row's entries use the fixed far radius. For example, level 23 gives
        // rawIndex 22 and radius 50, while level 0 reads entry 0.
        const float radius = rawIndex < kSkillLevelEntries ? float(sfskill::AreaRadius(*row, index)) : kFarGroundRadius;
        zone->SetGroundTargetRadius(radius);
        const uint32_t flags = sfskill::TargetFlags(*row);
        zone->m_GroundFlag31 = uint8_t(flags >> 31 & 1);
        zone->m_GroundFlag21 = uint8_t(flags >> 21 & 1);
        // No request is sent here: the zone keeps the proto, the radius and the two target-flag
        // bits while ground mode waits for a point.
        zone->m_bGroundMode = 1;
        if (zone->m_pReactions) zone->m_pReactions->PlaceGroundMarker();
        return;
    }
    if (!hasTarget) {
        SendUse();
        Tail();
        return;
    }
    // Zone-wide and server-wide skills need no target. Any other area kind without a target prints
    // the no-target message, and around-me skills continue.
    if (!target && areaKind != kAreaAroundMe) {
        if (areaKind == kAreaZone || areaKind == kAreaServer) {
            SendUse();
            Tail();
            return;
        }
        const QelGame* game = QelGame::Instance();
        QelGuiChatWindowMgr* chat = g_spGuiWindowMgr ? g_spGuiWindowMgr->GetChatWindowMgr() : nullptr;
        if (game && chat) chat->AddChat(game->GetGameMessage(u"IDS_SKILL_NO_TARGET"), kErrorChatType);
        return;
    }

    const uint32_t flags = sfskill::TargetFlags(*row);
    // A self-only skill whose aura is not on is sent at once, after stopping the character if
    // needed.
    if ((flags & kTargetMyself) && !(flags & kTargetOurTeam) && !me->HasSkillAura(m_dwProto)) {
        StopIfNeeded();
        SendUse();
        Tail();
        return;
    }
    // A self-and-team skill with the team mark bit is sent at once when the target is of another
    // character class.
    if ((flags & kTargetMyself) && (flags & kTargetOurTeam) && (flags & kTargetTeamMark) && target &&
        target->GetCharClass() != me->GetCharClass()) {
        StopIfNeeded();
        SendUse();
        Tail();
        return;
    }
    // The request time is stamped only from here on, for aura, around-me and ranged uses.
    if (zone) zone->m_LastSkillRequestTime = plat::TimeGetTime();
    if (me->HasSkillAura(m_dwProto)) {
        SendAura();
        Tail();
        return;
    }
    if (areaKind == kAreaAroundMe) {
        StopIfNeeded();
        SendUse();
        Tail();
        return;
    }
    // Only the pending skill is recorded when there is no skill record.
    if (!record || !target) {
        Tail();
        return;
    }
    const float range = float(sfskill::Range(*row, index));
    const float limit = range + float(skilltext::SkillBonus(m_dwProto, 71, int32_t(range)));
    const plat::d3dx::Vector3 a = NodePosition(*me);
    const plat::d3dx::Vector3 b = NodePosition(*target);
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // The distance is measured between scene node centres, less both characters' sizes. For
    // example, nodes 10 apart with sizes 1 and 2 give 7, which is out of range for a range of 5
    // plus a bonus of 1.
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) - float(uint64_t(me->m_nSize) + target->m_nSize);
    if (distance > limit) {
        // Out of range while moving by keyboard, the request is sent anyway. Otherwise the zone's
        // target action takes over, and the pending skill is recorded only when that action
        // accepts the proto.
        if (me->IsKeyboardMoving() && m_dwProto != 0) {
            SendUse();
            Tail();
            return;
        }
        if (!zone || !zone->m_pReactions || !zone->m_pReactions->DoTargetAction(m_dwProto, false)) return;
        Tail();
        return;
    }
    // In range but moving, the request is sent at once, after stopping when moving casting is not
    // allowed.
    if ((me->IsKeyboardMoving() || me->IsMoving() || me->IsApproachingTarget()) && m_dwProto != 0) {
        StopIfNeeded();
        SendUse();
        Tail();
        return;
    }
    // The turn uses logical positions on the x and z axes only, so height never affects the
    // facing.
    const float turnX = target->m_Position.x - me->m_Position.x;
    const float turnZ = target->m_Position.z - me->m_Position.z;
    // A standing character sends before turning, and a moving one turns first.
    if (!me->IsMoving()) {
        SendUse();
        me->TurnToDirection(turnX, turnZ, 0);
    } else {
        me->TurnToDirection(turnX, turnZ, 0);
        SendUse();
    }
    Tail();
}
