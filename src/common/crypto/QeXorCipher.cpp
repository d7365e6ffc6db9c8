/*
 * XORs packet bytes with successive key table bytes. Encrypt and decrypt keep separate positions,
 * so each direction follows its own stream across calls.
 */
#include "common/crypto/QeXorCipher.h"

#include "common/crypto/QeCipherKeyTable.h"

bool QeXorCipher::Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                          uint32_t capacity) {
    if (!source || !destination || !outLength || length >= capacity) return false;
    const uint8_t* table = QeCipherKeyTable();
    // Taken from the plain bytes before they are overwritten, so an in-place call still checks the
    // original data.
    const uint8_t check = QeCheckByte(source, length);
    for (uint32_t i = 0; i < length; ++i) destination[i] = uint8_t(source[i] ^ table[m_encryptKeyIndex++]);
    // The check byte uses up a table position as well, so one packet moves the index by length +
    // 1.
    destination[length] = uint8_t(check ^ table[m_encryptKeyIndex++]);
    *outLength = length + 1;
    return true;
}

bool QeXorCipher::Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) {
    if (!source || !destination) return false;
    const uint8_t* table = QeCipherKeyTable();
    // The incoming length already includes the check byte, so this moves the index by the same
    // amount the sender's Encrypt did.
    for (uint32_t i = 0; i < length; ++i) destination[i] = uint8_t(source[i] ^ table[m_decryptKeyIndex++]);
    return true;
}
