#pragma once
// One RSA key bound to the process-wide provider: a key pair of its own (CreateKey) or a
// peer's public key (ImportPublicKey), one at a time. Public keys travel as 148-byte blobs;
// encryption turns at most 117 bytes into 128, least significant byte first. Every failure
// writes one log line and answers false.
#include <cstdint>

#include "platform/crypto/Crypt.h"

class RsaCrypter;

constexpr uint32_t kRsaPublicKeyBlobBytes = 148;
constexpr uint32_t kRsaCipherBytes = 128;
constexpr uint32_t kRsaMaxPlainBytes = 117;

class RsaKey {
public:
    RsaKey() = default;
    ~RsaKey();
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;

    // The process-wide key that the RSA packet cipher uses (no key, no provider at first).
    static RsaKey& Instance();
    // The process-wide public-key blob buffer that ExportPublicKey writes.
    static uint8_t* PublicKeyBlob();

    // False when a holder is set already.
    bool SetCrypter(RsaCrypter* crypter);
    plat::HCRYPTPROV GetCryptProv();
    bool CreateKey();
    // `*length` holds the capacity on the way in and the blob's length on the way out.
    bool ExportPublicKey(uint32_t* length);
    // Replaces the key held, if any.
    bool ImportPublicKey(const uint8_t* blob, uint32_t length);
    // In place: `*length` bytes in a buffer of `capacity` bytes; `*length` becomes the
    // result's length.
    bool Encrypt(uint8_t* data, uint32_t* length, uint32_t capacity);
    bool Decrypt(uint8_t* data, uint32_t* length);
    bool HasKey() const { return m_hKey != 0; }

    plat::HCRYPTKEY m_hKey = 0;
    RsaCrypter* m_pRsaCrypter = nullptr;
};
