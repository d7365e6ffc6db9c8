/*
 * Builds the demo's item game data. Each item proto gets a row with its name, minimum level and
 * flags, then the fields its branch needs. Only some rows get class and side links. The motion row
 * gets a name alone, and set row 1 lists the sword and the shield. Callers get the filled GameData
 * by value.
 */
#include "itemtool/ItemFixtures.h"

#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfItemSetData.h"

namespace itemfix {

namespace {

// The proto's high 16 bits pick the table and its low 16 bits the row; 0x060b0101 goes to table
// 0x060b, row 0x0101. The row is returned so callers can add more fields.
std::vector<uint8_t>& Row(skillfix::GameData& data, uint32_t proto, const char* name, uint8_t minLevel, uint32_t flags) {
    std::vector<uint8_t>& row = data.Row(uint16_t(proto >> 16), uint16_t(proto));
    skillfix::GameData::Name(row, name);
    skillfix::GameData::Put(row, sfitem::kMinLevel, minLevel);
    skillfix::GameData::Put(row, sfitem::kFlags, flags);
    return row;
}

// Classes 1 and 5 and both sides may use the item.
void ForEveryone(skillfix::GameData& data, uint32_t proto) {
    for (uint16_t c : {1, 5}) data.Link(uint16_t(proto >> 16), uint16_t(proto), uint8_t(sfitem::kClassLink), c);
    for (uint16_t side : {1, 2}) data.Link(uint16_t(proto >> 16), uint16_t(proto), uint8_t(sfitem::kAllianceLink), side);
}

}  // namespace

skillfix::GameData DemoItemData() {
    using namespace demo;
    skillfix::GameData data;
    std::vector<uint8_t>& sword = Row(data, kSword, "Training Sword", 1, 0);
    skillfix::GameData::Put(sword, sfitem::kWeaponKind, uint8_t(1));
    skillfix::GameData::Put(sword, sfitem::kGrade, uint32_t(2));
    ForEveryone(data, kSword);
    std::vector<uint8_t>& shield = Row(data, kShield, "Oak Shield", 5, 0x10);
    skillfix::GameData::Put(shield, sfitem::kPartMask, uint32_t(0x2));
    ForEveryone(data, kShield);
    // The ring has no fields beyond name, level 30 and flags. The potion, bag, premium rune,
    // recipe, additive and random box below get no class or side links.
    Row(data, kRing, "Copper Ring", 30, 0x400000);
    ForEveryone(data, kRing);
    std::vector<uint8_t>& potion = Row(data, kPotion, "Red Potion", 1, 0);
    skillfix::GameData::Put(potion, sfitem::kCoolGroup, uint16_t(1));
    skillfix::GameData::Put(potion, sfitem::kCoolTime, uint32_t(1500));
    Row(data, kBag, "Small Pouch", 0, 0x8);
    std::vector<uint8_t>& premium = Row(data, kPremium, "Rune of Fire", 0, 0);
    skillfix::GameData::Put(premium, sfitem::kFunctionType, uint16_t(35));
    skillfix::GameData::Put(premium, sfitem::kFunctionAmount, uint32_t(10));
    std::vector<uint8_t>& halidom = Row(data, kHalidom, "Ember Halidom", 10, 0);
    skillfix::GameData::Put(halidom, 304, uint8_t(1));
    ForEveryone(data, kHalidom);
    Row(data, kRecipe, "Stew Recipe", 1, 0);
    std::vector<uint8_t>& book = Row(data, kSkillBook, "Book of Strikes", 0, 0);
    skillfix::GameData::Put(book, sflearn::kRequiredLevel, uint16_t(10));
    // The skill book links class 1 alone, through the learn record's class link. It gets no side
    // links.
    data.Link(uint16_t(kSkillBook >> 16), uint16_t(kSkillBook), uint8_t(sflearn::kClassLink), 1);
    Row(data, kAdditive, "Glow Dust", 40, 0);
    Row(data, kRandomBox, "Mystery Box", 0, 0);
    // The motion row gets a name only: no minimum level, flags or links.
    skillfix::GameData::Name(data.Row(uint16_t(kMotion >> 16), uint16_t(kMotion)), "Wave");
    // The set lives in table 0x2500, row kSet. Its item slots hold the protos cut to their low 16
    // bits, so the sword is stored as 0x0101 and the shield as 0x0102.
    std::vector<uint8_t>& set = data.Row(0x2500, kSet);
    skillfix::GameData::Name(set, "Recruit Set");
    skillfix::GameData::Put(set, SfItemSetData::kItemsOffset, uint16_t(kSword));
    skillfix::GameData::Put(set, SfItemSetData::kItemsOffset + 2, uint16_t(kShield));
    return data;
}

}  // namespace itemfix
