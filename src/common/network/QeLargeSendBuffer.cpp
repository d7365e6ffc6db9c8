/*
 * Appends one packet to the chunk and enciphers it in place as it lands, so the chunk's used bytes
 * are exactly what goes on the wire.
 */
#include "common/network/QeLargeSendBuffer.h"

#include <cstring>

#include "common/log/WriteLibLog.h"
#include "common/network/QeKeyStream.h"
#include "common/network/QePacket.h"

bool QeLargeSendBuffer::Add(const uint8_t* packet, uint32_t length, const uint8_t* keyTable,
                            uint8_t* keyPosition) {
    if (!packet || length < kQePacketMinBytes) return false;
    // A chunk already holding 3000 bytes refuses a 100-byte packet (3100 > 3072), while an empty
    // chunk takes a whole 4096-byte packet.
    if (m_nUsed > 0 && m_nUsed + length > kBatchBytes) return false;
    if (m_nUsed + length > kBytes) return false;
    uint8_t* copy = m_data + m_nUsed;
    std::memcpy(copy, packet, length);
    const uint16_t headerLength = QePacketLength(copy);
    if (headerLength != length) {
        WriteLibLog(u"[CRITICAL][QeLargeSendBuffer::Add] nSize of copied packet is different with nLength (%d, %d)\n",
                    headerLength, length);
        QeSetPacketLength(copy, uint16_t(length));
    }
    QeApplyKeyStream(copy, length, keyTable, keyPosition);
    m_nUsed += length;
    return true;
}
