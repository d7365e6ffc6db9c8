// The item manager, its type icons and the proto helpers (its threads in
// QelItemManagerThreadTest.cpp).
#include "common/gamedata/records/SfBDSkillFields.h"
#include "game/item/ItemTestSupport.h"
#include "game/skill/QelSkill.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/gui/GuiTestSupport.h"
#include "game/zone/QelGameZone.h"

using namespace itemtest;

namespace {

// Item() splits each proto into a table (high 16 bits) and a row key (low 16 bits), so kPotion is
// row 0x11 of table 0x063e, and kStrike is row 1 of table 0x070a, the row that data.Skill(0x070a,
// 1, ...) writes below.
constexpr uint32_t kPotion = 0x063e0011;
constexpr uint32_t kSword = 0x060b0012;
constexpr uint32_t kGeneral = 0x06500013;
constexpr uint32_t kStrike = 0x070a0001;

// The tests do not delete items that InsertItem accepts; a rejected one stays the caller's to
// free, as the duplicate-key test shows.
QelItem* Make(uint32_t proto, uint32_t key, uint16_t amount = 1) {
    QelItem* item = QelItemFactory::Create(proto, key);
    item->SetAmount(amount);
    return item;
}

}  // namespace

TEST_F(ItemTest, ItemsOfOneProtoShareAGroupThatGoesWithTheLast) {
    ASSERT_TRUE(items.InsertItem(Make(kGeneral, 1), kGeneral));
    ASSERT_TRUE(items.InsertItem(Make(kGeneral, 2), kGeneral));
    QelItemTypeIcon* group = items.FindTypeGroup(kGeneral);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_nItemEntries, 2u);
    // Asking for an existing proto's group returns the same pointer rather than making a second
    // group, whatever icon kind is passed.
    EXPECT_EQ(items.CreateTypeGroup(kGeneral, QelItem::kNonEquip), group) << "an existing group is returned";
    QelItem* first = items.FindItem(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTypeGroup(), group);
    EXPECT_TRUE(items.ContainsItem(first));
    EXPECT_EQ(items.FindItemInTypeGroup(2, kGeneral), items.FindItem(2));
    EXPECT_EQ(items.FindItemInTypeGroup(2, kPotion), nullptr);
    // Removing key 1 leaves one entry, so the group survives; the item also drops out of the
    // manager-wide FindItem lookup.
    items.DeleteItemFromTypeGroup(kGeneral, 1);
    EXPECT_EQ(items.FindTypeGroup(kGeneral), group);
    EXPECT_EQ(items.FindItem(1), nullptr);
    // With its last entry gone, the group itself is removed, and FindTypeGroup returns null.
    items.DeleteItemFromTypeGroup(kGeneral, 2);
    EXPECT_EQ(items.FindTypeGroup(kGeneral), nullptr);
    // A general item that was never inserted is not found: ContainsItem checks membership, not
    // type.
    QelItemGeneral stranger;
    EXPECT_FALSE(items.ContainsItem(&stranger));
}

TEST_F(ItemTest, AKeyHeldAlreadyLeavesTheItemWithTheCaller) {
    ASSERT_TRUE(items.InsertItem(Make(kGeneral, 1), kGeneral));
    std::unique_ptr<QelItem> again(Make(kGeneral, 1));
    // InsertItem returns false for a key already held and does not take the item, so the
    // unique_ptr still frees it and the group keeps one entry.
    EXPECT_FALSE(items.InsertItem(again.get(), kGeneral));
    EXPECT_EQ(items.FindTypeGroup(kGeneral)->m_nItemEntries, 1u);
    // Deleting an absent key fails and logs the proto in decimal, as std::to_string writes it.
    EXPECT_FALSE(items.FindTypeGroup(kGeneral)->DeleteItem(5));
    EXPECT_TRUE(log.Has("QelItemTypeIcon::DeleteItem() Invalid Key Ptype(" + std::to_string(kGeneral) + ")"));
}

TEST_F(ItemTest, EquipmentGetsAnEquipIconAndPotionsTheirUsabilityAtOnce) {
    // The potion gets minimum level 10, and the player below is level 5.
    Item(kPotion, 10);
    Load();
    Me(5, 1, 0);
    // An equip group is made as the QelItemEquipIcon subclass; a non-equip group is the plain
    // icon.
    QelItemTypeIcon* sword = items.CreateTypeGroup(kSword, QelItem::kEquip);
    EXPECT_NE(dynamic_cast<QelItemEquipIcon*>(sword), nullptr);
    EXPECT_EQ(sword->GetIconKind(), QelItem::kEquip);
    // A non-equip group works out its usability as it is made: level 5 < 10 fails condition 6, so
    // it is unusable with no usable MP.
    QelItemTypeIcon* potion = items.CreateTypeGroup(kPotion, QelItem::kNonEquip);
    EXPECT_EQ(dynamic_cast<QelItemEquipIcon*>(potion), nullptr);
    EXPECT_FALSE(potion->GetCondition(6)) << "level 5 is below the potion's 10";
    EXPECT_EQ(potion->m_bUsable, 0);
    EXPECT_EQ(potion->m_nUsableMp, 0);
    items.DeleteAll();
    EXPECT_EQ(items.GetTypeGroupCount(), 0u);
}

TEST_F(ItemTest, TheItemConditions) {
    struct Case {
        const char* what;
        uint32_t proto;
        int32_t level;
        uint16_t charClass;
        uint8_t gender;
        std::array<int, 3> conditions;  // 6, 7, 8
    };
    // From the cases, condition 6 is the level range, condition 7 is class, and condition 8 is
    // side and gender.
    constexpr uint32_t kArmor = 0x061e0021, kMale = 0x061e0022, kFemale = 0x061e0023, kBook = 0x06710024;
    Item(kArmor, 10);
    // Flag bit 24 marks male-only and bit 25 female-only; each case shows only condition 8 failing
    // for the wrong gender.
    Item(kMale, 0, 0, 1u << 24);
    Item(kFemale, 0, 0, 1u << 25);
    // Each armor row is linked to class 1 and alliance 1: class 5 on that side fails only
    // condition 7, while class 2 of the other side fails 7 and 8.
    for (uint16_t key : {0x21, 0x22, 0x23}) {
        data.Link(0x061e, key, uint8_t(sfitem::kClassLink), 1);
        data.Link(0x061e, key, uint8_t(sfitem::kAllianceLink), 1);
    }
    // The general item's range is 10 to 20 inclusive: levels 9 and 21 fail condition 6, and level
    // 15 passes.
    Item(kGeneral, 10, 20);
    // The skill book needs level 1 and is linked to class 2, so a class 1 player fails condition 7
    // alone.
    std::vector<uint8_t>& book = Item(kBook);
    skillfix::GameData::Put(book, sflearn::kRequiredLevel, uint16_t(1));
    data.Link(0x0671, 0x24, uint8_t(sflearn::kClassLink), 2);
    data.Row(0x1200, 1);
    data.Row(0x1200, 2);
    data.Row(0x1000, 1);
    Load();
    const Case cases[] = {
        {"equipment below its level", kArmor, 9, 1, 1, {0, 1, 1}},
        {"equipment at its level", kArmor, 10, 1, 1, {1, 1, 1}},
        {"equipment of another class of the side", kArmor, 10, 5, 1, {1, 0, 1}},
        {"equipment of the other side", kArmor, 10, 2, 1, {1, 0, 0}},
        {"male only, male", kMale, 1, 1, 1, {1, 1, 1}},
        {"male only, female", kMale, 1, 1, 0, {1, 1, 0}},
        {"female only, female", kFemale, 1, 1, 0, {1, 1, 1}},
        {"female only, male", kFemale, 1, 1, 1, {1, 1, 0}},
        {"item below", kGeneral, 9, 1, 1, {0, 1, 1}},
        {"item within", kGeneral, 15, 1, 1, {1, 1, 1}},
        {"item above", kGeneral, 21, 1, 1, {0, 1, 1}},
        {"skill book of the class", kBook, 1, 2, 1, {1, 1, 1}},
        {"skill book of another class", kBook, 1, 1, 1, {1, 0, 1}},
    };
    // Each case installs a new local player and a fresh icon whose proto is set directly.
    // UpdateUsable(0, true) then fills the conditions, and m_bUsable is 1 only when all three
    // hold. For example, armor at level 9 gives {0, 1, 1} and is unusable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chartest::TestMyCharacter& me = Me(c.level, c.charClass, 0);
        me.m_bGender = c.gender;
        QelItemTypeIcon icon(&items);
        icon.m_dwProto = c.proto;
        icon.UpdateUsable(0, true);
        EXPECT_EQ((std::array<int, 3>{icon.GetCondition(6), icon.GetCondition(7), icon.GetCondition(8)}), c.conditions);
        EXPECT_EQ(icon.m_bUsable, c.conditions == (std::array<int, 3>{1, 1, 1}) ? 1 : 0);
    }
    // Condition 8 never comes back.
    Me(1, 1, 0).m_bGender = 0;
    QelItemTypeIcon icon(&items);
    icon.m_dwProto = kMale;
    icon.UpdateUsable(0, true);
    // The player now fits the male-only rule, yet recomputing leaves condition 8 false from the
    // earlier female run.
    Me(1, 1, 0).m_bGender = 1;
    icon.UpdateUsable(0, true);
    EXPECT_FALSE(icon.GetCondition(8));
    // A proto without a row ends the computation.
    icon.m_dwProto = 0x06500077;
    icon.UpdateUsable(0, true);
    EXPECT_TRUE(log.Has("Invalid Proto " + std::to_string(0x06500077)));
    EXPECT_TRUE(log.Has("Find item is Null"));
}

TEST_F(ItemTest, TheSkillConditions) {
    // Mana cost is a uint32 per level, the next level 4 bytes on: 50 at level 1 and 80 at level 2.
    // The weapon rule 0x1 passes condition 4 for weapon kind 0.
    std::vector<uint8_t>& strike = data.Skill(0x070a, 1, "Strike", 22);
    skillfix::GameData::Put(strike, sfskill::kManaCost, uint32_t(50));
    skillfix::GameData::Put(strike, sfskill::kManaCost + 4, uint32_t(80));
    skillfix::GameData::Put(strike, sfskill::kWeaponMask, uint32_t(0x1));
    Load();
    Me(10, 1, 60);
    items.InsertItem(Make(kStrike, 1), kStrike);
    QelItemTypeIcon* group = items.FindTypeGroup(kStrike);
    ASSERT_NE(group, nullptr);
    // Inserting the skill already computed usability: level 1 costs 50, within the player's 60 MP.
    EXPECT_TRUE(group->m_bUsable);
    // At level 2 the cost is 80 > 60, so the refresh with 60 MP fails condition 5.
    group->SetLevel(2);
    items.UpdateUsable(kStrike, 60);
    EXPECT_FALSE(group->GetCondition(5)) << "80 MP at level 2";
    uint32_t colour = 0;
    int32_t tint = 0;
    // With only condition 5 failing, the tint colour is blue (0x0000FF); a failing condition 2
    // overrides it with red.
    group->GetTint(colour, tint);
    EXPECT_EQ(colour, 0x0000FFu);
    group->m_abCondition[2] = 0;
    group->GetTint(colour, tint);
    EXPECT_EQ(colour, 0xFF0000u) << "condition 2 comes before condition 5";
    group->m_abCondition[2] = 1;
    // SetTypeGroupFlag writes condition 1 directly: 0 clears it and 1 restores it.
    items.SetTypeGroupFlag(kStrike, 0);
    EXPECT_FALSE(group->GetCondition(1));
    items.SetTypeGroupFlag(kStrike, 1);
    // Level 23 is out of the table: the usability stays.
    items.UpdateUsableByKind(QelItem::kSkill, 100, true);
    EXPECT_TRUE(group->m_bUsable);
    // With 0 MP the cost check would fail, but level 23 has no table entry: the error is logged
    // and condition 5 keeps its earlier true value.
    group->m_nLevel = 23;
    items.UpdateUsableByKind(QelItem::kSkill, 0, true);
    EXPECT_TRUE(log.Has("Invalid Item LEVEL"));
    EXPECT_TRUE(group->GetCondition(5));
    // An empty skill group has no source: condition 0 and the red tint.
    QelItemTypeIcon empty(&items);
    empty.m_dwProto = kStrike;
    empty.UpdateUsable(100, true);
    EXPECT_FALSE(empty.GetCondition(0));
    empty.GetTint(colour, tint);
    EXPECT_EQ(colour, 0xFF0000u);
    // The red tint of an empty skill group comes with a tint value of 30.
    EXPECT_EQ(tint, 30);
}

// Condition 4: the right-hand weapon's kind, by its low five bits, must be a bit of the
// skill's weapon rule, which must not have bit 3; past that an equipment cell is asked, and
// the answer is yes while the equipment window is absent.
TEST_F(ItemTest, TheSkillWeaponRule) {
    struct Case {
        uint32_t rule;
        uint32_t weaponKind;
        int condition;
    };
    // Kind bits for the cases below: kind 32 masks to 0, that is bit 0, which rule 0x1 allows;
    // kind 33 masks to 1, bit 1, which it does not; kind 4 is bit 4, which matches rule 0x10.
    const Case cases[] = {
        {0x1, 0, 1},   // bit 0: no equipment cell asked
        {0x2, 0, 0},   // the kind's bit clear
        {0x2, 1, 1},   // the cell asked: no equipment window, yes
        {0x9, 0, 0},   // bit 3 refuses
        {0x10, 4, 1},  // another kind's bit
        {0x1, 32, 1},  // kind 32 is bit 0
        {0x1, 33, 0},  // kind 33 is bit 1
        {0x0, 0, 0},   // no kind allowed
    };
    // One skill row is reused: each case rewrites its weapon rule and reloads the data image.
    std::vector<uint8_t>& strike = data.Skill(0x070a, 1, "Strike", 22);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rule) + " kind " + std::to_string(c.weaponKind));
        skillfix::GameData::Put(strike, sfskill::kWeaponMask, c.rule);
        // Load replaces the game data, but the manager and its group live across cases, so the
        // group is made only on the first pass.
        Load();
        Me(10, 1, 100).m_nRightWeaponKind = c.weaponKind;
        QelItemTypeIcon* group = items.FindTypeGroup(kStrike);
        if (!group) {
            items.InsertItem(Make(kStrike, 1), kStrike);
            group = items.FindTypeGroup(kStrike);
        }
        ASSERT_NE(group, nullptr);
        items.UpdateUsable(kStrike, 100);
        // Every other condition holds here, so m_bUsable follows condition 4 in each case.
        EXPECT_EQ(group->GetCondition(4), c.condition);
        EXPECT_EQ(group->m_bUsable, c.condition);
    }
}

// A skill's cool time with the passive bonus of kind 70 of the skills aiming at it: their sum,
// never below 0.
TEST_F(ItemTest, SkillCoolTimesTakeTheirPassiveBonus) {
    constexpr uint32_t kQuick = 0x07680002, kQuicker = 0x07680003;
    std::vector<uint8_t>& strike = data.Skill(0x070a, 1, "Strike", 22);
    skillfix::GameData::Put(strike, sfskill::kCoolTime, uint32_t(1000));      // level 1
    skillfix::GameData::Put(strike, sfskill::kCoolTime + 4, uint32_t(1200));  // level 2
    // Two passive skills carry kind-70 bonuses of -400 and -1500, each linked with value 1 through
    // the passive target link; the results show that they act on Strike's cool time.
    const std::pair<uint32_t, int32_t> passives[] = {{kQuick, -400}, {kQuicker, -1500}};
    for (const auto& [proto, bonus] : passives) {
        std::vector<uint8_t>& row = data.Skill(0x0768, uint16_t(proto), "Quick", 5);
        skillfix::GameData::Put(row, sfskill::PassiveAt(70, 0), bonus);
        data.Link(0x0768, uint16_t(proto), sfskill::kPassiveTargetLink, 1);
    }
    // Skill data is made only for a local player whose own row exists.
    data.Row(0x0501, 1);
    Load();
    // The player's proto matches the 0x0501 row written above, so QelSkillDataManager can be made.
    Me(1, 1, 0).m_nProto = 0x05010001;
    QelSkillDataManager* skills = QelSkillDataManager::GetInstance();
    ASSERT_NE(skills, nullptr);
    items.InsertItem(Make(kStrike, 1), kStrike);
    QelItemTypeIcon* group = items.FindTypeGroup(kStrike);
    ASSERT_NE(group, nullptr);
    // The cool time is read per level from consecutive uint32 cells: 1000 at level 1 and 1200 at
    // level 2.
    group->SetLevel(1);
    EXPECT_EQ(group->GetCoolTime(), 1000u);
    group->SetLevel(2);
    EXPECT_EQ(group->GetCoolTime(), 1200u);
    group->SetLevel(1);
    // Once kQuick is learned, Strike's time is 1000 - 400 = 600.
    skills->OnAddSkill(2, kQuick, 1, 0, 0);
    EXPECT_EQ(group->GetCoolTime(), 600u);
    // The cool-down runs for the shortened time.
    group->BeginCoolDown(0);
    EXPECT_EQ(group->GetCoolDuration(), 600u);
    // Adding kQuicker gives 1000 - 400 - 1500 = -900, clamped to 0.
    skills->OnAddSkill(3, kQuicker, 1, 0, 0);
    EXPECT_EQ(group->GetCoolTime(), 0u) << "1000 - 400 - 1500, clamped";
    // Once both passives are removed, the bonus is gone and the base 1000 returns.
    skills->OnDeleteSkill(kQuick);
    skills->OnDeleteSkill(kQuicker);
    EXPECT_EQ(group->GetCoolTime(), 1000u);
}

TEST_F(ItemTest, CountsByPlaceAndTheSmallerPotionStackFirst) {
    Item(kPotion);
    Item(0x06640001);
    Load();
    // The fixture's destructor nulls g_spGuiWindowMgr, so this stack manager does not outlive its
    // use.
    QelGuiWindowMgr windows;
    g_spGuiWindowMgr = &windows;
    // Pocket 5 names the bag item by proto and key 50; the bag's holder decides whether the
    // pocket's items count as usable.
    auto* pocket = new RecordingSlots(5);
    pocket->m_dwBagProto = 0x06640001;
    pocket->m_dwBagKey = 50;
    windows.m_Pockets[5] = pocket;
    RecordingSlots storage(64);
    QelItem* bag = Make(0x06640001, 50);
    items.InsertItem(bag, 0x06640001);
    RecordingSlots equipment(0);
    // Two potion stacks of 7 and 3 sit in pocket 5.
    QelItem* big = Make(kPotion, 1, 7);
    QelItem* small = Make(kPotion, 2, 3);
    items.InsertItem(big, kPotion);
    items.InsertItem(small, kPotion);
    pocket->Put(big, 0, 0);
    pocket->Put(small, 1, 0);
    QelItemTypeIcon* group = items.FindTypeGroup(kPotion);
    // Marking the count stale makes the next read recount: 7 + 3 = 10 in total and usable.
    group->m_bCountStale = 1;
    EXPECT_EQ(group->GetTotalCount(), 10u);
    EXPECT_EQ(group->GetUsableCount(), 10u);
    // The owned item returned is the smaller stack, the 3.
    EXPECT_EQ(group->FindOwnedItem(), small);
    bag->SetHolder(&storage, 0, 0);
    // With the bag moved into storage (place 64), the total stays 10 but none of it counts as
    // usable.
    group->UpdateItemCount();
    EXPECT_EQ(group->GetTotalCount(), 10u);
    EXPECT_EQ(group->GetUsableCount(), 0u) << "the bag is in storage";
    // An amount of 1 shows no count text; larger amounts show their number.
    EXPECT_EQ(QelItem::CountText(1), u"");
    EXPECT_EQ(QelItem::CountText(2), u"2");
    items.DeleteAll();
    // The pocket is removed from the window manager before it is deleted.
    windows.m_Pockets.clear();
    delete pocket;
}

TEST_F(ItemTest, FindNextPocketItemResumesAndEnds) {
    std::vector<uint8_t>& premium = Item(0x06740001);
    skillfix::GameData::Put(premium, sfitem::kFunctionType, uint16_t(35));
    skillfix::GameData::Put(premium, sfitem::kFunctionValue, uint16_t(5));
    Load();
    QelGuiWindowMgr windows;
    g_spGuiWindowMgr = &windows;
    // Pockets 3 and 4 get a 2-by-3 grid and are marked in use; pocket 6 keeps its defaults.
    RecordingSlots first(3), second(4), unused(6);
    for (RecordingSlots* pocket : {&first, &second}) {
        pocket->m_nRows = 2;
        pocket->m_nColumns = 3;
        pocket->m_bInUse = 1;
    }
    windows.m_Pockets = {{3, &first}, {4, &second}, {6, &unused}};
    std::unique_ptr<QelItem> a(Make(kPotion, 1)), b(Make(kPotion, 2)), c(Make(kGeneral, 3)), d(Make(0x06740001, 4));
    first.Put(c.get(), 0, 0);
    first.Put(a.get(), 2, 1);
    second.Put(b.get(), 1, 0);
    second.Put(d.get(), 2, 1);
    unused.Put(c.get(), 0, 0);
    // With mode 3, 62 is 0x3e, the low byte of the potions' table 0x063e. A restart finds a at
    // (2,1) of pocket 3, and the next call resumes after it and finds b in pocket 4. c is skipped
    // because its table is 0x0650.
    EXPECT_EQ(items.FindNextPocketItem(3, 62, true), a.get());
    EXPECT_EQ(items.FindNextPocketItem(3, 62, false), b.get());
    // Once the scan is past the last pocket, it keeps returning null until a call restarts it.
    EXPECT_EQ(items.FindNextPocketItem(3, 62, false), nullptr);
    EXPECT_EQ(items.FindNextPocketItem(3, 62, false), nullptr);
    EXPECT_EQ(items.FindNextPocketItem(3, 62, true), a.get()) << "restart";
    // Mode 4 matches the function type in the low 16 bits and, when nonzero, the value in the high
    // 16: 5 matches d, 0 means any value, and 6 does not match.
    EXPECT_EQ(items.FindNextPocketItem(4, 5u << 16 | 35, true), d.get());
    EXPECT_EQ(items.FindNextPocketItem(4, 35, true), d.get());
    EXPECT_EQ(items.FindNextPocketItem(4, 6u << 16 | 35, true), nullptr);
    // With mode 1, kGeneral's row key 0x13 finds c; an unknown mode such as 9 finds nothing.
    EXPECT_EQ(items.FindNextPocketItem(1, kGeneral & 0xFFFF, true), c.get());
    EXPECT_EQ(items.FindNextPocketItem(9, 3, true), nullptr);
    windows.m_Pockets.clear();
}

TEST_F(ItemTest, CoolDowns) {
    std::vector<uint8_t>& potion = Item(kPotion);
    // The potion row is put in cool group 3 with a 1000 ms cool time; the second potion row has
    // neither.
    skillfix::GameData::Put(potion, sfitem::kCoolGroup, uint16_t(3));
    skillfix::GameData::Put(potion, sfitem::kCoolTime, uint32_t(1000));
    Item(0x063e0002);
    Item(kGeneral);
    Load();
    RecordingSlots slots;
    QelItem* drink = Make(kPotion, 1);
    QelItem* plain = Make(0x063e0002, 2);
    QelItem* gem = Make(kGeneral, 3);
    for (QelItem* item : {drink, plain, gem}) items.InsertItem(item, item->GetProto());
    drink->SetHolder(&slots, 0, 0);
    plain->SetHolder(&slots, 1, 0);
    gem->SetHolder(&slots, 2, 0);
    QelItemTypeIcon* group = items.FindTypeGroup(kPotion);
    EXPECT_EQ(group->GetCoolGroup(), 3);
    EXPECT_EQ(group->GetCoolTime(), 1000u);
    EXPECT_EQ(items.FindTypeGroupByCoolDown(3), group);
    EXPECT_EQ(items.FindTypeGroupByCoolDown(7), nullptr);
    // Only the potion's icon gets the 900 ms cool-down.
    items.BeginCoolDown(kPotion, 900);
    items.BeginCoolDown(0x063e0002, 900);  // a cool-down row with no time: nothing
    // A row without a cool-down: the icons of group 0 for 0 ms.
    items.FindTypeGroup(kGeneral)->m_wCoolGroup = 0;
    items.BeginCoolDown(kGeneral, 5000);
    // Group 0 covers both the plain potion and the gem, so both icons get 0 ms; the drink in group
    // 3 gets no second call.
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"cool 0,0 900", "cool 1,0 0", "cool 2,0 0"}));
    // Remaining time longer than the cool-down: the whole remaining time from now.
    group->BeginCoolDown(3000);
    EXPECT_EQ(group->GetCoolStart(), 100000u);
    EXPECT_EQ(group->GetCoolDuration(), 3000u);
    // The remaining 400 is shorter than the cool time, so the start is set back: 100000 + 400 -
    // 1000 = 99400, with the full 1000 duration.
    group->BeginCoolDown(400);
    EXPECT_EQ(group->GetCoolStart(), 100000u + 400 - 1000);
    EXPECT_EQ(group->GetCoolDuration(), 1000u);
}

// A skill's cool-down: its own icon, or, when its data shares the cool-down, the icons of the
// manager's shared list in order up to the first proto without an icon.
TEST_F(ItemTest, SkillCoolDownsOwnOrShared) {
    constexpr uint32_t kKick = 0x070a0002, kBash = 0x070a0003, kGone = 0x070a0004, kLast = 0x070a0005;
    for (uint16_t key : {1, 2, 3, 4, 5}) data.Skill(0x070a, key, "Skill", 22);
    // Skill data is made only for a local player whose own row exists.
    data.Row(0x0501, 1);
    Load();
    Me(1, 1, 0).m_nProto = 0x05010001;
    RecordingSlots slots;
    QelSkillDataManager* skills = QelSkillDataManager::GetInstance();
    ASSERT_NE(skills, nullptr);
    uint16_t x = 0;
    // Four skills get data and an icon each, in cells 0 to 3; kGone has neither.
    for (uint32_t proto : {kStrike, kKick, kBash, kLast}) {
        skills->OnAddSkill(proto & 0xFFFF, proto, 1, 0, 0);
        QelItem* item = Make(proto, proto & 0xFFFF);
        items.InsertItem(item, proto);
        item->SetHolder(&slots, x++, 0);
    }
    ASSERT_NE(skills->GetSkillData(kStrike, 0), nullptr);
    // Not shared: the skill's own icon only.
    items.BeginCoolDown(kStrike, 700);
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"cool 0,0 700"}));
    slots.calls.clear();
    // Shared: the list in its order, stopping at the proto without an icon.
    skills->GetSkillData(kStrike, 0)->sharedCoolDown = 1;
    // The shared list is walked in its own order: Bash at (2,0), then Kick at (1,0), stopping at
    // kGone. Last at (3,0) is never reached, and Strike's own icon is not included.
    skills->sharedCoolDownList = {kBash, kKick, kGone, kLast};
    items.BeginCoolDown(kStrike, 800);
    EXPECT_EQ(slots.calls, (std::vector<std::string>{"cool 2,0 800", "cool 1,0 800"}));
    slots.calls.clear();
    // Without skill data or an icon of its own: nothing.
    items.BeginCoolDown(kGone, 900);
    // kLast keeps its icon but loses its data, so its cool-down does nothing.
    skills->OnDeleteSkill(kLast);
    items.BeginCoolDown(kLast, 900);
    EXPECT_TRUE(slots.calls.empty());
}

TEST_F(ItemTest, GradeTiers) {
    // Tiers: 0 gives 0, 1 to 3 give 1, 4 and 5 give 2, 6 and 7 give 3, and 8 or more give 4.
    const std::pair<uint16_t, int32_t> cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {200, 4}};
    for (const auto& [grade, tier] : cases) EXPECT_EQ(GetItemGradeTier(grade), tier) << grade;
}

TEST_F(ItemTest, ProtoHelpersWithAndWithoutARow) {
    // Minimum level 12 and these flag bits together make the gem unsellable, untradeable and
    // unrepairable.
    std::vector<uint8_t>& general = Item(kGeneral, 12, 0, 0x8 | 0x10 | 0x400000);
    skillfix::GameData::Name(general, "ITEM_GEM");
    std::vector<uint8_t>& premium = Item(0x06740001);
    skillfix::GameData::Put(premium, sfitem::kFunctionType, uint16_t(35));
    skillfix::GameData::Put(premium, sfitem::kFunctionAmount, uint32_t(1));
    std::vector<uint8_t>& empty = Item(0x06740002);
    skillfix::GameData::Put(empty, sfitem::kFunctionType, uint16_t(35));
    Load();
    MoString name = u"old";
    // GetProtoName overwrites the name it is given; for a proto without a row, it clears it.
    GetProtoName(kGeneral, name);
    EXPECT_EQ(name, u"ITEM_GEM");
    GetProtoName(0x05030001, name);
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(IsSellableProto(kGeneral));
    EXPECT_FALSE(IsTradeableProto(kGeneral));
    EXPECT_FALSE(IsRepairableProto(kGeneral));
    // A proto without a row passes all three checks.
    EXPECT_TRUE(IsSellableProto(0x06500099));
    EXPECT_TRUE(IsTradeableProto(0x06500099));
    EXPECT_TRUE(IsRepairableProto(0x06500099));
    uint32_t level = 77;
    // Without a row, the level argument is left as it was (77); with one, it gets the minimum
    // level, 12.
    GetItemLevel(0x06500099, level);
    EXPECT_EQ(level, 77u);
    GetItemLevel(kGeneral, level);
    EXPECT_EQ(level, 12u);
    // Function type 35 with a nonzero amount is a premium attribute. An amount of 0, a missing row
    // or another function type is not, and a missing row also logs the error.
    EXPECT_TRUE(IsPremiumAttrProto(0x06740001));
    EXPECT_FALSE(IsPremiumAttrProto(0x06740002)) << "amount 0";
    EXPECT_FALSE(IsPremiumAttrProto(0x06740003));
    EXPECT_TRUE(log.Has("SfItemNonEquipExData GetData Error : " + std::to_string(0x06740003)));
    EXPECT_FALSE(IsPremiumAttrProto(kGeneral));
    EXPECT_FALSE(IsSetItemProto(kGeneral));
}

TEST_F(ItemTest, SlotSoundIds) {
    struct Case {
        uint32_t proto;
        uint8_t weaponKind;
        uint32_t partMask;
        uint32_t sound;
    };
    // Keys are unique over the whole item group, as a row is found by its group and key.
    const Case cases[] = {
        {0x060b0101, 1, 0, 11},  {0x060b0102, 3, 0, 45},      {0x060b0103, 4, 0, 13},     {0x060b0104, 5, 0, 14},
        {0x060b0105, 7, 0, 16},  {0x060b0106, 8, 0, 15},      {0x060b0107, 9, 0, 12},     {0x060c0108, 15, 0, 11},
        {0x068c0109, 0, 0, 37},  {0x061e010a, 0, 0x4, 34},    {0x061e010b, 0, 0x2, 17},   {0x061e010c, 0, 0x10, 31},
        {0x061e010d, 0, 0x20, 33}, {0x061e010e, 0, 0x80, 32}, {0x061e010f, 0, 0x8, 35},   {0x061e0110, 0, 0x200, 31},
        {0x061e0111, 0, 0x40, 36}, {0x061e0112, 0, 0x400, 36}, {0x061e0113, 0, 0x4000, 37}, {0x061e0114, 0, 0x800, 31},
        {0x061e0115, 0, 0, 45},  {0x061e0116, 0, 0x6, 34},    {0x063e0117, 0, 0, 41},     {0x06490118, 0, 0, 43},
        {0x06570119, 0, 0, 43},  {0x066f011a, 0, 0, 43},      {0x068c011b, 0, 0, 37},     {0x068f011c, 0, 0, 45},
    };
    for (const Case& c : cases) {
        // Each row gets its weapon kind and part mask. For example, mask 0x6 gives 34 like 0x4
        // alone, so bit 0x4 is tested before 0x2's 17.
        std::vector<uint8_t>& row = Item(c.proto);
        skillfix::GameData::Put(row, sfitem::kWeaponKind, c.weaponKind);
        skillfix::GameData::Put(row, sfitem::kPartMask, c.partMask);
    }
    Load();
    for (const Case& c : cases) EXPECT_EQ(ItemSlotSoundId(c.proto), c.sound) << std::hex << c.proto;
    EXPECT_EQ(ItemSlotSoundId(0x063e0077), 0u) << "no row";
    // Outside a loaded zone, nothing is played and 0 is returned.
    EXPECT_EQ(PlayItemSlotSound(0x063e0001), 0u) << "outside a zone";
    // Inside a loaded zone the sound manager plays the chosen id; a zone id of 0 is no zone.
    std::vector<std::string> played;
    {
        // Only the call with a loaded zone, a nonzero zone id and a row reaches the sound manager,
        // so exactly one sound, 41, is recorded.
        guitest::RecordingSound sounds(&played);
        QelGameZone zone;
        zone.m_bZoneLoaded = 1;
        EXPECT_EQ(PlayItemSlotSound(0x063e0117), 0u) << "zone id 0";
        zone.m_nZoneId = 7;
        EXPECT_EQ(PlayItemSlotSound(0x063e0117), 41u);
        EXPECT_EQ(PlayItemSlotSound(0x063e0077), 0u) << "no row";
    }
    EXPECT_EQ(played, std::vector<std::string>{"sound 41"});
}
