// The RSA stand-in checked against OpenSSL used directly: the test builds the expected
// blobs and byte orders itself, so a byte-order slip on either side shows.
#include "platform/crypto/Crypt.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/process/LastError.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps a 1024-bit OpenSSL RSA key pair used as the reference. It gives the modulus in big-endian
// order and decrypts PKCS#1 v1.5 ciphertext given in big-endian order.
struct OsslKey {
    OsslKey() : pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024))) {}
    ~OsslKey() { EVP_PKEY_free(pkey); }
    Bytes ModulusBigEndian() const {
        BIGNUM* n = nullptr;
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
        Bytes out(size_t(BN_num_bytes(n)));
        BN_bn2bin(n, out.data());
        BN_free(n);
        return out;
    }
    Bytes Decrypt(const Bytes& cipherBigEndian) const {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        // 128 bytes, the modulus size, is the most a decryption can yield.
        Bytes out(128);
        size_t len = out.size();
        const int ok = EVP_PKEY_decrypt(ctx, out.data(), &len, cipherBigEndian.data(), cipherBigEndian.size());
        EVP_PKEY_CTX_free(ctx);
        // A failed decryption gives an empty result, which the byte-order check below relies on.
        out.resize(ok > 0 ? len : 0);
        return out;
    }
    EVP_PKEY* pkey;
};

// The blob as the Windows service lays it out, written out field by field.
Bytes ExpectedBlob(const Bytes& modulusBigEndian) {
    // The 20-byte header is followed by the modulus, least significant byte first, so a 1024-bit
    // key gives 20 + 128 = 148 bytes.
    const uint8_t header[20] = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S', 'A', '1',
                                0x00, 0x04, 0x00, 0x00,   // 1024 bits
                                0x01, 0x00, 0x01, 0x00};  // 65537
    Bytes b(sizeof header + modulusBigEndian.size());
    std::copy(header, header + sizeof header, b.begin());
    // reverse_copy turns OpenSSL's big-endian modulus into the blob's little-endian order.
    std::reverse_copy(modulusBigEndian.begin(), modulusBigEndian.end(), b.begin() + sizeof header);
    return b;
}

Bytes Reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

// Opens the "CryptTest" container, creating it if plain opening fails, and releases it when the
// object goes out of scope. This gives each test a provider whether or not the container already
// exists.
struct Provider {
    Provider() {
        if (!plat::CryptAcquireContextA(&prov, "CryptTest", nullptr, plat::kProvRsaFull, 0)) {
            EXPECT_TRUE(plat::CryptAcquireContextA(&prov, "CryptTest", nullptr, plat::kProvRsaFull,
                                                   plat::kCryptNewKeySet));
        }
    }
    ~Provider() { plat::CryptReleaseContext(prov, 0); }
    plat::HCRYPTPROV prov = 0;
};

TEST(Crypt, ContainerIsCreatedOnceThenOpened) {
    plat::HCRYPTPROV prov = 0;
    // A container that was never created cannot be opened plainly and fails with kNteBadKeyset;
    // kCryptNewKeySet creates it.
    EXPECT_FALSE(plat::CryptAcquireContextA(&prov, "fresh profile", nullptr, plat::kProvRsaFull, 0));
    EXPECT_EQ(plat::GetLastError(), plat::kNteBadKeyset);
    ASSERT_TRUE(plat::CryptAcquireContextA(&prov, "fresh profile", nullptr, plat::kProvRsaFull,
                                           plat::kCryptNewKeySet));
    EXPECT_TRUE(plat::CryptReleaseContext(prov, 0));
    // A released handle becomes invalid, so releasing it again fails with kErrorInvalidHandle.
    EXPECT_FALSE(plat::CryptReleaseContext(prov, 0));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidHandle);
    // Creating a container that already exists fails with kNteExists, but plain opening then
    // succeeds.
    EXPECT_FALSE(plat::CryptAcquireContextA(&prov, "fresh profile", nullptr, plat::kProvRsaFull,
                                            plat::kCryptNewKeySet));
    EXPECT_EQ(plat::GetLastError(), plat::kNteExists);
    ASSERT_TRUE(plat::CryptAcquireContextA(&prov, "fresh profile", nullptr, plat::kProvRsaFull, 0));
    EXPECT_TRUE(plat::CryptReleaseContext(prov, 0));
}

TEST(Crypt, ImportedKeyExportsTheSameBlob) {
    Provider p;
    OsslKey ossl;
    const Bytes blob = ExpectedBlob(ossl.ModulusBigEndian());
    ASSERT_EQ(blob.size(), 148u);
    plat::HCRYPTKEY key = 0;
    ASSERT_TRUE(plat::CryptImportKey(p.prov, blob.data(), uint32_t(blob.size()), 0, 0, &key));

    uint32_t size = 0;
    // With a null buffer the call only reports the size it needs.
    ASSERT_TRUE(plat::CryptExportKey(key, 0, plat::kPublicKeyBlob, 0, nullptr, &size));
    EXPECT_EQ(size, 148u);
    Bytes out(148);
    // One byte short: the export fails with kErrorMoreData and writes back the 148 it needs.
    size = 147;
    EXPECT_FALSE(plat::CryptExportKey(key, 0, plat::kPublicKeyBlob, 0, out.data(), &size));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorMoreData);
    EXPECT_EQ(size, 148u);
    ASSERT_TRUE(plat::CryptExportKey(key, 0, plat::kPublicKeyBlob, 0, out.data(), &size));
    EXPECT_EQ(out, blob);
    EXPECT_TRUE(plat::CryptDestroyKey(key));
}

TEST(Crypt, CiphertextIsLeastSignificantByteFirst) {
    Provider p;
    OsslKey ossl;
    const Bytes blob = ExpectedBlob(ossl.ModulusBigEndian());
    plat::HCRYPTKEY key = 0;
    ASSERT_TRUE(plat::CryptImportKey(p.prov, blob.data(), uint32_t(blob.size()), 0, 0, &key));

    // 117 is the longest plaintext that PKCS#1 v1.5 padding allows in a 128-byte modulus (128 -
    // 11). 0 checks empty input.
    for (uint32_t len : {0u, 1u, 16u, 117u}) {
        Bytes buf(128, 0);
        for (uint32_t i = 0; i < len; ++i) buf[i] = uint8_t(i * 7 + 1);
        const Bytes plain(buf.begin(), buf.begin() + len);
        uint32_t n = len;
        // Encryption works in place: buf holds len bytes of plaintext and must have room for 128,
        // and n comes back as the ciphertext length.
        ASSERT_TRUE(plat::CryptEncrypt(key, 0, true, 0, buf.data(), &n, 128)) << len;
        EXPECT_EQ(n, 128u);
        // The ciphertext is least significant byte first, so reversing it gives the order OpenSSL
        // expects.
        EXPECT_EQ(ossl.Decrypt(Reversed(buf)), plain) << len;
        // Decrypting without the reversal must fail or give something else.
        EXPECT_TRUE(ossl.Decrypt(buf).empty() || ossl.Decrypt(buf) != plain) << "byte order matters";
    }

    Bytes buf(128, 'x');
    // 118 is one more than the padding allows, so the length is refused with kNteBadLen.
    uint32_t n = 118;
    EXPECT_FALSE(plat::CryptEncrypt(key, 0, true, 0, buf.data(), &n, 128));
    EXPECT_EQ(plat::GetLastError(), plat::kNteBadLen);
    n = 117;
    // A 127-byte buffer cannot hold the 128-byte ciphertext, so the call fails and n reports the
    // size needed.
    EXPECT_FALSE(plat::CryptEncrypt(key, 0, true, 0, buf.data(), &n, 127));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorMoreData);
    EXPECT_EQ(n, 128u);

    uint32_t cipherLen = 128;
    // The imported key has only a public part, so it cannot decrypt.
    EXPECT_FALSE(plat::CryptDecrypt(key, 0, true, 0, buf.data(), &cipherLen));
    EXPECT_EQ(plat::GetLastError(), plat::kNteNoKey) << "a public key cannot decrypt";
    plat::CryptDestroyKey(key);
}

TEST(Crypt, OwnKeyPairDecryptsWhatOpenSslEncryptsWithItsBlob) {
    Provider p;
    plat::HCRYPTKEY key = 0;
    ASSERT_TRUE(plat::CryptGenKey(p.prov, plat::kAtKeyExchange, plat::kCryptExportable, &key));
    Bytes blob(148);
    uint32_t size = 148;
    ASSERT_TRUE(plat::CryptExportKey(key, 0, plat::kPublicKeyBlob, 0, blob.data(), &size));
    // A generated key exports the same header that ExpectedBlob builds for 1024 bits and exponent
    // 65537.
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 20),
              (Bytes{0x06, 0x02, 0, 0, 0x00, 0xA4, 0, 0, 'R', 'S', 'A', '1', 0x00, 0x04, 0, 0,
                     0x01, 0x00, 0x01, 0x00}));

    // OpenSSL encrypts with the modulus read back from the blob (reversed to big-endian).
    BIGNUM* n = BN_lebin2bn(blob.data() + 20, 128, nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_end(), OSSL_PARAM_construct_end(), OSSL_PARAM_construct_end()};
    Bytes nBin(128), eBin(3);
    // OSSL_PARAM big numbers are in host byte order, so both values are written that way, padded
    // to 128 and 3 bytes.
    BN_bn2nativepad(n, nBin.data(), 128);
    BN_bn2nativepad(e, eBin.data(), 3);
    params[0] = OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_N, nBin.data(), nBin.size());
    params[1] = OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_E, eBin.data(), eBin.size());
    EVP_PKEY_CTX* fctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pub = nullptr;
    ASSERT_GT(EVP_PKEY_fromdata_init(fctx), 0);
    ASSERT_GT(EVP_PKEY_fromdata(fctx, &pub, EVP_PKEY_PUBLIC_KEY, params), 0);
    EVP_PKEY_CTX_free(fctx);
    BN_free(n);
    BN_free(e);

    // The secret contains a zero byte, so its length of 16 is given explicitly, and the decrypted
    // length must keep it.
    const std::string secret("account\0password", 16);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pub, nullptr);
    ASSERT_GT(EVP_PKEY_encrypt_init(ctx), 0);
    ASSERT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 0);
    Bytes cipher(128);
    size_t len = cipher.size();
    ASSERT_GT(EVP_PKEY_encrypt(ctx, cipher.data(), &len,
                               reinterpret_cast<const uint8_t*>(secret.data()), secret.size()), 0);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pub);

    // Reversed to little-endian for CryptDecrypt, which decrypts in place and sets n32 to the
    // plaintext length.
    Bytes buf = Reversed(cipher);
    uint32_t n32 = 128;
    ASSERT_TRUE(plat::CryptDecrypt(key, 0, true, 0, buf.data(), &n32));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), n32), secret);

    // And a round trip through the stand-in alone.
    Bytes round(128, 0);
    std::copy(secret.begin(), secret.end(), round.begin());
    uint32_t rl = uint32_t(secret.size());
    // The buffer holds 128 bytes, so the in-place ciphertext fits.
    ASSERT_TRUE(plat::CryptEncrypt(key, 0, true, 0, round.data(), &rl, 128));
    ASSERT_TRUE(plat::CryptDecrypt(key, 0, true, 0, round.data(), &rl));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(round.data()), rl), secret);
    plat::CryptDestroyKey(key);
}

TEST(Crypt, HostileBlobsFailCleanly) {
    Provider p;
    OsslKey ossl;
    const Bytes good = ExpectedBlob(ossl.ModulusBigEndian());
    // A fixed seed makes the same bits flip on every run.
    std::mt19937 rng(20090101);
    int accepted = 0;
    // Every truncation of a valid blob, from 0 to 147 bytes, must be refused and leave the key
    // handle at 0.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        plat::HCRYPTKEY key = 0;
        EXPECT_FALSE(plat::CryptImportKey(p.prov, good.data(), uint32_t(cut), 0, 0, &key)) << cut;
        EXPECT_EQ(key, 0u);
    }
    for (int round = 0; round < 300; ++round) {
        Bytes b = good;
        const int flips = 1 + int(rng() % 4);
        // Flips 1 to 4 random bits. Any blob that is still accepted must be able to encrypt, and
        // at least one of the 300 rounds must be accepted.
        for (int f = 0; f < flips; ++f) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        plat::HCRYPTKEY key = 0;
        if (plat::CryptImportKey(p.prov, b.data(), uint32_t(b.size()), 0, 0, &key)) {
            ++accepted;  // a flip inside the modulus still gives a usable public key
            Bytes buf(128, 1);
            uint32_t n = 10;
            EXPECT_TRUE(plat::CryptEncrypt(key, 0, true, 0, buf.data(), &n, 128));
            plat::CryptDestroyKey(key);
        }
    }
    EXPECT_GT(accepted, 0);
    plat::HCRYPTKEY key = 0;
    // A null blob and an unknown provider handle are both refused; the unknown handle sets
    // kErrorInvalidHandle.
    EXPECT_FALSE(plat::CryptImportKey(p.prov, nullptr, 148, 0, 0, &key));
    EXPECT_FALSE(plat::CryptImportKey(0xDEAD, good.data(), 148, 0, 0, &key));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidHandle);
}

}  // namespace
