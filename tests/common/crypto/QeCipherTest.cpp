/*
 * Tests the cipher family behind QeCipher. Create picks a kind by exact name, and any other name
 * gets the plain kind. Each kind seals its output with a trailing check byte that Verify tests.
 * The XOR and TEA kinds take keys from the shared key table at an index that keeps moving forward
 * across calls. Check, ReferenceTea and ReferenceTeaEncrypt restate the expected arithmetic on
 * their own, so results are compared with that arithmetic rather than with the cipher's own
 * output. Encrypt works in place or into a separate buffer.
 */
#include "common/crypto/QeCipher.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/crypto/QeCipherKeyTable.h"
#include "common/crypto/QePlainCipher.h"
#include "common/crypto/QeRsaCipher.h"
#include "common/crypto/QeTeaCipher.h"
#include "common/crypto/QeXorCipher.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Produces repeatable bytes, byte i being seed plus 29 times i modulo 256; for example, seed 3
// gives 3, 32, 61 and so on.
Bytes Sample(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 29);
    return b;
}

// Restates QeCheckByte: the sum of the first n bytes, starting from 0x77, kept to 8 bits.
uint8_t Check(const Bytes& b, size_t n) {
    unsigned sum = 0x77;
    for (size_t i = 0; i < n; ++i) sum += b[i];
    return uint8_t(sum);
}

struct NameCase {
    const char* name;
    const char* kind;
};
// Names are matched case for case, so "XOR", "Tea", an empty name, an unknown name and null all
// fall back to plain.
const NameCase kNames[] = {
    {"xor", "xor"}, {"tea", "tea"}, {"rsa", "rsa"}, {"XOR", "plain"}, {"Tea", "plain"},
    {"", "plain"},  {"none", "plain"}, {nullptr, "plain"},
};

// Names the kind by the object's dynamic type, or "?" when it is none of the four.
std::string KindOf(QeCipher* c) {
    if (dynamic_cast<QeXorCipher*>(c)) return "xor";
    if (dynamic_cast<QeTeaCipher*>(c)) return "tea";
    if (dynamic_cast<QeRsaCipher*>(c)) return "rsa";
    if (dynamic_cast<QePlainCipher*>(c)) return "plain";
    return "?";
}

TEST(QeCipher, KindIsChosenByExactName) {
    for (const NameCase& c : kNames) {
        std::unique_ptr<QeCipher> cipher(QeCipher::Create(c.name));
        EXPECT_EQ(KindOf(cipher.get()), c.kind) << (c.name ? c.name : "(null)");
    }
    // The configured name is shared by every test in the process, so it is set back to "rsa" at
    // the end.
    EXPECT_STREQ(QeCipher::ConfiguredName(), "rsa");
    QeCipher::SetConfiguredName("tea");
    std::unique_ptr<QeCipher> configured(QeCipher::Create());
    EXPECT_EQ(KindOf(configured.get()), "tea");
    QeCipher::SetConfiguredName("rsa");
}

TEST(QeCipher, CheckByteAndBaseVerify) {
    // With no bytes the check is the starting value 0x77 alone.
    EXPECT_EQ(QeCheckByte(nullptr, 0), 0x77);
    const Bytes b = {1, 2, 3, 0xFF};
    // 0x77+1+2+3+0xFF is 0x17C, which keeps only its low byte, 0x7C.
    EXPECT_EQ(QeCheckByte(b.data(), 4), uint8_t(0x77 + 1 + 2 + 3 + 0xFF));
    QeXorCipher c;
    Bytes sealed = b;
    sealed.push_back(QeCheckByte(b.data(), 4));
    // Verify accepts when the last byte equals the check of the bytes before it. A flipped data
    // bit breaks that, length 0 is refused, and a lone 0x77 is a valid empty message.
    EXPECT_TRUE(c.Verify(sealed.data(), uint32_t(sealed.size())));
    sealed[0] ^= 1;
    EXPECT_FALSE(c.Verify(sealed.data(), uint32_t(sealed.size())));
    EXPECT_FALSE(c.Verify(sealed.data(), 0));
    EXPECT_TRUE(c.Verify(std::vector<uint8_t>{0x77}.data(), 1));
}

TEST(QePlainCipher, AppendsTheConstantCheckAndDecryptsWithSuccess) {
    QePlainCipher c;
    Bytes buf = Sample(10, 3);
    buf.resize(16, 0);
    uint32_t out = 0;
    // The plain kind leaves the data as it is and appends the constant 0x77 rather than the sum;
    // its Verify accepts that.
    ASSERT_TRUE(c.Encrypt(buf.data(), 10, buf.data(), &out, 16));
    EXPECT_EQ(out, 11u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 10), Sample(10, 3));
    EXPECT_EQ(buf[10], 0x77);
    EXPECT_TRUE(c.Verify(buf.data(), 11));
    Bytes plain(11);
    EXPECT_TRUE(c.Decrypt(buf.data(), 11, plain.data()));
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 10), Sample(10, 3));
    // A capacity of 10 leaves no room for the 11th byte.
    EXPECT_FALSE(c.Encrypt(buf.data(), 10, buf.data(), &out, 10)) << "no room for the check byte";
}

TEST(QeXorCipher, EnciphersWithTheTableAndCarriesTheIndexAcrossCalls) {
    const uint8_t* table = QeCipherKeyTable();
    QeXorCipher c;
    // Both indexes start at 250, so the walk through the table wraps past 255 inside the loop.
    c.SetEncryptKeyIndex(250);
    c.SetDecryptKeyIndex(250);
    uint8_t idx = 250;
    for (size_t len : {size_t(0), size_t(5), size_t(12)}) {
        const Bytes plain = Sample(len, uint8_t(len));
        Bytes buf = plain;
        buf.resize(len + 1);
        uint32_t out = 0;
        ASSERT_TRUE(c.Encrypt(buf.data(), uint32_t(len), buf.data(), &out, uint32_t(len + 1)));
        ASSERT_EQ(out, len + 1);
        // Data byte i is XORed with table[idx+i] modulo 256, and the check byte, which is computed
        // on the plain text, is XORed with the entry after that.
        for (size_t i = 0; i < len; ++i) EXPECT_EQ(buf[i], uint8_t(plain[i] ^ table[uint8_t(idx + i)])) << i;
        EXPECT_EQ(buf[len], uint8_t(Check(plain, len) ^ table[uint8_t(idx + len)]));
        // For example, from 251 a 5-byte message uses six entries, 251 to 255 and then 0, which
        // leaves the index at 1; after the 12-byte pass it is at 14.
        idx = uint8_t(idx + len + 1);
        EXPECT_EQ(c.EncryptKeyIndex(), idx) << "one step per byte, the check byte included";

        Bytes back(len + 1);
        // Decrypting from the same start index reverses the XOR, and the decrypt index ends where
        // the encrypt index did.
        ASSERT_TRUE(c.Decrypt(buf.data(), uint32_t(len + 1), back.data()));
        EXPECT_EQ(Bytes(back.begin(), back.begin() + len), plain);
        EXPECT_TRUE(c.Verify(back.data(), uint32_t(len + 1)));
    }
    EXPECT_EQ(c.DecryptKeyIndex(), idx);

    QeXorCipher round;
    round.SetEncryptKeyIndex(7);
    Bytes buf(256);
    uint32_t out = 0;
    ASSERT_TRUE(round.Encrypt(buf.data(), 255, buf.data(), &out, 256));
    EXPECT_EQ(round.EncryptKeyIndex(), 7) << "256 steps bring the index round";
}

// TEA as published, written out here on its own.
void ReferenceTea(uint32_t& v0, uint32_t& v1, const uint32_t k[4]) {
    // Each of the 32 rounds advances sum by the constant and then mixes both halves with the four
    // key words.
    uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
}

// Reads four bytes as a little-endian 32-bit word.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The expected TEA output: zero-pad to whole 8-byte blocks and take the check of the padded text.
// Each block is then enciphered with the 16-byte key at table offset 16 times keyIndex, and the
// 8-bit index rises by one per block. The check is appended unenciphered.
Bytes ReferenceTeaEncrypt(const Bytes& plain, uint8_t keyIndex) {
    Bytes padded = plain;
    // For example, 9 bytes pad to 16, 1 byte pads to 8, and 0 bytes stay 0.
    padded.resize((plain.size() + 7) / 8 * 8, 0);
    const uint8_t check = Check(padded, padded.size());
    for (size_t b = 0; b < padded.size(); b += 8) {
        const uint8_t* key = QeCipherKeyTable() + 16 * size_t(keyIndex++);
        const uint32_t k[4] = {Le32(key), Le32(key + 4), Le32(key + 8), Le32(key + 12)};
        uint32_t v0 = Le32(&padded[b]), v1 = Le32(&padded[b + 4]);
        ReferenceTea(v0, v1, k);
        for (int i = 0; i < 4; ++i) {
            padded[b + i] = uint8_t(v0 >> (8 * i));
            padded[b + 4 + i] = uint8_t(v1 >> (8 * i));
        }
    }
    padded.push_back(check);
    return padded;
}

TEST(QeTeaCipher, BlockMatchesThePublishedVector) {
    const uint32_t zeroKey[4] = {0, 0, 0, 0};
    uint32_t v[2] = {0, 0};
    QeTeaCipher::EncryptBlock(v, zeroKey);
    // The zero key on the zero block gives these two words, and DecryptBlock brings them back to
    // zero.
    EXPECT_EQ(v[0], 0x41EA3A0Au);
    EXPECT_EQ(v[1], 0x94BAA940u);
    QeTeaCipher::DecryptBlock(v, zeroKey);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
}

TEST(QeTeaCipher, PadsToBlocksAndCarriesTheKeyIndex) {
    QeTeaCipher c;
    // The indexes start at 254, so the key index wraps after the first two cases.
    c.SetEncryptKeyIndex(254);
    c.SetDecryptKeyIndex(254);
    uint8_t idx = 254;
    struct Case {
        size_t length;
        uint32_t out;
    };
    // Each case pairs a length with its expected output size: 8 gives one block plus the check
    // (9), 9 gives two blocks (17), and 0 gives only the check (1).
    for (const Case& k : {Case{8, 9}, Case{9, 17}, Case{1, 9}, Case{16, 17}, Case{0, 1}}) {
        const Bytes plain = Sample(k.length, uint8_t(k.length + 1));
        Bytes buf(32, 0);
        std::copy(plain.begin(), plain.end(), buf.begin());
        uint32_t out = 0;
        ASSERT_TRUE(c.Encrypt(buf.data(), uint32_t(k.length), buf.data(), &out, 32)) << k.length;
        ASSERT_EQ(out, k.out) << k.length;
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + out), ReferenceTeaEncrypt(plain, idx)) << k.length;
        // The key index advances one step per block, that is (out-1)/8; for example, 17 bytes give
        // 2.
        idx = uint8_t(idx + (out - 1) / 8);
        EXPECT_EQ(c.EncryptKeyIndex(), idx);

        // A 1-byte output cannot be decrypted, because TEA's Decrypt refuses fewer than 2 bytes.
        if (out < 2) continue;
        Bytes back(out);
        ASSERT_TRUE(c.Decrypt(buf.data(), out, back.data()));
        EXPECT_TRUE(c.Verify(back.data(), out));
        EXPECT_EQ(Bytes(back.begin(), back.begin() + k.length), plain);
    }
}

TEST(QeTeaCipher, SeparateBuffersGiveTheSameBytesAsInPlace) {
    const Bytes plain = Sample(13, 9);
    QeTeaCipher a, b;
    // 13 bytes pad to 16 and take one check byte, 17 in all, so 24 leaves room.
    Bytes inPlace(24, 0);
    std::copy(plain.begin(), plain.end(), inPlace.begin());
    uint32_t outA = 0, outB = 0;
    ASSERT_TRUE(a.Encrypt(inPlace.data(), 13, inPlace.data(), &outA, 24));
    // The destination is prefilled with 0xEE, so any byte not written shows up in the comparison.
    Bytes dest(24, 0xEE);
    ASSERT_TRUE(b.Encrypt(plain.data(), 13, dest.data(), &outB, 24));
    ASSERT_EQ(outA, 17u);
    ASSERT_EQ(outB, 17u);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 17), Bytes(inPlace.begin(), inPlace.begin() + 17))
        << "the check byte lands in the destination too";
    Bytes back(17, 0xEE);
    QeTeaCipher d;
    ASSERT_TRUE(d.Decrypt(dest.data(), 17, back.data()));
    EXPECT_TRUE(d.Verify(back.data(), 17));
}

TEST(QeTeaCipher, RefusesWhatCannotBeDone) {
    QeTeaCipher c;
    Bytes buf(16, 1);
    uint32_t out = 0;
    // Decrypt refuses 1 and 0 bytes. 9 bytes would need 17 bytes of output. A null source fails
    // too, and the failed calls leave the key index at 0.
    EXPECT_FALSE(c.Decrypt(buf.data(), 1, buf.data()));
    EXPECT_FALSE(c.Decrypt(buf.data(), 0, buf.data()));
    EXPECT_FALSE(c.Encrypt(buf.data(), 9, buf.data(), &out, 16)) << "17 bytes do not fit in 16";
    EXPECT_FALSE(c.Encrypt(nullptr, 8, buf.data(), &out, 16));
    EXPECT_EQ(c.EncryptKeyIndex(), 0);
}

// What a peer sends is deciphered as it comes: any length, exactly sized buffers (so the
// sanitizer sees a byte read or written past either), and a damaged message that Verify
// turns away.
TEST(QeCipher, HostileLengthsAndDamagedMessages) {
    // A fixed seed makes any failure repeat from run to run.
    std::mt19937 rng(20090615);
    for (const char* name : {"none", "xor", "tea"}) {
        for (uint32_t length = 0; length <= 40; ++length) {
            std::unique_ptr<QeCipher> c(QeCipher::Create(name));
            c->SetDecryptKeyIndex(uint8_t(rng()));
            Bytes in(length);
            for (uint8_t& b : in) b = uint8_t(rng());
            Bytes out(length);
            // Even at length 0, real pointers are passed (a literal's byte and a local byte), so
            // no null reaches Decrypt.
            const uint8_t* source = length ? in.data() : reinterpret_cast<const uint8_t*>("");
            uint8_t scratch = 0;
            uint8_t* destination = length ? out.data() : &scratch;
            const bool ok = c->Decrypt(source, length, destination);
            // Only TEA refuses any of these, and only below 2 bytes; the other kinds accept every
            // length.
            EXPECT_EQ(ok, std::string(name) != "tea" || length >= 2) << name << ' ' << length;
            // Verify's result is ignored here: the bytes are random, and the call only has to stay
            // within the buffer.
            if (ok && length) c->Verify(destination, length);
        }

        // A sealed message with one bit flipped fails the check: anywhere for XOR, whose check
        // covers every byte one for one; in the check byte for the plain seal (a constant)
        // and for TEA (a flip inside a block scrambles it, which the sum misses now and then).
        for (int round = 0; round < 64; ++round) {
            const uint8_t index = uint8_t(rng());
            const uint32_t length = 1 + rng() % 30;
            Bytes buf(length + 8, 0);
            for (uint32_t i = 0; i < length; ++i) buf[i] = uint8_t(rng());
            std::unique_ptr<QeCipher> enc(QeCipher::Create(name));
            enc->SetEncryptKeyIndex(index);
            uint32_t sealed = 0;
            ASSERT_TRUE(enc->Encrypt(buf.data(), length, buf.data(), &sealed, uint32_t(buf.size())));
            buf.resize(sealed);
            // XOR gets its flip at a random byte, while the plain and TEA kinds get it in the last
            // byte, the check.
            const uint32_t at = std::string(name) == "xor" ? rng() % sealed : sealed - 1;
            buf[at] ^= uint8_t(1u << (rng() % 8));
            std::unique_ptr<QeCipher> dec(QeCipher::Create(name));
            dec->SetDecryptKeyIndex(index);
            Bytes back(sealed);
            // Decrypt still succeeds on the damaged bytes; only Verify turns them away.
            ASSERT_TRUE(dec->Decrypt(buf.data(), sealed, back.data()));
            EXPECT_FALSE(dec->Verify(back.data(), sealed)) << name << " round " << round << " byte " << at;
        }
    }
}

}  // namespace
