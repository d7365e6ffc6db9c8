#pragma once
// The icon object of a learnt skill, of the item family (item class id 2): it caches the mana
// cost and cast time of its level, decides on use whether the use request can go to the zone
// server now, whether the player must walk to the target first, or whether a ground point
// must be picked, and builds the skill tooltips (the class-level tooltip builders below).
#include <cstdint>

#include "common/string/MoString.h"
#include "game/item/QelItem.h"

class SfBDRow;
class QelBaseCharacter;

class QelSkill : public QelItem {
public:
    static constexpr uint32_t kItemClassId = 2;
    // The level index that asks for no level.
    static constexpr uint16_t kNoLevel = 0xFFFF;

    QelSkill() = default;

    // ---- Item operations ----------------------------------------------------------------
    // Takes the mana cost, cast time and aura of the level (above 22: logged, 21).
    void SetLevel(uint32_t level) override;
    // A skill's checks are made by OnUse.
    bool IsUsable() const override { return true; }
    // Takes the item fields, then the skill fields of another skill; nothing for null.
    void CopyFrom(const QelItem* other) override;
    int32_t GetItemClass() const override { return kSkill; }
    uint32_t GetItemClassId() const { return kItemClassId; }
    void SetProto(uint32_t proto) override { m_dwProto = proto; }
    bool IsEquipmentKind() const override { return false; }
    uint32_t GetSkillLevel() const override { return skillLevel_; }
    virtual uint16_t GetManaCost() const { return manaCost_; }
    virtual float GetCastTime() const { return castTime_; }
    virtual void OnUse();

    bool HasAura() const { return hasAura_ != 0; }

    // Whether the local character may go on moving while it casts the skill.
    static bool CheckMovingCasting(const QelSkill& skill);
    // The description text of the proto's skill ("IDS_SKILLDESC_<key>").
    static MoString GetSkillDesc(uint32_t proto);

    // ---- Tooltips ---------------------------------------------------------------------
    // The tooltip of the proto at the level index (0xFFFF: none given, shown as 0); empty for
    // an index above 21 or a proto without a row.
    static void GetSkillTooltip(uint32_t proto, uint16_t level, MoString& text, uint8_t skipWeaponCheck,
                                bool withHeader);
    static void AppendTitleTooltip(uint32_t proto, const SfBDRow& row, MoString& text, uint32_t level);
    static void AppendBodyTooltip(const SfBDRow& row, MoString& text, uint32_t proto, uint32_t level,
                                  uint8_t skipWeaponCheck);
    static void AppendDescTooltip(const SfBDRow& row, uint32_t level, MoString& text);
    static void AppendWeaponTooltip(const SfBDRow& row, MoString& text);
    static void AppendTargetTooltip(uint32_t targetFlags, MoString& text);
    static void GetSpellManaTooltip(const SfBDRow& row, MoString& text, uint32_t proto, uint32_t level, bool& mpUsable);
    static void GetCoolTimeTooltip(const SfBDRow& row, uint32_t proto, MoString& text, uint32_t level);
    static void GetAreaTooltip(const SfBDRow& row, MoString& text, uint32_t proto, uint32_t level);
    // The learn table's required character level for shown level index + 2, or -1.
    static int32_t GetLearnLevel(uint16_t skillKey, uint32_t level);
    // Whether the local player's weapons fit the row's weapon mask.
    static bool CheckWeaponRequirement(const SfBDRow& row);

    // Stat lines and passive bodies.
    static void AppendStatTooltip(const SfBDRow& row, uint32_t level, MoString& text);
    static void AppendStatusStatTooltip(const SfBDRow* status, const MoString& suffix, MoString& text);
    static void AppendPassiveCharTooltip(MoString& text, const SfBDRow& row, uint32_t level);
    static void AppendPassiveSkillTooltip(const SfBDRow& row, uint32_t level, MoString& text);
    static void AppendPassiveStatusTooltip(const SfBDRow& row, uint32_t level, MoString& text);
    // Status lines.
    static void AppendStatusTooltip(const SfBDRow* status, MoString& text);
    static void AppendLevelStatusTooltip(uint32_t level, const SfBDRow& row, MoString& text);
    static void AttributeTooltip(uint8_t type, MoString& text, int32_t value);
    // Effect lines of active skills.
    static void AppendActiveSkillEffectTooltip(const SfBDRow& row, uint32_t level, MoString& text);

private:
    // The 58/21 request in mode 0, or the 58/74 aura request.
    void SendUse() const;
    void SendAura() const;
    // Stops the local character when CheckMovingCasting answers no.
    void StopIfNeeded() const;
    // Records the pending skill on the local character.
    void Tail() const;

    uint16_t manaCost_ = 0;
    float castTime_ = 0.0f;
    uint8_t hasAura_ = 0;
    uint32_t skillLevel_ = 0;
};
