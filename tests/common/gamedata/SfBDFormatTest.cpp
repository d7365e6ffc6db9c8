/*
 * Tests the scrambling of game-data files and the format's fixed constants. Each byte is XORed
 * with a key-table byte from the row chosen by the low four bits of s0, at column s1. s1 advances
 * by one per byte and wraps at 256, and s0 never changes. The state carries across bulk runs and
 * single-byte reads, so a block gives the same result whole or in pieces. The same call both
 * scrambles and descrambles.
 */
#include "common/gamedata/SfBDFormat.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/gamedata/GbdTestTypes.h"
#include "common/io/ByteReader.h"

namespace {

using gbdtest::PatternKey;

// The key byte of row (s0 & 15), column s1, worked out from the table's rule.
uint8_t KeyAt(uint8_t s0, uint8_t s1) { return PatternKey()[size_t(s0 & 15) * 256 + s1]; }

// With s1 starting at 250, byte 6 uses column 0: 250 + 6 is 256, which wraps.
TEST(SfBDDescramble, XorsWithTheKeyRowFromTheStartingColumnAndWraps) {
    std::vector<uint8_t> bytes(600);
    // A known plain pattern that differs byte by byte, so an offset slip in the key stream shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    const std::vector<uint8_t> plain = bytes;
    // s0 0x93 selects key row 3: only its low four bits count.
    SfBDBlockState state{0x93, 250};
    SfBDDescramble(bytes, state, PatternKey().data());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], uint8_t(plain[i] ^ KeyAt(3, uint8_t(250 + i)))) << i;
    EXPECT_EQ(state.s0, 0x93) << "s0 never changes";
    // After 600 bytes s1 is (250 + 600) mod 256, which is 82.
    EXPECT_EQ(state.s1, uint8_t(250 + 600));
}

// Descrambling two bytes, then one byte through the reader, then the rest must match one run over
// all 300 bytes, with the same final s1.
TEST(SfBDDescramble, StateCarriesFromOneRunToTheNext) {
    std::vector<uint8_t> whole(300, 0x5A);
    std::vector<uint8_t> pieces = whole;
    SfBDBlockState a{7, 100};
    SfBDDescramble(whole, a, PatternKey().data());
    SfBDBlockState b{7, 100};
    SfBDDescramble(std::span(pieces).first(2), b, PatternKey().data());
    // A reader over just the byte at position 2.
    ByteReader reader(pieces.data() + 2, 1);
    const uint8_t one = SfBDReadScrambledByte(reader, b, PatternKey().data());
    SfBDDescramble(std::span(pieces).subspan(3), b, PatternKey().data());
    // The single byte comes back as a return value, so it is put back at position 2 before the
    // comparison.
    pieces[2] = one;
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(a.s1, b.s1);
}

// XOR with the same key stream twice restores the bytes; the state must be reset first, because
// the first call advanced s1. Column 255 makes the stream wrap on the second byte.
TEST(SfBDDescramble, ScramblingTwiceGivesTheBytesBack) {
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    SfBDBlockState state{15, 255};
    SfBDDescramble(bytes, state, PatternKey().data());
    EXPECT_NE(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    state = {15, 255};
    SfBDDescramble(bytes, state, PatternKey().data());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// Reading from an empty reader yields 0, marks the reader failed and leaves s1 at 2.
TEST(SfBDDescramble, ReadingAByteAtTheEndFailsTheReader) {
    ByteReader reader(nullptr, 0);
    SfBDBlockState state{1, 2};
    EXPECT_EQ(SfBDReadScrambledByte(reader, state, PatternKey().data()), 0);
    EXPECT_FALSE(reader.Ok());
    EXPECT_EQ(state.s1, 2);
}

// The table comes back at the same address on each call, and fewer than 64 of its bytes are zero.
TEST(SfBDKeyTable, IsOneFixedTableOfTheFormat) {
    const uint8_t* table = SfBDKeyTable();
    EXPECT_EQ(table, SfBDKeyTable());
    size_t zeros = 0;
    for (size_t i = 0; i < kSfBDKeyTableSize; ++i) zeros += table[i] == 0;
    EXPECT_LT(zeros, 64u) << "a table of mostly zeros would leave files readable";
    // Files already written depend on these bytes.
    EXPECT_EQ(table[0], 0x39);
    EXPECT_EQ(table[1], 0x67);
    EXPECT_EQ(table[2], 0x43);
    EXPECT_EQ(table[3], 0x22);
    EXPECT_EQ(table[kSfBDKeyTableSize - 1], 0x42);
}

// The version, buffer and header sizes are part of the file format, and only the listed text-table
// ids count as text tables.
TEST(SfBDFormat, ConstantsOfTheFile) {
    EXPECT_EQ(kSfBDEngineVersion, 0x07041700u);
    EXPECT_EQ(kSfBDRowBufferSize, 512000u);
    EXPECT_EQ(kSfBDTextRowMaxText, 1018u);
    EXPECT_EQ(kSfBDFileHeaderSize, 16u);
    EXPECT_EQ(kSfBDTableHeaderSize, 8u);
    EXPECT_EQ(kSfBDLinkRecordSize, 8u);
    EXPECT_TRUE(SfBDIsTextTable(0x0100) && SfBDIsTextTable(0x7b00) && SfBDIsTextTable(0x9200));
    EXPECT_FALSE(SfBDIsTextTable(0x0101));
}

}  // namespace
