// Small record tables of groups 0x63 to 0xb1: honor, mail fees, categories, the skill tree,
// camera effects, guild points, character titles and tables that the client only loads.
// All derive directly from SfBDRow.
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/records/SfBDRecordTypes.h"

namespace {

// Two u32 run from 4 to 12, and bytes 2 and 3 after the key carry no field. 0x6400, 0x8900, 0x8a00
// and 0xa500 share this list, all with packed size 12.
constexpr SfBDField kU32x2At4[] = {SfBDU32(4, 2)};
// Four u16 run from 2 to 10; only 0x9c00 uses this list.
constexpr SfBDField kU16x4At2[] = {SfBDU16(2, 4)};

constexpr SfBDField k6300Fields[] = {SfBDU8(2), SfBDBytes(3, 80), SfBDU32(84), SfBDU8(88), SfBDU32(92)};
// The fields end with the u32 at 92, which reaches the packed size 96; the u8 at 88 leaves 89 to
// 91 undeclared.
constexpr SfBDClass k6300{.tableId = 0x6300, .packedSize = 96, .fields = k6300Fields, .name = "TABLE_HONOR_BASE_DATA"};

constexpr SfBDClass k6400{.tableId = 0x6400, .packedSize = 12, .fields = kU32x2At4};

constexpr SfBDField k8300Fields[] = {SfBDBytes(2, 40), SfBDU32(44, 3)};
// 40 bytes start at 2, then three u32 run from 44 to 56.
constexpr SfBDClass k8300{.tableId = 0x8300, .packedSize = 56, .fields = k8300Fields};

// ---- Mail fees (group 0x88 to 0x8b): their keys cannot be set --------------------------------

constexpr SfBDField k8800Fields[] = {SfBDBytes(2, 40), SfBDU32(44, 2)};
constexpr SfBDClass k8800{.tableId = 0x8800, .packedSize = 52, .fields = k8800Fields, .setKeyEmpty = true};

constexpr SfBDLinkDecl k8900Links[] = {SfBDSingleTo(0x8800)};
// Its one link points into the fee table 0x8800 declared above.
constexpr SfBDClass k8900{
    .tableId = 0x8900, .packedSize = 12, .fields = kU32x2At4, .links = k8900Links, .setKeyEmpty = true};

constexpr SfBDClass k8a00{.tableId = 0x8a00, .packedSize = 12, .fields = kU32x2At4, .setKeyEmpty = true};

constexpr SfBDField k8b00Fields[] = {SfBDBytes(2, 40), SfBDU32(44, 2), SfBDU8(52)};
constexpr SfBDLinkDecl k8b00Links[] = {SfBDSingleTo(0x8a00)};
// The u8 at 52 ends at 53, three bytes under the size, and its single link points to 0x8a00.
constexpr SfBDClass k8b00{
    .tableId = 0x8b00, .packedSize = 56, .fields = k8b00Fields, .links = k8b00Links, .setKeyEmpty = true};

// ---- Categories: both links point into the table itself --------------------------------------

constexpr SfBDField k9500Fields[] = {SfBDU8(2), SfBDBytes(3, 40)};
// Index 0 is a single link to another category row and index 1 a list of them, both within 0x9500.
constexpr SfBDLinkDecl k9500Links[] = {SfBDSingleTo(0x9500), SfBDListTo(0x9500)};
// A u8 sits at 2 and 40 bytes run from 3 to 43; the packed size is 44.
constexpr SfBDClass k9500{.tableId = 0x9500,
                          .packedSize = 44,
                          .fields = k9500Fields,
                          .links = k9500Links,
                          .name = "TABLE_CATEGORY_BASE_DATA",
                          .setKeyEmpty = true};

// ---- Groups 0x9b to 0xa0 --------------------------------------------------------------------------

constexpr SfBDClass k9c00{.tableId = 0x9c00, .packedSize = 10, .fields = kU16x4At2};

constexpr SfBDField k9b00Fields[] = {SfBDU16(2, 2), SfBDU8(6), SfBDU16(8, 2), SfBDU32(12)};
constexpr SfBDLinkDecl k9b00Links[] = {SfBDListTo(0x9c00)};
// Its list points at 0x9c00 rows, and its fields end with the u32 at 12, so the size is 16.
constexpr SfBDClass k9b00{.tableId = 0x9b00, .packedSize = 16, .fields = k9b00Fields, .links = k9b00Links};

constexpr SfBDField k9e00Fields[] = {SfBDU8(2), SfBDU32(4)};
// A u8 sits at 2 and a u32 at 4 that ends at 8.
constexpr SfBDClass k9e00{.tableId = 0x9e00, .packedSize = 8, .fields = k9e00Fields};

// The key alone, and two links to position rows.
constexpr SfBDLinkDecl k9f00Links[] = {SfBDSingleTo(0x6900), SfBDSingleTo(0x6900)};
// The packed size 2 holds only the key. Both links go to 0x6900 and are told apart only by their
// position, 0 or 1.
constexpr SfBDClass k9f00{.tableId = 0x9f00, .packedSize = 2, .links = k9f00Links};

constexpr SfBDField ka000Fields[] = {SfBDU8(2), SfBDU16(4, 3), SfBDU32(12), SfBDU16(16), SfBDF64(24)};
// The f64 at 24 ends at the packed size 32, and bytes 18 to 23 after the u16 at 16 carry no field.
constexpr SfBDClass ka000{.tableId = 0xa000, .packedSize = 32, .fields = ka000Fields};

// The skill tree. A new row's entries are 0, as every field of a record is before its import.
constexpr SfBDField ka100Fields[] = {SfBDU16(2, 5), SfBDBytes(12, 16), SfBDU32(28)};
// Five u16 run from 2 to 12, 16 bytes run to 28 and a u32 runs to 32.
constexpr SfBDClass ka100{.tableId = 0xa100, .packedSize = 32, .fields = ka100Fields};

// ---- Groups 0xa4 to 0xb1 --------------------------------------------------------------------------

constexpr SfBDField ka400Fields[] = {SfBDU32(4)};
// One u32 sits at 4; bytes 2 and 3 carry no field.
constexpr SfBDClass ka400{.tableId = 0xa400, .packedSize = 8, .fields = ka400Fields};

constexpr SfBDClass ka500{.tableId = 0xa500, .packedSize = 12, .fields = kU32x2At4};

constexpr SfBDField ka600Fields[] = {SfBDBytes(2, 16), SfBDU32(18)};
// Fields may sit at offsets that are not multiples of 4: the u32 at 18 follows the 16 bytes
// directly and ends at the packed size 22.
constexpr SfBDClass ka600{.tableId = 0xa600, .packedSize = 22, .fields = ka600Fields};

constexpr SfBDField ka800Fields[] = {SfBDU8(2, 3),   SfBDU16(6, 2),     SfBDU8(10),
                                     SfBDU16(12, 2), SfBDBytes(16, 24), SfBDU32(40, 4)};
// The four u32 from 40 end at 56.
constexpr SfBDClass ka800{.tableId = 0xa800, .packedSize = 56, .fields = ka800Fields};

// Their 40-byte texts may fill the field; readers take them within it.
constexpr SfBDField ka801Fields[] = {SfBDBytes(2, 40), SfBDU8(42, 3), SfBDU16(46, 4), SfBDU32(56)};
// The 40-byte text runs from 2 to 42, and the u32 at 56 ends at 60.
constexpr SfBDClass ka801{.tableId = 0xa801, .packedSize = 60, .fields = ka801Fields};

constexpr SfBDField ka802Fields[] = {SfBDBytes(2, 40), SfBDU8(42), SfBDBytes(44, 8), SfBDU32(52), SfBDU16(56, 2)};
// It has the same text position as 0xa801, and its two u16 from 56 end at 60.
constexpr SfBDClass ka802{.tableId = 0xa802, .packedSize = 60, .fields = ka802Fields};

// Sealing-item count by level band 0 to 6.
constexpr SfBDField ka900Fields[] = {SfBDU8(2, 7)};
// Band b is the u8 at 2 + b, so band 0 is at 2 and band 6 at 8; the size 10 runs one byte beyond.
constexpr SfBDClass ka900{.tableId = 0xa900, .packedSize = 10, .fields = ka900Fields};

// Two percentage multipliers.
constexpr SfBDField kaa00Fields[] = {SfBDU8(2, 2)};
// The multipliers are the u8 at 2 and the u8 at 3.
constexpr SfBDClass kaa00{.tableId = 0xaa00, .packedSize = 4, .fields = kaa00Fields};

constexpr SfBDField kab00Fields[] = {SfBDU8(2, 5), SfBDBytes(8, 40)};
// Five u8 run from 2 to 7 and 40 bytes from 8 to 48.
constexpr SfBDClass kab00{.tableId = 0xab00, .packedSize = 48, .fields = kab00Fields};

constexpr SfBDField kac00Fields[] = {SfBDU16(2),        SfBDU8(4, 5),   SfBDU32(12, 4),
                                     SfBDBytes(28, 64), SfBDU32(92, 2), SfBDU16(100, 4)};
// The four u16 from 100 end at 108.
constexpr SfBDClass kac00{.tableId = 0xac00, .packedSize = 108, .fields = kac00Fields};

constexpr SfBDField kad00Fields[] = {SfBDU16(2, 2)};
// Two u16 run from 2 to 6.
constexpr SfBDClass kad00{.tableId = 0xad00, .packedSize = 6, .fields = kad00Fields};

constexpr SfBDField kae00Fields[] = {SfBDU32(8, 6), SfBDU16(32), SfBDU32(36)};
// Six u32 run from 8 to 32, a u16 sits at 32 and a u32 at 36 ends at 40; bytes 2 to 7 carry no
// field.
constexpr SfBDClass kae00{.tableId = 0xae00, .packedSize = 40, .fields = kae00Fields};

constexpr SfBDField kaf00Fields[] = {SfBDU16(4),        SfBDU32(8, 3),     SfBDU16(20),
                                     SfBDBytes(22, 16), SfBDU32(38),       SfBDBytes(42, 16),
                                     SfBDU32(58),       SfBDBytes(64, 40), SfBDU32(104, 4)};
// The u32 at 38 and the one at 58 are off 4-byte boundaries, and the four u32 from 104 end at 120.
constexpr SfBDClass kaf00{.tableId = 0xaf00, .packedSize = 120, .fields = kaf00Fields};

// Character titles, with three text rows.
constexpr SfBDField kb000Fields[] = {SfBDU32(4, 2), SfBDBytes(12, 56), SfBDU32(68), SfBDBytes(72, 64), SfBDU16(136)};
// There is one single link to 0x0100 per text row, at indices 0 to 2.
constexpr SfBDLinkDecl kb000Links[] = {SfBDSingleTo(0x0100), SfBDSingleTo(0x0100), SfBDSingleTo(0x0100)};
// The u16 at 136 ends at 138, two bytes under 140.
constexpr SfBDClass kb000{.tableId = 0xb000, .packedSize = 140, .fields = kb000Fields, .links = kb000Links};

constexpr SfBDField kb100Fields[] = {SfBDU32(4, 2), SfBDBytes(12, 96), SfBDU32(108, 2)};
// The two u32 from 108 end at 116.
constexpr SfBDClass kb100{.tableId = 0xb100, .packedSize = 116, .fields = kb100Fields};

// Entries run in ascending registry index, not table id, so 0xa100 at 111 comes first. The indices
// interleave with those of SfBDSmallTypes, such as 112 to 115 there.
const SfBDIndexedType kTypes[] = {
    {111, SfBDType<ka100>()}, {149, SfBDType<k8300>()}, {154, SfBDType<k8800>()}, {155, SfBDType<k8900>()},
    {156, SfBDType<k8a00>()}, {157, SfBDType<k8b00>()}, {158, SfBDType<k9500>()}, {161, SfBDType<k9e00>()},
    {166, SfBDType<kae00>()}, {167, SfBDType<kaf00>()}, {170, SfBDType<k6300>()}, {171, SfBDType<k6400>()},
    {172, SfBDType<k9c00>()}, {173, SfBDType<k9b00>()}, {174, SfBDType<k9f00>()}, {176, SfBDType<ka000>()},
    {177, SfBDType<ka400>()}, {178, SfBDType<ka500>()}, {179, SfBDType<ka600>()}, {180, SfBDType<ka800>()},
    {181, SfBDType<ka801>()}, {182, SfBDType<ka802>()}, {183, SfBDType<ka900>()}, {184, SfBDType<kaa00>()},
    {189, SfBDType<kab00>()}, {190, SfBDType<kac00>()}, {191, SfBDType<kad00>()}, {193, SfBDType<kb000>()},
    {194, SfBDType<kb100>()},
};

}  // namespace

// It returns a view of the static array, valid for the program's whole run.
std::span<const SfBDIndexedType> SfBDSmallHighTypes() { return kTypes; }
