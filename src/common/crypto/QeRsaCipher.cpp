/*
 * Adapts the process-wide RsaKey to the packet cipher interface. SharedKey binds the provider
 * holder on first use, so no method needs any setup call before it. GetPublicKey and
 * SetPeerPublicKey both mark the blob buffer as filled. After a peer key is set, GetPublicKey
 * therefore returns the peer's blob and makes no pair of its own.
 */
#include "common/crypto/QeRsaCipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/crypto/RsaCrypter.h"
#include "common/crypto/RsaKey.h"

namespace {

// True once the blob buffer holds a key, either our own or the peer's.
bool g_blobReady = false;

RsaKey& SharedKey() {
    RsaKey& key = RsaKey::Instance();
    // SetCrypter refuses a second holder, so this binds only while none is set.
    if (!key.m_pRsaCrypter) key.SetCrypter(&RsaCrypter::Instance());
    return key;
}

}  // namespace

bool QeRsaCipher::Encrypt(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength,
                          uint32_t capacity) {
    if (!source || !destination || !outLength) return false;
    *outLength = 0;
    // Holds at least `length` bytes, so the source copy fits even when the capacity is smaller.
    // The key may then grow the data in place up to the capacity.
    std::vector<uint8_t> scratch(std::max(capacity, length));
    std::memcpy(scratch.data(), source, length);
    uint32_t n = length;
    // The shared key rewrites n from the plain length to the ciphertext length. A result above the
    // capacity is refused before any of it reaches the destination.
    if (!SharedKey().Encrypt(scratch.data(), &n, capacity) || n > capacity) return false;
    std::memcpy(destination, scratch.data(), n);
    *outLength = n;
    return true;
}

bool QeRsaCipher::Decrypt(const uint8_t* source, uint32_t length, uint8_t* destination) {
    if (!source || !destination) return false;
    std::vector<uint8_t> scratch(source, source + length);
    uint32_t n = length;
    // n shrinks from the ciphertext length to the plain length, and only that many bytes are
    // copied out.
    if (!SharedKey().Decrypt(scratch.data(), &n)) return false;
    std::memcpy(destination, scratch.data(), n);
    return true;
}

const uint8_t* QeRsaCipher::GetPublicKey() {
    if (!g_blobReady) {
        RsaKey& key = SharedKey();
        if (!key.CreateKey()) return nullptr;
        uint32_t length = kRsaPublicKeyBlobBytes;
        if (!key.ExportPublicKey(&length)) return nullptr;
        g_blobReady = true;
    }
    return RsaKey::PublicKeyBlob();
}

bool QeRsaCipher::SetPeerPublicKey(const uint8_t* blob) {
    if (!blob || !SharedKey().ImportPublicKey(blob, kRsaPublicKeyBlobBytes)) return false;
    // The blob buffer then holds the key that the shared key holds.
    std::memcpy(RsaKey::PublicKeyBlob(), blob, kRsaPublicKeyBlobBytes);
    g_blobReady = true;
    return true;
}
