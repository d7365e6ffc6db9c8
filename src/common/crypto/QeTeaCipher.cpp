/*
 * Enciphers packets in 8-byte TEA blocks, each keyed by the next entry of the shared key table.
 * RunBlocks loads each block as two little-endian words, fetches the key for the current index and
 * runs the block function. It then stores the words back and steps the caller's index once per
 * block. Encrypt and decrypt keep separate indexes, and each must advance in step with the peer's:
 * a block deciphered at a different index gets the wrong key.
 */
#include "common/crypto/QeTeaCipher.h"

#include <cstring>

#include "common/crypto/QeCipherKeyTable.h"

namespace {

uint32_t LoadU32(const uint8_t* p) {
    // Little endian: the bytes 01 02 03 04 load as 0x04030201.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void KeyAt(uint8_t index, uint32_t k[4]) {
    // Each key is 16 bytes long, so index 3 starts at byte 48 of the table.
    const uint8_t* key = QeCipherKeyTable() + size_t(index) * kQeCipherKeyBytes;
    for (int i = 0; i < 4; ++i) k[i] = LoadU32(key + 4 * i);
}

template <class BlockFn>
void RunBlocks(uint8_t* data, uint32_t blocks, uint8_t* index, BlockFn fn) {
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* p = data + 8 * b;
        uint32_t v[2] = {LoadU32(p), LoadU32(p + 4)};
        uint32_t k[4];
        // The index is a uint8_t, so it wraps: starting at 254, three blocks take keys 254, 255
        // and 0.
        KeyAt((*index)++, k);
        fn(v, k);
        StoreU32(p, v[0]);
        StoreU32(p + 4, v[1]);
    }
}

}  // namespace

void QeTeaCipher::EncryptBlock(uint32_t v[2], const uint32_t k[4]) {
    uint32_t v0 = v[0], v1 = v[1], sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += kDelta;
        v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
    v[0] = v0;
    v[1] = v1;
}

void QeTeaCipher::DecryptBlock(uint32_t v[2], const uint32_t k[4]) {
    // sum starts where encryption ended, after 32 additions of kDelta wrapping modulo 2^32. The
    // two half-rounds run in reverse order, which undoes EncryptBlock exactly.
    uint32_t v0 = v[0], v1 = v[1], sum = kDelta * 32;
    for (int i = 0; i < 32; ++i) {
        v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        sum -= kDelta;
    }
    v[0] = v0;
    v[1] = v1;
}

bool QeTeaCipher::Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                          uint32_t capacity) {
    if (!source || !destination || !outLength) return false;
    // Rounds up to whole blocks: a length of 13 gives 16, and 16 stays 16.
    const uint32_t padded = (length + 7) & ~7u;
    // padded < length catches the wrap for lengths within 7 of the uint32 maximum. padded must
    // stay below the capacity to leave room for the check byte: 13 bytes need capacity 17 and
    // produce 17.
    if (padded < length || padded >= capacity) return false;
    if (source != destination) {
        std::memmove(destination, source, length);
        std::memset(destination + length, 0, padded - length);
    }
    // Computed over the plain padded bytes and written before the blocks are enciphered, so the
    // check byte travels unencrypted.
    destination[padded] = QeCheckByte(destination, padded);
    RunBlocks(destination, padded / 8, &m_encryptKeyIndex, EncryptBlock);
    *outLength = padded + 1;
    return true;
}

bool QeTeaCipher::Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) {
    if (!source || !destination || length < 2) return false;
    if (source != destination) std::memmove(destination, source, length);
    // The trailing check byte is left out of the block count: a 17-byte packet deciphers 2 blocks.
    RunBlocks(destination, (length - 1) / 8, &m_decryptKeyIndex, DecryptBlock);
    return true;
}
