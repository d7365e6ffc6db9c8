// The kind tests of the item, skill, status-effect, character and zone classes, and the key
// match of the time-attack zones.
#include <gtest/gtest.h>

#include <set>

#include "common/gamedata/records/RegistryTestSupport.h"
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/gamedata/records/SfTimeAttackZoneData.h"

namespace {

using namespace gbdtest;

// A row of the type imported from `packed` (its own key 5 and zeros unless given).
RowPtr Imported(uint16_t table, std::vector<uint8_t> packed = {}) {
    // With no bytes given, the row is the class's packed size with key 5 and every other field
    // zero, the baseline the kind tests below read.
    const SfBDTypeEntry& e = EntryOf(table);
    if (packed.empty()) packed = GbdPackedRow(*e.cls, 5);
    RowPtr row(e.factory());
    // EXPECT rather than ASSERT, so a failed import is reported but the row is still returned and
    // the caller's checks still run on it.
    EXPECT_TRUE(row->Import(packed));
    return row;
}

// Answers -1 for a row that is not an SfBDRecord, a value no case expects, so a wrong class shows
// up as a failed compare rather than a crash.
int Kind(const SfBDRow& row, uint32_t test) {
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    return record ? record->KindTest(test) : -1;
}

// One table and the set of kind tests that must answer 1 on its default row; every other test in
// the range a loop walks must answer 0.
struct KindCase {
    uint16_t table;
    std::set<uint32_t> yes;
};

// Items with every field 0: the u16 at 136 is not 1, so test 1 answers yes; 0x068c's byte
// 304 has bit 0 clear, so its test 2 answers yes.
TEST(SfItemKindTests, EveryItemType) {
    const KindCase cases[] = {
        {0x060b, {1, 2, kSfItemTestE1}},
        {0x060c, {1, 2, kSfItemTestE1}},
        {0x061e, {1, 2}},
        {0x0632, {1, 2}},
        {0x068c, {1, 2, 3}},
        {0x068d, {1, 7}},
        {0x063e, {1, 5, 9, kSfItemTestN1}},
        {0x0657, {1, 5, kSfItemTestN1}},
        {0x0649, {1, 5, kSfItemTestN1}},
        {0x064c, {1, 5, kSfItemTestN1}},
        {0x068e, {1, 5, kSfItemTestN1, kSfItemTestN3}},
        {0x0674, {1, 5, 6, kSfItemTestN1}},
        {0x0650, {1, 5}},
        {0x068f, {1, 5}},
        {0x0656, {1, 5}},
        {0x066f, {1, 5, 8}},
        {0x0670, {1, 5}},
        {0x0664, {1, 5, kSfItemTestN2}},
        {0x0671, {1, 5}},
        {0x0691, {1, 5, 11}},
        {0x0672, {1, 5}},
        {0x0690, {1, 5, kSfItemTestN1}},
    };
    for (const KindCase& c : cases) {
        RowPtr row = Imported(c.table);
        // Walks every item test from kSfItemTest1 to kSfItemTestD1 inclusive, so a test left out
        // of the yes set is checked to answer 0; a set value outside this range would go
        // unchecked.
        for (uint32_t t = kSfItemTest1; t <= kSfItemTestD1; ++t)
            EXPECT_EQ(Kind(*row, t), c.yes.count(t) ? 1 : 0)
                << std::hex << "0x" << c.table << std::dec << " test " << t;
    }
}

// With the zero row of EveryItemType this shows test 1 compares against 1 exactly: 0 and 2 answer
// yes, 1 answers no. The four tables sit on different base chains (0x0600 alone, 0x0602, 0x0603,
// 0x060a), so the rule holds on each.
TEST(SfItemKindTests, Test1LooksAtOffset136) {
    for (uint16_t table : {0x060b, 0x0650, 0x068d, 0x0690}) {
        std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(table).cls, 5);
        GbdPut(packed, 136, uint16_t(1));
        EXPECT_EQ(Kind(*Imported(table, packed), kSfItemTest1), 0) << std::hex << table;
        GbdPut(packed, 136, uint16_t(2));
        EXPECT_EQ(Kind(*Imported(table, packed), kSfItemTest1), 1) << std::hex << table;
    }
}

// Traced from the cases: test 2 answers bit 0 of byte 304 clear, test 4 bit 0 set, E2 bit 1 set,
// and E3 returns byte 305 itself (7, 255) rather than 0 or 1.
TEST(SfItemKindTests, Table068cFlags) {
    struct Case {
        uint8_t byte304;
        uint8_t byte305;
        uint32_t at128;
        int test2, test4, test12, e2, e3;
    };
    // 0xFC answers like 0x00, so bits 2 to 7 are dropped; test 12 answers 1 for 0x0a37 and 0x0a00
    // but 0 for 0x0b00 and 0x010a00, so bytes above the low one at 128 take part.
    const Case cases[] = {
        {0x01, 0, 0, 0, 1, 0, 0, 0},          {0x00, 0, 0, 1, 0, 0, 0, 0},      {0x02, 7, 0x0a37, 1, 0, 1, 1, 7},
        {0x03, 255, 0x0b00, 0, 1, 0, 1, 255}, {0xFC, 0, 0x0a00, 1, 0, 1, 0, 0},  // bits 2 to 7 are not the row's
        {0x00, 0, 0x010a00, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(0x068c).cls, 5);
        packed[304] = c.byte304;
        packed[305] = c.byte305;
        GbdPut(packed, 128, c.at128);
        RowPtr row = Imported(0x068c, packed);
        EXPECT_EQ(Kind(*row, kSfItemTest2), c.test2) << int(c.byte304);
        EXPECT_EQ(Kind(*row, kSfItemTest4), c.test4) << int(c.byte304);
        EXPECT_EQ(Kind(*row, kSfItemTest12), c.test12) << std::hex << c.at128;
        EXPECT_EQ(Kind(*row, kSfItemTestE2), c.e2) << int(c.byte304);
        EXPECT_EQ(Kind(*row, kSfItemTestE3), c.e3);
        // Test 3 answers 1 in every case, whatever the flags and the value at 128.
        EXPECT_EQ(Kind(*row, kSfItemTest3), 1);
    }
}

TEST(SfItemKindTests, Table0674KindCode) {
    // Only 17 answers 1: 16 and 0 show it is no range test, and 0x0111 (low byte 17) shows the
    // whole u16 at 152 is compared.
    for (uint16_t code : {uint16_t(17), uint16_t(16), uint16_t(0), uint16_t(0x0111)}) {
        std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(0x0674).cls, 5);
        GbdPut(packed, 152, code);
        EXPECT_EQ(Kind(*Imported(0x0674, packed), kSfItemTest10), code == 17 ? 1 : 0) << code;
    }
}

TEST(SfSkillKindTests, EverySkillType) {
    // Test 14 answers 1 for every type under 0x0702, test 16 for those under 0x0703 as well; the
    // four passive tables answer test 15 only.
    const std::set<uint32_t> active{14}, branch0703{14, 16}, passive{15};
    const KindCase cases[] = {
        {0x070a, branch0703}, {0x0714, branch0703}, {0x071e, branch0703},   {0x0729, active},     {0x072a, active},
        {0x072b, active},     {0x0735, active},     {0x072c, branch0703},   {0x072d, branch0703}, {0x072e, branch0703},
        {0x072f, branch0703}, {0x0730, branch0703}, {0x0731, {14, 16, 17}}, {0x0732, branch0703}, {0x0733, branch0703},
        {0x0734, branch0703}, {0x0736, branch0703}, {0x0737, {14, 18}},     {0x0767, passive},    {0x0768, passive},
        {0x0769, passive},    {0x076e, passive},
    };
    for (const KindCase& c : cases) {
        RowPtr row = Imported(c.table);
        for (uint32_t t = kSfSkillTest14; t <= kSfSkillTest18; ++t)
            EXPECT_EQ(Kind(*row, t), c.yes.count(t) ? 1 : 0)
                << std::hex << "0x" << c.table << std::dec << " test " << t;
    }
    // The abstract classes answer as the table gives them.
    const std::pair<uint16_t, std::set<uint32_t>> abstracts[] = {
        {0x0700, {}}, {0x0702, {14}}, {0x0703, {14, 16}}, {0x0764, {15}}, {0x0766, {15}}};
    // The abstract classes have no type entry and so no factory; each is built from its class
    // description with SfBDRecord::Create and never imported, yet still answers: 0x0703 gives 14
    // and 16, 0x0700 none.
    for (const auto& [table, yes] : abstracts) {
        RowPtr row(SfBDRecord::Create(*AllClasses().at(table)));
        for (uint32_t t = kSfSkillTest14; t <= kSfSkillTest18; ++t)
            EXPECT_EQ(Kind(*row, t), yes.count(t) ? 1 : 0) << std::hex << table << std::dec << " test " << t;
    }
}

TEST(SfStatusKindTests, Test14ForTheBranchOf1401) {
    // 0x1433 and 0x1436 sit directly under 0x1400 and 0x1435 under 0x1434; every other 0x14xx type
    // is under 0x1401 and answers 1.
    const std::set<uint16_t> no{0x1433, 0x1435, 0x1436};
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        if (e.tableId >> 8 != 0x14) continue;
        EXPECT_EQ(Kind(*Imported(uint16_t(e.tableId)), kSfStatusTest14), no.count(uint16_t(e.tableId)) ? 0 : 1)
            << std::hex << e.tableId;
    }
    // Neither abstract class is 0x1401 or below it, so both answer 0.
    for (uint16_t abstract : {0x1400, 0x1434}) {
        RowPtr row(SfBDRecord::Create(*AllClasses().at(abstract)));
        EXPECT_EQ(Kind(*row, kSfStatusTest14), 0) << std::hex << abstract;
    }
}

TEST(SfCharKindTests, GroupFiveAndZones) {
    // Test 1 answers 1 for the types under 0x0533 and 0 for 0x0501, whose only base is 0x0500;
    // tests 2 and 3 single out 0x0509 and 0x0505.
    const KindCase cases[] = {
        {0x0501, {}},  {0x0502, {1}}, {0x0503, {1}}, {0x0504, {1}},    {0x0505, {1, 3}},
        {0x0506, {1}}, {0x0507, {1}}, {0x0508, {1}}, {0x0509, {1, 2}}, {0x050a, {1}},
    };
    for (const KindCase& c : cases) {
        RowPtr row = Imported(c.table);
        for (uint32_t t = kSfCharTest1; t <= kSfCharTest3; ++t)
            EXPECT_EQ(Kind(*row, t), c.yes.count(t) ? 1 : 0)
                << std::hex << "0x" << c.table << std::dec << " test " << t;
    }
    EXPECT_EQ(Kind(*Imported(0x0301), kSfZoneTest1), 0);
    EXPECT_EQ(Kind(*Imported(0x0302), kSfZoneTest1), 1);
}

TEST(SfTimeAttackZoneData, KeyMatchAndAliases) {
    auto zone = [](uint16_t key, std::vector<uint16_t> aliases) {
        // Builds a 0x0302 row with the given key and writes each alias as a u16 at 468 + 2i, so
        // the tenth slot starts at 486 and an eleventh value lands at 488.
        std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(0x0302).cls, key);
        for (size_t i = 0; i < aliases.size(); ++i) GbdPut(packed, 468 + 2 * i, aliases[i]);
        return Imported(0x0302, packed);
    };
    // Aliases 40, 41, 0, 43: the own key 12, 40 and 41 match; the 0 in the third slot ends the
    // list, so 43 does not match, and 0 itself never matches.
    RowPtr row = zone(12, {40, 41, 0, 43});
    const auto* z = dynamic_cast<const SfTimeAttackZoneData*>(row.get());
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->HasAlias(), 1);
    struct Case {
        uint16_t key;
        int match;
    };
    for (const Case c : {Case{12, 1}, {40, 1}, {41, 1}, {42, 0}, {0, 0}, {43, 0}})
        EXPECT_EQ(z->MatchKey(c.key), c.match) << c.key;

    // A zero first slot means no aliases at all: HasAlias answers 0 and the 41 in the second slot
    // is ignored, while the own key still matches.
    RowPtr first0 = zone(12, {0, 41, 42});
    const auto* z0 = dynamic_cast<const SfTimeAttackZoneData*>(first0.get());
    EXPECT_EQ(z0->HasAlias(), 0);
    EXPECT_EQ(z0->MatchKey(12), 1);
    EXPECT_EQ(z0->MatchKey(41), 0) << "without a first alias no alias counts";

    // Ten aliases: the tenth (offset 486) is still one; nothing after it is read.
    RowPtr full = zone(1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const auto* zf = dynamic_cast<const SfTimeAttackZoneData*>(full.get());
    EXPECT_EQ(zf->MatchKey(11), 1);
    EXPECT_EQ(zf->MatchKey(12), 0);
}

}  // namespace
