#pragma once
// The socket's running key stream: every byte on the wire, both ways, is XORed with the
// key table entry at the direction's position, which then advances by one and wraps at
// 256. Both positions start at 200 on every connection and run on across packets.
#include <cstddef>
#include <cstdint>

constexpr uint8_t kQeKeyStreamStart = 200;
constexpr size_t kQeKeyTableBytes = 256;

// The one key table of the stream. Its bytes must equal the servers'; a deployment
// replaces the definition in QeKeyStream.cpp with its own table.
const uint8_t* QeSocketKeyTable();

inline void QeApplyKeyStream(uint8_t* bytes, size_t count, const uint8_t* table, uint8_t* position) {
    uint8_t p = *position;
    for (size_t i = 0; i < count; ++i) bytes[i] ^= table[p++];
    *position = p;
}
