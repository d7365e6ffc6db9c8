/*
 * Serializes a GbdFile into the scrambled block layout the loader reads. The layout is a plain
 * text line, then a header block, then for each section a table header block followed by one block
 * per row. Optionally it ends with a link header and one 8-byte block per link. One xorshift
 * state, seeded from the file, runs through every block in writing order, so the same description,
 * seed and key table give the same bytes. The row helpers build plain row data from a class
 * description.
 */
#include "gbdtool/GbdWriter.h"

#include <algorithm>

#include "common/gamedata/SfBDRow.h"
#include "common/io/ByteWriter.h"
#include "platform/fs/File.h"

namespace {

// A xorshift step. A zero state would stay zero forever, which is why both callers turn a zero
// seed into 1.
uint32_t NextRandom(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Each block holds two state bytes, a 32-bit length and the data passed through SfBDDescramble
// with those state bytes. lengthField lets a caller write a length that disagrees with the data.
void WriteBlock(ByteWriter& out, const std::vector<uint8_t>& data, std::optional<uint32_t> lengthField,
                const uint8_t* keyTable, uint32_t& random) {
    SfBDBlockState state;
    const uint32_t r = NextRandom(random);
    state.s0 = uint8_t(r);
    state.s1 = uint8_t(r >> 8);
    out.U8(state.s0);
    out.U8(state.s1);
    out.U32(lengthField.value_or(uint32_t(data.size())));
    // Works on a copy so the description's own bytes stay plain.
    std::vector<uint8_t> scrambled(data);
    SfBDDescramble(scrambled, state, keyTable);
    out.Raw(scrambled.data(), scrambled.size());
}

}  // namespace

std::vector<uint8_t> WriteGbdImage(const GbdFile& file, const uint8_t* keyTable) {
    if (!keyTable) keyTable = SfBDKeyTable();
    uint32_t random = file.seed ? file.seed : 1;
    ByteWriter out;
    out.Raw(file.textLine.data(), file.textLine.size());

    ByteWriter header;
    // The header block is 16 bytes: 8 zeros, the version, the mode and a zero pad.
    header.Zeros(8);
    header.U32(file.version);
    header.U16(file.mode);
    header.U16(0);
    WriteBlock(out, header.Bytes(), std::nullopt, keyTable, random);

    for (const GbdSection& section : file.sections) {
        ByteWriter tableHeader;
        tableHeader.U16(section.tableId);
        tableHeader.U16(0);
        tableHeader.U32(section.rowCount.value_or(uint32_t(section.rows.size())));
        WriteBlock(out, tableHeader.Bytes(), std::nullopt, keyTable, random);
        // Row blocks follow their table header directly, and each block draws the next random
        // value. Changing the order of these writes would therefore also change every later
        // block's state bytes.
        for (const GbdRow& row : section.rows) WriteBlock(out, row.data, row.lengthField, keyTable, random);
    }

    if (file.linkSection) {
        ByteWriter linkHeader;
        linkHeader.U16(file.linkMarker);
        linkHeader.U16(0);
        linkHeader.U32(file.linkCount.value_or(uint32_t(file.links.size())));
        WriteBlock(out, linkHeader.Bytes(), std::nullopt, keyTable, random);
        for (const GbdLink& link : file.links) {
            // Each link record is 8 bytes: table id, key, target key, link index and a zero byte.
            ByteWriter record;
            record.U16(link.tableId);
            record.U16(link.key);
            record.U16(link.targetKey);
            record.U8(link.index);
            record.U8(0);
            WriteBlock(out, record.Bytes(), std::nullopt, keyTable, random);
        }
    }
    return out.Take();
}

bool WriteGbdFile(const std::u16string& path, const GbdFile& file, const uint8_t* keyTable) {
    const std::vector<uint8_t> bytes = WriteGbdImage(file, keyTable);
    plat::File out;
    if (!out.Open(path, "wb")) return false;
    const bool written = out.Write(bytes.data(), 1, bytes.size()) == bytes.size();
    // Close runs even when the write came up short, and a failed close also makes the result
    // false.
    return out.Close() && written;
}

std::vector<uint8_t> GbdPackedRow(const SfBDClass& cls, uint16_t key) {
    // The row is at least 2 bytes, so the 16-bit key always fits even when the class's packed size
    // is smaller.
    std::vector<uint8_t> row(cls.packedSize < 2 ? 2 : cls.packedSize, 0);
    GbdPut(row, 0, key);
    return row;
}

std::vector<uint8_t> GbdTextRow(uint16_t key, std::string_view text, bool terminated) {
    std::vector<uint8_t> row;
    GbdPut(row, 0, key);
    row.insert(row.end(), text.begin(), text.end());
    if (terminated) row.push_back(0);
    return row;
}

void GbdFillFields(const SfBDClass& cls, std::vector<uint8_t>& row, uint32_t seed) {
    uint32_t random = seed ? seed : 1;
    // Starts at the class itself and climbs to its bases, the reverse of the order in which the
    // dump prints them.
    for (const SfBDClass* c = &cls; c; c = c->base) {
        for (const SfBDField& f : c->fields) {
            // Fields that reach past the row are skipped. The sum is taken in 64 bits so that a
            // large offset cannot wrap around this check.
            if (uint64_t(f.offset) + f.Size() > row.size()) continue;
            uint8_t* p = row.data() + f.offset;
            switch (f.kind) {
                case SfBDFieldKind::kBits:
                    *p = uint8_t((*p & ~f.mask) | (NextRandom(random) & f.mask));
                    break;
                case SfBDFieldKind::kText: {
                    // The length is always below f.count, so at least one zero follows the
                    // letters: count 8 and a draw of 5 give five letters and three zeros.
                    const uint32_t length = NextRandom(random) % f.count;
                    for (uint32_t i = 0; i < f.count; ++i) p[i] = i < length ? uint8_t('A' + NextRandom(random) % 26) : 0;
                    break;
                }
                default:
                    for (uint32_t i = 0; i < f.Size(); ++i) p[i] = uint8_t(NextRandom(random));
                    break;
            }
        }
    }
}

std::vector<uint8_t> GbdExportRow(const SfBDRow& row) {
    // The packed size and room for the longest text cover every row; a buffer of the loader's
    // full row size per call would be clearing half a megabyte for each row exported.
    std::vector<uint8_t> out(std::min<size_t>(row.GetPackedSize() + kSfBDTextRowMaxText + 1, kSfBDRowBufferSize), 0);
    uint32_t length = 0;
    // While Export returns false, the buffer doubles up to the loader's row buffer size. If it
    // still fails at that size, an empty vector is returned.
    while (!row.Export(out, &length)) {
        if (out.size() == kSfBDRowBufferSize) return {};
        out.resize(std::min(out.size() * 2, kSfBDRowBufferSize), 0);
    }
    // Trims the buffer to the length Export reports.
    out.resize(length);
    return out;
}
