// The item objects and their factory.
#include <typeinfo>

#include "game/item/ItemTestSupport.h"
#include "game/skill/QelSkill.h"

using namespace itemtest;

namespace {

// The class the factory makes, by name.
std::string ClassName(const QelItem* item) {
    // A null item yields "null", so the comparison below fails with a readable value instead of
    // dereferencing.
    if (!item) return "null";
    std::string name = typeid(*item).name();
    // The mangled name ends with the class name.
    const size_t at = name.find("Qel");
    return at == std::string::npos ? name : name.substr(at);
}

}  // namespace

TEST_F(ItemTest, TheFactoryMakesTheClassOfEverySubType) {
    struct Case {
        uint8_t subType;
        const char* name;
        bool logged;
    };
    // Each case pairs a subtype byte with the class the factory must build and whether it logs the
    // undefined-item error; the four logged rows show that unknown subtypes fall back to
    // QelItemNonEquip.
    const Case cases[] = {
        {11, "QelItemWeaponMain", false},    {12, "QelItemWeaponSub", false},      {30, "QelItemArmor", false},
        {50, "QelItemAccessory", false},      {60, "QelItemPotion", false},         {62, "QelItemPotion", false},
        {73, "QelItemRebirthScroll", false},  {74, "QelItemGeneral", false},        {75, "QelItemNonEquip", false},
        {80, "QelItemNonEquip", false},       {86, "QelItemNonEquip", false},       {141, "QelItemNonEquip", false},
        {76, "QelItemConsumable", false},     {87, "QelItemSkillScroll", false},    {100, "QelItemBag", false},
        {111, "QelItemRecipe", false},        {112, "QelItemBuildUpMaterial", false}, {113, "QelItemSkillBook", false},
        {114, "QelItemSummonPet", false},     {116, "QelItemPremium", false},       {140, "QelHaildomItem", false},
        {143, "QelItemPremiumCoupon", false}, {145, "QelItemCraftAdditive", false}, {61, "QelItemNonEquip", true},
        {144, "QelItemNonEquip", true},       {10, "QelItemNonEquip", true},        {146, "QelItemNonEquip", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.subType));
        // Cleared per case so that Has sees only this subtype's lines.
        log.Reset();
        // Group byte 0x06 on top, subtype in bits 16 to 23, index 5 at the bottom: subtype 30
        // gives 0x061E0005.
        const uint32_t proto = 0x06000000u | uint32_t(c.subType) << 16 | 5;
        std::unique_ptr<QelItem> item(QelItemFactory::Create(proto, 77));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ClassName(item.get()), c.name);
        EXPECT_EQ(item->GetProto(), proto);
        EXPECT_EQ(item->GetKey(), 77u);
        // The error text carries the subtype in decimal, so a fallback case and a defined case are
        // told apart here.
        EXPECT_EQ(log.Has("[error] [QelItemFactory::CreateItem] undefined Item " + std::to_string(c.subType)), c.logged);
    }
}

TEST_F(ItemTest, SkillsAndMotionsHaveClassesOtherGroupsNone) {
    // Top byte 0x07 builds a QelSkill and 0x0f a QelItemMotion; the group 0x05 below has no class,
    // so Create returns null and logs two lines.
    std::unique_ptr<QelItem> skill(QelItemFactory::Create(0x070a0001, 1));
    ASSERT_NE(dynamic_cast<QelSkill*>(skill.get()), nullptr);
    EXPECT_EQ(skill->GetItemClass(), QelItem::kSkill);
    std::unique_ptr<QelItem> motion(QelItemFactory::Create(0x0f020001, 2));
    ASSERT_NE(dynamic_cast<QelItemMotion*>(motion.get()), nullptr);
    EXPECT_EQ(motion->GetItemClass(), QelItem::kMotion);
    EXPECT_EQ(QelItemFactory::Create(0x05030001, 3), nullptr);
    EXPECT_TRUE(log.Has("[ERROR] invalid proto " + std::to_string(0x05030001)));
    EXPECT_TRUE(log.Has("invalid Item CrateType"));
}

TEST_F(ItemTest, AHalidomTakesItsRowsActiveByte) {
    // The first row gets byte 1 at offset 304, and the second row keeps 0 there; proto 0x068c0003
    // has no row at all and still yields a halidom that is inactive.
    std::vector<uint8_t>& active = Item(0x068c0001);
    skillfix::GameData::Put(active, 304, uint8_t(1));
    Item(0x068c0002);
    // Loaded after the rows are written, so the factory reads them.
    Load();
    for (const auto& [proto, expected] : {std::pair{0x068c0001u, 1}, {0x068c0002u, 0}, {0x068c0003u, 0}}) {
        std::unique_ptr<QelItem> item(QelItemFactory::Create(proto, 1));
        auto* halidom = dynamic_cast<QelHaildomItem*>(item.get());
        ASSERT_NE(halidom, nullptr);
        EXPECT_EQ(halidom->m_bActive, expected) << std::hex << proto;
    }
}

TEST_F(ItemTest, ConstructionValuesAndClasses) {
    // The one-argument CreateItem leaves the key at kNoKey; subtype 0x3c (60) is the potion.
    std::unique_ptr<QelItem> potion(QelItemFactory::CreateItem(0x063c0001));
    EXPECT_EQ(potion->m_dwKey, QelItem::kNoKey);
    EXPECT_EQ(potion->m_dwDefaultValue, 100000u);
    EXPECT_EQ(potion->m_dwGuard, QelItem::kGuard);
    EXPECT_EQ(potion->GetItemClass(), QelItem::kNonEquip);
    EXPECT_FALSE(potion->IsEquipmentKind());
    EXPECT_TRUE(potion->IsUsable());
    std::unique_ptr<QelItem> ring(QelItemFactory::CreateItem(0x06320001));
    EXPECT_EQ(ring->GetItemClass(), QelItem::kEquip);
    // Subtype 0x32 (50) is an accessory: equip class, yet not an equipment kind, while armor
    // (0x1e) is.
    EXPECT_FALSE(ring->IsEquipmentKind()) << "accessories are no equipment kind";
    std::unique_ptr<QelItem> armor(QelItemFactory::CreateItem(0x061e0001));
    EXPECT_TRUE(armor->IsEquipmentKind());
    std::unique_ptr<QelItem> bag(QelItemFactory::CreateItem(0x06640001));
    EXPECT_EQ(bag->GetPocketKey(), QelItem::kNoKey);
}

TEST_F(ItemTest, BuildUpFlagsJoinTheirGroup) {
    struct Case {
        uint32_t flag;
        uint32_t mask;
    };
    // Flags 1 and 16 map to group bit 1, 32 and 16384 to bit 2, and 0x8000 and 0x40000 to bit 4; 3
    // and 0x80000 join no group.
    const Case cases[] = {{1, 1}, {16, 1}, {32, 2}, {16384, 2}, {0x8000, 4}, {0x40000, 4}, {3, 0}, {0x80000, 0}};
    for (const Case& c : cases) {
        QelItemGeneral item;
        item.AddBuildUpFlag(c.flag);
        EXPECT_EQ(item.m_dwBuildUpGroups, c.mask) << c.flag;
    }
    QelItemGeneral item;
    item.m_dwBuildUpGroups = 1;
    // The group bit is ORed into the existing mask: 1 | 4 gives 5.
    item.AddBuildUpFlag(0x8000);
    EXPECT_EQ(item.m_dwBuildUpGroups, 5u);
    QelItemBuildUpMaterial material;
    material.m_dwBuildUpGroups = 1;
    // A material replaces its mask with the flag itself instead of ORing a group bit.
    material.AddBuildUpFlag(0x8000);
    EXPECT_EQ(material.m_dwBuildUpGroups, 0x8000u) << "a material's flag is its whole mask";
}

TEST_F(ItemTest, AmountsAndTheirCountTexts) {
    RecordingSlots slots;
    QelItemPotion potion;
    // The holder records each call with the slot position 2,3.
    potion.SetHolder(&slots, 2, 3);
    potion.SetAmount(1);
    potion.SetAmount(2);
    potion.DecAmount(5);
    EXPECT_EQ(potion.GetAmount(), 0) << "removing more than the count leaves none";
    // The log states the requested amount (X, 5) and the held amount (Y, 2).
    EXPECT_TRUE(log.Has("[QelItemNonEquip::DecAmount] Item Amount Error : usAmount > m_usAmount X[5] Y[2]"));
    // The count text is empty at amount 1 and at 0, and shows the number only above 1.
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"count 2,3 ''", "count 2,3 '2'", "count 2,3 ''"}));
}

TEST_F(ItemTest, AttachingToASlotCallsTheHolderInOrder) {
    RecordingSlots slots;
    QelItemGeneral item;
    item.m_usAmount = 3;
    // The holder sees count, text, proto, usable and quality, in that order.
    item.AttachToSlot(&slots, 1, 0, u"cell", false);
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"count 1,0 '3'", "text 1,0 'cell'", "proto 1,0", "usable 1,0 0",
                                                     "quality 1,0 0"}));
}

TEST_F(ItemTest, ExtraInformationIds) {
    QelItemArmor item;
    item.m_strNameSuffix = u" +7";
    item.m_strExtraInfoText = u"extra";
    // A real id sets the flag and keeps the strings; 0xFFFF clears the flag and empties both
    // texts.
    item.SetExtraInfoId(7);
    EXPECT_EQ(item.m_bHasExtraInfo, 1);
    EXPECT_EQ(item.m_strNameSuffix, u" +7");
    item.SetExtraInfoId(0xFFFF);
    EXPECT_EQ(item.m_bHasExtraInfo, 0);
    EXPECT_TRUE(item.m_strNameSuffix.empty());
    EXPECT_TRUE(item.m_strExtraInfoText.empty());
}

TEST_F(ItemTest, CopyFromTakesExactlyTheListedFields) {
    QelItemGeneral source;
    source.m_dwKey = 9;
    source.m_dwProto = 0x064a0001;
    source.m_usAmount = 4;
    source.m_dwValue1 = 11;
    source.m_dwValue2 = 12;
    source.m_bInUse = 1;
    source.m_mapOption[3] = 30;
    source.m_dwBuildUpGroups = 2;
    source.m_strNameSuffix = u" +1";
    source.m_dwServerValue = 55;
    source.m_dwDurationSec = 60;
    source.m_bTimeLimited = 1;
    source.m_dwBindFlags = 1;
    source.m_usSealCount = 2;
    source.m_strTooltip = u"tip";
    // High half 1, low half 5; neither half survives CopyFrom on a general item.
    source.SetValue64(0x100000005ull);
    source.m_stExpire.fields[0] = 2026;
    QelItemGeneral copy;
    copy.CopyFrom(&source);
    // Copied.
    EXPECT_EQ(copy.m_dwKey, 9u);
    EXPECT_EQ(copy.m_dwProto, 0x064a0001u);
    EXPECT_EQ(copy.m_usAmount, 4);
    EXPECT_EQ(copy.m_dwValue1, 11u);
    EXPECT_EQ(copy.m_bInUse, 1);
    EXPECT_EQ(copy.m_mapOption, source.m_mapOption);
    EXPECT_EQ(copy.m_dwBuildUpGroups, 2u);
    EXPECT_EQ(copy.m_strNameSuffix, u" +1");
    EXPECT_EQ(copy.m_dwServerValue, 55u);
    EXPECT_EQ(copy.m_dwDurationSec, 60u);
    EXPECT_EQ(copy.m_bTimeLimited, 1);
    // Not copied.
    EXPECT_EQ(copy.m_dwValue2, 0u);
    EXPECT_EQ(copy.m_dwBindFlags, 0u);
    EXPECT_EQ(copy.m_usSealCount, 0);
    EXPECT_TRUE(copy.m_strTooltip.empty());
    EXPECT_EQ(copy.GetValue64(), 0u);
    EXPECT_EQ(copy.m_stExpire.fields[0], 0);
    // A null source leaves every field as it was.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.m_dwKey, 9u);

    QelItemBag bagSource;
    bagSource.m_dwPocketKey = 5;
    QelItemBag bag;
    bag.CopyFrom(&bagSource);
    // The bag ignores the source's m_dwPocketKey; with value 0x700000003 the low half, 3, becomes
    // the pocket key.
    EXPECT_EQ(bag.GetPocketKey(), 0u) << "the pocket key comes from the low half of the 64-bit value";
    bagSource.SetValue64(0x700000003ull);
    bag.CopyFrom(&bagSource);
    EXPECT_EQ(bag.GetPocketKey(), 3u);
}

TEST_F(ItemTest, TypeUsableMarksByMode) {
    // The row exists only for 0x06500001; proto 0x06500009 later has none and triggers the
    // invalid-proto error.
    Item(0x06500001, 0, 0, 0x8000);
    Load();
    RecordingSlots slots;
    QelItemGeneral item;
    item.SetProto(0x06500001);
    // Without a holder nothing is recorded.
    item.UpdateTypeUsable(0);
    EXPECT_TRUE(slots.calls.empty()) << "no holder";
    item.SetHolder(&slots, 0, 0);
    item.m_bUsable = 0;
    item.m_dwBindFlags = 0x1;
    // These five modes produce only three marks (0, 1, 0), so some modes send nothing to the
    // holder.
    for (int32_t mode : {0, 1, 2, 13, 5}) item.UpdateTypeUsable(mode);
    item.SetProto(0x06500009);
    // The unknown proto still marks 0 and logs the error checked below.
    item.UpdateTypeUsable(1);
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"mark 0,0 0", "mark 0,0 1", "mark 0,0 0", "mark 0,0 0"}));
    EXPECT_TRUE(log.Has("[ERROR] QelItemNonEquip::UpdateTypeUsable Invalid Proto : " + std::to_string(0x06500009)));

    QelItemArmor armor;
    armor.SetHolder(&slots, 0, 0);
    // Armor's version of this step only logs.
    armor.UpdateTypeUsable(0);
    EXPECT_TRUE(log.Has("What ??"));
}

TEST_F(ItemTest, TheEquipmentForms) {
    RecordingSlots slots;
    QelItemArmor armor;
    armor.SetHolder(&slots, 1, 1);
    // Marking it unidentified sets bind bit 0x2, and clearing it removes that bit, so
    // CheckIdentified follows the bit.
    armor.SetUnidentified(true, false);
    EXPECT_TRUE(armor.IsUnidentified());
    EXPECT_EQ(armor.m_dwBindFlags, 0x2u);
    EXPECT_FALSE(armor.CheckIdentified());
    armor.SetUnidentified(false, false);
    EXPECT_EQ(armor.m_dwBindFlags, 0u);
    EXPECT_TRUE(armor.CheckIdentified());
    armor.SetUsable(true);
    armor.m_bEquipUsable = 0;
    // With m_bEquipUsable cleared, the holder receives 0 even though true is passed.
    armor.SetUsable(true);
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"usable 1,1 1", "usable 1,1 0"}));
    armor.m_bHasExtraInfo = 1;
    armor.m_strExtraInfoText = u"x";
    // The armor has no extra info to show, so the flag and the text are both reset.
    armor.UpdateExtraInfoText();
    EXPECT_EQ(armor.m_bHasExtraInfo, 0);
    EXPECT_TRUE(armor.m_strExtraInfoText.empty());
}

TEST_F(ItemTest, SetOptionsOfEquipmentAndOptionTotals) {
    std::vector<uint8_t>& sword = Item(0x060b0001, 3);
    (void)sword;
    // The option row is 9 in table 0x2100; each slot's float sits 8 bytes into the slot, at
    // kOptionSlots plus the slot index times kOptionSlotSize.
    std::vector<uint8_t>& option = data.Row(0x2100, 9);
    // Slot 2 (coefficient x level) and slot 0 (the coefficient).
    skillfix::GameData::Put(option, sfitem::kOptionSlots + 2 * sfitem::kOptionSlotSize + 8, 1.5f);
    skillfix::GameData::Put(option, sfitem::kOptionSlots + 0 * sfitem::kOptionSlotSize + 8, 4.0f);
    // Links the 0x060b group's entry 1 to option row 9; 0x060b0002 gets no link.
    data.Link(0x060b, 1, uint8_t(sfitem::kOptionLink), 9);
    Item(0x060b0002);
    Load();
    std::unique_ptr<QelItem> item(QelItemFactory::Create(0x060b0001, 1));
    item->CreateItemSetOption(item.get());
    // Slot 0 takes the coefficient 4; slot 2 takes 1.5 times the item's 3, which is 4.5, stored as
    // 5.
    EXPECT_EQ(item->m_mapOption, (std::map<uint32_t, uint32_t>{{0, 4}, {2, 5}}));
    EXPECT_EQ(item->m_bOptionTextDirty, 1);
    item->m_mapBuildUp[2] = 10;
    int32_t total = 1;
    // The total is added to what is passed in: 1, plus option 5, plus build-up 10, gives 16.
    item->GetOptionTotal(2, total);
    EXPECT_EQ(total, 16);

    std::unique_ptr<QelItem> bare(QelItemFactory::Create(0x060b0002, 2));
    // The row without an option link logs the GetData error.
    bare->CreateItemSetOption(bare.get());
    EXPECT_TRUE(log.Has("QelItem::CreateItemSetOption GetData SfItemOptionData  Error "));
    QelItemGeneral general;
    // A general item gets no set options.
    general.CreateItemSetOption(&general);
    EXPECT_TRUE(general.m_mapOption.empty());
    // A null item logs the pItem error.
    general.CreateItemSetOption(nullptr);
    EXPECT_TRUE(log.Has("QelItem::CreateItemSetOption  pItem Error "));
}
