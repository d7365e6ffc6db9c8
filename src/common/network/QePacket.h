#pragma once
// The packet of the game protocol, both directions: a 16-bit word whose low 13 bits are the
// whole length (4 to 4096, header included) and whose top 3 bits are flags carried
// unchanged, a category byte, a sub-id byte, then the payload.
//
// QePacket is one received packet, copied out of the socket's receive buffer. Its buffer is
// 128 bytes longer than the packet and zero-filled, as takers of the original relied on;
// ours read within the packet's length, and in the sanitizer build the slack is marked
// poisoned so that a read past the length is reported. It is reference counted: the
// receive queue hands it over with one reference, and the last Release frees it.
#include <cstdint>

constexpr uint32_t kQePacketHeaderBytes = 4;
constexpr uint32_t kQePacketMinBytes = 4;
constexpr uint32_t kQePacketMaxBytes = 4096;
constexpr uint16_t kQePacketLengthMask = 0x1FFF;
constexpr uint32_t kQePacketSlackBytes = 128;

// The length field of a header (at least 2 bytes).
inline uint16_t QePacketLength(const uint8_t* header) {
    return uint16_t(header[0] | header[1] << 8) & kQePacketLengthMask;
}
// Writes `length` into the low 13 bits of the header word, keeping the flags.
inline void QeSetPacketLength(uint8_t* header, uint16_t length) {
    const uint16_t word = uint16_t((uint16_t(header[0] | header[1] << 8) & ~kQePacketLengthMask) |
                                   (length & kQePacketLengthMask));
    header[0] = uint8_t(word);
    header[1] = uint8_t(word >> 8);
}

struct QePacket {
    QePacket* m_pNext = nullptr;    // link of the socket's receive queue
    volatile int32_t m_nRef = 1;    // changed only by interlocked operations
    uint8_t* m_pData = nullptr;     // owned, size + 128 bytes
    uint32_t m_nSize = 0;

    // A copy of `size` bytes (a size of 0 counts as 1, read as zero); null when memory ran
    // out.
    static QePacket* Alloc(const void* source, uint32_t size);
    // Drops one reference; the last frees the packet. Null is ignored.
    static void Release(QePacket* packet);
    void AddRef();
    // Packets made and not yet freed, process-wide: a leak or a second release shows in it.
    static int64_t LiveCount();

    const uint8_t* Data() const { return m_pData; }
    uint8_t* Data() { return m_pData; }
    uint32_t Size() const { return m_nSize; }
    uint8_t Category() const { return m_pData[2]; }
    uint8_t SubId() const { return m_pData[3]; }
};
