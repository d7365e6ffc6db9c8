#pragma once
// RSA with the login server's public key, through the process-wide shared key (RsaKey):
// the output is the 128-byte ciphertext. It carries no check byte of its own, so Verify
// always passes.
#include "common/crypto/QeCipher.h"

class QeRsaCipher : public QeCipher {
public:
    // Encrypts in a scratch buffer of `capacity` bytes, so a source shorter than the
    // ciphertext is never written past its end; the result goes to the destination.
    bool Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                 uint32_t capacity) override;
    bool Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) override;
    bool Verify(const uint8_t* data, uint32_t length) override { return true; }
    // Makes a key pair in the shared key and exports its blob, once; null when that fails.
    const uint8_t* GetPublicKey() override;
    // Imports the peer's 148-byte blob into the shared key; false when it does not import.
    bool SetPeerPublicKey(const uint8_t* blob) override;
};
