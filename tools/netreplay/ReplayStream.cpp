/*
 * Enciphers plaintext packet bytes with a client key stream and feeds them to a socket's receive
 * path, as if a server had sent them. MakePacket builds the plaintext packets those calls take.
 * The stream position lives in the ReplayStream, so pushes must come in wire order.
 */
#include "netreplay/ReplayStream.h"

#include "common/network/QeSocket.h"

namespace netreplay {

std::vector<uint8_t> ReplayStream::Encipher(const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> wire(bytes, bytes + count);
    // position_ moves on with every call, so each Push or Encipher carries on from the last one.
    // Bytes enciphered but never pushed still use up stream positions.
    QeApplyKeyStream(wire.data(), wire.size(), QeSocketKeyTable(), &position_);
    return wire;
}

bool ReplayStream::Push(QeSocket& socket, const uint8_t* bytes, size_t count) {
    const std::vector<uint8_t> wire = Encipher(bytes, count);
    return socket.ReceiveBytes(wire.data(), uint32_t(wire.size()));
}

std::vector<uint8_t> MakePacket(uint8_t category, uint8_t subId, const std::vector<uint8_t>& payload, uint8_t flags) {
    const size_t length = 4 + payload.size();
    std::vector<uint8_t> b(length);
    // The low 13 bits hold the whole length, header included, and the flags sit above them.
    // Example: a 6-byte payload with flags 1 gives length 10 and word 0x200A, stored low byte
    // first as 0x0A, 0x20.
    const uint16_t word = uint16_t(flags << 13 | (length & 0x1FFF));
    b[0] = uint8_t(word);
    b[1] = uint8_t(word >> 8);
    b[2] = category;
    b[3] = subId;
    std::copy(payload.begin(), payload.end(), b.begin() + 4);
    return b;
}

}  // namespace netreplay
