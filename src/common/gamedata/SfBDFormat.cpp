/*
 * Applies the key stream to the bytes of one block. The bulk function XORs a run against key table
 * row (s0 & 15), starting at column s1, and leaves s1 moved on by the run's length mod 256. The
 * single-byte reader does the same for one byte, so both can be mixed within one block as a single
 * continuous stream.
 */
#include "common/gamedata/SfBDFormat.h"

#include <algorithm>
#include <cstring>

#include "common/io/ByteReader.h"

void SfBDDescrambleCopy(std::span<const uint8_t> in, uint8_t* out, SfBDBlockState& state,
                        const uint8_t* keyTable) {
    const uint8_t* row = keyTable + size_t(state.s0 & 15) * 256;
    uint32_t column = state.s1;
    size_t done = 0;
    // Runs up to the end of the key row, so the inner loop has no wrap; eight bytes at a
    // time, since the file is some 40 MB.
    while (done < in.size()) {
        // The run stops at the row's end. For example, column 250 with 20 bytes left gives a run
        // of 6; the column then wraps to 0 and the next run takes the other 14.
        const size_t run = std::min<size_t>(in.size() - done, 256 - column);
        const uint8_t* key = row + column;
        const uint8_t* src = in.data() + done;
        uint8_t* dst = out + done;
        size_t i = 0;
        for (; i + 8 <= run; i += 8) {
            uint64_t word, mask;
            std::memcpy(&word, src + i, 8);
            std::memcpy(&mask, key + i, 8);
            word ^= mask;
            std::memcpy(dst + i, &word, 8);
        }
        for (; i < run; ++i) dst[i] = uint8_t(src[i] ^ key[i]);
        done += run;
        column = (column + uint32_t(run)) & 255;
    }
    state.s1 = uint8_t(column);
}

void SfBDDescramble(std::span<uint8_t> bytes, SfBDBlockState& state, const uint8_t* keyTable) {
    SfBDDescrambleCopy(bytes, bytes.data(), state, keyTable);
}

uint8_t SfBDReadScrambledByte(ByteReader& file, SfBDBlockState& state, const uint8_t* keyTable) {
    // At the end of the input the state is left as it was, so s1 does not move on.
    if (!file.Has(1)) {
        file.Fail();
        return 0;
    }
    const uint8_t b = file.U8();
    const uint8_t out = uint8_t(b ^ keyTable[size_t(state.s0 & 15) * 256 + state.s1]);
    state.s1 = uint8_t(state.s1 + 1);
    return out;
}
