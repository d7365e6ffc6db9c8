/*
 * Runs a heap's blocks over segments taken from its source. Init derives the unit shift, grow
 * step, reserve and large threshold from the arguments and the source's info. Every segment enters
 * through TakeSegment (limit check, source space, header, root mapping) and leaves through
 * ReleaseSegment. Tiny blocks come from per-class pages, medium blocks from medium_ and the quick
 * lists, and large blocks each own a segment. The counters footprint_, liveBlocks_, tinyFreeBytes_
 * and quickBytes_ are shared by all paths: they feed UsedBytes, CurrentStep and the decisions to
 * cache or release an emptied page or segment.
 */
#include "movieplayer/kernel/GHeapEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "movieplayer/kernel/GHeapSegment.h"
#include "movieplayer/kernel/GMemoryRoot.h"
#include "movieplayer/kernel/GSysAlloc.h"
#include "platform/memory/Poison.h"

namespace {

constexpr size_t kPage = 4096;

// A step of 0 leaves the value unchanged; otherwise, for example, RoundUp(5000, 4096) gives 8192.
size_t RoundUp(size_t v, size_t step) { return step ? (v + step - 1) / step * step : v; }
size_t HighBit(size_t v) { return v ? std::bit_floor(v) : 0; }
// Exact only for a power of two; callers pass page and alignment values, e.g. 4096 gives 12.
uint16_t Log2(size_t v) { return uint16_t(std::countr_zero(v)); }

}  // namespace

GHeapLimitHandler::~GHeapLimitHandler() = default;

void GHeapEngine::SegmentList::PushFront(GHeapSegment* s) {
    s->prev = nullptr;
    s->next = head;
    if (head)
        head->prev = s;
    else
        tail = s;
    head = s;
}

void GHeapEngine::SegmentList::PushBack(GHeapSegment* s) {
    s->next = nullptr;
    s->prev = tail;
    if (tail)
        tail->next = s;
    else
        head = s;
    tail = s;
}

void GHeapEngine::SegmentList::Unlink(GHeapSegment* s) {
    if (s->prev)
        s->prev->next = s->next;
    else
        head = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else
        tail = s->prev;
    // Cleared links let the segment be pushed onto a list again.
    s->next = s->prev = nullptr;
}

GHeapEngine::~GHeapEngine() { ReleaseAll(); }

bool GHeapEngine::Init(GMemoryRoot* root, GSysAlloc* source, GMemoryHeap* heap, unsigned switches,
                       size_t blockAlign, size_t growStep, size_t reserve, size_t largeBlockSize,
                       size_t softLimit) {
    root_ = root;
    source_ = source;
    heap_ = heap;
    // Units hold a free block's sizes and ring links, so they are 16 bytes at the least.
    shift_ = std::max<int>(4, blockAlign ? std::countr_zero(HighBit(blockAlign)) : 4);
    smallBlocks_ = (switches & Switch_SmallBlocks) != 0;
    growing_ = (switches & Switch_GrowStep) != 0;

    GSysAllocInfo info;
    source_->QueryInfo(&info);
    hasRealloc_ = info.HasRealloc != 0;
    pageSize_ = std::max(kPage, info.MinAlign ? std::bit_ceil(info.MinAlign) : kPage);
    const size_t sourceStep = std::max(kPage, info.Granularity);
    // For example, a growStep of 10000 with a 64 KiB source granularity becomes 12288, then 65536.
    growStep_ = RoundUp(RoundUp(std::max<size_t>(growStep, 1), kPage), sourceStep);
    // A source that caps a heap's granularity below the step sets the step and turns off the
    // small-block lists and growth.
    if (info.MaxHeapGranularity && info.MaxHeapGranularity < growStep_) {
        growStep_ = RoundUp(info.MaxHeapGranularity, kPage);
        smallBlocks_ = growing_ = false;
    }
    reserve_ = RoundUp(reserve, growStep_);
    // An all-ones value means no large blocks. A nonzero value below 32 source steps is raised to
    // 32 steps. A value of 0 stays 0, which sends every request that is not tiny to its own large
    // segment.
    if (largeBlockSize == 0xFFFFFFFFu || largeBlockSize == SIZE_MAX)
        largeThreshold_ = SIZE_MAX;
    else if (largeBlockSize && largeBlockSize < 32 * sourceStep)
        largeThreshold_ = 32 * sourceStep;
    else
        largeThreshold_ = largeBlockSize;
    maxSegment_ = info.MaxSegmentSize;
    if (maxSegment_) {
        // A source bound clamps the threshold into [4096, maxSegment_] (0 stays 0), as well as the
        // step, page size and reserve, and it stops growth.
        if (largeThreshold_) largeThreshold_ = std::max(kPage, std::min(largeThreshold_, maxSegment_));
        growStep_ = std::min(growStep_, RoundUp(maxSegment_, kPage));
        pageSize_ = std::min(pageSize_, RoundUp(maxSegment_, kPage));
        reserve_ = std::min(reserve_, maxSegment_);
        growing_ = false;
    }
    softLimit_ = softLimit;
    footprint_ = tinyFreeBytes_ = liveBlocks_ = 0;
    medium_.InitBitMapAlloc(shift_, GMemoryRoot::GetPageMap());
    // The reserve is one medium segment; if it cannot be taken, Init returns false.
    if (reserve_) return AddMediumSegment(reserve_);
    return true;
}

size_t GHeapEngine::UsedBytes() const {
    // Segment headers and maps count as used, because only bin, tiny-page and quick-list bytes are
    // subtracted.
    return footprint_ - medium_.FreeBytes() - tinyFreeBytes_ - quickBytes_;
}

size_t GHeapEngine::GetUsedSpace() const { return UsedBytes(); }

size_t GHeapEngine::CurrentStep() const {
    if (!growing_) return growStep_;
    const size_t g = growStep_;
    // About a sixteenth of the used bytes, rounded up to a whole step, then taken down to a power
    // of two within [g, 4g]. With g = 64 KiB and 4 MiB used, c = 5g, which gives 256 KiB.
    const size_t c = g * (((UsedBytes() + 16) / 16 + g - 1) / g);
    return std::clamp(HighBit(c), g, 4 * g);
}

size_t GHeapEngine::SetLimit(size_t bytes) {
    // A limit of 0 stays 0, and LimitAllows then admits every request.
    softLimit_ = RoundUp(bytes, CurrentStep());
    return softLimit_;
}

size_t GHeapEngine::MediumSegmentCount() const {
    size_t n = 0;
    for (GHeapSegment* s = mediumSegments_.head; s; s = s->next) ++n;
    return n;
}

// ---- Segments ---------------------------------------------------------------------------

bool GHeapEngine::LimitAllows(size_t bytes) {
    while (softLimit_ && footprint_ + bytes > softLimit_) {
        if (!handler_) return true;  // the limit is soft: without a handler, grow anyway
        // The handler is asked again after each true, since it may have released segments or
        // raised the limit.
        if (!handler_->OnLimitReached(heap_, footprint_ + bytes - softLimit_)) return false;
    }
    return true;
}

GHeapSegment* GHeapEngine::TakeSegment(size_t size, size_t align, uint16_t kind, bool inlineHeader) {
    if (!LimitAllows(size)) return nullptr;
    void* mem = source_->AllocSpace(size, align);
    if (!mem) return nullptr;
    // Only AddMediumSegment passes true, so the header then occupies the start of the segment's
    // own space.
    void* headerMem = inlineHeader ? mem : root_->AllocRecord(sizeof(GHeapSegment));
    if (!headerMem) {
        source_->FreeSpace(mem, size, align);
        return nullptr;
    }
    auto* s = static_cast<GHeapSegment*>(headerMem);
    // Only the fields before the map are zeroed; the map of an inline header is laid out
    // afterwards by AddSegmentSpace.
    std::memset(static_cast<void*>(s), 0, offsetof(GHeapSegment, map));
    s->heap = heap_;
    s->base = static_cast<uint8_t*>(mem);
    s->size = size;
    s->kind = kind;
    s->alignShift = Log2(align);
    // If mapping fails, the header record and then the space are returned, so the footprint never
    // counts the segment.
    if (!root_->MapSegment(s)) {
        if (!inlineHeader) root_->FreeRecord(s, sizeof(GHeapSegment));
        source_->FreeSpace(mem, size, align);
        return nullptr;
    }
    footprint_ += size;
    return s;
}

void GHeapEngine::ReleaseSegment(GHeapSegment* s) {
    // These fields are read first, because an inline header lies in the space being freed and a
    // separate header is freed before that space.
    const size_t size = s->size;
    uint8_t* base = s->base;
    const bool inlineHeader = s->kind == GHeapSegment::Kind_Medium;
    const bool largeSpace = s->largeSpace;
    const size_t align = largeSpace ? s->largeAlign : size_t(1) << s->alignShift;
    root_->UnmapSegment(s);
    if (!inlineHeader) root_->FreeRecord(s, sizeof(GHeapSegment));
    // Memory is unpoisoned before it goes back, so the source may touch it.
    plat::UnpoisonMemory(base, size);
    if (largeSpace)
        source_->FreeLargeSpace(base, size, align);
    else
        source_->FreeSpace(base, size, align);
    footprint_ -= size;
    if (handler_) handler_->OnSegmentReleased(heap_, size);
}

void GHeapEngine::ReleaseAll() {
    // ReleaseAll clears source_ at its end, so a second call, as from the destructor, does
    // nothing, and Alloc then returns null.
    if (!source_) return;
    while (GHeapSegment* s = largeSegments_.head) {
        largeSegments_.Unlink(s);
        ReleaseSegment(s);
    }
    for (auto& list : tinyPages_) {
        while (GHeapSegment* s = list.head) {
            list.Unlink(s);
            ReleaseSegment(s);
        }
    }
    while (GHeapSegment* s = mediumSegments_.head) {
        mediumSegments_.Unlink(s);
        ReleaseSegment(s);
    }
    // The bins would otherwise still hold free blocks inside the segments just freed.
    medium_.InitBitMapAlloc(shift_, GMemoryRoot::GetPageMap());
    cachedMedium_ = cachedTiny_ = nullptr;
    tinyFreeBytes_ = liveBlocks_ = quickBytes_ = 0;
    for (unsigned u = 0; u <= kQuickUnits; ++u) {
        quick_[u] = nullptr;
        quickCount_[u] = 0;
    }
    source_ = nullptr;
}

// ---- Tiny blocks ------------------------------------------------------------------------

GHeapSegment* GHeapEngine::NewTinyPage(unsigned cls) {
    // Class cls holds cls + 1 units. For shift 4 and class 2 that is 48 bytes: the page is 4096
    // bytes aligned to 4096 and holds 85 blocks, and its last 16 bytes stay unused.
    const size_t blockSize = size_t(cls + 1) << shift_;
    const size_t bytes = RoundUp(std::max(blockSize * 4, kPage), kPage);
    // Power-of-two classes serve aligned requests: their blocks are aligned by placement.
    const size_t align = std::max(kPage, std::bit_ceil(blockSize));
    GHeapSegment* page = TakeSegment(bytes, align, uint16_t(cls), false);
    if (!page) return nullptr;
    page->blockSize = uint32_t(blockSize);
    page->blockCount = uint32_t(bytes / blockSize);
    page->data = page->base;
    page->dataSize = size_t(page->blockCount) * blockSize;
    // Blocks are handed out in order from untouched until the page is used once through; after
    // that, only the free list serves.
    page->untouched = page->base;
    page->freeList = nullptr;
    tinyFreeBytes_ += page->dataSize;
    plat::PoisonMemory(page->base, page->dataSize);
    tinyPages_[cls].PushFront(page);
    return page;
}

void* GHeapEngine::AllocTiny(unsigned cls) {
    SegmentList& list = tinyPages_[cls];
    GHeapSegment* page = list.head;
    // Pages with free blocks are kept in front, so a full head means every page of the class is
    // full.
    if (!page || uint32_t(page->useCount) == page->blockCount) page = NewTinyPage(cls);
    if (!page) return nullptr;
    void* block;
    if (page->freeList) {
        block = page->freeList;
        plat::UnpoisonMemory(block, page->blockSize);
        // The free list's link is held in the first word of each free block.
        std::memcpy(&page->freeList, block, sizeof(void*));
    } else {
        block = page->untouched;
        page->untouched += page->blockSize;
        plat::UnpoisonMemory(block, page->blockSize);
    }
    ++page->useCount;
    ++liveBlocks_;
    tinyFreeBytes_ -= page->blockSize;
    // The cached empty page now holds a block, so it is no longer a candidate for release.
    if (page == cachedTiny_) cachedTiny_ = nullptr;
    if (uint32_t(page->useCount) == page->blockCount && page != list.tail) {
        // Pages with free blocks stay in front of full ones.
        list.Unlink(page);
        list.PushBack(page);
    }
    return block;
}

void GHeapEngine::FreeTiny(GHeapSegment* page, void* block) {
    SegmentList& list = tinyPages_[page->kind];
    // A full page that regains a block moves to the front, where AllocTiny looks first.
    if (uint32_t(page->useCount) == page->blockCount && page != list.head) {
        list.Unlink(page);
        list.PushFront(page);
    }
    std::memcpy(block, &page->freeList, sizeof(void*));
    page->freeList = block;
    // The link word stays unpoisoned so AllocTiny can read it.
    plat::PoisonMemory(static_cast<uint8_t*>(block) + sizeof(void*), page->blockSize - sizeof(void*));
    --page->useCount;
    --liveBlocks_;
    tinyFreeBytes_ += page->blockSize;
    if (page->useCount != 0) return;
    // An emptied page: the page cached before goes, this one is kept while the heap is in use.
    if (cachedTiny_ && cachedTiny_ != page && cachedTiny_->useCount == 0) {
        GHeapSegment* old = cachedTiny_;
        tinyPages_[old->kind].Unlink(old);
        tinyFreeBytes_ -= old->dataSize;
        ReleaseSegment(old);
    }
    cachedTiny_ = nullptr;
    if (liveBlocks_ > 0) {
        cachedTiny_ = page;
    } else if (footprint_ >= reserve_ + page->size) {
        list.Unlink(page);
        tinyFreeBytes_ -= page->dataSize;
        ReleaseSegment(page);
    } else {
        cachedTiny_ = page;
    }
}

// ---- Medium blocks ----------------------------------------------------------------------

size_t GHeapEngine::MediumSegmentBytesFor(size_t size) const {
    // The extra 256 bytes are room for the header; the loop adds pages until the data area after
    // DataOffset holds size.
    size_t bytes = RoundUp(size + 256, kPage);
    while (bytes - GHeapBitMapAlloc::DataOffset(bytes, shift_) < size) bytes += kPage;
    return bytes;
}

bool GHeapEngine::AddMediumSegment(size_t bytes) {
    GHeapSegment* s = TakeSegment(bytes, kPage, GHeapSegment::Kind_Medium, true);
    if (!s) return false;
    medium_.AddSegmentSpace(s);
    mediumSegments_.PushFront(s);
    return true;
}

void* GHeapEngine::AllocMedium(size_t size, size_t align) {
    // Alloc passes 0, so only an alignment above the unit counts as aligned, and such blocks never
    // come from the quick lists.
    const bool aligned = align > (size_t(1) << shift_);
    const size_t units = size >> shift_;
    if (!aligned && units <= kQuickUnits && quick_[units]) return PopQuick(units, size);
    auto fromBins = [&]() -> void* {
        GHeapSegment* s = nullptr;
        void* p = aligned ? medium_.AllocUnitsAligned(size, align, &s) : medium_.AllocUnits(size, &s);
        if (p) {
            // useCount counts a segment's live blocks; a block taken from the cached empty segment
            // uncaches it.
            ++s->useCount;
            ++liveBlocks_;
            if (s == cachedMedium_) cachedMedium_ = nullptr;
        }
        return p;
    };
    if (void* p = fromBins()) return p;
    // The extra align bytes let an aligned spot fit anywhere in the new segment.
    const size_t need = MediumSegmentBytesFor(aligned ? size + align : size);
    const size_t bytes = std::max(need, CurrentStep());
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Blocks waiting in the size lists may merge into room: they go back before the
        // heap grows past its limit, or when it cannot grow at all.
        if (quickBytes_ && (attempt == 1 || (softLimit_ && footprint_ + bytes > softLimit_))) {
            FlushQuickLists();
            if (void* p = fromBins()) return p;
        }
        // A grown step the source or the limit refuses is tried once more at the bare need.
        if (AddMediumSegment(bytes) || (bytes != need && AddMediumSegment(RoundUp(need, growStep_)))) {
            if (void* p = fromBins()) return p;
        }
        if (!quickBytes_) break;
    }
    return nullptr;
}

void GHeapEngine::ReleaseMedium(GHeapSegment* s) {
    // The segment's space leaves the bins before its memory is returned.
    medium_.RemoveSegmentSpace(s);
    mediumSegments_.Unlink(s);
    if (s == cachedMedium_) cachedMedium_ = nullptr;
    ReleaseSegment(s);
}

void GHeapEngine::FlushQuickLists() {
    for (unsigned u = 1; u <= kQuickUnits; ++u) {
        while (void* p = quick_[u]) {
            // The link word was left unpoisoned in FreeMedium, so it is read before the block is
            // unpoisoned.
            std::memcpy(&quick_[u], p, sizeof(void*));
            plat::UnpoisonMemory(p, size_t(u) << shift_);
            ++liveBlocks_;  // ReleaseMediumBlock counts it out again
            // Queued blocks come from any segment, so each block's segment is looked up through
            // the root.
            GHeapSegment* s = GMemoryRoot::FindSegment(p);
            ReleaseMediumBlock(s, p, u);
        }
        quickCount_[u] = 0;
    }
    quickBytes_ = 0;
}

void GHeapEngine::FreeMedium(GHeapSegment* s, void* block) {
    // The block's unit index within the data area locates its codes in the map.
    const size_t unit = size_t(static_cast<uint8_t*>(block) - s->data) >> shift_;
    const size_t units = BusyBlockUnits(s->map, unit);
    if (smallBlocks_) {
        // Only blocks with align code 0 are queued, because PopQuick serves only unaligned
        // requests; each size holds at most kQuickDepth blocks.
        if (units <= kQuickUnits && quickCount_[units] < kQuickDepth &&
            BusyBlockAlignShift(s->map, unit, units) == 0) {
            const size_t bytes = units << shift_;
            std::memcpy(block, &quick_[units], sizeof(void*));
            quick_[units] = block;
            ++quickCount_[units];
            quickBytes_ += bytes;
            plat::PoisonMemory(static_cast<uint8_t*>(block) + sizeof(void*), bytes - sizeof(void*));
            // When the last live block goes, every queued block is merged back, so emptied
            // segments can be released.
            if (--liveBlocks_ == 0) FlushQuickLists();
            return;
        }
    }
    ReleaseMediumBlock(s, block, units);
}

void GHeapEngine::ReleaseMediumBlock(GHeapSegment* s, void* block, size_t units) {
    medium_.FreeUnits(s, block, units);
    --liveBlocks_;
    if (--s->useCount != 0) return;
    // Only one empty medium segment is cached; an earlier cached one is released.
    if (cachedMedium_ && cachedMedium_ != s && cachedMedium_->useCount == 0) ReleaseMedium(cachedMedium_);
    cachedMedium_ = nullptr;
    // The segment is kept cached while blocks live, if it is at most four steps in size. Otherwise
    // it is released when the footprint stays at or above the reserve. For example, a 64 KiB
    // segment with a 64 KiB reserve and a 64 KiB footprint stays, uncached.
    if (liveBlocks_ > 0 && s->size <= 4 * growStep_)
        cachedMedium_ = s;
    else if (footprint_ >= reserve_ + s->size)
        ReleaseMedium(s);
}

// ---- Large blocks -----------------------------------------------------------------------

void* GHeapEngine::AllocLarge(size_t size, size_t blockAlign) {
    const size_t bytes = RoundUp(size, pageSize_);
    // A wrapped round-up is caught here.
    if (bytes < size) return nullptr;
    blockAlign = std::max(blockAlign, size_t(1) << shift_);
    const size_t align = std::max(blockAlign, kPage);
    if (maxSegment_ && bytes >= maxSegment_) {
        // Beyond the source's largest segment: its large-space call, aligned inside when it
        // gives less alignment than asked.
        if (!LimitAllows(bytes)) return nullptr;
        size_t got = 0, gotAlign = 0;
        void* mem = source_->AllocLargeSpace(bytes, align, &got, &gotAlign);
        // If the source aligned the space less than asked, it is retaken align bytes larger, and
        // data is rounded up inside it.
        if (mem && gotAlign < align) {
            source_->FreeLargeSpace(mem, got, gotAlign);
            mem = source_->AllocLargeSpace(bytes + align, align, &got, &gotAlign);
        }
        if (!mem) return nullptr;
        auto* s = static_cast<GHeapSegment*>(root_->AllocRecord(sizeof(GHeapSegment)));
        if (!s) {
            source_->FreeLargeSpace(mem, got, gotAlign);
            return nullptr;
        }
        std::memset(static_cast<void*>(s), 0, offsetof(GHeapSegment, map));
        s->heap = heap_;
        s->base = static_cast<uint8_t*>(mem);
        // The size and the footprint take the source's real size, got, which may exceed bytes.
        s->size = got;
        s->kind = GHeapSegment::Kind_Large;
        s->alignShift = Log2(align);
        s->largeSpace = true;
        s->largeAlign = gotAlign;
        // data may lie past base, which rules out ReallocLarge's resize in place.
        s->data = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(mem), align));
        s->dataSize = bytes;
        if (!root_->MapSegment(s)) {
            root_->FreeRecord(s, sizeof(GHeapSegment));
            source_->FreeLargeSpace(mem, got, gotAlign);
            return nullptr;
        }
        footprint_ += got;
        s->blockAlign = blockAlign;
        s->useCount = 1;
        ++liveBlocks_;
        largeSegments_.PushFront(s);
        return s->data;
    }
    GHeapSegment* s = TakeSegment(bytes, align, GHeapSegment::Kind_Large, false);
    if (!s) return nullptr;
    s->data = s->base;
    s->dataSize = bytes;
    s->blockAlign = blockAlign;
    s->useCount = 1;
    ++liveBlocks_;
    largeSegments_.PushFront(s);
    return s->data;
}

void* GHeapEngine::ReallocLarge(GHeapSegment* s, void* block, size_t newSize) {
    const size_t old = s->dataSize;
    const size_t bytes = RoundUp(newSize, pageSize_);
    const size_t align = s->blockAlign;
    const size_t sourceAlign = size_t(1) << s->alignShift;
    if (!s->largeSpace && s->data == s->base) {
        if (bytes == old) return block;
        // A block shrinking below half the threshold moves to a fresh, smaller allocation.
        if (bytes < old && newSize < largeThreshold_ / 2) return MoveBlock(s, block, old, newSize, align);
        // Only growth is checked against the limit, and only for the added bytes.
        if (hasRealloc_ && (bytes < old || LimitAllows(bytes - old)) &&
            source_->ResizeInPlace(s->base, old, bytes, sourceAlign)) {
            // If the root cannot remap, the source resize is undone and null is returned with the
            // block unchanged.
            if (!root_->RemapSegment(s, bytes, old)) {
                source_->ResizeInPlace(s->base, bytes, old, sourceAlign);
                return nullptr;
            }
            footprint_ = footprint_ - old + bytes;
            s->size = s->dataSize = bytes;
            return block;
        }
    }
    return MoveBlock(s, block, old, newSize, align);
}

void* GHeapEngine::MoveBlock(GHeapSegment* s, void* block, size_t oldBytes, size_t newSize, size_t align) {
    // The old block is freed only after the copy, so on failure it stays valid.
    void* fresh = AllocAligned(newSize, align);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, std::min(oldBytes, newSize));
    Free(s, block);
    return fresh;
}

// ---- The engine's calls -----------------------------------------------------------------

void* GHeapEngine::AllocAligned(size_t size, size_t align) {
    if (!source_) return nullptr;
    if (align <= (size_t(1) << shift_)) return Alloc(size);
    // A non-power-of-two alignment such as 48 becomes 64.
    if (!std::has_single_bit(align)) align = std::bit_ceil(align);
    // For example, size 40 with align 64 and shift 4 rounds to 48, is raised to 64 and stays 64.
    size = RoundUp(std::max(RoundRequest(size), align), align);
    if (smallBlocks_ && size <= (size_t(8) << shift_)) {
        // Classes of 1, 2, 4 and 8 units hold blocks aligned to their size.
        return AllocTiny(unsigned(std::bit_ceil(size >> shift_) - 1));
    }
    if (size < largeThreshold_) return AllocMedium(size, align);
    return AllocLarge(size, align);
}

void GHeapEngine::FreeLarge(GHeapSegment* s) {
    largeSegments_.Unlink(s);
    --liveBlocks_;
    ReleaseSegment(s);
}

size_t GHeapEngine::BlockSize(GHeapSegment* s, void* block) const {
    // Tiny kinds are the class numbers that NewTinyPage stored.
    if (s->kind <= GHeapSegment::Kind_TinyLast) return s->blockSize;
    if (s->kind == GHeapSegment::Kind_Medium) return medium_.BlockBytes(s, block);
    return s->dataSize;
}

void* GHeapEngine::Realloc(GHeapSegment* s, void* block, size_t newSize) {
    newSize = RoundRequest(newSize);
    if (newSize == SIZE_MAX) return nullptr;
    if (s->kind <= GHeapSegment::Kind_TinyLast) {
        // A tiny block is never shrunk to a smaller class.
        if (s->blockSize >= newSize) return block;
        // The new block keeps the alignment the class gave (its size, for 1, 2, 4 or 8 units).
        const size_t classAlign = std::has_single_bit(size_t(s->blockSize)) ? s->blockSize : size_t(1) << shift_;
        return MoveBlock(s, block, s->blockSize, newSize, classAlign);
    }
    if (s->kind == GHeapSegment::Kind_Medium) {
        size_t old = 0;
        unsigned alignCode = 0;
        // If the block cannot grow in place, ResizeUnits still reports its size and align code;
        // with shift 4 and code 2, the move aligns to 64.
        if (medium_.ResizeUnits(s, block, newSize, &old, &alignCode)) return block;
        return MoveBlock(s, block, old, newSize, size_t(1) << (shift_ + alignCode));
    }
    return ReallocLarge(s, block, newSize);
}
