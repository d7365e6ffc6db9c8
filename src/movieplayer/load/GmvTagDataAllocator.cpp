/*
 * Hands out zeroed memory from chunks of the movie heap, carving requests one after another from
 * the newest chunk, and frees nothing until FreeAll, which walks the chain linked through each
 * chunk's first word. A chunk's unused tail is left behind once a request does not fit.
 */
#include "movieplayer/load/GmvTagDataAllocator.h"

#include <cstdint>
#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"

void* GmvTagDataAllocator::Alloc(size_t size) {
    if (!heap_) return nullptr;
    // kAlign is a power of two, so this rounds up to a multiple of it. A request of 4090 becomes
    // 4096 and so takes the large path below.
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size == 0) size = kAlign;
    if (size > kLargeRequest) {
        if (size > SIZE_MAX - kHeader) return nullptr;
        auto* block = static_cast<char*>(heap_->Alloc(size + kHeader));
        if (!block) return nullptr;
        // A block of its own goes into the chain behind the current chunk, which stays in use.
        Link* link = reinterpret_cast<Link*>(block);
        if (chain_) {
            link->previous = chain_->previous;
            chain_->previous = link;
        } else {
            link->previous = nullptr;
            chain_ = link;
            next_ = nullptr;
            // With left_ at 0, the next small request opens a fresh chunk in front of this block.
            left_ = 0;
        }
        std::memset(block + kHeader, 0, size);
        return block + kHeader;
    }
    if (size > left_) {
        auto* chunk = static_cast<char*>(heap_->Alloc(kChunkSize));
        if (!chunk) return nullptr;
        Link* link = reinterpret_cast<Link*>(chunk);
        link->previous = chain_;
        chain_ = link;
        next_ = chunk + kHeader;
        // With a 16-byte header, a chunk holds 8168 usable bytes. The tail of the previous chunk
        // is never used again.
        left_ = kChunkSize - kHeader;
    }
    void* p = next_;
    next_ += size;
    left_ -= size;
    std::memset(p, 0, size);
    return p;
}

void GmvTagDataAllocator::FreeAll() {
    while (chain_) {
        Link* previous = chain_->previous;
        GMemoryHeap::FreeBlock(chain_);
        // Each block reaches the previous one through its first word, so the walk frees every
        // chunk and large block exactly once.
        chain_ = previous;
    }
    next_ = nullptr;
    left_ = 0;
}
