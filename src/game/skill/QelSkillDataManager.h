#pragma once
// The client's knowledge of the local character's skills as the zone server reports them:
// two sets (0: the local character's own, 1: the second skill window's) of four lists
// (active, passive, halidom, spare) of records, which the manager owns. One manager exists,
// a member of the game object; GetInstance reaches it.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "game/skill/QelSkillData.h"

class QelSkillDataManager {
public:
    static constexpr uint32_t kAllSets = 0xFFFFFFFF;
    static constexpr uint32_t kSetCount = 2;
    using List = std::vector<std::unique_ptr<QelSkillData>>;

    // Stores itself as the manager.
    QelSkillDataManager();
    // Clears both sets and the global pointer.
    virtual ~QelSkillDataManager();
    QelSkillDataManager(const QelSkillDataManager&) = delete;
    QelSkillDataManager& operator=(const QelSkillDataManager&) = delete;

    // The manager, or null while none exists.
    static QelSkillDataManager* GetInstance();

    // The record of the proto in the set (0xFFFFFFFF: set 0, else set 1), or null.
    QelSkillData* GetSkillData(uint32_t proto, uint32_t set);
    // Adds, record by record, the PASSIVE_SKILL (PASSIVE_STATUS) bonuses of set 0 that target
    // the proto to `total`, which the caller starts at 0.
    void AccumulatePassiveValue(uint32_t skillProto, uint32_t type, int32_t base, int32_t& total);
    void AccumulateStatusPassiveValue(uint32_t statusProto, uint32_t type, int32_t base, int32_t& total);
    void ClearNewSkillFlags(uint32_t set);
    // Deletes every record of the set (0xFFFFFFFF: both) and its icon entry.
    void Clear(uint32_t set);
    void OnAddSkill(uint32_t key, uint32_t proto, uint8_t level, uint8_t bonusLevel, uint32_t set);
    // Sets a known skill's level, or adds it to set 0.
    void OnLearnSkill(uint32_t key, uint32_t proto, uint8_t level, uint8_t bonusLevel);
    // Sets a known skill's level; nothing for an unknown one.
    void OnLearnSkill(uint32_t proto, uint8_t level, uint8_t bonusLevel);
    void SetBonusLevel(uint32_t proto, uint8_t bonusLevel);
    void OnDeleteSkill(uint32_t proto);
    void SetSlotFlag(uint32_t proto, uint32_t set, bool flag);
    MoString GetSkillDesc(const QelSkillData& record) const;

    const List& ActiveList(uint32_t set) const { return activeLists_[set]; }
    const List& PassiveList(uint32_t set) const { return passiveLists_[set]; }
    const List& HalidomList(uint32_t set) const { return halidomLists_[set]; }
    const List& SpareList(uint32_t set) const { return spareLists_[set]; }
    // Proto of the learnt warp skill whose warp kind is 2; 0 until one is added.
    uint32_t guildWarpSkill = 0;
    // The skill protos whose icons cool down together when a skill of the shared cool-down
    // starts its cool-down, in the order they cool.
    std::vector<uint32_t> sharedCoolDownList;

private:
    void ClearSet(uint32_t set);
    // Level and effective level from the row's maximum; the record's passive data refreshed.
    void Relevel(QelSkillData& record, const SfBDRow& row, uint8_t level, uint8_t bonusLevel);
    static QelSkillData* Find(const List& list, uint32_t proto);

    List activeLists_[kSetCount];
    List passiveLists_[kSetCount];
    List halidomLists_[kSetCount];
    List spareLists_[kSetCount];
};
