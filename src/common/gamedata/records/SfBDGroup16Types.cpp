// Record classes of group 0x16: twelve tables below the abstract class 0x1600, which begins
// each row with a name of at most 39 bytes and its zero, and the halidom recharge table
// 0x160e on its own. None has links; the tables are reached through the links of 0x6f00
// and, for 0x160e, through its table pointer.
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/records/SfBDRecordTypes.h"

namespace {

constexpr SfBDField k1600Fields[] = {SfBDText(2, 40), SfBDU32(44, 2)};
constexpr SfBDClass k1600{.tableId = 0x1600, .packedSize = 52, .fields = k1600Fields};

constexpr SfBDField k1602Fields[] = {SfBDBytes(52, 24)};
constexpr SfBDField kU32At52[] = {SfBDU32(52)};
constexpr SfBDField k160aFields[] = {SfBDBytes(52, 8), SfBDU32(60)};
constexpr SfBDField k160cFields[] = {SfBDBytes(52, 3 * 88)};

constexpr SfBDClass k1602{.tableId = 0x1602, .packedSize = 76, .base = &k1600, .fields = k1602Fields};
constexpr SfBDClass k1603{.tableId = 0x1603, .packedSize = 56, .base = &k1600, .fields = kU32At52};
constexpr SfBDClass k1604{.tableId = 0x1604, .packedSize = 52, .base = &k1600};
constexpr SfBDClass k1605{.tableId = 0x1605, .packedSize = 52, .base = &k1600};
constexpr SfBDClass k1606{.tableId = 0x1606, .packedSize = 52, .base = &k1600};
constexpr SfBDClass k1607{.tableId = 0x1607, .packedSize = 56, .base = &k1600, .fields = kU32At52};
constexpr SfBDClass k1608{.tableId = 0x1608, .packedSize = 56, .base = &k1600, .fields = kU32At52};
constexpr SfBDClass k1609{.tableId = 0x1609, .packedSize = 56, .base = &k1600, .fields = kU32At52};
constexpr SfBDClass k160a{.tableId = 0x160a, .packedSize = 64, .base = &k1600, .fields = k160aFields};
constexpr SfBDClass k160b{.tableId = 0x160b, .packedSize = 52, .base = &k1600};
constexpr SfBDClass k160c{.tableId = 0x160c, .packedSize = 316, .base = &k1600, .fields = k160cFields};
constexpr SfBDClass k160d{.tableId = 0x160d, .packedSize = 316, .base = &k1600, .fields = k160cFields};

// The item level, then the recharge charge by quality 0 to 4.
constexpr SfBDField k160eFields[] = {SfBDU16(2), SfBDU32(4, 5)};
constexpr SfBDClass k160e{.tableId = 0x160e, .packedSize = 24, .fields = k160eFields};

const SfBDIndexedType kTypes[] = {
    {136, SfBDType<k1602>()}, {137, SfBDType<k1603>()}, {138, SfBDType<k1604>()}, {139, SfBDType<k1605>()},
    {140, SfBDType<k1606>()}, {141, SfBDType<k1607>()}, {142, SfBDType<k1608>()}, {143, SfBDType<k1609>()},
    {144, SfBDType<k160a>()}, {145, SfBDType<k160b>()}, {146, SfBDType<k160c>()}, {147, SfBDType<k160d>()},
    {148, SfBDType<k160e>()},
};

}  // namespace

std::span<const SfBDIndexedType> SfBDGroup16Types() { return kTypes; }
