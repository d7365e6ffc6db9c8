// Status-effect record classes: group 0x14 ("TABLE_STATUS_DATA"), and table 0x8500 that
// every status effect names.
//
// Every status effect derives from the root 0x1400 and has exactly its two links; the
// classes below it add fields only. 0x1401 and its types answer the kind test with yes.
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/gamedata/records/SfBDRecordTypes.h"

namespace {

// Each field starts where the one before it ends, up to the packed size: 40 bytes at 2 end at 42,
// four 64-byte blocks end at 298, a u16 at 300, two u32 at 308 and two u16 at 312.
constexpr SfBDField k1400Fields[] = {SfBDBytes(2, 40), SfBDBytes(42, 4 * 64), SfBDU16(298), SfBDU32(300, 2),
                                     SfBDU16(308, 2)};
// One single link into table 0x8500, which is defined at the end of this file, then a list into
// 0x0769; no class further down declares links of its own.
constexpr SfBDLinkDecl k1400Links[] = {SfBDSingleTo(0x8500), SfBDListTo(0x0769)};
constexpr SfBDClass k1400{
    .tableId = 0x1400, .packedSize = 312, .fields = k1400Fields, .links = k1400Links, .name = "TABLE_STATUS_DATA"};

// Begins at 312, where the root ends: three u16 fill 312 to 317, bytes 318 and 319 carry no field,
// and three u32 fill 320 to 331, giving 332.
constexpr SfBDField k1401Fields[] = {SfBDU16(312, 3), SfBDU32(320, 3)};
constexpr SfBDClass k1401{.tableId = 0x1401,
                          .packedSize = 332,
                          .base = &k1400,
                          .fields = k1401Fields,
                          .kindTests = SfBDKinds(kSfStatusTest14)};

// One u32 after the root's 312 bytes gives 316; 0x1435 further down builds on this class.
constexpr SfBDField k1434Fields[] = {SfBDU32(312)};
constexpr SfBDClass k1434{.tableId = 0x1434, .packedSize = 316, .base = &k1400, .fields = k1434Fields};

// ---- Below 0x1401 ---------------------------------------------------------------------------

constexpr SfBDField kU8At332[] = {SfBDU8(332)};
// Shared by 0x143a, 0x143b and 0x143c: a u32 at 332, for a size of 336.
constexpr SfBDField kU32At332[] = {SfBDU32(332)};
// Shared by 0x140f and 0x143e: a u16 at 332, two bytes without a field, then a u32 at 336, for a
// size of 340.
constexpr SfBDField kU16U32At332[] = {SfBDU16(332), SfBDU32(336)};

// A u8 at 332 with three bytes after it up to 336; 0x1439 and 0x143f share the same list.
constexpr SfBDClass k140b{.tableId = 0x140b, .packedSize = 336, .base = &k1401, .fields = kU8At332};
// This class and 0x140d, 0x140e, 0x1440 and 0x1441 add no field, so each is the 332-byte layout of
// 0x1401 under another table id.
constexpr SfBDClass k140c{.tableId = 0x140c, .packedSize = 332, .base = &k1401};
constexpr SfBDClass k140d{.tableId = 0x140d, .packedSize = 332, .base = &k1401};
constexpr SfBDClass k140e{.tableId = 0x140e, .packedSize = 332, .base = &k1401};
constexpr SfBDClass k140f{.tableId = 0x140f, .packedSize = 340, .base = &k1401, .fields = kU16U32At332};

constexpr SfBDField k1410Fields[] = {SfBDU8(332), SfBDU32(336, 4), SfBDU16(352), SfBDU8(354)};
constexpr SfBDClass k1410{.tableId = 0x1410, .packedSize = 356, .base = &k1401, .fields = k1410Fields};

// 39 * 3 = 117 u32 take 468 bytes, from 332 to 799, and two more u32 end at 808.
constexpr SfBDField k1411Fields[] = {SfBDU32(332, 39 * 3), SfBDU32(800, 2)};
constexpr SfBDClass k1411{.tableId = 0x1411, .packedSize = 808, .base = &k1401, .fields = k1411Fields};

constexpr SfBDField k1438Fields[] = {SfBDU8(332), SfBDU32(336)};
constexpr SfBDClass k1438{.tableId = 0x1438, .packedSize = 340, .base = &k1401, .fields = k1438Fields};
constexpr SfBDClass k1439{.tableId = 0x1439, .packedSize = 336, .base = &k1401, .fields = kU8At332};
constexpr SfBDClass k143a{.tableId = 0x143a, .packedSize = 336, .base = &k1401, .fields = kU32At332};
constexpr SfBDClass k143b{.tableId = 0x143b, .packedSize = 336, .base = &k1401, .fields = kU32At332};
constexpr SfBDClass k143c{.tableId = 0x143c, .packedSize = 336, .base = &k1401, .fields = kU32At332};

constexpr SfBDField k143dFields[] = {SfBDU32(332, 2), SfBDBytes(340, 400), SfBDU32(740)};
constexpr SfBDClass k143d{.tableId = 0x143d, .packedSize = 744, .base = &k1401, .fields = k143dFields};
constexpr SfBDClass k143e{.tableId = 0x143e, .packedSize = 340, .base = &k1401, .fields = kU16U32At332};
constexpr SfBDClass k143f{.tableId = 0x143f, .packedSize = 336, .base = &k1401, .fields = kU8At332};
constexpr SfBDClass k1440{.tableId = 0x1440, .packedSize = 332, .base = &k1401};
constexpr SfBDClass k1441{.tableId = 0x1441, .packedSize = 332, .base = &k1401};

// ---- Below 0x1400 and 0x1434 ------------------------------------------------------------------

constexpr SfBDField k1433Fields[] = {SfBDU16(312)};
constexpr SfBDClass k1433{.tableId = 0x1433, .packedSize = 316, .base = &k1400, .fields = k1433Fields};

constexpr SfBDField k1435Fields[] = {SfBDU32(316), SfBDU8(320)};
// Fields start at 316, the end of 0x1434, not at the root's 312: a u32 at 316 and a u8 at 320,
// padded to 324.
constexpr SfBDClass k1435{.tableId = 0x1435, .packedSize = 324, .base = &k1434, .fields = k1435Fields};

constexpr SfBDField k1436Fields[] = {SfBDU32(312, 2)};
constexpr SfBDClass k1436{.tableId = 0x1436, .packedSize = 320, .base = &k1400, .fields = k1436Fields};

// ---- The table every status effect names --------------------------------------------------------

constexpr SfBDField k8500Fields[] = {SfBDText(2, 128), SfBDU8(130)};
// Has no base and no links: a 128-byte text field at 2 and a u8 at 130, for a size of 132.
constexpr SfBDClass k8500{.tableId = 0x8500, .packedSize = 132, .fields = k8500Fields};

// Pairs a number with each leaf class; 0x1400, 0x1401 and 0x1434 serve only as bases and have no
// entry. The numbers are not in table-id order: 133 holds 0x1441 and 135 holds 0x1440.
const SfBDIndexedType kTypes[] = {
    {116, SfBDType<k140b>()}, {117, SfBDType<k1433>()}, {118, SfBDType<k140c>()}, {119, SfBDType<k140d>()},
    {120, SfBDType<k140e>()}, {121, SfBDType<k140f>()}, {122, SfBDType<k1410>()}, {123, SfBDType<k1411>()},
    {124, SfBDType<k1435>()}, {125, SfBDType<k1436>()}, {126, SfBDType<k1438>()}, {127, SfBDType<k1439>()},
    {128, SfBDType<k143a>()}, {129, SfBDType<k143b>()}, {130, SfBDType<k143c>()}, {131, SfBDType<k143d>()},
    {132, SfBDType<k143e>()}, {133, SfBDType<k1441>()}, {134, SfBDType<k143f>()}, {135, SfBDType<k1440>()},
    {153, SfBDType<k8500>()},
};

}  // namespace

// Returns a view of the file-local static array, which stays valid for the whole run of the
// program.
std::span<const SfBDIndexedType> SfBDStatusTypes() { return kTypes; }
