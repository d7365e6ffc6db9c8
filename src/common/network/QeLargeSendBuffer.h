#pragma once
// One 8 KB chunk of a socket's send chain. Small packets share a chunk up to 3072 bytes,
// so one overlapped send carries many of them; a packet that does not fit goes into the
// next chunk. Bytes are enciphered with the socket's key stream as they are copied in.
#include <cstdint>

#include "common/util/QeObject.h"

class QeLargeSendBuffer : public QeObject {
public:
    static constexpr uint32_t kBytes = 8192;
    static constexpr uint32_t kBatchBytes = 3072;

    // Takes the packet (its header's length must say `length`) unless the chunk already
    // holds data and the packet would pass 3072 bytes in all, or it would pass 8192. The
    // copy is enciphered from `*keyPosition` on, which advances past it.
    bool Add(const uint8_t* packet, uint32_t length, const uint8_t* keyTable, uint8_t* keyPosition);

    uint8_t m_data[kBytes];
    QeLargeSendBuffer* m_pNext = nullptr;
    uint32_t m_nUsed = 0;
};
