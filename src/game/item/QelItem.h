#pragma once
// The item objects: everything the player can hold in an interface cell (inventory and
// equipment items, potions, bags, premium goods, skills and motion buttons). The server
// names each by a proto and a 32-bit item key; QelItemFactory makes the object of the
// proto's class. An object is owned by whoever made it until the item manager takes it, and
// from then on by the type icon of its proto, which deletes it.
#include <cstdint>
#include <map>

#include "common/string/MoString.h"

class QelGuiBaseSlotWindow;
class QelItemTypeIcon;

// The expiry date of a time-limited item: year, month, day of week, day, hour, minute,
// second, milliseconds.
struct QelItemDate {
    uint16_t fields[8] = {};
};

class QelItem {
public:
    static constexpr uint32_t kGuard = 0x12345668;
    static constexpr uint32_t kNoKey = 0xFFFFFFFF;
    static constexpr uint32_t kDefaultValue = 100000;
    // The item classes that GetItemClass answers.
    enum ItemClass : int32_t { kEquip = 0, kNonEquip = 1, kSkill = 2, kMotion = 3 };

    QelItem() = default;
    virtual ~QelItem();
    QelItem(const QelItem&) = delete;
    QelItem& operator=(const QelItem&) = delete;

    // ---- The operations of every item, in their slot order ----
    virtual void BeginSlotCoolDown(uint32_t ms);
    virtual void SetLevel(uint32_t) {}
    // ORs the group of a build-up flag (1 base stats, 2 combat values, 4 elements) into the
    // mask; an unknown flag changes nothing.
    virtual void AddBuildUpFlag(uint32_t flag);
    virtual void CopyFrom(const QelItem* source);
    virtual int32_t GetItemClass() const = 0;
    virtual uint32_t GetPocketKey() const { return 0; }
    virtual void SetProto(uint32_t proto) { m_dwProto = proto; }
    virtual void SetUnidentified(bool, bool) {}
    virtual bool IsUnidentified() const { return m_bUnidentified != 0; }
    virtual void SetDpPrice(uint32_t value) { m_dwDpPrice = value; }
    virtual void SetAuxFlag(uint8_t flag) { m_bAuxFlag = flag; }
    virtual void SetAmount(uint16_t count) { m_usAmount = count; }
    virtual uint16_t GetAmount() const { return m_usAmount; }
    // Recounts the type group of the proto.
    virtual void IncAmount(uint16_t count);
    virtual void DecAmount(uint16_t) {}
    virtual bool IsEquipmentKind() const = 0;
    virtual void SetUsable(bool usable);
    virtual void UpdateTypeUsable(int32_t mode);
    virtual void RefreshSlotProto();
    virtual void RefreshQuality();
    virtual void UpdateExtraInfoText() {}
    // The type icon's tooltip text, or an empty text without one.
    virtual void GetTooltip(MoString& out) const;
    virtual bool IsUsable() const { return true; }
    // False, with a system chat line, for an unidentified item.
    virtual bool CheckIdentified() const;
    virtual uint32_t GetSkillLevel() const { return 0; }
    virtual float GetSkillValue() const { return 0.0f; }
    virtual void SetDuration(uint32_t seconds) { m_dwDurationSec = seconds; }
    virtual uint32_t GetDuration() const { return m_dwDurationSec; }
    virtual void SetDurationStart(uint32_t tick) { m_dwDurationStart = tick; }
    virtual uint32_t GetDurationStart() const { return m_dwDurationStart; }
    virtual void SetTimeLimited(bool on) { m_bTimeLimited = on ? 1 : 0; }
    virtual bool IsTimeLimited() const { return m_bTimeLimited != 0; }
    virtual void SetExpireDate(const QelItemDate& date) { m_stExpire = date; }
    virtual void GetExpireDate(QelItemDate& out) const { out = m_stExpire; }
    virtual void SetHolder(QelGuiBaseSlotWindow* window, uint16_t x, uint16_t y);
    // Stores holder and cell, then gives the holder the count text, the cell text, the
    // proto, the usable state and the quality, in that order.
    virtual void AttachToSlot(QelGuiBaseSlotWindow* window, uint16_t x, uint16_t y, const MoString& cellText,
                              bool usable);

    // ---- Operations of every item that are not virtual ----
    void SetExtraInfoId(uint16_t id);
    void Identify();
    void SetServerValue(uint32_t value, bool rebuild);
    // Stores the set options of an equipment item's option row; nothing for other items.
    void CreateItemSetOption(const QelItem* item);
    // Adds what the option and build-up maps hold under the key.
    void GetOptionTotal(uint32_t key, int32_t& total) const;
    void SetCellText(const MoString& text);
    void ResetDefaultValue() { m_dwDefaultValue = kDefaultValue; }
    // Chooses and plays the slot sound of the item's proto.
    void PlaySlotSound() const;
    uint32_t GetKey() const { return m_dwKey; }
    void SetKey(uint32_t key) { m_dwKey = key; }
    uint32_t GetProto() const { return m_dwProto; }
    QelItemTypeIcon* GetTypeGroup() const { return m_pTypeGroup; }
    QelGuiBaseSlotWindow* GetHolder() const { return m_pHolder; }
    // The 64-bit value, as two halves.
    void SetValue64(uint64_t value) {
        m_dwValueLow = uint32_t(value);
        m_dwValueHigh = uint32_t(value >> 32);
    }
    uint64_t GetValue64() const { return uint64_t(m_dwValueHigh) << 32 | m_dwValueLow; }
    // The count text of a count: "%d" from 2, else empty.
    static MoString CountText(uint32_t count);
    // The quality grade of an equipment item's row (0 without one).
    int32_t GetQualityGrade() const;

    // A value for the logs only: nothing decides by it (every object has one owner).
    uint32_t m_dwGuard = kGuard;
    uint32_t m_dwKey = kNoKey;
    uint32_t m_dwProto = 0;
    uint32_t m_dwValueLow = 0;
    uint32_t m_dwValueHigh = 0;
    QelItemTypeIcon* m_pTypeGroup = nullptr;
    QelGuiBaseSlotWindow* m_pHolder = nullptr;
    uint16_t m_usX = 0;
    uint16_t m_usY = 0;
    uint16_t m_usAmount = 0;
    uint32_t m_dwValue1 = 0;
    uint32_t m_dwValue2 = 0;
    uint8_t m_bInUse = 0;
    std::map<uint32_t, uint32_t> m_mapExtra;
    std::map<uint32_t, uint32_t> m_mapOption;
    uint32_t m_dwBuildUpGroups = 0;
    std::map<uint32_t, uint32_t> m_mapBuildUp;
    uint8_t m_bOptionTextDirty = 0;
    MoString m_strOptionText;
    MoString m_strNameSuffix;
    uint16_t m_usExtraInfoId = 0;
    uint32_t m_dwServerValue = 0;
    uint8_t m_bServerValueChanged = 0;
    uint32_t m_dwDefaultValue = kDefaultValue;
    uint32_t m_dwDpPrice = 0;
    uint8_t m_bAuxFlag = 0;
    uint8_t m_bHasExtraInfo = 0;
    MoString m_strExtraInfoText;
    uint8_t m_bUnidentified = 0;
    uint32_t m_dwDurationSec = 0;
    uint32_t m_dwDurationStart = 0;
    uint8_t m_bTimeLimited = 0;
    uint8_t m_bSpareByte = 0;
    uint8_t m_bIdentified = 0;
    MoString m_strTooltip;
    uint8_t m_bEquipUsable = 0;
    uint8_t m_bCopiedByte = 0;
    QelItemDate m_stExpire;
    uint32_t m_dwBindFlags = 0;
    uint16_t m_usSealCount = 0;
    uint8_t m_bLastByte = 0;
    MoString m_strSpareText;
    uint16_t m_usCopiedValue = 0;

protected:
    // Hands the count text of the current count to the holder.
    void PushCountText();
};

// ---- Motion buttons (group 0x0F) ----
class QelItemMotion : public QelItem {
public:
    int32_t GetItemClass() const override { return kMotion; }
    bool IsEquipmentKind() const override { return false; }
};

// ---- Non-equipment items ----
class QelItemNonEquip : public QelItem {
public:
    int32_t GetItemClass() const override { return kNonEquip; }
    // Stores the count and hands its count text to the holder.
    void SetAmount(uint16_t count) override;
    void IncAmount(uint16_t count) override;
    // Removing more than the count logs the error and leaves 0.
    void DecAmount(uint16_t count) override;
    bool IsEquipmentKind() const override { return false; }
    void SetUsable(bool usable) override;
    // Marks the cell by mode: 0 usable, 1 sealable for trade, 2 unidentified, 13 none.
    void UpdateTypeUsable(int32_t mode) override;
    void GetTooltip(MoString& out) const override { out = m_strTooltip; }
    bool IsUsable() const override { return m_bUsable != 0; }
    virtual void RecalcUsable() {}

    uint8_t m_bUsable = 1;
};

class QelItemBag : public QelItemNonEquip {
public:
    ~QelItemBag() override;
    uint32_t GetPocketKey() const override { return m_dwPocketKey; }
    // Takes the pocket key from the low half of the source's 64-bit value.
    void CopyFrom(const QelItem* source) override;
    void SetPocketKey(uint32_t key) {
        if (key != m_dwPocketKey) m_dwPocketKey = key;
    }

    uint32_t m_dwPocketKey = kNoKey;
};

class QelItemPotion : public QelItemNonEquip {
public:
    uint8_t m_bPotionByte = 0;
};

class QelItemBuildUpMaterial : public QelItemNonEquip {
public:
    // The flag becomes the whole mask.
    void AddBuildUpFlag(uint32_t flag) override { m_dwBuildUpGroups = flag; }
};

class QelItemCraftAdditive : public QelItemNonEquip {
public:
    QelItemCraftAdditive() { m_bUsable = 1; }
    bool IsUsable() const override { return true; }
    void RecalcUsable() override { m_bUsable = 1; }
};

class QelItemGeneral : public QelItemNonEquip {};
class QelItemConsumable : public QelItemNonEquip {};
class QelItemRebirthScroll : public QelItemNonEquip {};
class QelItemRecipe : public QelItemNonEquip {};

class QelItemSkillBook : public QelItemNonEquip {
public:
    // Usable when the row's class list names the local player's class and its required
    // level is at most the player's level.
    void RecalcUsable() override;
};

class QelItemSkillScroll : public QelItemNonEquip {};
class QelItemSummonPet : public QelItemNonEquip {};
class QelItemPremium : public QelItemNonEquip {};
class QelItemPremiumCoupon : public QelItemNonEquip {};

// ---- Equipment ----
class QelItemEquip : public QelItem {
public:
    QelItemEquip() { m_bEquipUsable = 1; }
    int32_t GetItemClass() const override { return kEquip; }
    bool IsEquipmentKind() const override { return true; }
    // Keeps the unidentified bind flag (0x2) equal to the flag.
    void SetUnidentified(bool unidentified, bool refresh) override;
    // Usable only when the equipment's own limits allow it too.
    void SetUsable(bool usable) override;
    void UpdateExtraInfoText() override;
    void GetTooltip(MoString& out) const override { out = m_strTooltip; }
    bool IsUsable() const override { return m_bEquipUsable != 0; }
};

class QelItemWeapon : public QelItemEquip {};
class QelItemWeaponMain : public QelItemWeapon {};
class QelItemWeaponSub : public QelItemWeapon {};
class QelItemArmor : public QelItemEquip {};

class QelItemAccessory : public QelItemEquip {
public:
    bool IsEquipmentKind() const override { return false; }
};

class QelHaildomItem : public QelItemEquip {
public:
    uint8_t m_bActive = 0;
};

// Makes the item object of a proto.
class QelItemFactory {
public:
    // Group 0x06 items, 0x07 skills, 0x0F motions; any other group is refused with a log
    // and an error line. The object gets the proto and the key.
    static QelItem* Create(uint32_t proto, uint32_t itemKey);
    // The class of the item sub-type (the proto's second byte).
    static QelItem* CreateItem(uint32_t proto);
    static QelItem* CreateSkill();
    static QelItem* CreateMotion();
};
