#pragma once
// TEA (64-bit blocks, 128-bit keys, 32 cycles) with the cipher key table: block i takes the
// key at the index, which advances by one per block. The input is padded to whole blocks
// and the check byte over the padded plain bytes travels unencrypted behind them.
#include "common/crypto/QeCipher.h"

class QeTeaCipher : public QeCipher {
public:
    static constexpr uint32_t kDelta = 0x9E3779B9u;

    // Pads to a multiple of 8: in place the padding bytes are taken as they stand in the
    // buffer (callers zero them); from another buffer they are zeros, since the source
    // holds only `length` bytes. Writes padded length + 1 bytes.
    bool Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                 uint32_t capacity) override;
    // Deciphers (length - 1) / 8 blocks; the bytes behind them, the check byte last, are
    // copied as they are. A length below 2 fails.
    bool Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) override;

    static void EncryptBlock(uint32_t v[2], const uint32_t k[4]);
    static void DecryptBlock(uint32_t v[2], const uint32_t k[4]);
};
