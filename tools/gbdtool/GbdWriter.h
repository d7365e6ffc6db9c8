#pragma once
// Writes game-data files from a description of their tables, rows and links, with knobs
// for every malformation the loader must refuse or tolerate: the version and mode, missing,
// duplicated and unknown sections (by what the description lists), row counts and block
// lengths that disagree with the data, short row blocks, texts without their zero, a bad
// link marker, link indexes of 0xff and links to missing rows.
//
// Rows are given as the block's plain bytes. The helpers lay a row out from its class
// description (SfBDClass), the same one the loader's rows import with.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBDFormat.h"

class SfBDRow;

struct GbdRow {
    // The block's bytes before scrambling: a packed row, or a text row's key, text and zero.
    std::vector<uint8_t> data;
    // The block's length field; the data's length unless set.
    std::optional<uint32_t> lengthField;
};

struct GbdSection {
    uint16_t tableId = 0;
    std::vector<GbdRow> rows;
    // The row count written in the table header; the number of rows unless set.
    std::optional<uint32_t> rowCount;
};

struct GbdLink {
    uint16_t tableId = 0;  // the owning row's table and key
    uint16_t key = 0;
    uint16_t targetKey = 0;
    uint8_t index = 0;  // position in the owning row's link vector; 0xff names none
};

struct GbdFile {
    std::string textLine = "Lorvane game data\n";
    uint32_t version = kSfBDEngineVersion;
    uint16_t mode = 1;
    std::vector<GbdSection> sections;
    // Without it the file ends after the last section.
    bool linkSection = true;
    uint16_t linkMarker = kSfBDLinkMarker;
    // The link count written; the number of links unless set.
    std::optional<uint32_t> linkCount;
    std::vector<GbdLink> links;
    // Seeds the blocks' state bytes (s0 uses all 8 bits, of which the reader takes 4).
    uint32_t seed = 1;
};

// The file's bytes, scrambled with `keyTable` (the build's table unless given).
std::vector<uint8_t> WriteGbdImage(const GbdFile& file, const uint8_t* keyTable = nullptr);
// Writes the file through the platform's file services; false when it cannot.
bool WriteGbdFile(const std::u16string& path, const GbdFile& file, const uint8_t* keyTable = nullptr);

// A packed row of the class: its packed size of zeros with the key at offset 0.
std::vector<uint8_t> GbdPackedRow(const SfBDClass& cls, uint16_t key);
// A text row's block data: the key, the text and, unless left out, its zero.
std::vector<uint8_t> GbdTextRow(uint16_t key, std::string_view text, bool terminated = true);
// Fills every field of the class and its bases with values drawn from `seed`: texts get
// letters and their zero inside the field, bit fields only their bits. Bytes no field
// covers stay as they are.
void GbdFillFields(const SfBDClass& cls, std::vector<uint8_t>& row, uint32_t seed);
// The row's export (its packed row, or its text row data).
std::vector<uint8_t> GbdExportRow(const SfBDRow& row);

template <class T>
void GbdPut(std::vector<uint8_t>& row, size_t offset, T value) {
    if (offset + sizeof(T) > row.size()) row.resize(offset + sizeof(T));
    std::memcpy(row.data() + offset, &value, sizeof(T));
}
