#pragma once
// The process-wide pool of reusable byte buffers behind whole-file copies and archive
// entries. Reads come in bursts of similar sizes while the world loads, so freed buffers are
// kept and handed out again; idle buffers are given back to the heap after an age that
// shrinks as the pool grows (5 s below 2 MiB, down to 1 s above 5 MiB), checked at most once
// a second from AllocBuffer and FreeBuffer. Any thread may call it.
//
// With pooling off (the start state; the process entry turns it on) buffers come straight
// from the allocator and go straight back.
#include <cstddef>
#include <cstdint>

class MoStreamUtil {
public:
    // A buffer of at least `size` bytes; a larger idle buffer is handed out whole. Throws the
    // allocator's out-of-memory exception.
    static uint8_t* AllocBuffer(size_t size);
    // Hands a buffer back; null is ignored. A buffer handed back twice is reported and
    // otherwise ignored.
    static void FreeBuffer(void* buffer);
    // Frees every idle buffer; buffers in use stay.
    static void Clear();

    static void SetPooling(bool on);
    static bool IsPooling();

    // For diagnostics and tests: bytes of every buffer the pool made and still tracks (in
    // use and idle), the idle buffers and their bytes.
    static size_t TotalBytes();
    static size_t IdleCount();
    static size_t IdleBytes();

    // The idle age limit, in milliseconds, for a pool of `totalBytes`.
    static uint32_t IdleAgeLimit(size_t totalBytes);
};
