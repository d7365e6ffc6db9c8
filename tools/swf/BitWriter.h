#pragma once
// Bit and byte writer for movie files: bit fields go most significant bit first and run across
// byte boundaries; every byte-level write first pads the partly written byte with zeros. The
// first failure (a value that cannot be written as asked) is kept, so a caller can write a
// whole record and check once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io/ByteWriter.h"

namespace swf {

// Smallest width that holds v as an unsigned field (0 for 0).
int UnsignedBits(uint32_t v);
// Smallest width that holds v as a two's-complement field (0 for 0, 1 for -1, 2 for 1).
int SignedBits(int32_t v);

class BitWriter {
public:
    void UB(int n, uint32_t v);
    void SB(int n, int32_t v);
    void Flag(bool b) { UB(1, b ? 1 : 0); }
    // Pads the current byte with zero bits.
    void Align();

    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I16(int16_t v) { U16(uint16_t(v)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v);
    void Raw(std::span<const uint8_t> bytes);
    void Raw(std::string_view bytes);
    // A byte string with or without its terminating zero byte.
    void String(std::string_view s, bool terminate = true);
    // A byte string after an 8-bit length (fails beyond 255 bytes).
    void LengthString(std::string_view s);

    // Size in whole bytes, a partly written byte counted.
    size_t Size() const { return out_.Size() + (pending_ ? 1 : 0); }
    std::vector<uint8_t> Take();

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    void Fail(const std::string& message) {
        if (error_.empty()) error_ = message;
    }
    // Takes over another writer's first failure.
    void Merge(const BitWriter& other) {
        if (!other.Ok()) Fail(other.Error());
    }

private:
    ByteWriter out_;
    uint8_t acc_ = 0;
    int pending_ = 0;
    std::string error_;
};

}  // namespace swf
