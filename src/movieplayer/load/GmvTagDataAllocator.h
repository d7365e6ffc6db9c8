#pragma once
// Memory for a movie's execute tags and small records: 8184-byte chunks from the movie
// heap, served in order and never freed one by one; all of it goes with the allocator. A
// request above 4090 bytes gets a block of its own in the same chain. The first word of
// every chunk and block links the previous one.
#include <cstddef>

class GMemoryHeap;

class GmvTagDataAllocator {
public:
    static constexpr size_t kChunkSize = 8184;
    static constexpr size_t kLargeRequest = 4090;

    explicit GmvTagDataAllocator(GMemoryHeap* heap) : heap_(heap) {}
    ~GmvTagDataAllocator() { FreeAll(); }
    GmvTagDataAllocator(const GmvTagDataAllocator&) = delete;
    GmvTagDataAllocator& operator=(const GmvTagDataAllocator&) = delete;

    // Zeroed memory aligned for any record, or null when the heap has none.
    void* Alloc(size_t size);
    void FreeAll();

private:
    struct Link {
        Link* previous;
    };
    static constexpr size_t kAlign = alignof(std::max_align_t) < 16 ? alignof(std::max_align_t) : 16;
    static constexpr size_t kHeader = (sizeof(Link) + kAlign - 1) & ~(kAlign - 1);

    GMemoryHeap* heap_;
    Link* chain_ = nullptr;
    char* next_ = nullptr;  // free space of the current chunk
    size_t left_ = 0;
};
