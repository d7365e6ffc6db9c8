// Runs of several servers, free bytes, stretches and the login decoder of the scripted
// test server.
#include "testserver/TestServerRun.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/crypto/QeCipher.h"
#include "common/crypto/RsaCrypter.h"
#include "common/crypto/RsaKey.h"
#include "common/network/QeSocket.h"
#include "platform/sync/Sync.h"

namespace {

// One text declares two servers. Each step of "login" is checked against its Describe text. A
// "{port:NAME}" placeholder is written as the two bytes 0000, and the reference is kept aside in
// portRefs.
TEST(TestServerRun, TheNewStepsReadAndDescribe) {
    const std::string text =
        "server login\n"
        "accept\n"
        "expect 51 25 2a000000????????\n"
        "send 1 30 7f000001{port:zoneA}\n"
        "allow 51 3\n"
        "end-allow 51 3\n"
        "forbid 51 3\n"
        "end-forbid 51 3\n"
        "send-public-key\n"
        "expect-idpass xor 13 user secret 2\n"
        "expect-idpass rsa 00 a b -\n"
        "send-public-key 51 47\n"
        "expect-rsa 51 33 4 128 pw\\0\n"
        "expect-rsa 51 44 4 128 old 132 128 new\\0\\0\n"
        "server zoneA   # the second\n"
        "accept\n";
    std::vector<TestServerNamedScript> run;
    std::string error;
    ASSERT_TRUE(TestServerScript::ParseRun(text, &run, &error)) << error;
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].name, "login");
    EXPECT_EQ(run[1].name, "zoneA");
    ASSERT_EQ(run[1].script.Steps().size(), 1u);
    const std::vector<TestServerStep>& steps = run[0].script.Steps();
    const char* lines[] = {"accept",
                           "expect 51 25 2a000000????????",
                           "send 1 30 7f0000010000",
                           "allow 51 3",
                           "end-allow 51 3",
                           "forbid 51 3",
                           "end-forbid 51 3",
                           "send-public-key",
                           "expect-idpass xor 13 user secret 2",
                           "expect-idpass rsa 00 a b -",
                           "send-public-key 51 47",
                           "expect-rsa 51 33 4 128 pw\\0",
                           "expect-rsa 51 44 4 128 old 132 128 new\\0\\0"};
    ASSERT_EQ(steps.size(), std::size(lines));
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(TestServerScript::Describe(steps[i]), lines[i]);
    EXPECT_EQ(steps[1].mask, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 0, 0}));
    ASSERT_EQ(steps[2].portRefs.size(), 1u);
    // The reference sits at offset 4 because the four bytes 7f000001 come before the placeholder.
    EXPECT_EQ(steps[2].portRefs[0].first, 4u);
    EXPECT_EQ(steps[2].portRefs[0].second, "zoneA");

    // Without server lines the text is one unnamed server.
    ASSERT_TRUE(TestServerScript::ParseRun("accept\n", &run, &error)) << error;
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].name, "");
}

TEST(TestServerRun, BadRunsAreNamedByTheirLine) {
    struct BadRun {
        const char* text;
        const char* error;
    };
    const BadRun cases[] = {
        {"accept\nserver a\naccept\n", "line 1: a step before the first server"},
        {"server a\naccept\nserver a\n", "line 3: server a twice"},
        {"server\n", "line 1: a server needs one name"},
        {"server a\naccept\nexpect 1 1 ?1\n", "server a, line 3: bad payload"},
        {"server a\nsend 1 1 {port:}\n", "server a, line 2: bad payload"},
        {"server a\nsend 1 1 {host:b}\n", "server a, line 2: bad payload"},
        {"server a\nexpect-idpass xor 1 a b -\n", "server a, line 2: bad key index"},
        {"server a\nexpect-idpass xor 01 a b x\n", "server a, line 2: bad language"},
        {"server a\nexpect-rsa 51 33 4 0 pw\n", "server a, line 2: bad block"},
        {"server a\nexpect-rsa 51 33 4000 128 pw\n", "server a, line 2: bad block"},
        {"server a\nexpect-rsa 51 33 4 128 p\\w\n", "server a, line 2: bad text"},
        {"server a\nexpect-rsa 51 33 4 128\n", "server a, line 2: unknown step or wrong number of fields"},
        {"server a\nsend-public-key 51\n", "server a, line 2: unknown step or wrong number of fields"},
    };
    for (const BadRun& c : cases) {
        std::vector<TestServerNamedScript> run;
        std::string error;
        EXPECT_FALSE(TestServerScript::ParseRun(c.text, &run, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Sends packets to a server of the run as the client would. A server whose script failed
// may have closed the connection already: what is sent then is lost, and the script's
// verdict tells.
struct Client {
    explicit Client(uint16_t port) { connected = socket.Connect(ScriptedTestServer::Address(), port); }
    void Send(uint8_t category, uint8_t subId, std::vector<uint8_t> payload = {}) {
        // The packet starts with two zero bytes, then category and sub-id, then the payload. This
        // is the same layout the tests read back at m_pData[2] and [3].
        std::vector<uint8_t> packet = {0, 0, category, subId};
        packet.insert(packet.end(), payload.begin(), payload.end());
        socket.SendNormal(packet.data(), uint16_t(packet.size()));
    }
    QeSocket socket;
    bool connected = false;
};

TEST(TestServerRun, StretchesAllowAndForbidPacketsAnywhere) {
    struct StretchCase {
        const char* script;
        bool passes;
    };
    const StretchCase cases[] = {
        {"server s\naccept\nallow 51 3\nexpect 2 41 -\nexpect 2 10 00\nexpect-closed\n", true},
        {"server s\naccept\nforbid 51 3\nexpect 2 41 -\nexpect 2 10 00\nexpect-closed\n", false},
        {"server s\naccept\nforbid 51 3\nexpect 2 41 -\nend-forbid 51 3\nexpect 51 3 -\nexpect 2 10 00\n"
         "expect-closed\n",
         true},
        {"server s\naccept\nexpect 2 41 -\nexpect 51 3 -\nexpect 2 10 ??\nexpect-closed\n", true},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.script);
        std::unique_ptr<TestServerRun> run;
        std::string error;
        ASSERT_TRUE(TestServerRun::Parse(c.script, &run, &error)) << error;
        ASSERT_TRUE(run->Start());
        {
            Client client(run->Server(0).Port());
            ASSERT_TRUE(client.connected);
            client.Send(2, 41);
            client.Send(51, 3);
            client.Send(2, 10, {0});
            // The event is never set. Each Wait(1) below serves only as a pause of about a
            // millisecond.
            plat::Event idle(true, false);
            // Up to about 1000 pauses are allowed for the send queue to drain, so that all three
            // packets leave before Close.
            for (int i = 0; i < 1000 && client.socket.SendChunkCount() != 0; ++i) idle.Wait(1);
            client.socket.Close();
        }
        EXPECT_TRUE(run->Wait(60000));
        EXPECT_EQ(run->Passed(), c.passes) << run->Failure();
    }
}

// Server a sends 1/30 with 7f000001 and then the port of server b. Server b has no steps, so it
// only listens.
TEST(TestServerRun, APortOfAnotherServerOfTheRunIsSent) {
    std::unique_ptr<TestServerRun> run;
    std::string error;
    ASSERT_TRUE(TestServerRun::Parse("server a\naccept\nsend 1 30 7f000001{port:b}\nexpect-closed\n"
                                     "server b\n",
                                     &run, &error))
        << error;
    ASSERT_TRUE(run->Start());
    Client client(run->Server(0).Port());
    ASSERT_TRUE(client.connected);
    plat::Event idle(true, false);
    QePacket* packet = nullptr;
    // The loop polls for the first received packet for up to about 5000 one-millisecond pauses.
    for (int i = 0; i < 5000 && !(packet = client.socket.PopRecvPacket()); ++i) idle.Wait(1);
    ASSERT_NE(packet, nullptr);
    const uint16_t port = run->Find("b")->Port();
    // Bytes 0 to 3 are the packet head and bytes 4 to 7 are the address, so the port sits at 8 and
    // 9, low byte first. Port 0x1234 would read 0x34, then 0x12.
    EXPECT_EQ(packet->m_pData[8], uint8_t(port));
    EXPECT_EQ(packet->m_pData[9], uint8_t(port >> 8));
    QePacket::Release(packet);
    client.socket.Close();
    // Only server a is waited on, since it is the one whose script runs through to expect-closed.
    EXPECT_TRUE(run->Find("a")->Wait(60000));
    EXPECT_TRUE(run->Find("a")->Passed()) << run->Failure();
}

TEST(TestServerRun, TheLoginDecoderReadsTheAccountAndPassword) {
    struct DecodeCase {
        const char* cipher;
        const char* account;
        bool passes;
    };
    const DecodeCase cases[] = {{"xor", "user", true}, {"tea", "user", true}, {"plain", "user", true},
                                {"xor", "other", false}};
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.cipher);
        std::unique_ptr<TestServerRun> run;
        std::string error;
        const std::string script =
            std::string("server s\naccept\nexpect-idpass ") + c.cipher + " 13 " + c.account + " secret 2\n";
        ASSERT_TRUE(TestServerRun::Parse(script, &run, &error)) << error;
        ASSERT_TRUE(run->Start());
        std::unique_ptr<QeCipher> cipher(QeCipher::Create(c.cipher));
        // Key index 0x13 matches the "13" field of the script line, which is read as hex.
        cipher->SetEncryptKeyIndex(0x13);
        std::vector<uint8_t> text;
        // Each character is followed by a zero byte, so "usersecret" becomes 20 bytes.
        for (char ch : std::string("usersecret")) text.insert(text.end(), {uint8_t(ch), 0});
        std::vector<uint8_t> block(1024);
        uint32_t m = 1024;
        ASSERT_TRUE(cipher->Encrypt(text.data(), uint32_t(text.size()), block.data(), &m, 1024));
        block.resize(m);
        // The payload starts with the cipher length in one byte, then 4 and 6, which are the
        // character counts of "user" and "secret", then 2, which equals the script's language
        // field.
        std::vector<uint8_t> payload = {uint8_t(m), 4, 6, 2};
        payload.insert(payload.end(), block.begin(), block.end());
        Client client(run->Server(0).Port());
        ASSERT_TRUE(client.connected);
        client.Send(11, 1, payload);
        // The run is waited on before the close, because the server decides its verdict from this
        // one packet.
        EXPECT_TRUE(run->Wait(60000));
        EXPECT_EQ(run->Passed(), c.passes) << run->Failure();
        client.socket.Close();
    }
}

// The zone server's character-password key (51/47) and the blocks the client encrypts with
// it: the old password without its zero and the new one with two, and the failures.
TEST(TestServerRun, TheRsaBlocksDecryptWithTheKeySent) {
    struct RsaCase {
        const char* expect;
        std::vector<std::pair<std::string, size_t>> blocks;  // text and the zero bytes after it
        const char* failure;                                  // "" when it passes
    };
    // "reads 707700" is the hex of 'p', 'w' and the zero the client added, which a script without
    // "\0" does not expect. With 128-byte blocks, counting the 4-byte packet head: one block makes
    // 4 + 4 + 128 = 136 bytes, and two make 264. In the first case, the 132 is the offset of the
    // second block, 4 + 128.
    const RsaCase cases[] = {
        {"expect-rsa 51 44 4 128 old 132 128 new\\0\\0", {{"old", 0}, {"new", 2}}, ""},
        {"expect-rsa 51 44 4 128 pw\\0", {{"pw", 1}}, ""},
        {"expect-rsa 51 44 4 128 pw", {{"pw", 1}}, "reads 707700"},
        {"expect-rsa 51 44 4 128 pw\\0", {{"pw", 1}, {"pw", 1}}, "length 264, not 136"},
    };
    for (const RsaCase& c : cases) {
        SCOPED_TRACE(c.expect);
        std::unique_ptr<TestServerRun> run;
        std::string error;
        ASSERT_TRUE(TestServerRun::Parse(std::string("server s\naccept\nsend-public-key 51 47\n") + c.expect + "\n",
                                         &run, &error))
            << error;
        ASSERT_TRUE(run->Start());
        Client client(run->Server(0).Port());
        ASSERT_TRUE(client.connected);
        plat::Event idle(true, false);
        QePacket* packet = nullptr;
        for (int i = 0; i < 5000 && !(packet = client.socket.PopRecvPacket()); ++i) idle.Wait(1);
        ASSERT_NE(packet, nullptr);
        // Bytes 2 and 3 of the received packet are category and sub-id, so this checks that it is
        // the 51/47 key packet.
        EXPECT_EQ(packet->m_pData[2], 51);
        EXPECT_EQ(packet->m_pData[3], 47);
        RsaKey key;
        key.SetCrypter(&RsaCrypter::Instance());
        ASSERT_TRUE(key.ImportPublicKey(packet->m_pData + 4, kRsaPublicKeyBlobBytes));
        QePacket::Release(packet);
        // The four leading bytes put the first block at payload offset 4, which is the offset
        // named in each expect-rsa line.
        std::vector<uint8_t> payload = {7, 0, 0, 0};
        for (const auto& [text, zeros] : c.blocks) {
            // The block is zeroed first, so the "zeros" bytes counted into length after the text
            // are real zero bytes. Encrypt takes only text plus zeros as its input length.
            uint8_t block[kRsaCipherBytes] = {};
            std::copy(text.begin(), text.end(), block);
            uint32_t length = uint32_t(text.size() + zeros);
            ASSERT_TRUE(key.Encrypt(block, &length, kRsaCipherBytes));
            payload.insert(payload.end(), block, block + kRsaCipherBytes);
        }
        client.Send(51, 44, payload);
        EXPECT_TRUE(run->Wait(60000));
        // An empty failure text means the case must pass. find("") returns 0, so the second check
        // also holds for the passing cases.
        EXPECT_EQ(run->Passed(), *c.failure == 0) << run->Failure();
        EXPECT_NE(run->Failure().find(c.failure), std::string::npos) << run->Failure();
        client.socket.Close();
    }
}

}  // namespace
