#pragma once
// The packet ciphers that protect chosen payloads, such as the account name and password
// of the login request; chosen by name at start-up: "xor" and "tea" (keyed by the cipher
// key table and two key indexes that the server sets), "rsa" (the login server's public
// key), anything else plain. Every kind seals its output with a check byte, (0x77 + the
// sum of the covered bytes) mod 256, so the receiver can verify it.
//
// Encrypt writes at most `capacity` bytes and works in place when source and destination
// are the same buffer. The key indexes advance with every byte (XOR) or block (TEA), so
// both ends must process the same data in the same order.
#include <cstdint>

constexpr uint8_t kQeCheckSeed = 0x77;

// (0x77 + the sum of `length` bytes) mod 256.
uint8_t QeCheckByte(const uint8_t* data, uint32_t length);

class QeCipher {
public:
    // "xor", "tea" and "rsa" (case matters) or the plain kind for any other name.
    static QeCipher* Create(const char* name);
    // Creates the kind of the process-wide configured name.
    static QeCipher* Create();
    // The configured name; "rsa" until start-up sets it from the client properties.
    static void SetConfiguredName(const char* name);
    static const char* ConfiguredName();

    virtual ~QeCipher() = default;
    virtual bool Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                         uint32_t capacity) = 0;
    virtual bool Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) = 0;
    // True when the last byte is the check byte of the bytes before it.
    virtual bool Verify(const uint8_t* data, uint32_t length);
    virtual void SetEncryptKeyIndex(uint8_t index) { m_encryptKeyIndex = index; }
    virtual void SetDecryptKeyIndex(uint8_t index) { m_decryptKeyIndex = index; }
    // The public-key blob to hand to the peer; null for the kinds without one.
    virtual const uint8_t* GetPublicKey() { return nullptr; }
    // Takes the peer's public-key blob; false when the blob does not import (the kinds
    // without a key take nothing and answer true).
    virtual bool SetPeerPublicKey(const uint8_t* blob) { return true; }

    uint8_t EncryptKeyIndex() const { return m_encryptKeyIndex; }
    uint8_t DecryptKeyIndex() const { return m_decryptKeyIndex; }

protected:
    uint8_t m_encryptKeyIndex = 0;
    uint8_t m_decryptKeyIndex = 0;
};
