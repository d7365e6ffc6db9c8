#pragma once
// The particle library's first-fit arena. Everything the library keeps after start-up lives
// in one block the host hands over (or the library takes once); this turns that block into
// headed blocks with guard words so the library never calls the system allocator again.
//
// Block layout (offsets in 32-bit words from the arena start, so an arena stays below 1 GB):
//   header word: bits 0-29 body size, bit 30 end marker, bit 31 in use
//   in a block in use, at q = (header + A + 3) rounded down to A:
//     q+0 caller size rounded up to A (e), q+4 offset of the caller's area (q+16),
//     q+8 offset of q, q+12 distance header->q (16 bits), q+16 caller's area (e bytes),
//     then two trailer words: offset of q, offset of q+16.
#include <cstdint>

struct FrkArena {
    uint8_t* start;
    uint32_t size;
};

// Makes the block one free block followed by the end marker and makes it the current arena.
// -1 for a null block, fewer than 8 bytes (no room for the end marker) or 1 GB and more (the
// end-marker bit would be a size bit).
int frkArenaInit(void* block, int64_t size);
// The caller's area of a new block of `size` bytes, or null. A null arena means the current one.
void* frkArenaAlloc(int32_t size, FrkArena* arena);
// The same with the block's caller area aligned to at least `alignment` (the library's own
// records hold pointers and floats, which the 64-bit build keeps naturally aligned).
void* frkArenaAllocAligned(int32_t size, FrkArena* arena, uint32_t alignment);
// Frees a block; null is ignored. A block whose trailer words were overwritten stays in use.
void frkArenaFree(void* address);
// Merges every run of adjacent free blocks of the current arena.
void frkArenaCompact();
int32_t frkArenaLargestFree();
int32_t frkArenaTotalFree();

FrkArena* frkArenaCurrent();            // null when no arena is current
void frkArenaSetCurrent(const FrkArena* arena);  // null clears it
