/*
 * Tests RSA key handling. RsaCrypter supplies one provider handle for the process, and RsaKey
 * creates, exports and imports key blobs through it and encrypts or decrypts in place. QeRsaCipher
 * puts a shared RsaKey behind the cipher interface. ServerKey makes a fresh pair per instance and
 * keeps its 148-byte public blob, so a test can encrypt with an imported copy and decrypt with the
 * private half. Failures are checked through the log lines that LogCapture collects.
 */
#include "common/crypto/RsaKey.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/crypto/QeRsaCipher.h"
#include "common/crypto/RsaCrypter.h"
#include "common/file/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A key pair of its own, as a login server would hold, and its exported blob.
struct ServerKey {
    ServerKey() {
        // A crypter has to be set before CreateKey can make a pair.
        key.SetCrypter(&RsaCrypter::Instance());
        EXPECT_TRUE(key.CreateKey());
        uint32_t length = kRsaPublicKeyBlobBytes;
        EXPECT_TRUE(key.ExportPublicKey(&length));
        EXPECT_EQ(length, kRsaPublicKeyBlobBytes);
        // PublicKeyBlob is reached through the class, not this key, so the exported bytes are
        // copied out straight away.
        blob.assign(RsaKey::PublicKeyBlob(), RsaKey::PublicKeyBlob() + length);
    }
    // n goes in as the cipher length and comes back as the plain length; a failed Decrypt yields
    // an empty vector.
    Bytes Decrypt(Bytes cipher) {
        uint32_t n = uint32_t(cipher.size());
        if (!key.Decrypt(cipher.data(), &n)) return {};
        cipher.resize(n);
        return cipher;
    }
    RsaKey key;
    Bytes blob;
};

TEST(RsaCrypter, HoldsOneProviderForTheProcess) {
    RsaCrypter& c = RsaCrypter::Instance();
    EXPECT_NE(c.m_hCryptProv, 0u);
    EXPECT_EQ(&RsaCrypter::Instance(), &c);

    LogCapture log;
    RsaCrypter own;
    own.Init();  // the container exists by now, or is created: either way a handle
    EXPECT_NE(own.m_hCryptProv, 0u);
    // A second Init on a live handle logs an error and keeps the handle it had.
    const plat::HCRYPTPROV h = own.m_hCryptProv;
    own.Init();
    EXPECT_TRUE(log.Has("[ERROR][RsaCrypter::Init] m_hCryptProv is not null."));
    EXPECT_EQ(own.m_hCryptProv, h);
    own.Relase();
    EXPECT_EQ(own.m_hCryptProv, 0u);
}

TEST(RsaKey, EncryptsAtMost117BytesInto128) {
    ServerKey server;
    // Exporting a pair gives a public blob of 148 bytes whose first byte is 0x06.
    ASSERT_EQ(server.blob.size(), 148u);
    EXPECT_EQ(server.blob[0], 0x06);
    RsaKey client;
    EXPECT_TRUE(client.SetCrypter(&RsaCrypter::Instance()));
    EXPECT_FALSE(client.SetCrypter(&RsaCrypter::Instance())) << "one holder";
    ASSERT_TRUE(client.ImportPublicKey(server.blob.data(), uint32_t(server.blob.size())));

    Bytes buf(128, 0);
    for (size_t i = 0; i < 117; ++i) buf[i] = uint8_t(i + 1);
    const Bytes plain(buf.begin(), buf.begin() + 117);
    uint32_t n = 117;
    // 117 bytes of plain text fill a 128-byte ciphertext; 118 bytes fail with a logged
    // CryptEncrypt error.
    ASSERT_TRUE(client.Encrypt(buf.data(), &n, 128));
    EXPECT_EQ(n, 128u);
    EXPECT_EQ(server.Decrypt(buf), plain);

    LogCapture log;
    Bytes big(128, 7);
    n = 118;
    EXPECT_FALSE(client.Encrypt(big.data(), &n, 128));
    EXPECT_TRUE(log.Has("[ERROR][RsaKey::Encrypt] CryptEncrypt error code"));
}

TEST(RsaKey, ASecondImportReplacesTheFirst) {
    ServerKey first, second;
    RsaKey client;
    client.SetCrypter(&RsaCrypter::Instance());
    ASSERT_TRUE(client.ImportPublicKey(first.blob.data(), 148));
    ASSERT_TRUE(client.ImportPublicKey(second.blob.data(), 148));
    Bytes buf(128, 0);
    buf[0] = 'k';
    uint32_t n = 1;
    ASSERT_TRUE(client.Encrypt(buf.data(), &n, 128));
    EXPECT_EQ(second.Decrypt(buf), Bytes{'k'});
    // Only the second pair can decrypt, so the second import replaced the first key rather than
    // adding to it.
    EXPECT_TRUE(first.Decrypt(buf).empty());
}

TEST(RsaKey, FailuresAreLoggedExceptAShortExportCapacity) {
    LogCapture log;
    RsaKey lone;
    // A key with no crypter has no provider: the lookup logs an error, and export and encrypt
    // fail.
    EXPECT_EQ(lone.GetCryptProv(), 0u);
    EXPECT_TRUE(log.Has("[ERROR][RsaKey::GetCryptProv] m_pRsaCrypter is null."));
    uint32_t length = 148;
    EXPECT_FALSE(lone.ExportPublicKey(&length));
    EXPECT_TRUE(log.Has("[ERROR][RsaKey::ExportPublicKey] GetCyptProv() or m_hKey is null."));
    Bytes buf(128, 1);
    uint32_t n = 10;
    EXPECT_FALSE(lone.Encrypt(buf.data(), &n, 128));

    ServerKey server;
    log.Reset();
    length = 147;
    EXPECT_FALSE(server.key.ExportPublicKey(&length));
    // A capacity one byte short of 148 fails without writing a log line.
    EXPECT_EQ(log.Lines(), "") << "a short capacity fails without a line";

    RsaKey client;
    client.SetCrypter(&RsaCrypter::Instance());
    Bytes broken = server.blob;
    broken[8] = 'X';  // not "RSA1"
    EXPECT_FALSE(client.ImportPublicKey(broken.data(), 148));
    EXPECT_TRUE(log.Has("[ERROR][RsaKey::ImportPublicKey] CryptImportKey error code"));
    EXPECT_FALSE(client.HasKey());
    // A blob cut to 100 bytes is refused as well.
    EXPECT_FALSE(client.ImportPublicKey(server.blob.data(), 100)) << "truncated";
}

TEST(QeRsaCipher, UsesTheSharedKeyAndNeverWritesPastTheSource) {
    QeRsaCipher cipher;
    Bytes out(128, 0);
    uint32_t outLength = 99;
    // Its own key pair first, while the shared key holds none (the first run in a
    // process): encrypts with the public half and decrypts with the private one.
    if (!RsaKey::Instance().HasKey()) {
        const uint8_t* own = cipher.GetPublicKey();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own[0], 0x06);
        EXPECT_EQ(cipher.GetPublicKey(), own) << "made once";
        const Bytes secret = {'i', 'd', 0, 'p', 'w'};
        ASSERT_TRUE(cipher.Encrypt(secret.data(), uint32_t(secret.size()), out.data(), &outLength, 128));
        EXPECT_EQ(outLength, 128u);
        Bytes back(128, 0);
        ASSERT_TRUE(cipher.Decrypt(out.data(), 128, back.data()));
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 5), secret);
    }

    // Then the login server's key.
    ServerKey server;
    EXPECT_FALSE(cipher.SetPeerPublicKey(Bytes(148, 0).data())) << "a blob that does not import";
    EXPECT_TRUE(cipher.SetPeerPublicKey(server.blob.data()));
    // Once a peer key is set, GetPublicKey returns the peer's blob instead of the cipher's own.
    EXPECT_EQ(Bytes(cipher.GetPublicKey(), cipher.GetPublicKey() + 148), server.blob);
    const Bytes source(20, 'a');  // far shorter than the ciphertext
    // 20 source bytes become 128 ciphertext bytes, written to out and not into the shorter source.
    ASSERT_TRUE(cipher.Encrypt(source.data(), 20, out.data(), &outLength, 128));
    EXPECT_EQ(outLength, 128u);
    EXPECT_EQ(server.Decrypt(out), source);
    EXPECT_TRUE(cipher.Verify(out.data(), 128));

    outLength = 5;
    EXPECT_FALSE(cipher.Encrypt(source.data(), 20, out.data(), &outLength, 100)) << "no room for 128 bytes";
    // A failed Encrypt sets outLength to 0.
    EXPECT_EQ(outLength, 0u);
    Bytes inPlace(128, 'b');
    // Encrypting in place works when the buffer has 128 bytes of room, even though only 117 of
    // them are data.
    ASSERT_TRUE(cipher.Encrypt(inPlace.data(), 117, inPlace.data(), &outLength, 128));
    EXPECT_EQ(server.Decrypt(inPlace), Bytes(117, 'b'));
    EXPECT_FALSE(cipher.Encrypt(nullptr, 1, out.data(), &outLength, 128));
}

}  // namespace
