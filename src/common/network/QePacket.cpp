/*
 * Allocates, reference-counts and frees received packets, and keeps a process-wide count of live
 * ones. Alloc builds the packet and its zeroed, slack-padded buffer. Release lifts the slack
 * poisoning before it frees the buffer, and both adjust the live count.
 */
#include "common/network/QePacket.h"

#include <atomic>
#include <cstring>
#include <new>

#include "common/memory/TracedAlloc.h"
#include "platform/memory/Poison.h"
#include "platform/sync/Sync.h"

namespace {

std::atomic<int64_t> g_livePackets{0};

}  // namespace

QePacket* QePacket::Alloc(const void* source, uint32_t size) {
    // The copy size is fixed before size is bumped, so a 0-byte or null-source request copies
    // nothing and leaves a zeroed one-byte packet.
    const uint32_t copy = source ? size : 0;
    if (size == 0) size = 1;
    QePacket* packet = nullptr;
    try {
        packet = new (__FILE__, __LINE__) QePacket;
        packet->m_pData = static_cast<uint8_t*>(TracedAlloc(size + kQePacketSlackBytes, __FILE__, __LINE__));
    } catch (const std::bad_alloc&) {
        // If the packet itself failed to allocate this deletes null; otherwise it frees the
        // half-built packet.
        delete packet;
        return nullptr;
    }
    std::memset(packet->m_pData, 0, size + kQePacketSlackBytes);
    if (copy) std::memcpy(packet->m_pData, source, copy);
    // The slack stays zeroed for the product, but a taker that reads into it has read past
    // the packet: in the sanitizer build that read is reported.
    plat::PoisonMemory(packet->m_pData + size, kQePacketSlackBytes);
    packet->m_nSize = size;
    g_livePackets.fetch_add(1, std::memory_order_relaxed);
    return packet;
}

void QePacket::AddRef() { plat::InterlockedIncrement(&m_nRef); }

void QePacket::Release(QePacket* packet) {
    if (!packet) return;
    if (plat::InterlockedDecrement(&packet->m_nRef) != 0) return;
    plat::UnpoisonMemory(packet->m_pData + packet->m_nSize, kQePacketSlackBytes);
    TracedFree(packet->m_pData);
    delete packet;
    g_livePackets.fetch_sub(1, std::memory_order_relaxed);
}

int64_t QePacket::LiveCount() { return g_livePackets.load(std::memory_order_relaxed); }
