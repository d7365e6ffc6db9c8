/*
 * Tests the byte-level pieces of the send path. QeLargeSendBuffer::Add batches framed packets into
 * one chunk and XORs them with a key table from a running one-byte position; QeApplyKeyStream does
 * that XOR on its own. QePacket copies bytes into a zeroed, reference-counted buffer, and
 * NextPacketBuffer rotates three buffers per thread.
 */
#include "common/network/QeLargeSendBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/network/QeKeyStream.h"
#include "common/network/SocketTestSupport.h"

namespace {

using namespace sockettest;

// Returns exactly length bytes, 4 of them header, so length must be at least 4.
Bytes Packet(uint16_t length, uint8_t sub) {
    Bytes b = Framed(1, sub, Pattern(length - 4, sub));
    return b;
}

struct AddCase {
    uint32_t alreadyUsed;  // bytes added before, in one packet (0: empty chunk)
    uint16_t length;
    bool taken;
};
// An empty chunk takes any packet. Otherwise the total must stay within 3072: 3000+72 and 100+2972
// reach exactly 3072, but 3000+73 does not.
const AddCase kAddCases[] = {
    {0, 4096, true},      // one packet of any size fits an empty chunk
    {0, 4, true},
    {3000, 100, false},   // several packets stay within 3072 bytes
    {3000, 72, true},     // exactly 3072
    {3000, 73, false},
    {4096, 4, false},     // a large packet keeps its chunk to itself
    {100, 2972, true},
};

TEST(QeLargeSendBuffer, BatchesSmallPacketsUpTo3072Bytes) {
    for (const AddCase& c : kAddCases) {
        auto chunk = std::make_unique<QeLargeSendBuffer>();
        uint8_t pos = kQeKeyStreamStart;
        if (c.alreadyUsed) {
            ASSERT_TRUE(chunk->Add(Packet(uint16_t(c.alreadyUsed), 1).data(), c.alreadyUsed, QeSocketKeyTable(), &pos));
        }
        const uint8_t before = pos;
        const Bytes p = Packet(c.length, 2);
        EXPECT_EQ(chunk->Add(p.data(), c.length, QeSocketKeyTable(), &pos), c.taken) << c.alreadyUsed << "+" << c.length;
        EXPECT_EQ(chunk->m_nUsed, c.alreadyUsed + (c.taken ? c.length : 0));
        // The position is one byte, so it advances by the added length modulo 256.
        EXPECT_EQ(pos, uint8_t(before + (c.taken ? c.length : 0))) << "a refused packet leaves the key alone";
    }
}

TEST(QeLargeSendBuffer, KeyStreamContinuesAcrossPackets) {
    const Bytes a = Packet(10, 1), b = Packet(300, 2);
    auto chunk = std::make_unique<QeLargeSendBuffer>();
    uint8_t pos = kQeKeyStreamStart;
    ASSERT_TRUE(chunk->Add(a.data(), 10, QeSocketKeyTable(), &pos));
    ASSERT_TRUE(chunk->Add(b.data(), 300, QeSocketKeyTable(), &pos));
    // Worked out byte by byte: table entry 200 for the first byte, then onwards, wrapping.
    Bytes plain = a;
    plain.insert(plain.end(), b.begin(), b.end());
    const uint8_t* table = QeSocketKeyTable();
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(chunk->m_data[i], uint8_t(plain[i] ^ table[(200 + i) % 256])) << i;
    // 310 bytes from 200 end at 510 mod 256, which is 254.
    EXPECT_EQ(pos, uint8_t((200 + 310) % 256));
}

TEST(QeLargeSendBuffer, HeaderLengthIsCorrectedKeepingFlags) {
    Bytes p = Framed(1, 2, Pattern(8, 0), 6);  // length 12, flags 6
    p[0] = 9;                                   // says 9
    auto chunk = std::make_unique<QeLargeSendBuffer>();
    uint8_t pos = 0;
    const uint8_t zero[256] = {};
    ASSERT_TRUE(chunk->Add(p.data(), 12, zero, &pos));
    // Add rewrites the header length to the length it was given, replacing the 9.
    EXPECT_EQ(QePacketLength(chunk->m_data), 12);
    // The flags sit in the top three bits of the second header byte.
    EXPECT_EQ(chunk->m_data[1] >> 5, 6);
    EXPECT_FALSE(chunk->Add(p.data(), 3, zero, &pos)) << "shorter than a header";
}

TEST(QeKeyStream, EveryByteTakesTheTableEntryAtItsPosition) {
    // Every start position, with runs that end inside the table, at its end and past it
    // (several times for 4096 bytes), and a buffer that starts at an odd address.
    const uint8_t* table = QeSocketKeyTable();
    const size_t kLengths[] = {0, 1, 7, 8, 9, 56, 57, 255, 256, 300, 4096};
    std::vector<uint8_t> storage(4096 + 1);
    for (int start = 0; start < 256; ++start) {
        for (size_t length : kLengths) {
            // The spare byte in storage allows an odd start address.
            uint8_t* bytes = storage.data() + 1;
            for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 37 + start);
            uint8_t position = uint8_t(start);
            QeApplyKeyStream(bytes, length, table, &position);
            for (size_t i = 0; i < length; ++i)
                ASSERT_EQ(bytes[i], uint8_t(uint8_t(i * 37 + start) ^ table[(start + i) % 256]))
                    << "start " << start << ", length " << length << ", byte " << i;
            // A length of 4096 returns to the start position, because 4096 is a multiple of 256.
            EXPECT_EQ(position, uint8_t((start + length) % 256)) << start << " " << length;
        }
    }
}

TEST(QePacket, CopiesIntoAZeroedBufferWithSlack) {
    const Bytes src = Framed(3, 4, Pattern(20, 5));
    QePacket* p = QePacket::Alloc(src.data(), uint32_t(src.size()));
    ASSERT_NE(p, nullptr);
    // 24 is the 4-byte header plus 20 payload bytes.
    EXPECT_EQ(p->Size(), 24u);
    EXPECT_EQ(p->m_nRef, 1);
    EXPECT_EQ(Bytes(p->Data(), p->Data() + 24), src);
    EXPECT_EQ(Slack(p), Bytes(kQePacketSlackBytes, 0));
    EXPECT_EQ(p->Category(), 3);
    EXPECT_EQ(p->SubId(), 4);
    p->AddRef();
    // AddRef raised the count to 2, so this Release only lowers it.
    QePacket::Release(p);
    EXPECT_EQ(p->m_nRef, 1);
    QePacket::Release(p);  // the last reference frees it (the sanitizers check)
    QePacket::Release(nullptr);

    QePacket* empty = QePacket::Alloc(src.data(), 0);
    EXPECT_EQ(empty->Size(), 1u) << "a size of 0 counts as 1";
    EXPECT_EQ(empty->Data()[0], 0) << "and reads nothing";
    QePacket::Release(empty);
}

TEST(QePacket, HeaderHelpersKeepTheFlags) {
    uint8_t h[4] = {0xFF, 0xFF, 0, 0};
    // Only the low five bits of the second byte belong to the length, giving 0x1FFF.
    EXPECT_EQ(QePacketLength(h), 0x1FFF);
    QeSetPacketLength(h, 4096);
    EXPECT_EQ(QePacketLength(h), 4096);
    EXPECT_EQ(h[1] & 0xE0, 0xE0);
}

TEST(NextPacketBuffer, ThreeBuffersPerThreadInTurnHandedOutZeroed) {
    uint8_t* a = NextPacketBuffer();
    uint8_t* b = NextPacketBuffer();
    uint8_t* c = NextPacketBuffer();
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    std::memset(a, 0xAB, kPacketBufferBytes);
    // The first buffer comes back zeroed, although it was filled with 0xAB.
    uint8_t* again = NextPacketBuffer();
    EXPECT_EQ(again, a) << "the fourth is the first again";
    for (uint32_t i = 0; i < kPacketBufferBytes; ++i) ASSERT_EQ(again[i], 0) << "stale bytes at " << i;

    // Another thread gets buffers of its own.
    uint8_t* other = nullptr;
    plat::Thread t;
    ASSERT_TRUE(t.Start([&] {
        other = NextPacketBuffer();
        return 0u;
    }));
    t.Wait();
    EXPECT_NE(other, a);
    EXPECT_NE(other, b);
    EXPECT_NE(other, c);
}

}  // namespace
