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
