// The packed rows of the program's record types: every type round-trips, export writes the
// whole row, texts stay inside their fields, and the fields that other code reads are there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/gamedata/records/RegistryTestSupport.h"
#include "common/gamedata/records/SfItemSetData.h"

namespace {

using namespace gbdtest;

RowPtr ImportedRow(uint16_t table, const std::vector<uint8_t>& packed) {
    RowPtr row(EntryOf(table).factory());
    EXPECT_TRUE(row->Import(packed)) << std::hex << table;
    return row;
}

// Export into a buffer that already holds `fill`.
std::vector<uint8_t> ExportOver(const SfBDRow& row, uint8_t fill, size_t size) {
    std::vector<uint8_t> out(size + 16, fill);
    uint32_t length = 0;
    EXPECT_TRUE(row.Export(out, &length));
    out.resize(length);
    return out;
}

TEST(SfBDRecordLayout, EveryTypeRoundTripsByteForByte) {
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        for (uint32_t seed : {1u, 77u, 4096u}) {
            const std::vector<uint8_t> packed = FilledRow(e, uint16_t(seed), seed);
            RowPtr row = ImportedRow(uint16_t(e.tableId), packed);
            EXPECT_EQ(row->Key(), uint16_t(seed));
            EXPECT_EQ(ExportOver(*row, 0, packed.size()), packed) << std::hex << e.tableId;
            // Imported again from its own export, the row exports the same bytes.
            RowPtr again = ImportedRow(uint16_t(e.tableId), GbdExportRow(*row));
            EXPECT_EQ(GbdExportRow(*again), packed) << std::hex << e.tableId;
        }
    }
}

// Bytes between fields are written as zeros, whatever the buffer held; the one byte that
// holds bit fields (0x068c, byte 304) keeps the buffer's other bits.
TEST(SfBDRecordLayout, ExportWritesEveryByteOfThePackedRow) {
    for (const SfBDTypeEntry& e : SfBDTypeTable()) {
        const std::vector<uint8_t> packed = FilledRow(e, 9, 5);
        RowPtr row = ImportedRow(uint16_t(e.tableId), packed);
        std::vector<uint8_t> out = ExportOver(*row, 0xEE, packed.size());
        if (e.tableId == 0x068c) {
            EXPECT_EQ(out[304], (0xEE & ~0x03) | (packed[304] & 0x03));
            out[304] = packed[304];
        }
        EXPECT_EQ(out, packed) << std::hex << e.tableId;
    }
    // Bytes 2 and 3 of a 0xb100 row belong to no field.
    std::vector<uint8_t> b100(116, 0);
    for (size_t i = 0; i < b100.size(); ++i) b100[i] = uint8_t(i + 1);
    RowPtr row = ImportedRow(0xb100, b100);
    const std::vector<uint8_t> out = ExportOver(*row, 0xEE, 116);
    ASSERT_EQ(out.size(), 116u);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(out[115], 116);
}

TEST(SfBDRecordLayout, Table068cKeepsOnlyTwoBitsOfByte304) {
    std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(0x068c).cls, 4);
    packed[304] = 0xA6;  // bits 1 and 2, 5 and 7
    packed[305] = 0x5A;
    RowPtr row = ImportedRow(0x068c, packed);
    EXPECT_EQ(row->U8(304), 0x02);
    const std::vector<uint8_t> over = ExportOver(*row, 0x81, 312);
    EXPECT_EQ(over[304], 0x82) << "bits 0 and 1 from the row, the rest from the buffer";
    EXPECT_EQ(over[305], 0x5A);
}

TEST(SfBDRecordLayout, RowsMadeOfTheirBasesPartsAlone) {
    // 0x0504 is the 264 bytes of class 0x0533 and nothing more; 0x1440 the 332 of 0x1401;
    // 0x2200 and 0x9f00 the key alone.
    for (const auto& [table, size] :
         {std::pair{0x0504, 264u}, {0x1440, 332u}, {0x2200, 2u}, {0x9f00, 2u}, {0x0650, 144u}, {0x072d, 1232u}}) {
        const SfBDTypeEntry& e = EntryOf(uint16_t(table));
        EXPECT_TRUE(e.cls->fields.empty()) << std::hex << table;
        EXPECT_EQ(e.cls->packedSize, size) << std::hex << table;
        if (e.cls->base) {
            EXPECT_EQ(e.cls->base->packedSize, size) << std::hex << table;
        }
        EXPECT_EQ(GbdExportRow(*ImportedRow(uint16_t(table), FilledRow(e, 3, 3))).size(), size);
    }
}

TEST(SfBDRecordLayout, BlocksAndFloatsMoveBitForBit) {
    // 0x0767: the 508 bytes of 0x0700, then its 5,984-byte block at 508.
    std::vector<uint8_t> skill = FilledRow(EntryOf(0x0767), 8, 8);
    for (size_t i = 508; i < 6492; ++i) skill[i] = uint8_t(i * 7);
    const std::vector<uint8_t> skillOut = GbdExportRow(*ImportedRow(0x0767, skill));
    ASSERT_EQ(skillOut.size(), 6492u);
    EXPECT_EQ(skillOut, skill);
    // 0x060c: the 64-byte block at 336.
    std::vector<uint8_t> item = GbdPackedRow(*EntryOf(0x060c).cls, 2);
    for (size_t i = 0; i < 64; ++i) item[336 + i] = uint8_t(0xC0 + i);
    EXPECT_EQ(GbdExportRow(*ImportedRow(0x060c, item)), item);
    // A signalling NaN with a payload in 0xa000's f64 and 0x6600's f32.
    std::vector<uint8_t> a000 = GbdPackedRow(*EntryOf(0xa000).cls, 1);
    GbdPut(a000, 24, uint64_t(0x7FF0000000000BADull));
    RowPtr a = ImportedRow(0xa000, a000);
    uint64_t bits64 = 0;
    const double d = a->F64(24);
    std::memcpy(&bits64, &d, 8);
    EXPECT_EQ(bits64, 0x7FF0000000000BADull);
    EXPECT_EQ(GbdExportRow(*a), a000);
    std::vector<uint8_t> npcSet = GbdPackedRow(*EntryOf(0x6600).cls, 1);
    GbdPut(npcSet, 116, uint32_t(0x7F800123));
    EXPECT_EQ(GbdExportRow(*ImportedRow(0x6600, npcSet)), npcSet);
}

// The fields that the shared game rules, the start-up and the zones read are covered by the
// descriptions, so they survive the import.
TEST(SfBDRecordLayout, FieldsThatOtherCodeReads) {
    struct Read {
        uint16_t table;
        uint32_t offset;
        uint32_t width;
    };
    const Read reads[] = {
        {0x060b, 42, 1},  {0x060b, 48, 4},  {0x060b, 128, 4}, {0x060b, 136, 2},  {0x060b, 144, 4}, {0x060b, 168, 4},
        {0x060b, 304, 1}, {0x0674, 152, 2}, {0x0f00, 116, 4}, {0x0f01, 116, 4},  {0xa400, 4, 4},   {0x2100, 4, 4},
        {0x2100, 8, 4},   {0x2100, 16, 4},  {0x2100, 20, 4},  {0x2100, 952, 4},  {0x2100, 976, 4}, {0x2100, 1088, 4},
        {0x160e, 2, 2},   {0x160e, 20, 4},  {0xa900, 8, 1},   {0xaa00, 3, 1},    {0x9a00, 8, 2},   {0x2500, 48, 2},
        {0x2500, 70, 2},  {0x1300, 2, 16},  {0x1800, 2, 64},  {0x0302, 468, 20},
    };
    for (const Read& r : reads) {
        std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(r.table).cls, 1);
        for (uint32_t i = 0; i < r.width; ++i) packed[r.offset + i] = uint8_t(0x41 + i);
        RowPtr row = ImportedRow(r.table, packed);
        for (uint32_t i = 0; i < r.width; ++i)
            EXPECT_EQ(row->U8(r.offset + i), 0x41 + i) << std::hex << r.table << " offset " << std::dec << r.offset + i;
    }
}

// A name that fills its whole field is ended inside it.
TEST(SfBDRecordLayout, TextsEndInsideTheirFields) {
    struct Case {
        uint16_t table;
        uint32_t offset;
        uint32_t size;
    };
    for (const Case c : {Case{0x1602, 2, 40}, {0x160d, 2, 40}, {0x0c00, 2, 40}, {0x8500, 2, 128}}) {
        std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(c.table).cls, 1);
        std::memset(packed.data() + c.offset, 'n', c.size);
        RowPtr row = ImportedRow(c.table, packed);
        EXPECT_EQ(row->TextField(c.offset, c.size), std::string(c.size - 1, 'n')) << std::hex << c.table;
        const std::vector<uint8_t> out = GbdExportRow(*row);
        EXPECT_EQ(out[c.offset + c.size - 1], 0) << std::hex << c.table;
        EXPECT_EQ(out[c.offset + c.size - 2], 'n');
    }
    // Opaque blocks are moved whole; readers bound them by the field.
    std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(0xa801).cls, 1);
    std::memset(packed.data() + 2, 'n', 40);
    RowPtr row = ImportedRow(0xa801, packed);
    EXPECT_EQ(row->TextField(2, 40), std::string(40, 'n'));
    EXPECT_EQ(GbdExportRow(*row), packed);
}

TEST(SfBDRecordLayout, ANewSkillTreeRowIsZero) {
    RowPtr row(EntryOf(0xa100).factory());
    for (uint32_t offset = 2; offset < 32; ++offset) EXPECT_EQ(row->U8(offset), 0) << offset;
}

// ---- Item-set index ------------------------------------------------------------------------

std::vector<uint8_t> SetRow(uint16_t key, std::vector<uint16_t> items) {
    std::vector<uint8_t> packed = GbdPackedRow(*EntryOf(0x2500).cls, key);
    for (size_t i = 0; i < items.size(); ++i) GbdPut(packed, 48 + 2 * i, items[i]);
    return packed;
}

TEST(SfItemSetData, TheFirstSetThatListsAnItemWins) {
    SfBaseCtrl store(true);
    ASSERT_NE(LoadRow(EntryOf(0x2500), SetRow(3, {1200, 0, 1201, 0, 0, 0, 0, 0, 0, 0, 0, 1299})), nullptr);
    ASSERT_NE(LoadRow(EntryOf(0x2500), SetRow(8, {1201, 1200, 1300})), nullptr);
    EXPECT_EQ(GetItemSetKey(1200), 3);
    EXPECT_EQ(GetItemSetKey(1201), 3);
    EXPECT_EQ(GetItemSetKey(1299), 3) << "the twelfth place counts";
    EXPECT_EQ(GetItemSetKey(1300), 8);
    EXPECT_EQ(GetItemSetKey(1202), 0);
    EXPECT_EQ(GetItemSetKey(0), 0) << "0 marks an empty place";
    EXPECT_EQ(store.ItemSetIndex().count(0), 0u);
}

TEST(SfItemSetData, TheIndexGoesWithTheStore) {
    {
        SfBaseCtrl store(true);
        LoadRow(EntryOf(0x2500), SetRow(3, {500}));
        EXPECT_EQ(GetItemSetKey(500), 3);
    }
    EXPECT_EQ(GetItemSetKey(500), 0) << "no store";
    SfBaseCtrl next(true);
    EXPECT_EQ(GetItemSetKey(500), 0) << "a new store starts with an empty index";
    LoadRow(EntryOf(0x2500), SetRow(4, {500}));
    EXPECT_EQ(GetItemSetKey(500), 4);
}

// A second row with the same key is imported into the first; its items join the index
// under that key unless a set lists them already.
TEST(SfItemSetData, ARepeatedKeyAddsItsItems) {
    SfBaseCtrl store(true);
    SfBDRow* first = LoadRow(EntryOf(0x2500), SetRow(3, {10}));
    EXPECT_EQ(LoadRow(EntryOf(0x2500), SetRow(3, {11, 10})), first);
    EXPECT_EQ(GetItemSetKey(10), 3);
    EXPECT_EQ(GetItemSetKey(11), 3);
    EXPECT_EQ(first->U16(48), 11) << "the later row's data";
}

}  // namespace
