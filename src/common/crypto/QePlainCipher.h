#pragma once
// The cipher of any name but "xor", "tea" and "rsa": the bytes unchanged, sealed with the
// constant 0x77.
#include "common/crypto/QeCipher.h"

class QePlainCipher : public QeCipher {
public:
    bool Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                 uint32_t capacity) override;
    bool Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) override;
    bool Verify(const uint8_t* data, uint32_t length) override;
};
