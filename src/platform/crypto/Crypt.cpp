/*
 * Emulates the Windows cryptography service's RSA key-exchange calls on OpenSSL's EVP interface.
 * Providers, container names and keys live in one process-wide table guarded by a mutex. Every
 * handle comes from one increasing counter, so provider and key handles never collide or repeat.
 * Keys are fetched by handle and held by shared pointer while an operation runs. Blobs and
 * ciphertext use least-significant-first byte order, so export, import, encrypt and decrypt each
 * convert from or to OpenSSL's big-endian order. Each failure path sets the last error through
 * Fail and returns false.
 */
#include "platform/crypto/Crypt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/process/LastError.h"

namespace plat {
namespace {

// Used by CryptGenKey when the upper 16 bits of its flags are zero.
constexpr uint32_t kDefaultKeyBits = 1024;
constexpr uint32_t kBlobHeaderBytes = 20;  // blob header 8 + RSA public-key header 12
// PKCS #1 v1.5 padding takes at least 11 bytes of the modulus, so a 1024-bit key (128 bytes)
// encrypts at most 117 bytes.
constexpr uint32_t kPkcs1Overhead = 11;

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct CtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

// bytes caches EVP_PKEY_get_size at creation, 128 for a 1024-bit key; blob sizes and ciphertext
// lengths are derived from it.
struct Key {
    Pkey pkey;
    uint32_t bytes = 0;  // modulus size
};

// containers keeps names for the life of the process, providers maps a handle to its container
// name, and keys maps key handles to shared keys. next starts above zero and only increases, so
// the 0 that out-parameters get on failure is not a real handle.
struct Handles {
    std::mutex mutex;
    std::set<std::string> containers;
    std::unordered_map<uintptr_t, std::string> providers;
    std::unordered_map<uintptr_t, std::shared_ptr<Key>> keys;
    uintptr_t next = 0x1000;
};

Handles& Table() {
    // Allocated on first use and never deleted, so the table stays valid even for calls made
    // during static destruction.
    static Handles* h = new Handles;
    return *h;
}

// Lets each failure path set the thread's last error and return false in one statement.
bool Fail(uint32_t code) {
    SetLastError(code);
    return false;
}

bool ProviderExists(uintptr_t prov) {
    Handles& h = Table();
    std::lock_guard lock(h.mutex);
    return h.providers.count(prov) != 0;
}

// Copies the shared pointer under the lock, so a concurrent CryptDestroyKey cannot free the key
// while the caller is still using it.
std::shared_ptr<Key> FindKey(HCRYPTKEY key) {
    Handles& h = Table();
    std::lock_guard lock(h.mutex);
    auto it = h.keys.find(key);
    return it == h.keys.end() ? nullptr : it->second;
}

// Reads the modulus size from pkey before pkey is moved into the Key, then registers it under a
// fresh handle from the shared counter.
HCRYPTKEY AddKey(Pkey pkey) {
    auto k = std::make_shared<Key>();
    k->bytes = uint32_t(EVP_PKEY_get_size(pkey.get()));
    k->pkey = std::move(pkey);
    Handles& h = Table();
    std::lock_guard lock(h.mutex);
    const uintptr_t id = h.next++;
    h.keys.emplace(id, std::move(k));
    return id;
}

// Little-endian 32-bit store and load, the byte order of every numeric field in the blob.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The BIGNUM that OpenSSL returns is a copy owned by the caller, hence the Bn wrapper; the result
// is null when the key lacks that parameter.
Bn GetBn(const EVP_PKEY* pkey, const char* name) {
    BIGNUM* b = nullptr;
    if (!EVP_PKEY_get_bn_param(pkey, name, &b)) return nullptr;
    return Bn(b);
}

// Builds a public-only RSA key from a modulus and exponent, returning null if any OpenSSL step
// fails. The parameter array and builder are freed on every path.
Pkey PublicKeyFrom(const BIGNUM* n, const BIGNUM* e) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    if (!bld) return nullptr;
    Pkey result;
    if (OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e)) {
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* pkey = nullptr;
        if (params && ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0 &&
            EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params) > 0)
            result.reset(pkey);
        OSSL_PARAM_free(params);
    }
    OSSL_PARAM_BLD_free(bld);
    return result;
}

// Keys imported from a public blob have no private exponent d, so this is false for them and true
// for generated keys. d is freed whether or not it was obtained.
bool HasPrivate(const EVP_PKEY* pkey) {
    BIGNUM* d = nullptr;
    const bool has = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d) && d;
    BN_free(d);
    return has;
}

}  // namespace

// After the null check, *prov is zeroed so a failed call leaves no stale handle. The provider name
// is ignored, and a null container is the empty name. Trace: acquiring "x" with kCryptNewKeySet
// records "x"; repeating that call fails with kNteExists; acquiring "x" with flags 0 then succeeds
// with a new handle each time.
bool CryptAcquireContextA(HCRYPTPROV* prov, const char* container, const char* provider,
                          uint32_t provType, uint32_t flags) {
    if (!prov) return Fail(kErrorInvalidParameter);
    *prov = 0;
    if (provType != kProvRsaFull) return Fail(kNteBadProvType);
    // Any flag bit other than kCryptNewKeySet is refused.
    if (flags & ~kCryptNewKeySet) return Fail(kNteBadFlags);
    (void)provider;  // one provider serves every name
    const std::string name = container ? container : "";
    Handles& h = Table();
    std::lock_guard lock(h.mutex);
    const bool exists = h.containers.count(name) != 0;
    if (flags & kCryptNewKeySet) {
        if (exists) return Fail(kNteExists);
        h.containers.insert(name);
    } else if (!exists) {
        return Fail(kNteBadKeyset);
    }
    const uintptr_t id = h.next++;
    h.providers.emplace(id, name);
    *prov = id;
    return true;
}

// Drops only the provider handle: the container name stays registered, and keys made through this
// provider remain valid.
bool CryptReleaseContext(HCRYPTPROV prov, uint32_t flags) {
    if (flags != 0) return Fail(kNteBadFlags);
    Handles& h = Table();
    std::lock_guard lock(h.mutex);
    if (h.providers.erase(prov) == 0) return Fail(kErrorInvalidHandle);
    return true;
}

bool CryptGenKey(HCRYPTPROV prov, uint32_t algId, uint32_t flags, HCRYPTKEY* key) {
    if (!key) return Fail(kErrorInvalidParameter);
    *key = 0;
    if (!ProviderExists(prov)) return Fail(kErrorInvalidHandle);
    if (algId != kAtKeyExchange && algId != kCalgRsaKeyx) return Fail(kNteBadAlgId);
    // Example: flags 0x08000000 asks for 2048 bits. The low 16 bits, where kCryptExportable sits,
    // are not examined, so every key can be exported.
    uint32_t bits = flags >> 16;
    if (bits == 0) bits = kDefaultKeyBits;
    // Accepted lengths run from 512 to 4096 bits in steps of 64, so 1000 fails while 1024 passes.
    if (bits < 512 || bits > 4096 || bits % 64 != 0) return Fail(kNteBadFlags);
    // OpenSSL's quick RSA generation uses its default public exponent, 65537.
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits));
    if (!pkey) return Fail(kNteFail);
    *key = AddKey(Pkey(pkey));
    return true;
}

// The handle disappears at once, but an operation already holding the key through FindKey finishes
// with it.
bool CryptDestroyKey(HCRYPTKEY key) {
    Handles& h = Table();
    std::lock_guard lock(h.mutex);
    if (h.keys.erase(key) == 0) return Fail(kErrorInvalidHandle);
    return true;
}

bool CryptExportKey(HCRYPTKEY key, HCRYPTKEY exportKey, uint32_t blobType, uint32_t flags,
                    uint8_t* data, uint32_t* length) {
    if (!length) return Fail(kErrorInvalidParameter);
    std::shared_ptr<Key> k = FindKey(key);
    if (!k) return Fail(kErrorInvalidHandle);
    if (exportKey != 0 || flags != 0) return Fail(kNteBadFlags);
    if (blobType != kPublicKeyBlob) return Fail(kNteBadType);
    // For a 1024-bit key this is 20 + 128 = 148 bytes.
    const uint32_t need = kBlobHeaderBytes + k->bytes;
    if (!data) {
        *length = need;
        return true;
    }
    // A short buffer still receives the needed size in *length, so the caller can retry.
    if (*length < need) {
        *length = need;
        return Fail(kErrorMoreData);
    }
    Bn n = GetBn(k->pkey.get(), OSSL_PKEY_PARAM_RSA_N);
    Bn e = GetBn(k->pkey.get(), OSSL_PKEY_PARAM_RSA_E);
    // The blob holds the exponent in one 32-bit field, so a wider exponent cannot be exported.
    if (!n || !e || BN_num_bytes(e.get()) > 4) return Fail(kNteFail);
    // Layout: type, version and two zero bytes, then algorithm at offset 4, magic at 8, bit length
    // at 12, exponent at 16, and the modulus from 20.
    data[0] = uint8_t(kPublicKeyBlob);
    data[1] = uint8_t(kCurBlobVersion);
    data[2] = 0;
    data[3] = 0;
    PutU32(data + 4, kCalgRsaKeyx);
    PutU32(data + 8, kRsa1Magic);
    PutU32(data + 12, k->bytes * 8);
    PutU32(data + 16, uint32_t(BN_get_word(e.get())));
    // Writes the modulus least significant byte first, zero-padded to exactly the key's size.
    if (BN_bn2lebinpad(n.get(), data + kBlobHeaderBytes, int(k->bytes)) != int(k->bytes))
        return Fail(kNteFail);
    *length = need;
    return true;
}

// Accepts only a public-key blob, and bytes after the modulus are ignored. The checks run in a
// fixed order, so the first mismatch decides the error code.
bool CryptImportKey(HCRYPTPROV prov, const uint8_t* data, uint32_t length, HCRYPTKEY pubKey,
                    uint32_t flags, HCRYPTKEY* key) {
    if (!key) return Fail(kErrorInvalidParameter);
    *key = 0;
    if (!ProviderExists(prov)) return Fail(kErrorInvalidHandle);
    if (pubKey != 0 || flags != 0) return Fail(kNteBadFlags);
    if (!data || length < kBlobHeaderBytes) return Fail(kNteBadData);
    if (data[0] != kPublicKeyBlob) return Fail(kNteBadType);
    if (data[1] != kCurBlobVersion) return Fail(kNteBadData);
    if (GetU32(data + 4) != kCalgRsaKeyx) return Fail(kNteBadAlgId);
    if (GetU32(data + 8) != kRsa1Magic) return Fail(kNteBadData);
    const uint32_t bits = GetU32(data + 12);
    const uint32_t exponent = GetU32(data + 16);
    if (bits < 512 || bits > 4096 || bits % 8 != 0) return Fail(kNteBadData);
    const uint32_t bytes = bits / 8;
    // Cannot wrap, because length was already checked to be at least the header size.
    if (length - kBlobHeaderBytes < bytes) return Fail(kNteBadData);
    const uint8_t* modulus = data + kBlobHeaderBytes;
    // The modulus fills its bit length and is odd; an exponent of 3 or more and odd.
    if (modulus[bytes - 1] == 0 || (modulus[0] & 1) == 0) return Fail(kNteBadData);
    if (exponent < 3 || (exponent & 1) == 0) return Fail(kNteBadData);
    Bn n(BN_lebin2bn(modulus, int(bytes), nullptr));
    Bn e(BN_new());
    if (!n || !e || !BN_set_word(e.get(), exponent)) return Fail(kNteFail);
    Pkey pkey = PublicKeyFrom(n.get(), e.get());
    // OpenSSL refusing the numbers is reported as bad data rather than as an internal failure.
    if (!pkey) return Fail(kNteBadData);
    *key = AddKey(std::move(pkey));
    return true;
}

// The plaintext limit is checked before the size query, so even a null data pointer fails with
// kNteBadLen when *length is too big. Trace for a 1024-bit key: 100 bytes pass (the limit is 117),
// bufferLength must be at least 128, and *length becomes 128.
bool CryptEncrypt(HCRYPTKEY key, uintptr_t hash, bool final, uint32_t flags, uint8_t* data,
                  uint32_t* length, uint32_t bufferLength) {
    if (!length) return Fail(kErrorInvalidParameter);
    std::shared_ptr<Key> k = FindKey(key);
    if (!k) return Fail(kErrorInvalidHandle);
    if (hash != 0 || !final || flags != 0) return Fail(kNteBadFlags);
    if (*length > k->bytes - kPkcs1Overhead) return Fail(kNteBadLen);
    if (!data) {
        *length = k->bytes;
        return true;
    }
    if (bufferLength < k->bytes) {
        *length = k->bytes;
        return Fail(kErrorMoreData);
    }
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, k->pkey.get(), nullptr));
    // The ciphertext is built in a separate vector because it replaces the plaintext in data.
    std::vector<uint8_t> out(k->bytes);
    size_t outLen = out.size();
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, data, *length) <= 0 || outLen != k->bytes)
        return Fail(kNteFail);
    // OpenSSL emits big-endian ciphertext; reversing it gives the least-significant-first order
    // the service uses.
    std::reverse_copy(out.begin(), out.end(), data);
    *length = k->bytes;
    return true;
}

bool CryptDecrypt(HCRYPTKEY key, uintptr_t hash, bool final, uint32_t flags, uint8_t* data,
                  uint32_t* length) {
    if (!length || !data) return Fail(kErrorInvalidParameter);
    std::shared_ptr<Key> k = FindKey(key);
    if (!k) return Fail(kErrorInvalidHandle);
    if (hash != 0 || !final || flags != 0) return Fail(kNteBadFlags);
    if (!HasPrivate(k->pkey.get())) return Fail(kNteNoKey);
    if (*length != k->bytes) return Fail(kNteBadLen);
    // The copied input is reversed back to big-endian before OpenSSL sees it.
    std::vector<uint8_t> in(data, data + k->bytes);
    std::reverse(in.begin(), in.end());
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, k->pkey.get(), nullptr));
    std::vector<uint8_t> out(k->bytes);
    size_t outLen = out.size();
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return Fail(kNteFail);
    // A decryption or padding failure is reported as bad data, so a wrong key or damaged
    // ciphertext gives kNteBadData rather than kNteFail.
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, in.data(), in.size()) <= 0)
        return Fail(kNteBadData);
    // The plaintext is written to the front of data, and its length, shorter than the key's size,
    // replaces *length.
    std::copy(out.begin(), out.begin() + ptrdiff_t(outLen), data);
    *length = uint32_t(outLen);
    return true;
}

}  // namespace plat
