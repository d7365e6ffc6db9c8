#pragma once
// The header of every segment a heap engine takes from its source. The page map points
// each page of the segment at it, which is how any block finds its heap.
#include <cstddef>
#include <cstdint>

class GMemoryHeap;

struct GHeapSegment {
    enum Kind : uint16_t {
        Kind_TinyLast = 7,  // 0-7: a page of tiny blocks of class 0-7
        Kind_Internal = 8,
        Kind_Large = 9,
        Kind_Medium = 10,
    };

    GHeapSegment* next;   // in the engine's list of its kind (tiny: its class's pages)
    GHeapSegment* prev;
    GMemoryHeap* heap;    // the owner
    uint8_t* base;        // memory taken from the source
    size_t size;          // bytes taken from the source
    uint16_t kind;
    uint16_t alignShift;  // large blocks: log2 of the alignment asked for
    int32_t useCount;     // busy blocks inside
    size_t dataSize;
    uint8_t* data;        // first byte of the blocks
    // Tiny pages.
    void* freeList;       // blocks given back
    uint8_t* untouched;   // first block never handed out
    uint32_t blockSize;
    uint32_t blockCount;
    bool onPartialList;
    // Large blocks from the source's large-space call: where the memory starts before the
    // aligned block, and with what alignment it was obtained.
    bool largeSpace;
    size_t largeAlign;
    size_t blockAlign;    // large blocks: the alignment the caller asked for
    // Medium segments: the block map, two bits per unit, runs on from here.
    uint32_t map[1];
};
