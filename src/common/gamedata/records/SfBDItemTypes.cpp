// Item record classes: group 0x06 ("TABLE_ITEM_BASE_DATA").
//
// One class tree: SfItemData (0x0600) with the links of every item and tests 1 to 12; the
// equipment branch SfItemEquipData (0x0601, with its variant 0x060a) adds the option,
// 0x7500 and 0x7400 links; the non-equipment branch 0x0602 (extended by 0x0603, varied by
// 0x066e). A type that adds a link of its own appends it after its branch's.
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/gamedata/records/SfBDRecordTypes.h"
#include "common/gamedata/records/SfItemData.h"

namespace {

// ---- Abstract item classes ----------------------------------------------------------------

constexpr SfBDField k0600Fields[] = {SfBDBytes(2, 40), SfBDU8(42, 2),   SfBDU32(48, 3), SfBDBytes(60, 64),
                                     SfBDU8(124),      SfBDU32(128, 2), SfBDU16(136)};
// The position in this list is the link index. Index 1 is the 0x1000 side list and index 2 the
// 0x1200 class list that sfitem::kAllianceLink and kClassLink name, so reordering here changes
// what those indexes reach in every item table.
constexpr SfBDLinkDecl k0600Links[] = {SfBDSingleTo(0x0100), SfBDListTo(0x1000), SfBDListTo(0x1200),
                                       SfBDSingleTo(0x7a00), SfBDSingleTo(0xa000)};
// The u16 at 136 is what kind test 1 reads, and the u32 at 128 is what test 12 checks. Bytes 138
// to 143 have no field, and each direct subclass starts its own fields at 144.
constexpr SfBDClass k0600{
    .tableId = 0x0600, .packedSize = 144, .fields = k0600Fields, .links = k0600Links, .name = "TABLE_ITEM_BASE_DATA"};

// Seven u32 from 144 end at 172 (144 + 7 × 4), holding grade, cell mask, part mask, weapon kind
// and part-hide mask at 144 to 160. The 128 bytes from 172 hold the mesh name and the enchant
// model at 236, ending at 300 of the 304-byte row.
constexpr SfBDField k0601Fields[] = {SfBDU32(144, 7), SfBDBytes(172, 128)};
// The option row (group 0x21, SfItemOptionData) is the last.
constexpr SfBDLinkDecl k0601Links[] = {SfBDListTo(0x7500), SfBDListTo(0x7400), SfBDSingleTo(0x2100)};
// These links follow 0x0600's five, so 0x7500 gets index 5, 0x7400 index 6 and the option row
// index 7, the value of sfitem::kOptionLink.
constexpr SfBDClass k0601{.tableId = 0x0601,
                          .packedSize = 304,
                          .base = &k0600,
                          .fields = k0601Fields,
                          .links = k0601Links,
                          .kindTests = SfBDKinds(kSfItemTest2)};

constexpr SfBDField k060aFields[] = {SfBDU8(304),     SfBDU16(306), SfBDU8(308, 2),
                                     SfBDU32(312, 2), SfBDU16(320), SfBDU32(324, 2)};
constexpr SfBDClass k060a{
    .tableId = 0x060a, .packedSize = 336, .base = &k0601, .fields = k060aFields, .kindTests = SfBDKinds(kSfItemTestE1)};

constexpr SfBDClass k0602{.tableId = 0x0602, .packedSize = 144, .base = &k0600, .kindTests = SfBDKinds(kSfItemTest5)};

// These are the cool-down group at 144 and its time in milliseconds at 148 (sfitem::kCoolGroup and
// kCoolTime); bytes 146 and 147 have no field.
constexpr SfBDField k0603Fields[] = {SfBDU16(144), SfBDU32(148)};
constexpr SfBDClass k0603{
    .tableId = 0x0603, .packedSize = 152, .base = &k0602, .fields = k0603Fields, .kindTests = SfBDKinds(kSfItemTestN1)};

constexpr SfBDField k066eFields[] = {SfBDU32(144)};
constexpr SfBDClass k066e{.tableId = 0x066e, .packedSize = 152, .base = &k0602, .fields = k066eFields};

// ---- Equipment types ------------------------------------------------------------------------

constexpr SfBDField k060bFields[] = {SfBDU8(336), SfBDF32(340), SfBDU32(344), SfBDBytes(348, 48)};
constexpr SfBDClass k060b{.tableId = 0x060b, .packedSize = 400, .base = &k060a, .fields = k060bFields};

constexpr SfBDField k060cFields[] = {SfBDBytes(336, 64)};
constexpr SfBDClass k060c{.tableId = 0x060c, .packedSize = 400, .base = &k060a, .fields = k060cFields};

constexpr SfBDField k061eFields[] = {SfBDU16(304, 2), SfBDU32(308)};
// This class is built on 0x0601 rather than 0x060a, so its fields start at 304, the offsets 0x060a
// gives to other values.
constexpr SfBDClass k061e{.tableId = 0x061e, .packedSize = 312, .base = &k0601, .fields = k061eFields};

constexpr SfBDField k0632Fields[] = {SfBDU32(304, 2)};
constexpr SfBDClass k0632{.tableId = 0x0632, .packedSize = 312, .base = &k0601, .fields = k0632Fields};

// Byte 304 holds two flags; its other bits are not the row's.
constexpr SfBDField k068cFields[] = {SfBDBits(304, 0x03), SfBDU8(305)};
// Only test 3 is declared here. SfBDKindTests.h has tests 4 and E2 read bits 0 and 1 of byte 304,
// E3 byte 305, and test 12 the u32 at 128.
constexpr SfBDClass k068c{
    .tableId = 0x068c, .packedSize = 312, .base = &k0601, .fields = k068cFields, .kindTests = SfBDKinds(kSfItemTest3)};

// ---- Items directly below SfItemData ----------------------------------------------------------

constexpr SfBDField k068dFields[] = {SfBDU16(144)};
constexpr SfBDClass k068d{
    .tableId = 0x068d, .packedSize = 152, .base = &k0600, .fields = k068dFields, .kindTests = SfBDKinds(kSfItemTest7)};

// ---- Extended non-equipment types (0x0603) ----------------------------------------------------

constexpr SfBDField k063eFields[] = {SfBDU32(152, 4)};
constexpr SfBDClass k063e{
    .tableId = 0x063e, .packedSize = 168, .base = &k0603, .fields = k063eFields, .kindTests = SfBDKinds(kSfItemTest9)};

constexpr SfBDField k0657Fields[] = {SfBDU16(152)};
// 0x0603, 0x0602 and 0x0600 together declare five links, so this link to 0x0700 gets index 5.
constexpr SfBDLinkDecl k0657Links[] = {SfBDSingleTo(0x0700)};
constexpr SfBDClass k0657{
    .tableId = 0x0657, .packedSize = 160, .base = &k0603, .fields = k0657Fields, .links = k0657Links};

constexpr SfBDField k0649Fields[] = {SfBDU16(152, 6), SfBDU8(164)};
constexpr SfBDClass k0649{.tableId = 0x0649, .packedSize = 168, .base = &k0603, .fields = k0649Fields};

constexpr SfBDLinkDecl k064cLinks[] = {SfBDSingleTo(0x6500)};
constexpr SfBDClass k064c{.tableId = 0x064c, .packedSize = 152, .base = &k0603, .links = k064cLinks};

// A 1600-byte block from 152 ends at 1752 and a 40-byte block ends at 1792, then one byte; bytes
// 1793 to 1799 have no field.
constexpr SfBDField k068eFields[] = {SfBDBytes(152, 1600), SfBDBytes(1752, 40), SfBDU8(1792)};
constexpr SfBDClass k068e{.tableId = 0x068e,
                          .packedSize = 1800,
                          .base = &k0603,
                          .fields = k068eFields,
                          .kindTests = SfBDKinds(kSfItemTestN3)};

// Function type and value are the u16 at 152 and 154, and the amount is the u32 at 164; test 10
// compares the type at 152 with 17.
constexpr SfBDField k0674Fields[] = {SfBDU16(152, 2), SfBDBytes(156, 8), SfBDU32(164), SfBDBytes(168, 80)};
constexpr SfBDLinkDecl k0674Links[] = {SfBDListTo(0x1400)};
constexpr SfBDClass k0674{.tableId = 0x0674,
                          .packedSize = 248,
                          .base = &k0603,
                          .fields = k0674Fields,
                          .links = k0674Links,
                          .kindTests = SfBDKinds(kSfItemTest6)};

constexpr SfBDField k0690Fields[] = {SfBDU8(152), SfBDU16(154, 3), SfBDU32(160)};
constexpr SfBDClass k0690{.tableId = 0x0690, .packedSize = 168, .base = &k0603, .fields = k0690Fields};

// ---- Other non-equipment types (0x0602, 0x066e) ------------------------------------------------

constexpr SfBDClass k0650{.tableId = 0x0650, .packedSize = 144, .base = &k0602};

// Two 508-byte blocks are each followed by a u16: 146 + 508 = 654 and 656 + 508 = 1164.
constexpr SfBDField k068fFields[] = {SfBDU8(144),         SfBDBytes(146, 508), SfBDU16(654),
                                     SfBDBytes(656, 508), SfBDU16(1164),       SfBDU8(1166)};
constexpr SfBDClass k068f{.tableId = 0x068f, .packedSize = 1168, .base = &k0602, .fields = k068fFields};

constexpr SfBDField k0656Fields[] = {SfBDU32(144, 2), SfBDU16(152, 3), SfBDBytes(158, 1200), SfBDBytes(1358, 40),
                                     SfBDU8(1398)};
constexpr SfBDClass k0656{.tableId = 0x0656, .packedSize = 1400, .base = &k0602, .fields = k0656Fields};

constexpr SfBDField k066fFields[] = {SfBDBytes(144, 96), SfBDU16(240), SfBDU32(244),
                                     SfBDU16(248),       SfBDU32(252), SfBDU16(256)};
constexpr SfBDClass k066f{
    .tableId = 0x066f, .packedSize = 264, .base = &k0602, .fields = k066fFields, .kindTests = SfBDKinds(kSfItemTest8)};

constexpr SfBDField k0670Fields[] = {SfBDU8(144), SfBDU16(146)};
constexpr SfBDClass k0670{.tableId = 0x0670, .packedSize = 152, .base = &k0602, .fields = k0670Fields};

constexpr SfBDField k0664Fields[] = {SfBDU8(144, 3)};
constexpr SfBDClass k0664{
    .tableId = 0x0664, .packedSize = 152, .base = &k0602, .fields = k0664Fields, .kindTests = SfBDKinds(kSfItemTestN2)};

// The three u16 are the required level, skill key and skill level at 144, 146 and 148 that sflearn
// reads; the class list is 0x0600's link 2.
constexpr SfBDField k0671Fields[] = {SfBDU16(144, 3)};
constexpr SfBDClass k0671{.tableId = 0x0671, .packedSize = 152, .base = &k0602, .fields = k0671Fields};

constexpr SfBDField k0691Fields[] = {SfBDU16(144), SfBDU32(148), SfBDU16(152)};
constexpr SfBDClass k0691{
    .tableId = 0x0691, .packedSize = 160, .base = &k0602, .fields = k0691Fields, .kindTests = SfBDKinds(kSfItemTest11)};

// 0x066e and 0x0602 declare no links, so this 0x9100 link gets index 5.
constexpr SfBDLinkDecl k0672Links[] = {SfBDSingleTo(0x9100)};
constexpr SfBDClass k0672{.tableId = 0x0672, .packedSize = 152, .base = &k066e, .links = k0672Links};

// Only concrete tables are registered, and the abstract classes appear only as bases. The index is
// the SfBDTypeTable position, so it jumps from 70 to 77 and from 80 to 175. The second argument
// picks the row class: SfItemHalidomData for 0x068c, SfItemNonEquipExData for 0x0674, and
// SfItemData otherwise.
const SfBDIndexedType kTypes[] = {
    {54, SfBDType<k060b, SfItemData>()},           {55, SfBDType<k060c, SfItemData>()},
    {56, SfBDType<k061e, SfItemData>()},           {57, SfBDType<k0632, SfItemData>()},
    {58, SfBDType<k063e, SfItemData>()},           {59, SfBDType<k0657, SfItemData>()},
    {60, SfBDType<k0649, SfItemData>()},           {61, SfBDType<k064c, SfItemData>()},
    {62, SfBDType<k0650, SfItemData>()},           {63, SfBDType<k068c, SfItemHalidomData>()},
    {64, SfBDType<k068d, SfItemData>()},           {65, SfBDType<k068e, SfItemData>()},
    {66, SfBDType<k068f, SfItemData>()},           {67, SfBDType<k0656, SfItemData>()},
    {68, SfBDType<k066f, SfItemData>()},           {69, SfBDType<k0670, SfItemData>()},
    {70, SfBDType<k0672, SfItemData>()},           {77, SfBDType<k0664, SfItemData>()},
    {78, SfBDType<k0674, SfItemNonEquipExData>()}, {79, SfBDType<k0671, SfItemData>()},
    {80, SfBDType<k0691, SfItemData>()},           {175, SfBDType<k0690, SfItemData>()},
};

}  // namespace

// The span views the file-static array, so it stays valid for the whole run.
std::span<const SfBDIndexedType> SfBDItemTypes() { return kTypes; }
