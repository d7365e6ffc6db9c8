#pragma once
// Puts packets into a socket's receive queue as if the server had sent them: the bytes (as
// they stand after the key stream) go through the key stream of a new connection and then
// through the socket's own receive-and-split step.
#include <cstdint>
#include <vector>

#include "common/network/QeKeyStream.h"

class QeSocket;

namespace netreplay {

class ReplayStream {
public:
    // False when the socket found the bytes broken.
    bool Push(QeSocket& socket, const uint8_t* bytes, size_t count);
    bool Push(QeSocket& socket, const std::vector<uint8_t>& bytes) { return Push(socket, bytes.data(), bytes.size()); }
    // The same stream enciphered, as a server sends it.
    std::vector<uint8_t> Encipher(const uint8_t* bytes, size_t count);

private:
    uint8_t position_ = kQeKeyStreamStart;
};

// A packet's bytes: header word with `flags` and the whole length, category, sub-id,
// payload.
std::vector<uint8_t> MakePacket(uint8_t category, uint8_t subId, const std::vector<uint8_t>& payload,
                                uint8_t flags = 0);

}  // namespace netreplay
