// The registry of the 195 record types against the tables of the game-data format: registry
// index, packed size, links in collection order with their targets, and the class handles
// a row enters.
#include <gtest/gtest.h>

#include <set>

#include "common/gamedata/records/RegistryTestSupport.h"

namespace {

using namespace gbdtest;

// The links of every item row, of equipment rows, of monster and NPC prototypes, of the
// active skills, of every status effect and of the character resource sets.
#define ITEM "S0100 L1000 L1200 S7a00 Sa000 "
// Each fragment ends in a space so that adjacent string literals join into separate tokens, as
// when EQUIP follows ITEM; STATUS has none and is only ever used alone.
#define EQUIP ITEM "L7500 L7400 S2100 "
#define NPC "S0100 S0400 S6f00 S0500 L0533 S1400 S8200 S1901 S1e02 "
#define ACTIVE "L1200 L0768 22L1400 L7800 L7900 L0702 "
#define STATUS "S8500 L0769"
#define RES "L7200 L7000 L7100 L7300 "

// One registry entry as the format's tables give it: its index, table id, packed size, its links
// in collection order as ParseLinks reads them, and its base classes nearest first.
struct TypeCase {
    uint8_t index;
    uint16_t table;
    uint32_t packedSize;
    const char* links;
    const char* bases;  // the classes above it whose class handles hold its rows, nearest first
};

// Listed in registry order, one case per type; the first test checks index i against position i
// and stops at the first mismatch.
const TypeCase kTypeCases[] = {
    {0, 0x0100, 2, "", ""},
    {1, 0x7b00, 2, "", ""},
    {2, 0x9200, 2, "", ""},
    {3, 0x0200, 48, "L0400", ""},
    {4, 0x0301, 468, "S0100 S1000 L6800 L6500 L6900 L1100 Sa600", ""},
    {5, 0x0302, 584, "S0100 S1000 L6800 L6500 L6900 L1100 Sa600", "0301"},
    {6, 0x1000, 66, "L0400 L0301 L8900 L1c00 S1d00", ""},
    {7, 0x1100, 88, "S1000 L6600", ""},
    {8, 0x6500, 10, "", ""},
    {9, 0x6600, 212, "S0500 S0d00 S1100 S8000 L8100 S8700", ""},
    {10, 0x6700, 6, "S0600", ""},
    {11, 0x7700, 2516, "5L6700 L6700", ""},
    {12, 0x6800, 76, "S6b00 S6b00", ""},
    {13, 0x6900, 60, "L1000 L1400", ""},
    {14, 0x6b00, 66, "", ""},
    {15, 0x6a00, 206, "", ""},
    {16, 0xa700, 108, "", ""},
    {17, 0x0400, 1308, "S1000 L0500 S0900", ""},
    {18, 0x0401, 1316, "S1000 L0500 S0900", "0400"},
    {19, 0x1200, 528, "La100", ""},
    {20, 0x1c00, 4, "S1000", ""},
    {21, 0x1d00, 44, "", ""},
    {22, 0x1e01, 516, RES "L6d00 L6e00 4L7100", "1e00"},
    {23, 0x1e03, 324, RES, "1e02 1e00"},
    {24, 0x1e04, 324, RES, "1e02 1e00"},
    {25, 0x0505, 308, NPC, "0533 0500"},
    {26, 0x1e05, 324, RES, "1e02 1e00"},
    {27, 0x1e06, 324, RES, "1e02 1e00"},
    {28, 0x6c00, 6, "S0600", ""},
    {29, 0x7000, 136, "", ""},
    {30, 0x7200, 70, "", ""},
    {31, 0x7300, 68, "", ""},
    {32, 0x7100, 130, "", ""},
    {33, 0x6d00, 170, "", ""},
    {34, 0x6e00, 106, "", ""},
    {35, 0x7f00, 66, "", ""},
    {36, 0x0501, 136, "S0100 S0400 S6f00 S0500 S6500 S6500 L6c00 S1200 S1e01", "0500"},
    {37, 0x0502, 332, NPC, "0533 0500"},
    {38, 0x0503, 332, NPC "Lb000", "0533 0500"},
    {39, 0x0506, 264, NPC, "0533 0500"},
    {40, 0x0507, 264, NPC, "0533 0500"},
    {41, 0x0504, 264, NPC, "0533 0500"},
    {42, 0x0508, 276, NPC, "0533 0500"},
    {43, 0x050a, 276, NPC, "0533 0500"},
    {44, 0x0509, 268, NPC, "0533 0500"},
    {45, 0x6f00, 3060, "L1607 S1603 S8b00 S8800 S1602 S1609 S160a S160c S160d", ""},
    {46, 0x7600, 4, "", ""},
    {47, 0x8000, 12, "S8000 S8000", ""},
    {48, 0x8100, 6, "", ""},
    {49, 0x8200, 66, "", ""},
    {50, 0xa200, 16, "", ""},
    {51, 0xa300, 24, "", ""},
    {52, 0x8700, 130, "", ""},
    {53, 0x8701, 136, "", "8700"},
    {54, 0x060b, 400, EQUIP, "060a 0601 0600"},
    {55, 0x060c, 400, EQUIP, "060a 0601 0600"},
    {56, 0x061e, 312, EQUIP, "0601 0600"},
    {57, 0x0632, 312, EQUIP, "0601 0600"},
    {58, 0x063e, 168, ITEM, "0603 0602 0600"},
    {59, 0x0657, 160, ITEM "S0700", "0603 0602 0600"},
    {60, 0x0649, 168, ITEM, "0603 0602 0600"},
    {61, 0x064c, 152, ITEM "S6500", "0603 0602 0600"},
    {62, 0x0650, 144, ITEM, "0602 0600"},
    {63, 0x068c, 312, EQUIP, "0601 0600"},
    {64, 0x068d, 152, ITEM, "0600"},
    {65, 0x068e, 1800, ITEM, "0603 0602 0600"},
    {66, 0x068f, 1168, ITEM, "0602 0600"},
    {67, 0x0656, 1400, ITEM, "0602 0600"},
    {68, 0x066f, 264, ITEM, "0602 0600"},
    {69, 0x0670, 152, ITEM, "0602 0600"},
    {70, 0x0672, 152, ITEM "S9100", "066e 0602 0600"},
    {71, 0x9100, 42, "L0600", ""},
    {72, 0x7400, 70, "", ""},
    {73, 0x7500, 132, "", ""},
    {74, 0x7a00, 4, "", ""},
    {75, 0x9a00, 10, "", ""},
    {76, 0x8e00, 6, "", ""},
    {77, 0x0664, 152, ITEM, "0602 0600"},
    {78, 0x0674, 248, ITEM "L1400", "0603 0602 0600"},
    {79, 0x0671, 152, ITEM, "0602 0600"},
    {80, 0x0691, 160, ITEM, "0602 0600"},
    {81, 0x0d01, 48, "L7d00", "0d00"},
    {82, 0x7d00, 16, "S0600", ""},
    {83, 0x9700, 12, "", ""},
    {84, 0x0801, 436, "", ""},
    {85, 0x0c00, 46, "S0301 Sa700", ""},
    {86, 0x7e00, 68, "", ""},
    {87, 0x070a, 1332, ACTIVE, "0703 0702 0700"},
    {88, 0x0714, 1336, ACTIVE, "0703 0702 0700"},
    {89, 0x071e, 1236, ACTIVE, "0703 0702 0700"},
    {90, 0x0729, 1204, ACTIVE "22L0533", "0702 0700"},
    {91, 0x072a, 1204, ACTIVE "22L0533", "0702 0700"},
    {92, 0x072b, 1116, ACTIVE "S0504", "0702 0700"},
    {93, 0x0735, 1116, ACTIVE "S6500", "0702 0700"},
    {94, 0x072c, 1236, ACTIVE, "0703 0702 0700"},
    {95, 0x072d, 1232, ACTIVE, "0703 0702 0700"},
    {96, 0x072e, 1364, ACTIVE, "0703 0702 0700"},
    {97, 0x072f, 1324, ACTIVE, "0703 0702 0700"},
    {98, 0x0730, 1240, ACTIVE, "0703 0702 0700"},
    {99, 0x0731, 1236, ACTIVE, "0703 0702 0700"},
    {100, 0x0732, 1244, ACTIVE, "0703 0702 0700"},
    {101, 0x0733, 1244, ACTIVE, "0703 0702 0700"},
    {102, 0x0734, 1248, ACTIVE, "0703 0702 0700"},
    {103, 0x7900, 72, "", ""},
    {104, 0x7800, 132, "", ""},
    {105, 0x0767, 6492, "L1200 L0768", "0766 0764 0700"},
    {106, 0x0768, 7724, "L1200 L0768 L0700", "0764 0700"},
    {107, 0x0769, 7108, "L1200 L0768 L1400", "0764 0700"},
    {108, 0x076e, 516, "L1200 L0768 22L1400", "0700"},
    {109, 0x0736, 1300, ACTIVE, "0703 0702 0700"},
    {110, 0x0737, 1132, "L1200 L0768", "0702 0700"},
    {111, 0xa100, 32, "", ""},
    {112, 0x0f00, 128, "S0100", ""},
    {113, 0x0f01, 132, "S0100", "0f00"},
    {114, 0x0f02, 132, "S0100 S0100", "0f00"},
    {115, 0x1300, 22, "", ""},
    {116, 0x140b, 336, STATUS, "1401 1400"},
    {117, 0x1433, 316, STATUS, "1400"},
    {118, 0x140c, 332, STATUS, "1401 1400"},
    {119, 0x140d, 332, STATUS, "1401 1400"},
    {120, 0x140e, 332, STATUS, "1401 1400"},
    {121, 0x140f, 340, STATUS, "1401 1400"},
    {122, 0x1410, 356, STATUS, "1401 1400"},
    {123, 0x1411, 808, STATUS, "1401 1400"},
    {124, 0x1435, 324, STATUS, "1434 1400"},
    {125, 0x1436, 320, STATUS, "1400"},
    {126, 0x1438, 340, STATUS, "1401 1400"},
    {127, 0x1439, 336, STATUS, "1401 1400"},
    {128, 0x143a, 336, STATUS, "1401 1400"},
    {129, 0x143b, 336, STATUS, "1401 1400"},
    {130, 0x143c, 336, STATUS, "1401 1400"},
    {131, 0x143d, 744, STATUS, "1401 1400"},
    {132, 0x143e, 340, STATUS, "1401 1400"},
    {133, 0x1441, 332, STATUS, "1401 1400"},
    {134, 0x143f, 336, STATUS, "1401 1400"},
    {135, 0x1440, 332, STATUS, "1401 1400"},
    {136, 0x1602, 76, "", "1600"},
    {137, 0x1603, 56, "", "1600"},
    {138, 0x1604, 52, "", "1600"},
    {139, 0x1605, 52, "", "1600"},
    {140, 0x1606, 52, "", "1600"},
    {141, 0x1607, 56, "", "1600"},
    {142, 0x1608, 56, "", "1600"},
    {143, 0x1609, 56, "", "1600"},
    {144, 0x160a, 64, "", "1600"},
    {145, 0x160b, 52, "", "1600"},
    {146, 0x160c, 316, "", "1600"},
    {147, 0x160d, 316, "", "1600"},
    {148, 0x160e, 24, "", ""},
    {149, 0x8300, 56, "", ""},
    {150, 0x1800, 66, "", ""},
    {151, 0x1a00, 8, "S1400 S1000 S0400 S1200 S0500", ""},
    {152, 0x1901, 44, "", ""},
    {153, 0x8500, 132, "", ""},
    {154, 0x8800, 52, "", ""},
    {155, 0x8900, 12, "S8800", ""},
    {156, 0x8a00, 12, "", ""},
    {157, 0x8b00, 56, "S8a00", ""},
    {158, 0x9500, 44, "S9500 L9500", ""},
    {159, 0x2100, 1092, "", ""},
    {160, 0x2200, 2, "L068c S0700", ""},
    {161, 0x9e00, 8, "", ""},
    {162, 0x0900, 12, "L0a00", ""},
    {163, 0x0a00, 48, "", ""},
    {164, 0x0b02, 6, "", ""},
    {165, 0x0b01, 12, "", ""},
    {166, 0xae00, 40, "", ""},
    {167, 0xaf00, 120, "", ""},
    {168, 0x2300, 232, "L2400", ""},
    {169, 0x2400, 12, "", ""},
    {170, 0x6300, 96, "", ""},
    {171, 0x6400, 12, "", ""},
    {172, 0x9c00, 10, "", ""},
    {173, 0x9b00, 16, "L9c00", ""},
    {174, 0x9f00, 2, "S6900 S6900", ""},
    {175, 0x0690, 168, ITEM, "0603 0602 0600"},
    {176, 0xa000, 32, "", ""},
    {177, 0xa400, 8, "", ""},
    {178, 0xa500, 12, "", ""},
    {179, 0xa600, 22, "", ""},
    {180, 0xa800, 56, "", ""},
    {181, 0xa801, 60, "", ""},
    {182, 0xa802, 60, "", ""},
    {183, 0xa900, 10, "", ""},
    {184, 0xaa00, 4, "", ""},
    {185, 0x2600, 20, "", ""},
    {186, 0x2500, 96, "", ""},
    {187, 0x2800, 28, "", ""},
    {188, 0x2700, 168, "L2800", ""},
    {189, 0xab00, 48, "", ""},
    {190, 0xac00, 108, "", ""},
    {191, 0xad00, 6, "", ""},
    {192, 0x2900, 124, "", ""},
    {193, 0xb000, 140, "S0100 S0100 S0100", ""},
    {194, 0xb100, 116, "", ""},
};

#undef ITEM
#undef EQUIP
#undef NPC
#undef ACTIVE
#undef STATUS
#undef RES

// Checks the registry against the cases position by position: each entry has the expected table
// id, a factory, and a class description with the same id that SfBDCheckClass accepts, and no
// table id appears twice.
TEST(SfBDTypeTable, HoldsEachOf195TypesAtItsIndex) {
    const std::span<const SfBDTypeEntry> types = SfBDTypeTable();
    ASSERT_EQ(types.size(), 195u);
    // Both the registry and the case table must hold 195 entries before the paired walk indexes
    // them.
    ASSERT_EQ(std::size(kTypeCases), 195u);
    std::set<uint32_t> seen;
    for (size_t i = 0; i < types.size(); ++i) {
        const TypeCase& c = kTypeCases[i];
        // ASSERT because one misordered case would make every later compare in the loop point at
        // the wrong entry.
        ASSERT_EQ(c.index, i) << "the case table is in registry order";
        EXPECT_EQ(types[i].tableId, c.table) << "registry index " << i;
        EXPECT_NE(types[i].factory, nullptr) << i;
        EXPECT_EQ(types[i].one, 1u);
        ASSERT_NE(types[i].cls, nullptr) << i;
        EXPECT_EQ(types[i].cls->tableId, c.table);
        EXPECT_TRUE(seen.insert(types[i].tableId).second) << "table 0x" << std::hex << types[i].tableId << " twice";
        std::string problem;
        // SfBDCheckClass fills problem with its reason, which the failure message carries.
        EXPECT_TRUE(SfBDCheckClass(*types[i].cls, &problem)) << std::hex << c.table << ": " << problem;
    }
}

TEST(SfBDTypeTable, PackedSizesAndLinksOfEveryType) {
    for (const TypeCase& c : kTypeCases) {
        const SfBDTypeEntry& e = EntryOf(c.table);
        // A fresh row straight from the factory: its class table id and packed size are fixed,
        // while the row's own TableId answers 0.
        RowPtr row(e.factory());
        ASSERT_TRUE(row) << std::hex << c.table;
        EXPECT_EQ(row->GetTableId(), c.table);
        EXPECT_EQ(row->GetPackedSize(), c.packedSize) << std::hex << c.table;
        EXPECT_EQ(row->TableId(), 0) << "a new row has no table id";
        EXPECT_EQ(row->IsBareRow(), 0);
        // Links are collected on the unimported row, so their shapes and order come from the class
        // alone; each link's LinkIndex must equal its position.
        row->CollectLinks();
        EXPECT_EQ(ShapesOf(*row), ParseLinks(c.links)) << std::hex << c.table;
        for (uint32_t i = 0; i < row->LinkCount(); ++i) EXPECT_EQ(row->Link(i)->LinkIndex(), i);
        // Export reports the packed size (text rows: the text's length plus 3).
        const std::vector<uint8_t> packed = FilledRow(e, 3, c.index + 1);
        // The filled row uses key 3 and the index plus 1 as its fill seed, so each type gets
        // different contents.
        ASSERT_TRUE(row->Import(packed));
        // Text tables export the filled row's length rather than the class's packed size; every
        // other type exports exactly packedSize bytes, e.g. 6492 for 0x0767.
        EXPECT_EQ(GbdExportRow(*row).size(), SfBDIsTextTable(c.table) ? packed.size() : c.packedSize)
            << std::hex << c.table;
    }
}

// The abstract classes answer their own table ids and sizes, and no file section holds them.
TEST(SfBDTypeTable, AbstractClasses) {
    struct Abstract {
        uint16_t table;
        uint32_t packedSize;
    };
    // Several concrete types add nothing to their base: 0x0504 and 0x0533 are both 264 bytes,
    // 0x0767 and 0x0766 both 6492.
    const Abstract abstracts[] = {
        {0x0500, 132}, {0x0533, 264}, {0x0600, 144},  {0x0601, 304},  {0x060a, 336}, {0x0602, 144},  {0x0603, 152},
        {0x066e, 152}, {0x0700, 508}, {0x0702, 1116}, {0x0703, 1232}, {0x0764, 508}, {0x0766, 6492}, {0x0d00, 44},
        {0x1400, 312}, {0x1401, 332}, {0x1434, 316},  {0x1600, 52},   {0x1e00, 324}, {0x1e02, 324},
    };
    for (const Abstract& a : abstracts) {
        // found->second is the class description; its packedSize is checked without creating any
        // row.
        const auto found = AllClasses().find(a.table);
        ASSERT_NE(found, AllClasses().end()) << std::hex << a.table;
        EXPECT_EQ(found->second->packedSize, a.packedSize) << std::hex << a.table;
        // SfBDFindType answers nullptr for each, so none of these ids has a type entry.
        EXPECT_EQ(SfBDFindType(SfBDTypeTable(), a.table), nullptr) << std::hex << a.table;
    }
    // 195 registered plus 20 listed here makes 215, so any class outside both lists fails this
    // count.
    EXPECT_EQ(AllClasses().size(), 195u + std::size(abstracts)) << "no other class is abstract";
}

// A row enters the class handles of its class and of every class above it, and no other.
TEST(SfBDTypeTable, ClassHandlesOfEveryType) {
    std::set<uint16_t> classIds;
    // Every class id, abstract or not, is probed below, so a row found in an unexpected class is
    // caught.
    for (const auto& [id, cls] : AllClasses()) classIds.insert(id);
    for (const TypeCase& c : kTypeCases) {
        // A new store per type, destroyed at the end of each pass, so no row from an earlier pass
        // remains and the only row with key 77 is this one.
        SfBaseCtrl store(true);
        SfBDRow* row = LoadRow(EntryOf(c.table), FilledRow(EntryOf(c.table), 77, 1));
        ASSERT_NE(row, nullptr) << std::hex << c.table;
        std::set<uint16_t> expected{c.table};
        // Expected holders are the type's own class and every listed base; e.g. a 0x060b row must
        // be in 0x060b, 0x060a, 0x0601 and 0x0600 and nowhere else.
        for (uint16_t b : ParseIds(c.bases)) expected.insert(b);
        for (uint16_t id : classIds) {
            const SfBDHandle* handle = SfBaseCtrl::ClassHandle(id);
            // A class with no handle counts as not holding the row.
            const bool holds = handle && handle->FindRow(77) == row;
            EXPECT_EQ(holds, expected.count(id) == 1) << std::hex << "row of 0x" << c.table << " in class 0x" << id;
        }
        SfBDHandle* table = nullptr;
        // Find answers 1 and fills table for a registered type; TablePointer must give the same
        // handle.
        ASSERT_EQ(SfBDRegistry::Find(c.table, &table), 1);
        EXPECT_EQ(SfBaseCtrl::TablePointer(c.table), table);
        // The combined id puts the table in the high 16 bits and the key in the low: 0x060b << 16
        // | 77 is 0x060b004d.
        EXPECT_EQ(GetBaseData(uint32_t(c.table) << 16 | 77), row);
        for (uint16_t b : ParseIds(c.bases)) {
            // Concrete bases such as 0x0301 under 0x0302 or 0x0f00 under 0x0f01 have their own
            // tables, so only the abstract ones are checked for having none.
            if (SfBDFindType(SfBDTypeTable(), b)) continue;
            SfBDHandle* none = nullptr;
            EXPECT_EQ(SfBDRegistry::Find(b, &none), 0) << "an abstract class has no table";
            EXPECT_EQ(SfBaseCtrl::TablePointer(b), nullptr);
        }
    }
}

// The eight types whose SetKey does nothing.
TEST(SfBDTypeTable, SetKeyIsEmptyForEightTypes) {
    // Each row is imported with key 5 and then given key 9; these eight keep 5, while every other
    // type reads back 9.
    const std::set<uint16_t> empty{0x2700, 0x2800, 0x2900, 0x8800, 0x8900, 0x8a00, 0x8b00, 0x9500};
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        RowPtr row(e.factory());
        ASSERT_TRUE(row->Import(FilledRow(e, 5, 1)));
        const uint16_t key = 9;
        row->SetKey(&key);
        uint16_t got = 0;
        row->GetKey(&got);
        EXPECT_EQ(got, empty.count(uint16_t(e.tableId)) ? 5 : 9) << std::hex << e.tableId;
    }
}

// 0x0737 builds the 25 lists of 0x0702 but collects only the root's two links.
TEST(SfBDTypeTable, Type0737CollectsTwoOfItsLinks) {
    RowPtr row(EntryOf(0x0737).factory());
    // Collection on an unimported row reports just the two root links of its case string, L1200
    // and L0768.
    row->CollectLinks();
    EXPECT_EQ(row->LinkCount(), 2u);
    const auto* record = dynamic_cast<const SfBDRecord*>(row.get());
    ASSERT_NE(record, nullptr);
    // 27 members: the two collected links, then 25 list members whose LinkIndex stays
    // kSfBDNoLinkIndex because they are not collected.
    EXPECT_EQ(record->MemberCount(), 27u);
    for (uint32_t i = 0; i < 27; ++i) EXPECT_NE(record->ListMember(i), nullptr) << i;
    for (uint32_t i = 2; i < 27; ++i) EXPECT_EQ(record->Member(i)->LinkIndex(), kSfBDNoLinkIndex) << i;
    // The last list member targets a table in the 0x07xx group.
    EXPECT_EQ(record->Member(26)->TargetTableId() >> 8, 0x07);
}

// Named members that game code reads.
TEST(SfBDTypeTable, NamedLinkMembers) {
    // SfBDCollectedLinks reads the class description directly, with no row; 0x0501's nine links
    // match its case string, and the ninth, the S1e01 one, carries the name.
    const std::vector<SfBDLinkDecl> pc = SfBDCollectedLinks(*EntryOf(0x0501).cls);
    ASSERT_EQ(pc.size(), 9u);
    ASSERT_NE(pc[8].name, nullptr);
    EXPECT_STREQ(pc[8].name, "CharResPcData");
    // The first link of 0x6600, the S0500 one in its case string, is named NpcData.
    const std::vector<SfBDLinkDecl> npcSet = SfBDCollectedLinks(*EntryOf(0x6600).cls);
    ASSERT_NE(npcSet[0].name, nullptr);
    EXPECT_STREQ(npcSet[0].name, "NpcData");
}

}  // namespace
