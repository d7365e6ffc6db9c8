#pragma once
// XOR with the first 256 bytes of the cipher key table, one byte per data byte, the index
// advancing (and wrapping) with every byte; the check byte over the plain bytes follows,
// enciphered with the next entry.
#include "common/crypto/QeCipher.h"

class QeXorCipher : public QeCipher {
public:
    bool Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                 uint32_t capacity) override;
    // Deciphers every byte, the check byte included; the caller verifies.
    bool Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) override;
};
