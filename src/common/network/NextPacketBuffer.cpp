/*
 * Each thread's ring advances before handing a buffer out, so the first call returns buffer 1 and
 * the fourth call reuses it, zeroed.
 */
#include "common/network/NextPacketBuffer.h"

#include <cstring>

namespace {

struct PacketBufferRing {
    uint8_t index = 0;
    alignas(16) uint8_t buffers[kPacketBufferRing][kPacketBufferBytes];
};

thread_local PacketBufferRing t_ring;

}  // namespace

uint8_t* NextPacketBuffer() {
    t_ring.index = uint8_t((t_ring.index + 1) % kPacketBufferRing);
    uint8_t* buffer = t_ring.buffers[t_ring.index];
    std::memset(buffer, 0, kPacketBufferBytes);
    return buffer;
}
