/*
 * Passes packets through unchanged and seals each one with the check constant as one trailing
 * byte. Decrypt keeps that byte in place, so Verify can inspect it afterwards.
 */
#include "common/crypto/QePlainCipher.h"

#include <cstring>

bool QePlainCipher::Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                            uint32_t capacity) {
    // The length must stay below the capacity so the seal fits: a 10-byte packet needs capacity 11
    // and yields 11 bytes.
    if (!source || !destination || !outLength || length >= capacity) return false;
    // memmove lets source and destination overlap, so in-place calls work.
    std::memmove(destination, source, length);
    destination[length] = kQeCheckSeed;
    *outLength = length + 1;
    return true;
}

bool QePlainCipher::Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) {
    if (!source || !destination) return false;
    std::memmove(destination, source, length);
    return true;
}

bool QePlainCipher::Verify(const uint8_t* data, uint32_t length) {
    // An empty buffer fails here instead of reading data[-1].
    return data && length > 0 && data[length - 1] == kQeCheckSeed;
}
