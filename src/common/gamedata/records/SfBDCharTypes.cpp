// Character, zone and other record classes of groups 0x01 to 0x1e: the text rows, zones
// (0x0301, with the time-attack zone 0x0302 below it), tribes, the character prototypes of
// group 0x05 ("TABLE_CHAR_BASE_DATA"), alliances, castles, character classes and the
// character resource sets of group 0x1e, with a few small tables.
//
// Together with the items and the zone tables their links make the relation graph: a
// player-character prototype reaches its class, tribe and resources; a zone its masks,
// positions and castles; a castle its NPC sets.
#include "common/gamedata/SfBDTextRow.h"
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/gamedata/records/SfBDRecordTypes.h"
#include "common/gamedata/records/SfTimeAttackZoneData.h"

namespace {

// ---- Zones ------------------------------------------------------------------------------------

constexpr SfBDField k0301Fields[] = {SfBDBytes(2, 40),      SfBDU32(44),       SfBDU16(48, 3), SfBDU8(54),
                                     SfBDBytes(56, 6 * 64), SfBDBytes(440, 8), SfBDU32(448),   SfBDU16(452, 3),
                                     SfBDU32(460),          SfBDU16(464)};
constexpr SfBDLinkDecl k0301Links[] = {SfBDSingleTo(0x0100), SfBDSingleTo(0x1000), SfBDListTo(0x6800),
                                       SfBDListTo(0x6500),   SfBDListTo(0x6900),   SfBDListTo(0x1100),
                                       SfBDSingleTo(0xa600)};
// The fields cover 2 to 466: U16(48, 3) spans 48 to 53, so the U8 sits at 54, and the last U16 at
// 464 ends two bytes short of the packed size of 468.
constexpr SfBDClass k0301{.tableId = 0x0301, .packedSize = 468, .fields = k0301Fields, .links = k0301Links};

// The alias keys that SfTimeAttackZoneData reads lie in the first 20 bytes after 0x0301's.
constexpr SfBDField k0302Fields[] = {SfBDBytes(468, 16), SfBDU32(484), SfBDBytes(488, 40), SfBDU16(528),
                                     SfBDBytes(532, 16), SfBDU32(548), SfBDBytes(552, 8),  SfBDU16(560),
                                     SfBDBytes(564, 16), SfBDU32(580)};
// Its fields start at 468, the packed size of its base 0x0301, and the U32 at 580 brings it to
// 584; kTypes pairs it with SfTimeAttackZoneData.
constexpr SfBDClass k0302{
    .tableId = 0x0302, .packedSize = 584, .base = &k0301, .fields = k0302Fields, .kindTests = SfBDKinds(kSfZoneTest1)};

// ---- Tribes ---------------------------------------------------------------------------------------

constexpr SfBDField k0200Fields[] = {SfBDBytes(2, 40), SfBDU32(44)};
constexpr SfBDLinkDecl k0200Links[] = {SfBDListTo(0x0400)};
constexpr SfBDClass k0200{.tableId = 0x0200, .packedSize = 48, .fields = k0200Fields, .links = k0200Links};

constexpr SfBDField k0400Fields[] = {SfBDBytes(2, 40), SfBDBytes(44, 1200), SfBDBytes(1244, 64)};
constexpr SfBDLinkDecl k0400Links[] = {SfBDSingleTo(0x1000), SfBDListTo(0x0500), SfBDSingleTo(0x0900)};
// Fields run 2 to 42, 44 to 1244 and 1244 to 1308, filling the packed size exactly; bytes 42 and
// 43 belong to no field.
constexpr SfBDClass k0400{.tableId = 0x0400, .packedSize = 1308, .fields = k0400Fields, .links = k0400Links};

constexpr SfBDField k0401Fields[] = {SfBDU16(1308, 4)};
// A derived size adds to its base's: four U16 from 1308 make 1308 + 8 = 1316.
constexpr SfBDClass k0401{.tableId = 0x0401, .packedSize = 1316, .base = &k0400, .fields = k0401Fields};

// ---- Character prototypes (group 0x05) ----------------------------------------------------------

constexpr SfBDField k0500Fields[] = {SfBDBytes(2, 40), SfBDU8(42, 2), SfBDU16(44), SfBDU32(48, 4),
                                     SfBDU8(64, 2),    SfBDU32(68),   SfBDU16(72), SfBDU32(76, 14)};
// The last link targets 0x0500 itself, so a prototype can name another prototype of the group.
constexpr SfBDLinkDecl k0500Links[] = {SfBDSingleTo(0x0100), SfBDSingleTo(0x0400), SfBDSingleTo(0x6f00),
                                       SfBDSingleTo(0x0500)};
// This root is not in kTypes; its 132-byte layout is reached only as the base of the classes
// below.
constexpr SfBDClass k0500{
    .tableId = 0x0500, .packedSize = 132, .fields = k0500Fields, .links = k0500Links, .name = "TABLE_CHAR_BASE_DATA"};

// Starts at 132, where 0x0500 ends, and stops after the U8 at 262, so 264 is the size that 0x0504,
// 0x0506 and 0x0507 reuse unchanged.
constexpr SfBDField k0533Fields[] = {SfBDU32(132, 7), SfBDU8(160, 2),     SfBDBytes(164, 16), SfBDU32(180),
                                     SfBDU8(184),     SfBDU32(188, 6),    SfBDU16(212, 2),    SfBDBytes(216, 24),
                                     SfBDU16(240, 2), SfBDBytes(244, 16), SfBDU16(260),       SfBDU8(262)};
// The first link lists rows of 0x0533 itself; 0x1e02, the last target, is not registered in
// kTypes, though its subclasses 0x1e03 to 0x1e06 are.
constexpr SfBDLinkDecl k0533Links[] = {SfBDListTo(0x0533), SfBDSingleTo(0x1400), SfBDSingleTo(0x8200),
                                       SfBDSingleTo(0x1901), SfBDSingleTo(0x1e02)};
constexpr SfBDClass k0533{.tableId = 0x0533,
                          .packedSize = 264,
                          .base = &k0500,
                          .fields = k0533Fields,
                          .links = k0533Links,
                          .kindTests = SfBDKinds(kSfCharTest1)};

// Derives from 0x0500 directly, not through 0x0533, so a single U32 at 132 takes it to 136.
constexpr SfBDField k0501Fields[] = {SfBDU32(132)};
// The player character's loading reads its resource set through CharResPcData.
constexpr SfBDLinkDecl k0501Links[] = {SfBDSingleTo(0x6500), SfBDSingleTo(0x6500), SfBDListTo(0x6c00),
                                       SfBDSingleTo(0x1200), SfBDSingleTo(0x1e01, "CharResPcData")};
// The two links to 0x6500 are identical declarations, told apart only by their position in
// k0501Links.
constexpr SfBDClass k0501{.tableId = 0x0501,
                          .packedSize = 136,
                          .base = &k0500,
                          .fields = k0501Fields,
                          .links = k0501Links,
                          .name = "TABLE_CHAR_PC_DATA"};

// A U32 at 264 and 64 bytes at 268 end at 332; 0x0503 uses these same fields.
constexpr SfBDField k0502Fields[] = {SfBDU32(264), SfBDBytes(268, 64)};
constexpr SfBDClass k0502{.tableId = 0x0502, .packedSize = 332, .base = &k0533, .fields = k0502Fields};

constexpr SfBDLinkDecl k0503Links[] = {SfBDListTo(0xb000)};
// Same fields and size as 0x0502; it differs only by a list link to 0xb000.
constexpr SfBDClass k0503{
    .tableId = 0x0503, .packedSize = 332, .base = &k0533, .fields = k0502Fields, .links = k0503Links};

// No fields of its own and the base's size of 264, so its layout is 0x0533's as it stands.
constexpr SfBDClass k0504{.tableId = 0x0504, .packedSize = 264, .base = &k0533};

// Fields fill 264 to 306, ending with the U32 at 302; the packed size of 308 leaves two bytes
// after it.
constexpr SfBDField k0505Fields[] = {SfBDU16(264, 2), SfBDU32(268, 2),    SfBDBytes(276, 8),
                                     SfBDU16(284),    SfBDBytes(286, 16), SfBDU32(302)};
constexpr SfBDClass k0505{
    .tableId = 0x0505, .packedSize = 308, .base = &k0533, .fields = k0505Fields, .kindTests = SfBDKinds(kSfCharTest3)};

constexpr SfBDClass k0506{.tableId = 0x0506, .packedSize = 264, .base = &k0533};
constexpr SfBDClass k0507{.tableId = 0x0507, .packedSize = 264, .base = &k0533};

constexpr SfBDField k0508Fields[] = {SfBDU32(264, 3)};
// Three U32 from 264 give 264 + 12 = 276.
constexpr SfBDClass k0508{.tableId = 0x0508, .packedSize = 276, .base = &k0533, .fields = k0508Fields};

constexpr SfBDField k0509Fields[] = {SfBDU16(264)};
constexpr SfBDClass k0509{
    .tableId = 0x0509, .packedSize = 268, .base = &k0533, .fields = k0509Fields, .kindTests = SfBDKinds(kSfCharTest2)};

constexpr SfBDField k050aFields[] = {SfBDU32(264, 2), SfBDU16(272)};
constexpr SfBDClass k050a{.tableId = 0x050a, .packedSize = 276, .base = &k0533, .fields = k050aFields};

// ---- Small tables of groups 0x08 to 0x0d ----------------------------------------------------------

constexpr SfBDField k0801Fields[] = {SfBDU8(2), SfBDU32(4), SfBDBytes(8, 400), SfBDBytes(408, 24), SfBDU32(432)};
// No base and no links; the U8 at 2 and the U32 at 4 leave byte 3 in no field.
constexpr SfBDClass k0801{.tableId = 0x0801, .packedSize = 436, .fields = k0801Fields};

// The only SfBDText field in these classes; the other name fields at offset 2 are declared as raw
// bytes.
constexpr SfBDField k0c00Fields[] = {SfBDText(2, 40), SfBDU8(42, 4)};
constexpr SfBDLinkDecl k0c00Links[] = {SfBDSingleTo(0x0301), SfBDSingleTo(0xa700)};
constexpr SfBDClass k0c00{.tableId = 0x0c00, .packedSize = 46, .fields = k0c00Fields, .links = k0c00Links};

constexpr SfBDField k0d00Fields[] = {SfBDBytes(2, 40), SfBDU8(42, 2)};
// Not in kTypes; only 0x0d01, built on it, is registered.
constexpr SfBDClass k0d00{.tableId = 0x0d00, .packedSize = 44, .fields = k0d00Fields};

constexpr SfBDField k0d01Fields[] = {SfBDU16(44, 2)};
constexpr SfBDLinkDecl k0d01Links[] = {SfBDListTo(0x7d00)};
// Two U16 from 44 take 0x0d00's 44 bytes to 48.
constexpr SfBDClass k0d01{
    .tableId = 0x0d01, .packedSize = 48, .base = &k0d00, .fields = k0d01Fields, .links = k0d01Links};

// ---- Alliances, castles and classes ---------------------------------------------------------------

constexpr SfBDField k1000Fields[] = {SfBDBytes(2, 64)};
constexpr SfBDLinkDecl k1000Links[] = {SfBDListTo(0x0400), SfBDListTo(0x0301), SfBDListTo(0x8900), SfBDListTo(0x1c00),
                                       SfBDSingleTo(0x1d00)};
constexpr SfBDClass k1000{.tableId = 0x1000, .packedSize = 66, .fields = k1000Fields, .links = k1000Links};

constexpr SfBDField k1100Fields[] = {SfBDBytes(2, 64), SfBDU32(68, 5)};
constexpr SfBDLinkDecl k1100Links[] = {SfBDSingleTo(0x1000), SfBDListTo(0x6600)};
// Five U32 from 68 end at 88; bytes 66 and 67 lie between the name bytes and them.
constexpr SfBDClass k1100{
    .tableId = 0x1100, .packedSize = 88, .fields = k1100Fields, .links = k1100Links, .name = "TABLE_CASTLE_BASE_DATA"};

// Runs 2 to 42, six 64-byte blocks to 426, fifteen U32 from 428 to 488, then 40 bytes to 528.
constexpr SfBDField k1200Fields[] = {SfBDBytes(2, 40), SfBDBytes(42, 6 * 64), SfBDU32(428, 15), SfBDBytes(488, 40)};
constexpr SfBDLinkDecl k1200Links[] = {SfBDListTo(0xa100)};
constexpr SfBDClass k1200{
    .tableId = 0x1200, .packedSize = 528, .fields = k1200Fields, .links = k1200Links, .name = "TABLE_CLASS_BASE_DATA"};

constexpr SfBDField k1c00Fields[] = {SfBDU16(2)};
constexpr SfBDLinkDecl k1c00Links[] = {SfBDSingleTo(0x1000)};
constexpr SfBDClass k1c00{.tableId = 0x1c00, .packedSize = 4, .fields = k1c00Fields, .links = k1c00Links};

constexpr SfBDField k1d00Fields[] = {SfBDBytes(4, 40)};
// Its one field starts at 4, not 2 as in the other classes, and ends at the packed size of 44.
constexpr SfBDClass k1d00{.tableId = 0x1d00, .packedSize = 44, .fields = k1d00Fields};

// ---- Character resource sets (group 0x1e) -------------------------------------------------------

constexpr SfBDField k1e00Fields[] = {SfBDU8(2), SfBDBytes(3, 5 * 64)};
constexpr SfBDLinkDecl k1e00Links[] = {SfBDListTo(0x7200), SfBDListTo(0x7000), SfBDListTo(0x7100), SfBDListTo(0x7300)};
// The root of group 0x1e is not in kTypes; its U8 at 2 and 320 bytes from 3 end at 323, one short
// of 324.
constexpr SfBDClass k1e00{.tableId = 0x1e00, .packedSize = 324, .fields = k1e00Fields, .links = k1e00Links};

constexpr SfBDField k1e01Fields[] = {SfBDBytes(324, 3 * 64)};
// Three 64-byte blocks from 324 reach 516; the third list repeats 0x1e00's 0x7100 target with an
// extra argument of 4.
constexpr SfBDLinkDecl k1e01Links[] = {SfBDListTo(0x6d00), SfBDListTo(0x6e00), SfBDListTo(0x7100, 4)};
constexpr SfBDClass k1e01{
    .tableId = 0x1e01, .packedSize = 516, .base = &k1e00, .fields = k1e01Fields, .links = k1e01Links};

// Adds nothing to 0x1e00 and is not registered, yet 0x0533's last link names it and 0x1e03 to
// 0x1e06 derive from it.
constexpr SfBDClass k1e02{.tableId = 0x1e02, .packedSize = 324, .base = &k1e00};
constexpr SfBDClass k1e03{.tableId = 0x1e03, .packedSize = 324, .base = &k1e02};
constexpr SfBDClass k1e04{.tableId = 0x1e04, .packedSize = 324, .base = &k1e02};
constexpr SfBDClass k1e05{.tableId = 0x1e05, .packedSize = 324, .base = &k1e02};
constexpr SfBDClass k1e06{.tableId = 0x1e06, .packedSize = 324, .base = &k1e02};

// Each entry pairs an index with a type built from a class and, for the text rows and 0x0302, a
// second template argument; the indexes rise but skip numbers, and the roots 0x0500, 0x0533,
// 0x0d00, 0x1e00 and 0x1e02 appear only as bases.
const SfBDIndexedType kTypes[] = {
    {0, SfBDType<kSfBDText0100, SfBDTextRow>()},
    {3, SfBDType<k0200>()},
    {4, SfBDType<k0301>()},
    {5, SfBDType<k0302, SfTimeAttackZoneData>()},
    {6, SfBDType<k1000>()},
    {7, SfBDType<k1100>()},
    {17, SfBDType<k0400>()},
    {18, SfBDType<k0401>()},
    {19, SfBDType<k1200>()},
    {20, SfBDType<k1c00>()},
    {21, SfBDType<k1d00>()},
    {22, SfBDType<k1e01>()},
    {23, SfBDType<k1e03>()},
    {24, SfBDType<k1e04>()},
    {25, SfBDType<k0505>()},
    {26, SfBDType<k1e05>()},
    {27, SfBDType<k1e06>()},
    {36, SfBDType<k0501>()},
    {37, SfBDType<k0502>()},
    {38, SfBDType<k0503>()},
    {39, SfBDType<k0506>()},
    {40, SfBDType<k0507>()},
    {41, SfBDType<k0504>()},
    {42, SfBDType<k0508>()},
    {43, SfBDType<k050a>()},
    {44, SfBDType<k0509>()},
    {81, SfBDType<k0d01>()},
    {84, SfBDType<k0801>()},
    {85, SfBDType<k0c00>()},
};

}  // namespace

// The array is static, so the returned span stays valid for the life of the program.
std::span<const SfBDIndexedType> SfBDCharTypes() { return kTypes; }
