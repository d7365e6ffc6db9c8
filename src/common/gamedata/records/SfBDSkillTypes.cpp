// Skill record classes: group 0x07 ("TABLE_SKILL_BASE_DATA"), and the side tables 0x7800
// and 0x7900 that skills list.
//
// Every skill derives from the root 0x0700 and has its two lists. The active branch 0x0702
// adds 22 lists of status effects and lists to 0x7800, 0x7900 and other skills; 0x0703
// extends it. The passive branch 0x0764 (with 0x0766) and 0x076e add nothing or their own.
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/gamedata/records/SfBDRecordTypes.h"

namespace {

// ---- Abstract skill classes ------------------------------------------------------------------

constexpr SfBDField k0700Fields[] = {SfBDBytes(2, 40), SfBDU32(44),     SfBDBytes(48, 320), SfBDBytes(368, 2 * 64),
                                     SfBDU8(496),      SfBDU16(498, 2), SfBDU32(504)};
// Link index 0 is the list to 0x1200 and index 1 the list to 0x0768. Every derived class's links
// follow these two, which is why kLevelStatusLink and kPassiveTargetLink both start at 2.
constexpr SfBDLinkDecl k0700Links[] = {SfBDListTo(0x1200), SfBDListTo(0x0768)};
// The packed size is where the last field ends: the u32 at 504 covers 504 to 508. Each derived
// class in this file places its first field at its base's packed size.
constexpr SfBDClass k0700{
    .tableId = 0x0700, .packedSize = 508, .fields = k0700Fields, .links = k0700Links, .name = "TABLE_SKILL_BASE_DATA"};

// The six per-level blocks of 22 32-bit values: aggro rate, mana cost, cast time, cool time
// and two more.
constexpr SfBDField k0702Fields[] = {SfBDU16(508, 2),   SfBDU32(512, 22), SfBDU32(600, 22), SfBDU32(688, 22),
                                     SfBDU32(776, 22),  SfBDU32(864, 22), SfBDU32(952, 22), SfBDBytes(1040, 72),
                                     SfBDU32(1112)};
// The root's two links come first, so the 22 status lists take indices 2 to 23; for example, level
// index 5 uses link 7. After them, 0x7800 is 24, 0x7900 is 25 and the list of other skills is 26.
constexpr SfBDLinkDecl k0702Links[] = {SfBDListTo(0x1400, 22), SfBDListTo(0x7800), SfBDListTo(0x7900),
                                       SfBDListTo(0x0702)};
// Its fields end with the weapon-mask u32 at 1112, so 1116 is its packed size. 1116 is also the
// first offset of the 0x0703 fields and of the classes directly below 0x0702.
constexpr SfBDClass k0702{.tableId = 0x0702,
                          .packedSize = 1116,
                          .base = &k0700,
                          .fields = k0702Fields,
                          .links = k0702Links,
                          .kindTests = SfBDKinds(kSfSkillTest14)};

// Each u16 array of 20 plus the u32 after it spans 44 bytes, the 22 u16 entries that Range (1120)
// and AreaRadius (1164) read. The 16 u8, the u32 at 1224 and the u16 at 1228 fill the 22 bytes
// from 1208 that ChainCount reads.
constexpr SfBDField k0703Fields[] = {SfBDU32(1116),     SfBDU16(1120, 20), SfBDU32(1160),
                                     SfBDU16(1164, 20), SfBDU32(1204),     SfBDU8(1208, 16),
                                     SfBDU32(1224),     SfBDU16(1228),     SfBDU8(1230)};
// The u8 area kind at 1230 ends at 1231. The packed size 1232 leaves one byte past it, and the
// kind-specific tables below start at 1232.
constexpr SfBDClass k0703{.tableId = 0x0703,
                          .packedSize = 1232,
                          .base = &k0702,
                          .fields = k0703Fields,
                          .kindTests = SfBDKinds(kSfSkillTest16)};

// It adds no field and keeps the root's size of 508. It is the base of 0x0766, 0x0768 and 0x0769
// and carries the same kind test as 0x076e.
constexpr SfBDClass k0764{.tableId = 0x0764, .packedSize = 508, .base = &k0700, .kindTests = SfBDKinds(kSfSkillTest15)};

// These are 68 value types of 22 levels each, 4 bytes apiece; PassiveAt(type, index) walks this
// block type by type.
constexpr SfBDField k0766Fields[] = {SfBDU32(508, 68 * 22)};
// 508 + 68 x 22 x 4 = 508 + 5984 = 6492.
constexpr SfBDClass k0766{.tableId = 0x0766, .packedSize = 6492, .base = &k0764, .fields = k0766Fields};

// ---- Types of the 0x0703 branch ---------------------------------------------------------------

constexpr SfBDField k070aFields[] = {SfBDU32(1232), SfBDU32(1236, 22), SfBDU32(1324, 2)};
// The added-damage array of 22 u32 at 1236 ends at 1324, and two more u32 end at 1332.
constexpr SfBDClass k070a{.tableId = 0x070a, .packedSize = 1332, .base = &k0703, .fields = k070aFields};

constexpr SfBDField k0714Fields[] = {SfBDU32(1232), SfBDU32(1236, 22), SfBDU32(1324, 2), SfBDU8(1332)};
// It has the same layout as 0x070a plus one u8 at 1332; the packed size 1336 leaves three bytes
// after it.
constexpr SfBDClass k0714{.tableId = 0x0714, .packedSize = 1336, .base = &k0703, .fields = k0714Fields};

constexpr SfBDField k071eFields[] = {SfBDU16(1232)};
constexpr SfBDClass k071e{.tableId = 0x071e, .packedSize = 1236, .base = &k0703, .fields = k071eFields};

constexpr SfBDField k072cFields[] = {SfBDU32(1232)};
constexpr SfBDClass k072c{.tableId = 0x072c, .packedSize = 1236, .base = &k0703, .fields = k072cFields};

// It adds no field, so a row is the 0x0703 layout alone.
constexpr SfBDClass k072d{.tableId = 0x072d, .packedSize = 1232, .base = &k0703};

// Three 44-byte blocks of 20 u16 and a u32 start at 1232, 1276 and 1320, the HP, MP and EXP
// offsets that ResurrectValue picks by which. The last block ends at 1364.
constexpr SfBDField k072eFields[] = {SfBDU16(1232, 20), SfBDU32(1272),     SfBDU16(1276, 20),
                                     SfBDU32(1316),     SfBDU16(1320, 20), SfBDU32(1360)};
constexpr SfBDClass k072e{.tableId = 0x072e, .packedSize = 1364, .base = &k0703, .fields = k072eFields};

constexpr SfBDField k072fFields[] = {SfBDU8(1232), SfBDBytes(1236, 16), SfBDU32(1252), SfBDU16(1256)};
constexpr SfBDClass k072f{.tableId = 0x072f, .packedSize = 1324, .base = &k0703, .fields = k072fFields};

constexpr SfBDField k0730Fields[] = {SfBDU16(1232, 3)};
// The three u16 end at 1238, two bytes under the packed size.
constexpr SfBDClass k0730{.tableId = 0x0730, .packedSize = 1240, .base = &k0703, .fields = k0730Fields};

constexpr SfBDField k0731Fields[] = {SfBDU16(1232)};
constexpr SfBDClass k0731{.tableId = 0x0731,
                          .packedSize = 1236,
                          .base = &k0703,
                          .fields = k0731Fields,
                          .kindTests = SfBDKinds(kSfSkillTest17)};

constexpr SfBDField k0732Fields[] = {SfBDU32(1232, 3)};
constexpr SfBDClass k0732{.tableId = 0x0732, .packedSize = 1244, .base = &k0703, .fields = k0732Fields};
// 0x0733 shares the field list and size of 0x0732: three u32 from 1232 to 1244.
constexpr SfBDClass k0733{.tableId = 0x0733, .packedSize = 1244, .base = &k0703, .fields = k0732Fields};

constexpr SfBDField k0734Fields[] = {SfBDU16(1232), SfBDU32(1236, 3)};
// A u16 sits at 1232, then three u32 run from 1236, the first being ManaMineDuration; they end at
// 1248.
constexpr SfBDClass k0734{.tableId = 0x0734, .packedSize = 1248, .base = &k0703, .fields = k0734Fields};

constexpr SfBDField k0736Fields[] = {SfBDU16(1232), SfBDBytes(1236, 56), SfBDU32(1292, 2)};
// The two u32 at 1292 end at the packed size 1300.
constexpr SfBDClass k0736{.tableId = 0x0736, .packedSize = 1300, .base = &k0703, .fields = k0736Fields};

// ---- Types directly below 0x0702 ----------------------------------------------------------------

constexpr SfBDField k0729Fields[] = {SfBDBytes(1116, 88)};
// A second array of 22 lists, to the monster and NPC prototypes.
constexpr SfBDLinkDecl k0729Links[] = {SfBDListTo(0x0533, 22)};
// The 88 bytes from 1116 end at 1204. Its 22 lists follow the 27 links of 0x0702 (2 + 22 + 3), so
// they take indices 27 to 48.
constexpr SfBDClass k0729{
    .tableId = 0x0729, .packedSize = 1204, .base = &k0702, .fields = k0729Fields, .links = k0729Links};
// It has the same fields, links and size as 0x0729 under another table id.
constexpr SfBDClass k072a{
    .tableId = 0x072a, .packedSize = 1204, .base = &k0702, .fields = k0729Fields, .links = k0729Links};

constexpr SfBDLinkDecl k072bLinks[] = {SfBDSingleTo(0x0504)};
// With no fields the size stays 1116, and its one added link follows the 27 of 0x0702 at index 27.
constexpr SfBDClass k072b{.tableId = 0x072b, .packedSize = 1116, .base = &k0702, .links = k072bLinks};

constexpr SfBDLinkDecl k0735Links[] = {SfBDSingleTo(0x6500)};
// It is built like 0x072b, with its single link going to 0x6500 instead.
constexpr SfBDClass k0735{.tableId = 0x0735, .packedSize = 1116, .base = &k0702, .links = k0735Links};

// Its rows build the lists of 0x0702 but collect only the root's two links, so the file's
// link records reach no list beyond index 1; files rely on that numbering.
constexpr SfBDField k0737Fields[] = {SfBDU8(1116), SfBDBytes(1120, 8), SfBDU32(1128)};
// Its fields end at 1132 with the u32 at 1128.
constexpr SfBDClass k0737{.tableId = 0x0737,
                          .packedSize = 1132,
                          .base = &k0702,
                          .fields = k0737Fields,
                          .collectLinksOf = &k0700,
                          .kindTests = SfBDKinds(kSfSkillTest18)};

// ---- Passive skills -------------------------------------------------------------------------------

constexpr SfBDClass k0767{.tableId = 0x0767, .packedSize = 6492, .base = &k0766};

// 82 value types x 22 levels x 4 bytes = 7216, so 508 + 7216 = 7724.
constexpr SfBDField k0768Fields[] = {SfBDU32(508, 82 * 22)};
// This list takes link index 2, after the root's two, which is the kPassiveTargetLink position.
constexpr SfBDLinkDecl k0768Links[] = {SfBDListTo(0x0700)};
constexpr SfBDClass k0768{
    .tableId = 0x0768, .packedSize = 7724, .base = &k0764, .fields = k0768Fields, .links = k0768Links};

// 75 x 22 x 4 = 6600, and 508 + 6600 = 7108.
constexpr SfBDField k0769Fields[] = {SfBDU32(508, 75 * 22)};
constexpr SfBDLinkDecl k0769Links[] = {SfBDListTo(0x1400)};
constexpr SfBDClass k0769{
    .tableId = 0x0769, .packedSize = 7108, .base = &k0764, .fields = k0769Fields, .links = k0769Links};

// The cond kind sits at 508 and the target kind at 509, then three u16 run from 510, the first
// being CondValue; they end at 516.
constexpr SfBDField k076eFields[] = {SfBDU8(508, 2), SfBDU16(510, 3)};
// These are 22 status lists at link indices 2 to 23, one per level index.
constexpr SfBDLinkDecl k076eLinks[] = {SfBDListTo(0x1400, 22)};
// It derives straight from the root rather than from 0x0764, yet carries the same kind test as
// 0x0764.
constexpr SfBDClass k076e{.tableId = 0x076e,
                          .packedSize = 516,
                          .base = &k0700,
                          .fields = k076eFields,
                          .links = k076eLinks,
                          .kindTests = SfBDKinds(kSfSkillTest15)};

// ---- Skill side tables ------------------------------------------------------------------------------

constexpr SfBDField k7800Fields[] = {SfBDU16(2), SfBDBytes(4, 128)};
// It has no base: a u16 at 2 and 128 bytes from 4 to 132.
constexpr SfBDClass k7800{.tableId = 0x7800, .packedSize = 132, .fields = k7800Fields};

constexpr SfBDField k7900Fields[] = {SfBDU16(2), SfBDU8(4, 3), SfBDBytes(7, 64)};
// A u16 sits at 2, three u8 at 4 to 6 and 64 bytes from 7 to 71; the size 72 adds one byte.
constexpr SfBDClass k7900{.tableId = 0x7900, .packedSize = 72, .fields = k7900Fields};

// Each registry index, 87 to 110 here, is paired with a class. 0x0700, 0x0702, 0x0703, 0x0764 and
// 0x0766 have no entry here and enter as the .base of listed classes.
const SfBDIndexedType kTypes[] = {
    {87, SfBDType<k070a>()},  {88, SfBDType<k0714>()},  {89, SfBDType<k071e>()},  {90, SfBDType<k0729>()},
    {91, SfBDType<k072a>()},  {92, SfBDType<k072b>()},  {93, SfBDType<k0735>()},  {94, SfBDType<k072c>()},
    {95, SfBDType<k072d>()},  {96, SfBDType<k072e>()},  {97, SfBDType<k072f>()},  {98, SfBDType<k0730>()},
    {99, SfBDType<k0731>()},  {100, SfBDType<k0732>()}, {101, SfBDType<k0733>()}, {102, SfBDType<k0734>()},
    {103, SfBDType<k7900>()}, {104, SfBDType<k7800>()}, {105, SfBDType<k0767>()}, {106, SfBDType<k0768>()},
    {107, SfBDType<k0769>()}, {108, SfBDType<k076e>()}, {109, SfBDType<k0736>()}, {110, SfBDType<k0737>()},
};

}  // namespace

// The span views the static array, so it stays valid for the program's whole run.
std::span<const SfBDIndexedType> SfBDSkillTypes() { return kTypes; }
