// Zone, NPC-set, appearance and side tables (groups 0x65 to 0xa7): the zone NPC sets
// ("TABLE_ZONE_NPCSET_DATA"), positions, masks and RvR towers; the appearance pieces that
// the character resource sets list; the tables that items and NPC sets link to; and the
// text tables 0x7b00 and 0x9200. Each group holds one table (0x87 two).
#include "common/gamedata/SfBDTextRow.h"
#include "common/gamedata/records/SfBDRecordTypes.h"

namespace {

// Shared by 0x6b00, 0x7f00 and 0x8200: 64 bytes at 2, for a size of 66.
constexpr SfBDField kBytes64At2[] = {SfBDBytes(2, 64)};
// Two 64-byte names from 2 to 129, for a size of 130; shared by 0x7100 and 0x8700.
constexpr SfBDField kTwoNamesAt2[] = {SfBDBytes(2, 2 * 64)};
constexpr SfBDField kU16x2At2[] = {SfBDU16(2, 2)};
constexpr SfBDField kU16x4At2[] = {SfBDU16(2, 4)};
// A u16 at 2, a u8 at 4 and 64 bytes from 5 to 68, padded to 70; shared by 0x7200 and 0x7400.
constexpr SfBDField kU16U8Name[] = {SfBDU16(2), SfBDU8(4), SfBDBytes(5, 64)};

// ---- Zone NPC sets, positions, masks ------------------------------------------------------------

constexpr SfBDClass k6500{.tableId = 0x6500, .packedSize = 10, .fields = kU16x4At2};

// The four u16 at 106 are the x, y, z and zone that SfWarpRow reads at 106, 108, 110 and 112.
// SfWarpRow also reads its text at 42, the flags in the u32 at 140, the preload byte at 144 and
// the head-effect name at 145.
constexpr SfBDField k6600Fields[] = {SfBDBytes(2, 40),  SfBDBytes(42, 64), SfBDU16(106, 4),   SfBDF32(116),
                                     SfBDU16(120),      SfBDU8(122),       SfBDBytes(124, 8), SfBDU32(132),
                                     SfBDU16(136),      SfBDU8(138, 2),    SfBDU32(140),      SfBDU8(144),
                                     SfBDBytes(145, 64)};
// NpcData may name a prototype of any table of group 0x05.
constexpr SfBDLinkDecl k6600Links[] = {SfBDSingleTo(0x0500, "NpcData"),
                                       SfBDSingleTo(0x0d00),
                                       SfBDSingleTo(0x1100),
                                       SfBDSingleTo(0x8000),
                                       SfBDListTo(0x8100),
                                       SfBDSingleTo(0x8700)};
// The last field ends at 145 + 64 = 209, three bytes short of the packed size 212. Link 0 is the
// member that SfWarpRow::kNpcLink reads.
constexpr SfBDClass k6600{
    .tableId = 0x6600, .packedSize = 212, .fields = k6600Fields, .links = k6600Links, .name = "TABLE_ZONE_NPCSET_DATA"};

// One link into table 0x0600 of the item group; 0x6700, 0x6c00 and 0x7d00 all share it.
constexpr SfBDLinkDecl kItemSingle[] = {SfBDSingleTo(0x0600)};
constexpr SfBDClass k6700{.tableId = 0x6700, .packedSize = 6, .fields = kU16x2At2, .links = kItemSingle};

// These are the zone-map marks that SfMarkRow reads: the index byte at 2, the 64-byte name from 3,
// and the u32 flags at 68 and value at 72.
constexpr SfBDField k6800Fields[] = {SfBDU8(2), SfBDBytes(3, 64), SfBDU32(68, 2)};
// Two separate single links, both into 0x6b00, so one mark row can name two rows of that table.
constexpr SfBDLinkDecl k6800Links[] = {SfBDSingleTo(0x6b00), SfBDSingleTo(0x6b00)};
constexpr SfBDClass k6800{.tableId = 0x6800, .packedSize = 76, .fields = k6800Fields, .links = k6800Links};

// 40 bytes at 2, five u16 up to 51, two u8 at 52 and 53, then a u32 at 56 after two bytes without
// a field.
constexpr SfBDField k6900Fields[] = {SfBDBytes(2, 40), SfBDU16(42, 5), SfBDU8(52, 2), SfBDU32(56)};
constexpr SfBDLinkDecl k6900Links[] = {SfBDListTo(0x1000), SfBDListTo(0x1400)};
constexpr SfBDClass k6900{.tableId = 0x6900, .packedSize = 60, .fields = k6900Fields, .links = k6900Links};

constexpr SfBDField k6a00Fields[] = {SfBDU8(2), SfBDBytes(4, 200), SfBDU16(204)};
constexpr SfBDClass k6a00{.tableId = 0x6a00, .packedSize = 206, .fields = k6a00Fields};

constexpr SfBDClass k6b00{.tableId = 0x6b00, .packedSize = 66, .fields = kBytes64At2};

constexpr SfBDField k6c00Fields[] = {SfBDU16(2), SfBDU8(4, 2)};
constexpr SfBDClass k6c00{.tableId = 0x6c00, .packedSize = 6, .fields = k6c00Fields, .links = kItemSingle};

// ---- Appearance pieces ---------------------------------------------------------------------------

constexpr SfBDField k6d00Fields[] = {SfBDBytes(2, 40), SfBDBytes(42, 2 * 64)};
constexpr SfBDClass k6d00{.tableId = 0x6d00, .packedSize = 170, .fields = k6d00Fields};

// SfFaceRow reads the 64 bytes at 42 as the face mesh name.
constexpr SfBDField k6e00Fields[] = {SfBDBytes(2, 40), SfBDBytes(42, 64)};
constexpr SfBDClass k6e00{.tableId = 0x6e00, .packedSize = 106, .fields = k6e00Fields};

// The two names are the model at 2 and the option file at 66 that SfNpcMeshRow reads; three u16 at
// 130 end at 136.
constexpr SfBDField k7000Fields[] = {SfBDBytes(2, 2 * 64), SfBDU16(130, 3)};
constexpr SfBDClass k7000{.tableId = 0x7000, .packedSize = 136, .fields = k7000Fields};
constexpr SfBDClass k7100{.tableId = 0x7100, .packedSize = 130, .fields = kTwoNamesAt2};
constexpr SfBDClass k7200{.tableId = 0x7200, .packedSize = 70, .fields = kU16U8Name};
constexpr SfBDField k7300Fields[] = {SfBDU16(2), SfBDBytes(4, 64)};
constexpr SfBDClass k7300{.tableId = 0x7300, .packedSize = 68, .fields = k7300Fields};

// ---- The row that every character prototype names (link 2) ----------------------------------------

constexpr SfBDField k6f00Fields[] = {SfBDU16(2, 4), SfBDU32(12),           SfBDU16(16),
                                     SfBDU32(20),   SfBDBytes(24, 2 * 72), SfBDBytes(168, 16),
                                     SfBDU32(184),  SfBDBytes(188, 2800),  SfBDBytes(2988, 72)};
// The low bytes of the group 0x16 targets do not narrow the lookup to one table.
constexpr SfBDLinkDecl k6f00Links[] = {SfBDListTo(0x1607),   SfBDSingleTo(0x1603), SfBDSingleTo(0x8b00),
                                       SfBDSingleTo(0x8800), SfBDSingleTo(0x1602), SfBDSingleTo(0x1609),
                                       SfBDSingleTo(0x160a), SfBDSingleTo(0x160c), SfBDSingleTo(0x160d)};
// The 144 bytes at 24 hold the two arrays of 36 u16 that SfMoveRow reads, distances at 24 and
// times at 96 (24 + 72 = 96). The 2800 bytes at 188 begin with the ten u16 sight ranges that
// SfSightRow reads.
constexpr SfBDClass k6f00{.tableId = 0x6f00, .packedSize = 3060, .fields = k6f00Fields, .links = k6f00Links};

// ---- Side tables --------------------------------------------------------------------------------------

constexpr SfBDField k7600Fields[] = {SfBDU8(2, 2)};
constexpr SfBDClass k7600{.tableId = 0x7600, .packedSize = 4, .fields = k7600Fields};

// Bytes 2 and 3 carry no field; the blocks end at 2004 and 2012, a u16 runs to 2014 and the last
// block to 2514, padded to 2516.
constexpr SfBDField k7700Fields[] = {SfBDBytes(4, 2000), SfBDBytes(2004, 8), SfBDU16(2012), SfBDBytes(2014, 500)};
// An array of five lists, then one more; all list rows of group 0x67.
constexpr SfBDLinkDecl k7700Links[] = {SfBDListTo(0x6700, 5), SfBDListTo(0x6700)};
constexpr SfBDClass k7700{.tableId = 0x7700, .packedSize = 2516, .fields = k7700Fields, .links = k7700Links};

constexpr SfBDClass k7400{.tableId = 0x7400, .packedSize = 70, .fields = kU16U8Name};
constexpr SfBDField k7500Fields[] = {SfBDU16(2), SfBDBytes(4, 2 * 64)};
constexpr SfBDClass k7500{.tableId = 0x7500, .packedSize = 132, .fields = k7500Fields};

constexpr SfBDField kU16At2[] = {SfBDU16(2)};
constexpr SfBDClass k7a00{.tableId = 0x7a00, .packedSize = 4, .fields = kU16At2};

// A u8 at 4, then a u32 at 8 after three bytes without a field; bytes 12 to 15 carry no field.
constexpr SfBDField k7d00Fields[] = {SfBDU16(2), SfBDU8(4), SfBDU32(8)};
constexpr SfBDClass k7d00{.tableId = 0x7d00, .packedSize = 16, .fields = k7d00Fields, .links = kItemSingle};

constexpr SfBDField k7e00Fields[] = {SfBDBytes(2, 64), SfBDU8(66, 2)};
constexpr SfBDClass k7e00{.tableId = 0x7e00, .packedSize = 68, .fields = k7e00Fields};
constexpr SfBDClass k7f00{.tableId = 0x7f00, .packedSize = 66, .fields = kBytes64At2};

constexpr SfBDField k8000Fields[] = {SfBDU16(2, 3), SfBDU8(8, 2), SfBDU16(10)};
// Both links point into the table itself.
constexpr SfBDLinkDecl k8000Links[] = {SfBDSingleTo(0x8000), SfBDSingleTo(0x8000)};
constexpr SfBDClass k8000{.tableId = 0x8000, .packedSize = 12, .fields = k8000Fields, .links = k8000Links};

constexpr SfBDField k8100Fields[] = {SfBDU8(2), SfBDU16(4)};
constexpr SfBDClass k8100{.tableId = 0x8100, .packedSize = 6, .fields = k8100Fields};
constexpr SfBDClass k8200{.tableId = 0x8200, .packedSize = 66, .fields = kBytes64At2};

constexpr SfBDClass k8700{.tableId = 0x8700, .packedSize = 130, .fields = kTwoNamesAt2};
// 0x8700 ends at 130; the derived class leaves 130 and 131 without a field and adds a u32 at 132,
// for a size of 136.
constexpr SfBDField k8701Fields[] = {SfBDU32(132)};
constexpr SfBDClass k8701{.tableId = 0x8701, .packedSize = 136, .base = &k8700, .fields = k8701Fields};

constexpr SfBDClass k8e00{.tableId = 0x8e00, .packedSize = 6, .fields = kU16x2At2};

constexpr SfBDField k9100Fields[] = {SfBDBytes(2, 40)};
constexpr SfBDLinkDecl k9100Links[] = {SfBDListTo(0x0600)};
constexpr SfBDClass k9100{.tableId = 0x9100, .packedSize = 42, .fields = k9100Fields, .links = k9100Links};

constexpr SfBDField k9700Fields[] = {SfBDU32(4), SfBDU16(8)};
constexpr SfBDClass k9700{.tableId = 0x9700, .packedSize = 12, .fields = k9700Fields};

// The last u16 is the cost rate of the enchant step that the key numbers.
constexpr SfBDClass k9a00{.tableId = 0x9a00, .packedSize = 10, .fields = kU16x4At2};

// These are the fields that SfDefaultLookRow reads: the u16 variant and class key at 2 and 4, the
// u8 sex, kind and sub at 6 to 8, and the u32 value at 12 after bytes 9 to 11.
constexpr SfBDField ka200Fields[] = {SfBDU16(2, 2), SfBDU8(6, 3), SfBDU32(12)};
constexpr SfBDClass ka200{.tableId = 0xa200, .packedSize = 16, .fields = ka200Fields};

constexpr SfBDField ka300Fields[] = {SfBDU16(2), SfBDU32(4, 5)};
constexpr SfBDClass ka300{.tableId = 0xa300, .packedSize = 24, .fields = ka300Fields};

// The u16 at 5 sits at an odd offset and the u32 pair at 22 off a multiple of four; the u16 at 104
// ends at 106, two bytes short of 108.
constexpr SfBDField ka700Fields[] = {SfBDU16(2),        SfBDU8(4),   SfBDU16(5),        SfBDU8(7, 2),     SfBDU16(10),
                                     SfBDU32(12, 2),    SfBDU16(20), SfBDU32(22, 2),    SfBDBytes(30, 8), SfBDU16(38),
                                     SfBDBytes(40, 16), SfBDU32(56), SfBDBytes(60, 40), SfBDU32(100),     SfBDU16(104)};
constexpr SfBDClass ka700{.tableId = 0xa700, .packedSize = 108, .fields = ka700Fields};

// Every class above has an entry, 0x8700 included even though it is the base of 0x8701. Numbers 1
// and 2 are the text tables 0x7b00 and 0x9200, given SfBDTextRow as their row type; the other
// entries name no row type.
const SfBDIndexedType kTypes[] = {
    {1, SfBDType<kSfBDText7b00, SfBDTextRow>()},
    {2, SfBDType<kSfBDText9200, SfBDTextRow>()},
    {8, SfBDType<k6500>()},
    {9, SfBDType<k6600>()},
    {10, SfBDType<k6700>()},
    {11, SfBDType<k7700>()},
    {12, SfBDType<k6800>()},
    {13, SfBDType<k6900>()},
    {14, SfBDType<k6b00>()},
    {15, SfBDType<k6a00>()},
    {16, SfBDType<ka700>()},
    {28, SfBDType<k6c00>()},
    {29, SfBDType<k7000>()},
    {30, SfBDType<k7200>()},
    {31, SfBDType<k7300>()},
    {32, SfBDType<k7100>()},
    {33, SfBDType<k6d00>()},
    {34, SfBDType<k6e00>()},
    {35, SfBDType<k7f00>()},
    {45, SfBDType<k6f00>()},
    {46, SfBDType<k7600>()},
    {47, SfBDType<k8000>()},
    {48, SfBDType<k8100>()},
    {49, SfBDType<k8200>()},
    {50, SfBDType<ka200>()},
    {51, SfBDType<ka300>()},
    {52, SfBDType<k8700>()},
    {53, SfBDType<k8701>()},
    {71, SfBDType<k9100>()},
    {72, SfBDType<k7400>()},
    {73, SfBDType<k7500>()},
    {74, SfBDType<k7a00>()},
    {75, SfBDType<k9a00>()},
    {76, SfBDType<k8e00>()},
    {82, SfBDType<k7d00>()},
    {83, SfBDType<k9700>()},
    {86, SfBDType<k7e00>()},
};

}  // namespace

// Returns a view of the file-local static array, which stays valid for the whole run of the
// program.
std::span<const SfBDIndexedType> SfBDZoneSetTypes() { return kTypes; }
