/*
 * Turns a passive skill's game-data row into a list of typed bonus elements and keeps that list
 * current as the level changes. KindRow checks that the proto's upper 16 bits name the table of
 * the record's passiveKind before the row is used. Build reads every type from 0 up to the kind's
 * last special type at the level index and keeps the non-zero ones in ascending type order. For
 * the skill and status kinds it also stores the target protos. UpdatePassiveData re-reads those
 * values and inserts newly non-zero types in place. SumBonus and TargetsProto query finished
 * records, and only PASSIVE_PC records write stat lines to the chat window.
 */
#include <algorithm>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkillData.h"

namespace {

// Types from here up to LastSpecialType are not stat types: MakeElement leaves them disabled and
// not rates, and no chat line is written for them.
constexpr uint32_t kFirstSpecialType = 66;
constexpr int32_t kPassiveChatType = 13;

// The chat patterns of the stat types 0 to 17, by type pair: gain, loss.
constexpr const char16_t* kChatPatterns[9][2] = {
    {u"공격속도 %d 증가 ", u"공격속도 %d 감소 "}, {u"공격거리 %d 증가 ", u"공격거리 %d 감소 "},
    {u"체력 %d 증가 ", u"체력 %d 감소 "},         {u"힘 %d 증가 ", u"힘 %d 감소 "},
    {u"민첩 %d 증가 ", u"민첩 %d 감소 "},         {u"INT %d 증가 ", u"INT %d 감소 "},
    {u"wis %d 증가 ", u"wis %d 감소 "},           {u"체력 %d 증가 ", u"체력 %d 감소 "},
    {u"엠피 %d 증가 ", u"엠피 %d 감소 "},
};

// Any kind other than PASSIVE_SKILL and PASSIVE_STATUS, PASSIVE_PC included, maps to the PC table.
uint16_t KindTable(uint32_t kind) {
    switch (kind) {
        case PASSIVE_SKILL: return sfskill::kTablePassiveSkill;
        case PASSIVE_STATUS: return sfskill::kTablePassiveStatus;
        default: return sfskill::kTablePassivePc;
    }
}

// The last special type an update re-reads for the kind.
uint32_t LastSpecialType(uint32_t kind) { return kind == PASSIVE_SKILL ? 81 : kind == PASSIVE_STATUS ? 74 : 67; }

}  // namespace

const SfBDRow* QelPassiveSkillData::KindRow() const {
    // A zero proto, or one whose upper 16 bits differ from the kind's table, gives no row; so does
    // a row that is not passive.
    if (proto == 0 || (proto >> 16) != KindTable(passiveKind)) return nullptr;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    return row && sfskill::IsPassive(*row) ? row : nullptr;
}

// Types run from 0 to the last special type inclusive, giving 82 types for PASSIVE_SKILL, 75 for
// PASSIVE_STATUS and 68 otherwise.
uint32_t QelPassiveSkillData::TypeCount() const { return LastSpecialType(passiveKind) + 1; }

QelPassiveSkillData::Element QelPassiveSkillData::MakeElement(uint32_t type, int32_t value) const {
    Element element;
    element.type = type;
    element.value = value;
    if (type < kFirstSpecialType) {
        element.enabled = 1;
        // Odd stat types are rates and even ones are plain amounts.
        element.isRate = type % 2;
        // For PASSIVE_PC the shown amount is the value itself for even types, the rate converted
        // on the local character for odd types 3 to 17, and 0 for type 1. For example, type 9 at
        // value 10 with a current stat of 250 shows 25.
        if (passiveKind == PASSIVE_PC)
            element.shownValue = element.isRate ? (type >= 3 && type <= 17 ? RateToAmount(type, value) : 0) : value;
    }
    return element;
}

void QelPassiveSkillData::Build() {
    const SfBDRow* row = KindRow();
    if (!row) return;
    if (passiveKind != PASSIVE_PC) {
        const auto* record = dynamic_cast<const SfBDRecord*>(row);
        // Only the skill and status kinds collect target protos; each linked row's proto id is
        // appended in link order.
        if (const SfBDLinkList* list = record ? record->ListMember(sfskill::kPassiveTargetLink) : nullptr) {
            for (SfBDLinkPos pos = list->Begin(); pos != 0;)
                if (const SfBDRow* target = list->GetNext(&pos)) targets.push_back(target->ProtoId());
        }
    }
    // For example, level 5 reads entry 4, level 0 reads entry 0, and level 30 reads the last
    // entry, 21.
    const uint32_t index = SkillLevelIndex(level);
    for (uint32_t type = 0; type < TypeCount(); ++type)
        if (const int32_t value = sfskill::PassiveValue(*row, type, index); value != 0)
            elements.push_back(MakeElement(type, value));
}

void QelPassiveSkillData::UpdatePassiveData() {
    if (proto == 0) return;
    const SfBDRow* row = KindRow();
    const uint32_t index = SkillLevelIndex(level);
    for (Element& element : elements) {
        // Without a valid row every element keeps its old value.
        if (!row) continue;
        const int32_t value = sfskill::PassiveValue(*row, element.type, index);
        const bool special = element.type >= kFirstSpecialType && element.type <= LastSpecialType(passiveKind);
        // Stat elements of PASSIVE_PC are first reported as lost at their old shown amount, then
        // rebuilt so that enabled, isRate and shownValue follow the new value. Special types only
        // take the new value, and any other type is only logged.
        if (passiveKind == PASSIVE_PC) {
            if (element.enabled && element.type < kFirstSpecialType) {
                ChatLine(element, false);
                element = MakeElement(element.type, value);
            } else if (special) {
                element.value = value;
            } else {
                QelLogPrintf(
                    u"QelPassiveSkillData::UpdatePassiveData PASSIVE_PC pPassiveData->nType Value range over %d",
                    element.type);
            }
        } else if ((element.enabled && element.type < kFirstSpecialType) || special) {
            element.value = value;
        } else if (passiveKind == PASSIVE_SKILL) {
            QelLogPrintf(u"QelPassiveSkillData::UpdatePassiveData PASSIVE_SKILL pPassiveData->nType Value range Over%d",
                         element.type);
        } else {
            QelLogPrintf(
                u"QelPassiveSkillData::UpdatePassiveData PASSIVE_STATUS pPassiveData->nType value range over %d",
                element.type);
        }
    }
    // A type that was 0 when the record was built counts from the level where it is not.
    if (row) {
        for (uint32_t type = 0; type < TypeCount(); ++type) {
            const int32_t value = sfskill::PassiveValue(*row, type, index);
            // Elements stay sorted by type: the new one goes before the first element of a higher
            // type, and a type already present is skipped. For example, types {1, 7} with a newly
            // non-zero type 4 give {1, 4, 7}.
            const auto at =
                std::find_if(elements.begin(), elements.end(), [&](const Element& e) { return e.type >= type; });
            if (value == 0 || (at != elements.end() && at->type == type)) continue;
            elements.insert(at, MakeElement(type, value));
        }
    }
    // PASSIVE_PC reports every enabled element as gained at its new amount, so a level change
    // appears as the old lines lost followed by the new lines gained.
    if (passiveKind == PASSIVE_PC)
        for (const Element& element : elements)
            if (element.enabled) ChatLine(element, true);
}

void QelPassiveSkillData::ReportAdded() {
    // Only PASSIVE_PC writes chat lines; for the other kinds shownValue stays 0.
    if (passiveKind != PASSIVE_PC) return;
    for (const Element& element : elements)
        if (element.enabled) ChatLine(element, true);
}

void QelPassiveSkillData::ReportRemoved() {
    if (passiveKind != PASSIVE_PC) return;
    for (const Element& element : elements)
        if (element.enabled) ChatLine(element, false);
}

void QelPassiveSkillData::SumBonus(const QelPassiveSkillData& record, int32_t& out, uint32_t type, int32_t base) {
    for (const Element& element : record.elements) {
        if (element.type != type) continue;
        // Rates scale base and amounts add directly. For example, out 10, a rate element of 15 and
        // base 200 give trunc(0.15 x 200 + 10) = 40, and a following amount element of 5 makes 45.
        if (element.isRate)
            out = SaturateToInt32(float(element.value) * 0.01f * float(base) + float(out));
        else
            out = SaturatingAdd(out, element.value);
    }
}

bool QelPassiveSkillData::TargetsProto(const QelPassiveSkillData& record, uint32_t proto) {
    for (const uint32_t target : record.targets) {
        // Each stored target is looked up again, so a target whose row can no longer be found
        // never matches.
        const SfBDRow* row = SfBaseCtrl::FindRowByProto(target);
        if (row && row->ProtoId() == proto) return true;
    }
    return false;
}

int32_t QelPassiveSkillData::RateToAmount(uint32_t type, int32_t value) {
    const QelGame* game = QelGame::Instance();
    const QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    // Type 1 also gives 0, as does any odd type above 17.
    if (!me || type == 3 || type % 2 == 0) return 0;
    const float rate = float(value) * 0.01f;
    // Types 5, 7, 9, 11 and 13 take current stats 0 to 4 in that order, type 15 takes the HP and
    // type 17 the MP. For example, type 15 at value 20 with 900 HP gives 180.
    if (type >= 5 && type <= 13) return SaturateToInt32(float(me->m_CurStat[(type - 5) / 2]) * rate);
    if (type == 15) return SaturateToInt32(float(me->m_nHP) * rate);
    if (type == 17) return SaturateToInt32(float(me->m_nMP) * rate);
    return 0;
}

void QelPassiveSkillData::ChatLine(const Element& element, bool increase) {
    // Types above 17 have no pattern. Types pair up by type / 2, so types 8 and 9 both use the
    // fifth pair, and the line always shows shownValue, not value.
    if (element.type > 17) return;
    QelGuiChatWindowMgr* chat = g_spGuiWindowMgr ? g_spGuiWindowMgr->GetChatWindowMgr() : nullptr;
    if (!chat) return;
    const char16_t* pattern = kChatPatterns[element.type / 2][increase ? 0 : 1];
    chat->AddChat(FormatString(plat::RuntimeFormat(pattern), element.shownValue), kPassiveChatType);
}
