#pragma once
// Bytes of a xorshift32 sequence from a seed, at compile time: the placeholder contents of
// the key tables that a deployment replaces with its servers' own.
#include <array>
#include <cstddef>
#include <cstdint>

template <size_t N>
constexpr std::array<uint8_t, N> XorShiftBytes(uint32_t seed) {
    std::array<uint8_t, N> bytes{};
    uint32_t x = seed;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return bytes;
}
