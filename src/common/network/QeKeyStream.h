#pragma once
// The socket's running key stream: every byte on the wire, both ways, is XORed with the
// key table entry at the direction's position, which then advances by one and wraps at
// 256. Both positions start at 200 on every connection and run on across packets.
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint8_t kQeKeyStreamStart = 200;
constexpr size_t kQeKeyTableBytes = 256;

// The one key table of the stream. Its bytes must equal the servers'; a deployment
// replaces the definition in QeKeyStream.cpp with its own table.
const uint8_t* QeSocketKeyTable();
// Replaces the table for the rest of the run with a copy of `table` (256 bytes), for a
// server that brings its own; null goes back to the built-in table. Set it before the
// first socket is made: a socket keeps the table it was made with.
void QeUseSocketKeyTable(const uint8_t* table);

// Eight bytes at a time while the table has eight left from the position, byte by byte
// across its end: a 4 KB packet is enciphered and deciphered on every send and receive.
inline void QeApplyKeyStream(uint8_t* bytes, size_t count, const uint8_t* table, uint8_t* position) {
    uint8_t p = *position;
    size_t i = 0;
    while (i < count) {
        if (count - i >= 8 && p <= kQeKeyTableBytes - 8) {
            uint64_t word, key;
            std::memcpy(&word, bytes + i, 8);
            std::memcpy(&key, table + p, 8);
            word ^= key;
            std::memcpy(bytes + i, &word, 8);
            i += 8;
            p = uint8_t(p + 8);
        } else {
            bytes[i++] ^= table[p++];
        }
    }
    *position = p;
}
