// A run that brings its own socket key and cipher tables: sockets made afterwards and the
// ciphers use them, and the built-in tables come back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "common/crypto/QeCipher.h"
#include "common/crypto/QeCipherKeyTable.h"
#include "common/network/QeKeyStream.h"
#include "common/network/QePacket.h"
#include "common/network/QeSocket.h"

namespace {

TEST(RunKeyTables, ASocketMadeAfterTheSwitchDeciphersWithTheRunsTable) {
    std::array<uint8_t, kQeKeyTableBytes> table;
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 7 + 3);
    const uint8_t* builtIn = QeSocketKeyTable();
    QeUseSocketKeyTable(table.data());
    EXPECT_EQ(std::memcmp(QeSocketKeyTable(), table.data(), table.size()), 0);
    // The run keeps its own copy.
    table.fill(0);
    EXPECT_NE(QeSocketKeyTable()[1], 0);
    {
        QeSocket socket;
        // A packet enciphered from position 200 with the run's table.
        uint8_t wire[6] = {6, 0, 51, 3, 0xAB, 0xCD};
        uint8_t position = kQeKeyStreamStart;
        QeApplyKeyStream(wire, sizeof wire, QeSocketKeyTable(), &position);
        ASSERT_TRUE(socket.ReceiveBytes(wire, sizeof wire));
        QePacket* packet = socket.PopRecvPacket();
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->m_pData[2], 51);
        EXPECT_EQ(packet->m_pData[5], 0xCD);
        QePacket::Release(packet);
    }
    QeUseSocketKeyTable(nullptr);
    EXPECT_EQ(QeSocketKeyTable(), builtIn);
}

TEST(RunKeyTables, TheXorCipherUsesTheRunsCipherTable) {
    std::array<uint8_t, kQeCipherKeyTableBytes> table{};
    table[5] = 0x5A;
    table[6] = 0xA5;
    QeUseCipherKeyTable(table.data());
    std::unique_ptr<QeCipher> cipher(QeCipher::Create("xor"));
    cipher->SetEncryptKeyIndex(5);
    const uint8_t plain[2] = {0x11, 0x22};
    uint8_t out[8] = {};
    uint32_t outLength = sizeof out;
    ASSERT_TRUE(cipher->Encrypt(plain, 2, out, &outLength, sizeof out));
    QeUseCipherKeyTable(nullptr);
    EXPECT_EQ(out[0], 0x11 ^ 0x5A);
    EXPECT_EQ(out[1], 0x22 ^ 0xA5);
}

}  // namespace
