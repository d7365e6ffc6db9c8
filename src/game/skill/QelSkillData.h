#pragma once
// The skill-data record of one known skill, and its passive extension with the bonus data
// read from the skill's game-data row at its level.
#include <cstdint>
#include <vector>

#include "common/string/MoString.h"

class SfBDRow;

// Every per-level read of a skill or passive row takes its index from here: level - 1, the
// first entry for level 0, and never beyond the 22 entries a row holds.
constexpr uint32_t kSkillLevelEntries = 22;
constexpr uint32_t SkillLevelIndex(uint32_t level) {
    return level == 0 ? 0 : (level - 1 < kSkillLevelEntries - 1 ? level - 1 : kSkillLevelEntries - 1);
}

// Values from the data and the server can be any size: a truncation to an integer stays
// inside the 32-bit range (NaN gives 0), and so does a sum.
inline int32_t SaturateToInt32(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}
inline int32_t SaturatingAdd(int32_t a, int64_t b) { return SaturateToInt32(double(int64_t(a) + b)); }

struct QelSkillData {
    QelSkillData() = default;
    explicit QelSkillData(uint32_t skillProto) : proto(skillProto) {}
    virtual ~QelSkillData() = default;
    QelSkillData(const QelSkillData&) = delete;
    QelSkillData& operator=(const QelSkillData&) = delete;

    uint32_t proto = 0;
    // The item key of the skill's icon in its proto's type group; 0xFFFFFFFF without one.
    uint32_t key = 0;
    uint8_t level = 0;
    uint8_t bonusLevel = 0;
    uint8_t maxLevel = 0;
    // level + bonusLevel, never above maxLevel.
    uint8_t effectiveLevel = 0;
    MoString name;
    uint32_t rowFlags = 0;
    uint8_t isActive = 1;
    uint8_t isHalidom = 0;
    uint8_t slotFlag = 1;
    uint8_t auraActive = 0;
    uint8_t isNew = 0;
    // The skill's cool-down starts on every skill of the manager's shared cool-down list.
    uint8_t sharedCoolDown = 0;
};

enum QelPassiveKind : uint32_t {
    PASSIVE_SKILL = 0,
    PASSIVE_STATUS = 1,
    PASSIVE_PC = 2,
};

struct QelPassiveSkillData : QelSkillData {
    struct Element {
        uint8_t enabled = 0;
        uint8_t isRate = 0;
        uint32_t type = 0;
        int32_t value = 0;
        // PASSIVE_PC: the amount the chat lines show.
        int32_t shownValue = 0;
    };

    using QelSkillData::QelSkillData;

    // Fills targets and elements from the row at the record's level, by passiveKind.
    void Build();
    // Re-reads the values at the new level (a type that became non-zero gets its element),
    // then reports by kind.
    void UpdatePassiveData();
    // Called once the record is filed in the passive list, and before it is removed.
    void ReportAdded();
    void ReportRemoved();

    // For every element of the type, in order: a rate sets out to trunc(value x 0.01 x base
    // + out) in single precision, an amount adds its value.
    static void SumBonus(const QelPassiveSkillData& record, int32_t& out, uint32_t type, int32_t base);
    // True when a target proto's row has that proto.
    static bool TargetsProto(const QelPassiveSkillData& record, uint32_t proto);
    // The amount a rate of the type gives on the local character (0 for type 3, even types
    // and without a local character).
    static int32_t RateToAmount(uint32_t type, int32_t value);
    // The chat line of a stat element of types 0 to 17 (chat type 13).
    static void ChatLine(const Element& element, bool increase);

    std::vector<Element> elements;
    std::vector<uint32_t> targets;
    uint32_t passiveKind = PASSIVE_SKILL;

private:
    // The row of the record's own kind, or null.
    const SfBDRow* KindRow() const;
    uint32_t TypeCount() const;
    // Makes the element of a non-zero value (PASSIVE_PC stat types count their shown value).
    Element MakeElement(uint32_t type, int32_t value) const;
};
