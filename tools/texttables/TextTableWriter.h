#pragma once
// Writes "StringTable" and "QuestInfo" files, byte by byte as the client's tools write them:
// for the tests, the demo's client folder and questtool's fixtures.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/io/ByteWriter.h"
#include "common/text/QuestInfo.h"
#include "common/text/StringTable.h"

namespace texttables {

using Block = std::vector<std::pair<uint32_t, std::u16string>>;

inline std::vector<uint8_t> StringTableImage(const std::vector<Block>& blocks, uint32_t magic = StringTable::kMagic,
                                             const std::string& firstLine = "Lorvane string table\r\n") {
    ByteWriter w;
    w.Raw(firstLine.data(), firstLine.size());
    w.U32(magic);
    w.U32(uint32_t(blocks.size()));
    for (const Block& b : blocks) {
        w.U32(uint32_t(b.size()));
        for (const auto& [id, text] : b) {
            w.U32(id);
            w.U16(uint16_t(text.size()));
            for (char16_t c : text) w.U16(c);
            w.U16(0);
        }
    }
    return w.Take();
}

struct QuestRecord {
    uint32_t id;
    std::array<uint8_t, QuestInfo::kRecordSize> bytes;
};

inline std::vector<uint8_t> QuestInfoImage(const std::vector<QuestRecord>& records,
                                           const std::array<std::vector<uint16_t>, QuestInfo::kListCount>& lists) {
    ByteWriter w;
    const std::string line = "quest info\n";
    w.Raw(line.data(), line.size());
    w.U32(uint32_t(records.size()));
    for (const QuestRecord& r : records) {
        w.U32(r.id);
        w.Raw(r.bytes.data(), r.bytes.size());
    }
    for (const auto& list : lists) {
        w.U32(uint32_t(list.size()));
        for (uint16_t id : list) w.U16(id);
    }
    return w.Take();
}

// A record whose name and description text ids sit at offsets 8 and 12.
inline QuestRecord Record(uint32_t id, uint32_t nameId, uint32_t descriptionId) {
    QuestRecord r{id, {}};
    ByteWriter w;
    w.U32(id);
    w.U32(0);
    w.U32(nameId);
    w.U32(descriptionId);
    std::copy(w.Bytes().begin(), w.Bytes().end(), r.bytes.begin());
    r.bytes[223] = 0xEE;
    return r;
}

// The bytes of an image as the text a temporary file is made from.
inline std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Sets a little-endian field of a record.
template <class T>
void PutField(QuestRecord& record, size_t offset, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) record.bytes[offset + i] = uint8_t(uint64_t(value) >> (8 * i));
}

// Writes the bytes to the file; false when it cannot.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace texttables
