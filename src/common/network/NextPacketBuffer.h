#pragma once
// The request buffer ring: each thread owns three 8192-byte buffers and hands them out in
// turn, so a thread may hold three requests under construction at once. A buffer comes
// back zeroed, so a builder that leaves bytes of its packet unwritten never sends the
// bytes of an earlier request.
#include <cstdint>

constexpr uint32_t kPacketBufferBytes = 8192;
constexpr int kPacketBufferRing = 3;

uint8_t* NextPacketBuffer();
