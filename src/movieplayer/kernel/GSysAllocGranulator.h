#pragma once
// Cuts a host allocator's memory into granules: chunks taken from the host are kept as
// segments of a granule tree, requests are served from their free granules, and a chunk
// whose last granule comes back returns to the host. The heap root uses one as the step
// adapter in front of a system allocator with a coarse step (4 KB granules), one for the
// page map's tables and one for heap records.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GBitTrie.h"
#include "movieplayer/kernel/GGranuleTreeAlloc.h"
#include "movieplayer/kernel/GSysAlloc.h"

class GSysAllocGranulator : public GSysAlloc {
public:
    static constexpr size_t kSpareBytes = 1 << 20;

    GSysAllocGranulator() = default;
    // `granule` is the unit handed out; chunks are at least `minChunk` bytes, rounded up to
    // the host's step.
    GSysAllocGranulator(GSysAlloc* host, size_t granule, size_t minChunk) { Init(host, granule, minChunk); }
    ~GSysAllocGranulator() override;
    GSysAllocGranulator(const GSysAllocGranulator&) = delete;
    GSysAllocGranulator& operator=(const GSysAllocGranulator&) = delete;

    void Init(GSysAlloc* host, size_t granule, size_t minChunk);
    // Returns every chunk and record page to the host.
    void ReleaseAll();

    void QueryInfo(GSysAllocInfo* info) const override;
    void* AllocSpace(size_t size, size_t align) override;
    bool FreeSpace(void* address, size_t size, size_t align) override;
    bool ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) override;
    size_t SystemBytes() const override { return systemBytes_; }
    size_t UsedBytes() const override { return usedBytes_; }

    size_t Granule() const { return tree_.GranuleSize(); }
    size_t ChunkCount() const { return chunkCount_; }
    size_t SpareBytes() const { return spareBytes_; }

private:
    struct Chunk {
        GGranuleSegment segment;
        Chunk* child[2];
        Chunk* parent;
        size_t used;       // bytes handed out from this chunk
        size_t hostSize;
        size_t hostAlign;
        Chunk* nextFree;   // in the record pool
        Chunk* spareNext;  // in the list of empty chunks kept, newest first
        Chunk* sparePrev;
        bool spare;
    };
    struct ChunkTraits {
        static Chunk*& Child(Chunk* c, int i) { return c->child[i]; }
        static Chunk*& Parent(Chunk* c) { return c->parent; }
        static uint64_t Key(const Chunk* c) { return c->segment.Base; }
        static constexpr int kTopBit = 47;  // user-space addresses
    };
    struct RecordPage {
        RecordPage* next;
        size_t bytes;
    };

    Chunk* FindChunk(uintptr_t address) const;
    Chunk* NewRecord();
    Chunk* AddChunk(size_t size, size_t align);
    void DropChunk(Chunk* c);
    void LinkSpare(Chunk* c);
    void UnlinkSpare(Chunk* c);
    void TrimSpare();
    size_t HostRound(size_t bytes) const { return (bytes + hostStep_ - 1) / hostStep_ * hostStep_; }

    GSysAlloc* host_ = nullptr;
    size_t hostStep_ = 4096;
    size_t hostAlign_ = 4096;
    bool hostResizes_ = false;
    size_t minChunk_ = 0;
    GGranuleTreeAlloc tree_;
    GBitTrie<Chunk, ChunkTraits> chunks_;
    size_t chunkCount_ = 0;
    Chunk* freeRecords_ = nullptr;
    RecordPage* pages_ = nullptr;
    size_t systemBytes_ = 0;
    size_t usedBytes_ = 0;
    size_t spareBytes_ = 0;  // chunks kept empty
    Chunk* spareHead_ = nullptr;
    Chunk* spareTail_ = nullptr;
};
