#pragma once
// RSA key exchange compatible with the Windows cryptography service.
//
// Keys are RSA key-exchange keys (1024 bits unless asked otherwise, exponent 65537). A
// public key travels as the service's public-key blob: an 8-byte blob header (type 0x06,
// version 0x02, two reserved bytes, algorithm 0xA400), "RSA1", the bit length, the public
// exponent, then the modulus least significant byte first (148 bytes for 1024 bits).
// Encryption is PKCS #1 v1.5 and its output, like the modulus, is least significant byte
// first; decryption expects it that way.
//
// Handles are never reused; a closed one fails with kErrorInvalidHandle. Failures set the
// thread's last error (LastError.h) to the service's code.
#include <cstddef>
#include <cstdint>

#include "platform/process/LastError.h"

namespace plat {

using HCRYPTPROV = uintptr_t;
using HCRYPTKEY = uintptr_t;

constexpr uint32_t kProvRsaFull = 1;
constexpr uint32_t kCryptNewKeySet = 0x8;
constexpr uint32_t kAtKeyExchange = 1;
constexpr uint32_t kCryptExportable = 0x1;
constexpr uint32_t kPublicKeyBlob = 0x6;
constexpr uint32_t kCurBlobVersion = 0x2;
constexpr uint32_t kCalgRsaKeyx = 0xA400;
constexpr uint32_t kRsa1Magic = 0x31415352;  // "RSA1"

constexpr uint32_t kNteBadLen = 0x80090004;
constexpr uint32_t kNteBadData = 0x80090005;
constexpr uint32_t kNteBadAlgId = 0x80090008;
constexpr uint32_t kNteBadFlags = 0x80090009;
constexpr uint32_t kNteBadType = 0x8009000A;
constexpr uint32_t kNteNoKey = 0x8009000D;
constexpr uint32_t kNteExists = 0x8009000F;
constexpr uint32_t kNteBadProvType = 0x80090014;
constexpr uint32_t kNteBadKeyset = 0x80090016;
constexpr uint32_t kNteFail = 0x80090020;

// Opens the named key container of the RSA full provider, or creates it with
// kCryptNewKeySet (kNteExists when it is there already). Opening a container that does not
// exist fails with kNteBadKeyset. Containers live as long as the process.
bool CryptAcquireContextA(HCRYPTPROV* prov, const char* container, const char* provider,
                          uint32_t provType, uint32_t flags);
bool CryptReleaseContext(HCRYPTPROV prov, uint32_t flags);

// A new key pair. The bit length may be given in the upper 16 bits of `flags` (0: 1024).
bool CryptGenKey(HCRYPTPROV prov, uint32_t algId, uint32_t flags, HCRYPTKEY* key);
bool CryptDestroyKey(HCRYPTKEY key);

// Exports the public-key blob. With a null `data` only the size is reported; a `*length`
// below it fails with kErrorMoreData and reports the size.
bool CryptExportKey(HCRYPTKEY key, HCRYPTKEY exportKey, uint32_t blobType, uint32_t flags,
                    uint8_t* data, uint32_t* length);
bool CryptImportKey(HCRYPTPROV prov, const uint8_t* data, uint32_t length, HCRYPTKEY pubKey,
                    uint32_t flags, HCRYPTKEY* key);

// Encrypts `*length` bytes in place into a buffer of `bufferLength` bytes; `*length`
// becomes the ciphertext length (the key's size). More than the key's size less 11 bytes
// fails with kNteBadLen; a buffer below the key's size fails with kErrorMoreData.
bool CryptEncrypt(HCRYPTKEY key, uintptr_t hash, bool final, uint32_t flags, uint8_t* data,
                  uint32_t* length, uint32_t bufferLength);
// Decrypts a ciphertext of the key's size in place (needs the private key).
bool CryptDecrypt(HCRYPTKEY key, uintptr_t hash, bool final, uint32_t flags, uint8_t* data,
                  uint32_t* length);

}  // namespace plat
