/*
 * Fills the bytes of one request for Send or BuildLocal. Begin checks the length, picks the buffer
 * and writes the four-byte header. Every typed writer encodes little-endian and goes through Put,
 * which clips each write to the request's length. Finish hands the buffer and length to
 * SendToServer.
 */
#include "game/network/QelRequestBuilder.h"

#include <cstring>

#include "common/log/QelLog.h"
#include "common/network/NextPacketBuffer.h"
#include "game/network/SendToServer.h"

bool QelRequestBuilder::Begin(uint8_t category, uint8_t subId, size_t length, uint8_t* buffer) {
    if (length < 4 || length > kMaxBytes) {
        QelLogPrintf(u"[Clt Net] Request [Main = %d] [Sub = %d] refused: length %d outside 4..%d", category, subId,
                     uint64_t(length), uint32_t(kMaxBytes));
        return false;
    }
    buffer_ = buffer ? buffer : NextPacketBuffer();
    // Only a caller's buffer is zeroed here; a buffer from NextPacketBuffer is not cleared by this
    // code.
    if (buffer) std::memset(buffer, 0, length);
    length_ = length;
    buffer_[0] = 0;
    buffer_[1] = 0;
    buffer_[2] = category;
    buffer_[3] = subId;
    return true;
}

int QelRequestBuilder::Finish(QelBaseCltNet* net) { return SendToServer(buffer_, net, uint16_t(length_)); }

void QelRequestBuilder::Put(size_t offset, const void* bytes, size_t count) {
    if (offset >= length_) return;
    // Writes are clipped at the end. With length 8, Put(6, b, 4) copies only 2 bytes, and an
    // offset at or past the length writes nothing.
    const size_t n = count < length_ - offset ? count : length_ - offset;
    std::memcpy(buffer_ + offset, bytes, n);
}

void QelRequestBuilder::U16(size_t offset, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Put(offset, b, 2);
}

void QelRequestBuilder::U32(size_t offset, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Put(offset, b, 4);
}

void QelRequestBuilder::F32(size_t offset, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(offset, bits);
}

void QelRequestBuilder::Utf16(size_t offset, std::u16string_view text, size_t units) {
    const size_t n = text.size() < units ? text.size() : units;
    for (size_t i = 0; i < n; ++i) U16(offset + 2 * i, uint16_t(text[i]));
}
