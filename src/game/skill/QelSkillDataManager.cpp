/*
 * Keeps the local client's skill records in two sets of four owned lists, and files each record by
 * its static-data row: the halidom flag first, then active, then passive. Server events
 * (OnAddSkill, OnLearnSkill, OnDeleteSkill) create, relevel or erase records. GetSkillData
 * re-reads the row to choose a list, so it only finds a record in the list the row names. The
 * manager registers itself in a process-wide atomic pointer when built. On destruction it clears
 * both sets and unregisters only if it still holds that pointer. Clearing a set also deletes each
 * record's item-manager icon entry and drops type groups left empty.
 */
#include "game/skill/QelSkillDataManager.h"

#include <algorithm>
#include <atomic>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDSkillFields.h"
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/item/QelItemManager.h"
#include "game/shell/QelGame.h"

namespace {

// Points at the most recently constructed manager; only the destructor of the manager it points to
// resets it to null.
std::atomic<QelSkillDataManager*> g_skillData{nullptr};

// Initial capacity of each list; pushes beyond it still grow the vector.
constexpr uint32_t kReservedRecords = 50;
// Levels above this are replaced by kCorrectedLevel, so 30 becomes 21 while 22 itself is kept.
constexpr uint8_t kMaxServerLevel = 22;
constexpr uint8_t kCorrectedLevel = 21;
// Row flag bit that files a record in the halidom lists; it is tested before the active and
// passive tests.
constexpr uint32_t kHalidomFlag = 0x4;
// Warp kind that makes OnAddSkill record the proto in guildWarpSkill.
constexpr uint8_t kGuildWarpKind = 2;

// The record's kind of passive data, by its table; false for a table that builds none.
bool PassiveKindOf(uint32_t proto, uint32_t* kind) {
    // The table id is the upper 16 bits of the proto.
    switch (proto >> 16) {
        case sfskill::kTablePassiveSkill: *kind = PASSIVE_SKILL; return true;
        case sfskill::kTablePassiveStatus: *kind = PASSIVE_STATUS; return true;
        case sfskill::kTablePassivePc: *kind = PASSIVE_PC; return true;
        default: return false;
    }
}

// level + bonus in a type that cannot wrap, lowered to the maximum.
uint8_t EffectiveLevel(uint8_t level, uint8_t bonus, uint8_t maxLevel) {
    // Summing in 32 bits keeps a large bonus from wrapping a uint8_t: level 10, bonus 250 and max
    // 12 give 12, not a wrapped 4.
    return uint8_t(std::min<uint32_t>(uint32_t(level) + bonus, maxLevel));
}

// Null for a record that is not passive data, so every caller tests the result.
QelPassiveSkillData* AsPassive(QelSkillData* record) { return dynamic_cast<QelPassiveSkillData*>(record); }

}  // namespace

QelSkillDataManager::QelSkillDataManager() {
    // Each of the four lists in both sets gets the same reserved capacity.
    for (uint32_t set = 0; set < kSetCount; ++set)
        for (List* list : {&activeLists_[set], &passiveLists_[set], &halidomLists_[set], &spareLists_[set]})
            list->reserve(kReservedRecords);
    g_skillData.store(this);
}

QelSkillDataManager::~QelSkillDataManager() {
    // Records and their icon entries are released before the global pointer is dropped.
    Clear(kAllSets);
    QelSkillDataManager* self = this;
    // The exchange only succeeds while the global still names this object, so destroying a
    // replaced manager leaves the newer registration intact.
    g_skillData.compare_exchange_strong(self, nullptr);
}

QelSkillDataManager* QelSkillDataManager::GetInstance() { return g_skillData.load(); }

// Linear scan that returns the first match and skips null entries.
QelSkillData* QelSkillDataManager::Find(const List& list, uint32_t proto) {
    for (const std::unique_ptr<QelSkillData>& record : list)
        if (record && record->proto == proto) return record.get();
    return nullptr;
}

QelSkillData* QelSkillDataManager::GetSkillData(uint32_t proto, uint32_t set) {
    // Only protos whose top byte is 0x07 are looked up; any other proto yields null without
    // logging.
    if ((proto >> 24) != 0x07) return nullptr;
    // Set 0 is searched first, so a proto held in both sets resolves to the set-0 record.
    if (set == kAllSets) {
        QelSkillData* record = GetSkillData(proto, 0);
        return record ? record : GetSkillData(proto, 1);
    }
    if (set >= kSetCount) {
        QelLogWriteError(u"QelSkillDataManager::GetSkillData", __LINE__,
                         u"QelSkillDataManager::GetSkillData() Failed !!");
        return nullptr;
    }
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) return nullptr;
    // The test order matches OnAddSkill's filing, so a record is looked for in the list it was
    // pushed to.
    if (sfskill::Flags(*row) & kHalidomFlag) return Find(halidomLists_[set], proto);
    if (sfskill::IsActive(*row)) return Find(activeLists_[set], proto);
    if (sfskill::IsPassive(*row)) return Find(passiveLists_[set], proto);
    return nullptr;
}

void QelSkillDataManager::AccumulatePassiveValue(uint32_t skillProto, uint32_t type, int32_t base, int32_t& total) {
    // Only set 0, the character's own skills, contributes bonuses.
    for (const std::unique_ptr<QelSkillData>& entry : passiveLists_[0]) {
        const QelPassiveSkillData* record = AsPassive(entry.get());
        if (!record || record->passiveKind != PASSIVE_SKILL) continue;
        if (!QelPassiveSkillData::TargetsProto(*record, skillProto)) continue;
        int32_t partial = 0;
        QelPassiveSkillData::SumBonus(*record, partial, type, base);
        // Each record's share is summed separately and added with saturation, so the running total
        // cannot wrap.
        total = SaturatingAdd(total, partial);
    }
}

void QelSkillDataManager::AccumulateStatusPassiveValue(uint32_t statusProto, uint32_t type, int32_t base,
                                                       int32_t& total) {
    // Same walk as AccumulatePassiveValue, but it counts PASSIVE_STATUS records instead.
    for (const std::unique_ptr<QelSkillData>& entry : passiveLists_[0]) {
        const QelPassiveSkillData* record = AsPassive(entry.get());
        if (!record || record->passiveKind != PASSIVE_STATUS) continue;
        if (!QelPassiveSkillData::TargetsProto(*record, statusProto)) continue;
        int32_t partial = 0;
        QelPassiveSkillData::SumBonus(*record, partial, type, base);
        total = SaturatingAdd(total, partial);
    }
}

void QelSkillDataManager::ClearNewSkillFlags(uint32_t set) {
    if (set >= kSetCount) {
        QelLogWriteError(u"QelSkillDataManager::ClearNewSkillFlags", __LINE__,
                         FormatString(u"QelSkillDataManager::ClearNewSkillFlags nWhich %d Over", set));
        return;
    }
    // The spare lists are left out; only these three lists carry the new-skill mark.
    for (List* list : {&activeLists_[set], &passiveLists_[set], &halidomLists_[set]})
        for (std::unique_ptr<QelSkillData>& record : *list) record->isNew = 0;
}

void QelSkillDataManager::Clear(uint32_t set) {
    if (set == kAllSets) {
        // Both sets are cleared directly, so kAllSets never reaches the range check below.
        ClearSet(0);
        ClearSet(1);
        return;
    }
    if (set >= kSetCount) {
        QelLogWriteError(u"QelSkillDataManager::Clear", __LINE__, u"QelSkillDataManager::Clear() Failed !!");
        return;
    }
    ClearSet(set);
}

void QelSkillDataManager::ClearSet(uint32_t set) {
    for (List* list : {&activeLists_[set], &passiveLists_[set], &halidomLists_[set], &spareLists_[set]}) {
        for (std::unique_ptr<QelSkillData>& record : *list) {
            // With no item manager, records are still released; only the icon cleanup is skipped.
            if (QelItemManager* items = g_pItemMgr) {
                if (QelItemTypeIcon* group = items->FindTypeGroup(record->proto)) {
                    group->DeleteItem(record->key);
                    // The type group is removed once its last entry is gone.
                    if (group->m_nItemEntries == 0) items->DeleteTypeGroup(record->proto);
                }
            }
            record.reset();
        }
        // Clearing after each reset leaves an empty list that keeps its capacity.
        list->clear();
    }
}

void QelSkillDataManager::OnAddSkill(uint32_t key, uint32_t proto, uint8_t level, uint8_t bonusLevel, uint32_t set) {
    if (level > kMaxServerLevel) {
        QelLogPrintf(u"QelSkillDataManager::OnAddSkill The skill level is higher than the maximum skill level");
        level = kCorrectedLevel;
    }
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) return;
    // Nothing is made for a record that cannot be filed: a passive build reports its gains.
    const QelGame* game = QelGame::Instance();
    const QelMyCharacter* me = game ? game->GetMyCharacter() : nullptr;
    // Without the local character and its row, the skill is dropped silently.
    if (!me || !SfBaseCtrl::FindRowByProto(me->m_nProto)) return;
    if (set >= kSetCount) {
        QelLogWriteError(u"QelSkillDataManager::OnAddSkill", __LINE__, u"QelSkillDataManager::OnAddSkill Failed !!");
        return;
    }

    // Passive rows get the derived passive type, so that AsPassive can find it later.
    const bool passive = sfskill::IsPassive(*row);
    std::unique_ptr<QelSkillData> record =
        passive ? std::make_unique<QelPassiveSkillData>(proto) : std::make_unique<QelSkillData>(proto);
    record->key = key;
    record->maxLevel = sfskill::MaxLevel(*row);
    record->bonusLevel = bonusLevel;
    // The effective level is capped after adding the bonus, and the base level is capped on its
    // own: level 8, bonus 3 and max 10 give an effective level of 10 and a level of 8.
    record->effectiveLevel = EffectiveLevel(level, bonusLevel, record->maxLevel);
    record->level = std::min(level, record->maxLevel);
    record->name = game->GetStringLocalData(std::string(sfskill::NameKey(*row)).c_str(), false);
    record->rowFlags = sfskill::Flags(*row);
    // Only set-0 additions are marked new; ClearNewSkillFlags resets the mark.
    record->isNew = set == 0 ? 1 : 0;
    QelPassiveSkillData* passiveRecord = AsPassive(record.get());
    // Passive data is built only when the proto's table maps to a passive kind.
    if (passiveRecord && PassiveKindOf(proto, &passiveRecord->passiveKind)) passiveRecord->Build();

    // Any row that is neither halidom nor active falls through to the passive list.
    if (record->rowFlags & kHalidomFlag) {
        record->isHalidom = 1;
        halidomLists_[set].push_back(std::move(record));
    } else if (sfskill::IsActive(*row)) {
        record->isActive = 1;
        record->isHalidom = 0;
        activeLists_[set].push_back(std::move(record));
    } else {
        record->isActive = 0;
        record->isHalidom = 0;
        passiveLists_[set].push_back(std::move(record));
        // Only records filed as passive report their addition; a passive record in the halidom
        // list does not.
        if (passiveRecord) passiveRecord->ReportAdded();
    }
    // Each added guild-kind warp overwrites the stored proto, so the last one added wins.
    if ((proto >> 16) == sfskill::kTableWarp && sfskill::WarpKind(*row) == kGuildWarpKind) guildWarpSkill = proto;
}

void QelSkillDataManager::Relevel(QelSkillData& record, const SfBDRow& row, uint8_t level, uint8_t bonusLevel) {
    record.maxLevel = sfskill::MaxLevel(row);
    record.bonusLevel = bonusLevel;
    record.effectiveLevel = EffectiveLevel(level, bonusLevel, record.maxLevel);
    record.level = std::min(level, record.maxLevel);
    // Active and halidom records stop after the level fields; only passive-list records refresh
    // their passive data.
    if (record.isActive || record.isHalidom) return;
    QelLogPrintf(u"QelSkillDataManager::OnLearnSkill - PassiveSkillData : proto(%d), index(%d)", record.proto,
                 record.proto & 0xFFFF);
    if (QelPassiveSkillData* passive = AsPassive(&record)) passive->UpdatePassiveData();
}

void QelSkillDataManager::OnLearnSkill(uint32_t key, uint32_t proto, uint8_t level, uint8_t bonusLevel) {
    if (level > kMaxServerLevel) {
        QelLogPrintf(u"QelSkillDataManager::OnLearnSkill The skill level is higher than the maximum skill level");
        level = kCorrectedLevel;
    }
    // Only set 0 is searched; an unknown proto is added to set 0 with the already-corrected level.
    QelSkillData* record = GetSkillData(proto, 0);
    if (!record) {
        OnAddSkill(key, proto, level, bonusLevel, 0);
        return;
    }
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) {
        QelLogPrintf(u"QelSkillDataManager::OnLearnSkill Skill not found");
        return;
    }
    Relevel(*record, *row, level, bonusLevel);
}

// This overload uses the level exactly as given and never adds a record.
void QelSkillDataManager::OnLearnSkill(uint32_t proto, uint8_t level, uint8_t bonusLevel) {
    QelSkillData* record = GetSkillData(proto, 0);
    if (!record) return;
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) {
        QelLogPrintf(u"QelSkillDataManager::OnLearnSkill Skill not found5");
        return;
    }
    Relevel(*record, *row, level, bonusLevel);
}

void QelSkillDataManager::SetBonusLevel(uint32_t proto, uint8_t bonusLevel) {
    // Only the bonus field changes; effectiveLevel keeps its old value until the next relevel.
    if (QelSkillData* record = GetSkillData(proto, 0)) record->bonusLevel = bonusLevel;
}

void QelSkillDataManager::OnDeleteSkill(uint32_t proto) {
    QelLogPrintf(u"[QelSkillDataManager::OnDeleteSkill]");
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(proto);
    if (!row) {
        QelLogPrintf(u"[ERROR] QelSkillDataManager::OnDeleteSkill Invalid Proto %d", proto);
        return;
    }
    // The list is chosen in the same order OnAddSkill files records.
    List* list = &passiveLists_[0];
    if (sfskill::Flags(*row) & kHalidomFlag)
        list = &halidomLists_[0];
    else if (sfskill::IsActive(*row))
        list = &activeLists_[0];
    const auto at = std::find_if(list->begin(), list->end(), [&](const std::unique_ptr<QelSkillData>& record) {
        return record && record->proto == proto;
    });
    if (at == list->end()) return;
    // The removal is reported before erase destroys the record.
    if (list == &passiveLists_[0])
        if (QelPassiveSkillData* passive = AsPassive(at->get())) passive->ReportRemoved();
    // Only the first matching record is removed.
    list->erase(at);
}

void QelSkillDataManager::SetSlotFlag(uint32_t proto, uint32_t set, bool flag) {
    if (QelSkillData* record = GetSkillData(proto, set)) record->slotFlag = flag ? 1 : 0;
}

MoString QelSkillDataManager::GetSkillDesc(const QelSkillData& record) const {
    const SfBDRow* row = SfBaseCtrl::FindRowByProto(record.proto);
    const QelGame* game = QelGame::Instance();
    if (!row || !game) return MoString();
    // The description key comes from the row's key, not from the proto.
    return game->GetDescText(FormatString(u"IDS_SKILLDESC_%d", row->Key()));
}
