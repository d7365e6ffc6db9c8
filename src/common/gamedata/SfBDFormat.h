#pragma once
// The game-data file's fixed numbers and its descrambling.
//
// The file is a text line, then blocks of the form {u8 s0, u8 s1, u32 n, n scrambled
// bytes}. Each byte of a block is XORed with the key table's byte at row (s0 & 15),
// column s1, and s1 steps on (mod 256) after every byte; s0 never changes. The state starts
// again from the block's own two bytes at every block. Scrambling is the same operation as
// descrambling, so the writer of the tools uses these functions too.
#include <cstddef>
#include <cstdint>
#include <span>

class ByteReader;

constexpr uint32_t kSfBDEngineVersion = 0x07041700;
constexpr size_t kSfBDKeyTableSize = 4096;
// At most this many bytes of the leading text line are read (fgets into 1024 bytes).
constexpr size_t kSfBDTextLineMax = 1023;
constexpr size_t kSfBDBlockHeaderSize = 6;
constexpr size_t kSfBDFileHeaderSize = 16;
constexpr size_t kSfBDTableHeaderSize = 8;
constexpr size_t kSfBDLinkHeaderSize = 8;
constexpr size_t kSfBDLinkRecordSize = 8;
// The loader's row buffer: no packed row, and no text row with its terminator, is longer.
constexpr size_t kSfBDRowBufferSize = 512000;
constexpr uint16_t kSfBDLinkMarker = 0xFFFF;
constexpr uint8_t kSfBDNoLinkIndex = 0xFF;
// Text rows keep at most this many text bytes (the import ends the text at packed offset 1020).
constexpr size_t kSfBDTextRowMaxText = 1018;

// The three tables whose rows are text rows: a key, then text up to its terminating zero.
constexpr bool SfBDIsTextTable(uint16_t tableId) {
    return tableId == 0x0100 || tableId == 0x7b00 || tableId == 0x9200;
}

struct SfBDBlockState {
    uint8_t s0 = 0;
    uint8_t s1 = 0;
};

// The build's own key table (4096 bytes); the only key of the format.
const uint8_t* SfBDKeyTable();

// XORs the run with the key stream from `state`, which moves on by the run's length.
void SfBDDescramble(std::span<uint8_t> bytes, SfBDBlockState& state, const uint8_t* keyTable);
// Copies `in` to `out` (same length) descrambled on the way.
void SfBDDescrambleCopy(std::span<const uint8_t> in, uint8_t* out, SfBDBlockState& state,
                        const uint8_t* keyTable);
// Reads one byte at the reader's cursor and descrambles it; 0 with the reader failed at
// the end of the input.
uint8_t SfBDReadScrambledByte(ByteReader& file, SfBDBlockState& state, const uint8_t* keyTable);
