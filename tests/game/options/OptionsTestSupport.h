#pragma once
// Fixtures of the settings tests: files the tests build byte by byte, seeded damage for the
// fuzz-style runs, and a client folder to run in.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/io/ByteWriter.h"
#include "platform/fs/FsTestSupport.h"

namespace optionstest {

inline std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// UTF-16 little-endian units of `text`, without terminator.
inline void PutUtf16(ByteWriter& w, std::u16string_view text) {
    for (char16_t c : text) w.U16(uint16_t(c));
}

// Damaged copies of `bytes`: cut at a random length, then up to 8 random bit flips.
class Damage {
public:
    explicit Damage(uint32_t seed) : rng_(seed) {}
    std::string Next(const std::string& bytes) {
        std::string out = bytes.substr(0, rng_() % (bytes.size() + 1));
        if (rng_() % 4 == 0) out = bytes;  // flips only
        for (int flips = int(rng_() % 9); flips > 0 && !out.empty(); --flips)
            out[rng_() % out.size()] ^= char(1u << (rng_() % 8));
        return out;
    }

private:
    std::mt19937 rng_;
};

}  // namespace optionstest
