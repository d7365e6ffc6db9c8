#pragma once
// The key table of the packet ciphers: 256 keys of 16 bytes. The TEA cipher takes one
// whole key per 8-byte block (four little-endian words), the XOR cipher the table's first
// 256 bytes, one per data byte. Its bytes must equal the servers'; a deployment replaces
// the definition in QeCipherKeyTable.cpp with its own table.
#include <cstddef>
#include <cstdint>

constexpr size_t kQeCipherKeyCount = 256;
constexpr size_t kQeCipherKeyBytes = 16;
constexpr size_t kQeCipherKeyTableBytes = kQeCipherKeyCount * kQeCipherKeyBytes;

const uint8_t* QeCipherKeyTable();
// Replaces the table for the rest of the run with a copy of `table` (4096 bytes), for a
// server that brings its own; null goes back to the built-in table. Set it before the
// first connection: the ciphers read it at every use.
void QeUseCipherKeyTable(const uint8_t* table);
