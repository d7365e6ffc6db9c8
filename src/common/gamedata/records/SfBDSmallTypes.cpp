// Small record tables of groups 0x09 to 0x29: guilds, motions ("TABLE_MOTION_BASE_DATA",
// a registered type that is also the base of 0x0f01 and 0x0f02), the name lists read at
// start-up, item options and sets, the premium shop and event coupons, and a few tables
// that the client only loads.
#include "common/gamedata/records/SfBDRecordTypes.h"
#include "common/gamedata/records/SfItemSetData.h"

namespace {

// ---- Guilds -----------------------------------------------------------------------------------

constexpr SfBDField k0900Fields[] = {SfBDU16(2), SfBDU32(4), SfBDU16(8)};
constexpr SfBDLinkDecl k0900Links[] = {SfBDListTo(0x0a00)};
constexpr SfBDClass k0900{.tableId = 0x0900, .packedSize = 12, .fields = k0900Fields, .links = k0900Links};

constexpr SfBDField k0a00Fields[] = {SfBDBytes(2, 40), SfBDU32(44)};
constexpr SfBDClass k0a00{.tableId = 0x0a00, .packedSize = 48, .fields = k0a00Fields, .name = "TABLE_GUILD_CLASS_DATA"};

constexpr SfBDField k0b01Fields[] = {SfBDU16(2, 5)};
constexpr SfBDClass k0b01{.tableId = 0x0b01, .packedSize = 12, .fields = k0b01Fields};

constexpr SfBDField k0b02Fields[] = {SfBDU8(2, 2), SfBDU16(4)};
constexpr SfBDClass k0b02{.tableId = 0x0b02, .packedSize = 6, .fields = k0b02Fields};

// ---- Motions ----------------------------------------------------------------------------------

// The u32 at 116 is the motion's flag word.
constexpr SfBDField k0f00Fields[] = {SfBDBytes(2, 40), SfBDBytes(42, 64), SfBDU32(108),
                                     SfBDU16(112),     SfBDU32(116),      SfBDU16(120, 3)};
constexpr SfBDLinkDecl kTextSingle[] = {SfBDSingleTo(0x0100)};
constexpr SfBDClass k0f00{.tableId = 0x0f00,
                          .packedSize = 128,
                          .fields = k0f00Fields,
                          .links = kTextSingle,
                          .name = "TABLE_MOTION_BASE_DATA"};

constexpr SfBDField k0f01Fields[] = {SfBDU16(128)};
constexpr SfBDClass k0f01{.tableId = 0x0f01, .packedSize = 132, .base = &k0f00, .fields = k0f01Fields};
// Its own text link comes after the one of 0x0f00.
constexpr SfBDClass k0f02{
    .tableId = 0x0f02, .packedSize = 132, .base = &k0f00, .fields = k0f01Fields, .links = kTextSingle};

// ---- Name lists read at start-up ---------------------------------------------------------------

constexpr SfBDField k1300Fields[] = {SfBDBytes(2, 16), SfBDU32(18)};
constexpr SfBDClass k1300{.tableId = 0x1300, .packedSize = 22, .fields = k1300Fields};

constexpr SfBDField k1800Fields[] = {SfBDBytes(2, 64)};
constexpr SfBDClass k1800{.tableId = 0x1800, .packedSize = 66, .fields = k1800Fields};

// ---- Groups 0x19 and 0x1a --------------------------------------------------------------------------

constexpr SfBDField k1901Fields[] = {SfBDU32(4),  SfBDU16(8, 3),    SfBDU8(14),  SfBDBytes(16, 8),
                                     SfBDU32(24), SfBDBytes(28, 8), SfBDU32(36), SfBDU16(40)};
constexpr SfBDClass k1901{.tableId = 0x1901, .packedSize = 44, .fields = k1901Fields};

constexpr SfBDField k1a00Fields[] = {SfBDU32(4)};
constexpr SfBDLinkDecl k1a00Links[] = {SfBDSingleTo(0x1400), SfBDSingleTo(0x1000), SfBDSingleTo(0x0400),
                                       SfBDSingleTo(0x1200), SfBDSingleTo(0x0500)};
constexpr SfBDClass k1a00{.tableId = 0x1a00, .packedSize = 8, .fields = k1a00Fields, .links = k1a00Links};

// ---- Item options and sets ----------------------------------------------------------------------

// The item options (SfItemOptionData): a fixed flag; 60 slot records of 16 bytes (f32 stored
// value, 4 bytes, f32 coefficient, f32 base); two u32; the value lists of slots 38 to 40.
constexpr SfBDField k2100Fields[] = {SfBDU32(4),       SfBDBytes(8, 60 * 16), SfBDU32(968, 2),
                                     SfBDU32(976, 10), SfBDU32(1016, 10),     SfBDU32(1056, 9)};
constexpr SfBDClass k2100{.tableId = 0x2100, .packedSize = 1092, .fields = k2100Fields};

// The item sets (SfItemSetData): twelve listed items from offset 48.
constexpr SfBDField k2500Fields[] = {SfBDBytes(2, 40),  SfBDU32(44), SfBDU16(48, 12),
                                     SfBDBytes(72, 16), SfBDU32(88), SfBDU16(92)};
constexpr SfBDClass k2500{.tableId = 0x2500, .packedSize = 96, .fields = k2500Fields};

// Its packed row is the key alone; its content is the two links.
constexpr SfBDLinkDecl k2200Links[] = {SfBDListTo(0x068c), SfBDSingleTo(0x0700)};
constexpr SfBDClass k2200{.tableId = 0x2200, .packedSize = 2, .links = k2200Links};

// ---- Premium shop ----------------------------------------------------------------------------------

constexpr SfBDField k2300Fields[] = {SfBDBytes(2, 40), SfBDBytes(42, 100), SfBDBytes(142, 64),
                                     SfBDU16(206),     SfBDU8(208, 3),     SfBDU32(212),
                                     SfBDU16(216, 2),  SfBDU32(220, 2),    SfBDU8(228)};
constexpr SfBDLinkDecl k2300Links[] = {SfBDListTo(0x2400)};
constexpr SfBDClass k2300{.tableId = 0x2300, .packedSize = 232, .fields = k2300Fields, .links = k2300Links};

constexpr SfBDField k2400Fields[] = {SfBDU16(2), SfBDU32(4), SfBDU16(8)};
constexpr SfBDClass k2400{.tableId = 0x2400, .packedSize = 12, .fields = k2400Fields};

constexpr SfBDField k2600Fields[] = {SfBDU32(4, 4)};
constexpr SfBDClass k2600{.tableId = 0x2600, .packedSize = 20, .fields = k2600Fields};

// ---- Event coupons and the table of group 0x29: their keys cannot be set ---------------------------

constexpr SfBDField k2700Fields[] = {SfBDBytes(2, 100), SfBDBytes(102, 64), SfBDU8(166)};
constexpr SfBDLinkDecl k2700Links[] = {SfBDListTo(0x2800)};
constexpr SfBDClass k2700{
    .tableId = 0x2700, .packedSize = 168, .fields = k2700Fields, .links = k2700Links, .setKeyEmpty = true};

constexpr SfBDField k2800Fields[] = {SfBDU16(2), SfBDBytes(4, 8), SfBDU16(12), SfBDBytes(14, 8), SfBDU16(22, 3)};
constexpr SfBDClass k2800{.tableId = 0x2800, .packedSize = 28, .fields = k2800Fields, .setKeyEmpty = true};

constexpr SfBDField k2900Fields[] = {SfBDBytes(2, 40),  SfBDU32(44, 2),  SfBDBytes(52, 16), SfBDU32(68),
                                     SfBDU16(72, 6),    SfBDU8(84, 2),   SfBDBytes(88, 8),  SfBDU32(96),
                                     SfBDBytes(100, 8), SfBDU32(108, 2), SfBDU16(116)};
constexpr SfBDClass k2900{.tableId = 0x2900, .packedSize = 124, .fields = k2900Fields, .setKeyEmpty = true};

const SfBDIndexedType kTypes[] = {
    {112, SfBDType<k0f00>()},
    {113, SfBDType<k0f01>()},
    {114, SfBDType<k0f02>()},
    {115, SfBDType<k1300>()},
    {150, SfBDType<k1800>()},
    {151, SfBDType<k1a00>()},
    {152, SfBDType<k1901>()},
    {159, SfBDType<k2100>()},
    {160, SfBDType<k2200>()},
    {162, SfBDType<k0900>()},
    {163, SfBDType<k0a00>()},
    {164, SfBDType<k0b02>()},
    {165, SfBDType<k0b01>()},
    {168, SfBDType<k2300>()},
    {169, SfBDType<k2400>()},
    {185, SfBDType<k2600>()},
    {186, SfBDType<k2500, SfItemSetData>()},
    {187, SfBDType<k2800>()},
    {188, SfBDType<k2700>()},
    {192, SfBDType<k2900>()},
};

}  // namespace

std::span<const SfBDIndexedType> SfBDSmallTypes() { return kTypes; }
