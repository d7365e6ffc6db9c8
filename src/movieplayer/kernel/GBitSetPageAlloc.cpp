/*
 * Hands out page-aligned blocks from address-space segments reserved through an OS page mapper,
 * committing pages only as blocks are taken. Each segment keeps, in committed pages at its end, a
 * bitmap with one bit per page (set means in use). One extra set bit just past the usable pages
 * acts as a sentinel, so run searches stop without bounds checks. Segment records stay sorted by
 * base for binary search, and lastSegment_ remembers where the last allocation succeeded. A
 * segment whose last used page is freed is released whole.
 */
#include "movieplayer/kernel/GBitSetPageAlloc.h"

#include <bit>
#include <cstring>

#include "movieplayer/kernel/GOsPageMapper.h"

namespace {

// RoundUp works for any nonzero step; AlignUp needs a power of two, e.g. AlignUp(0x1234, 0x1000)
// is 0x2000.
size_t RoundUp(size_t v, size_t step) { return (v + step - 1) / step * step; }
uintptr_t AlignUp(uintptr_t v, size_t align) { return (v + align - 1) & ~uintptr_t(align - 1); }

bool TestBit(const uint64_t* bits, size_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }

void SetBits(uint64_t* bits, size_t first, size_t count, bool on) {
    for (size_t i = first; i < first + count; ++i) {
        const uint64_t m = uint64_t(1) << (i & 63);
        if (on)
            bits[i >> 6] |= m;
        else
            bits[i >> 6] &= ~m;
    }
}

// The first index at or after `i` whose bit equals `value`; the caller knows one exists.
size_t NextBit(const uint64_t* bits, size_t i, bool value) {
    // Bits below i in its word are masked off; for clear bits the word is inverted, so both cases
    // look for a one. Example: i 70 starts in word 1 with its low 6 bits dropped.
    size_t w = i >> 6;
    uint64_t word = value ? bits[w] : ~bits[w];
    word &= ~uint64_t(0) << (i & 63);
    while (word == 0) {
        ++w;
        word = value ? bits[w] : ~bits[w];
    }
    return (w << 6) + size_t(std::countr_zero(word));
}

}  // namespace

GBitSetPageAlloc::GBitSetPageAlloc(GOsPageMapper* mapper, size_t segmentSize,
                                   size_t segmentGranule, bool bestFit)
    : mapper_(mapper), bestFit_(bestFit) {
    pageSize_ = mapper_->GetPageSize();
    // With 4096-byte pages, a granule of 10000 becomes 12288 and a zero segment size becomes one
    // granule.
    pageShift_ = std::countr_zero(pageSize_);
    granule_ = RoundUp(segmentGranule ? segmentGranule : 1, pageSize_);
    segmentSize_ = RoundUp(segmentSize ? segmentSize : granule_, granule_);
}

GBitSetPageAlloc::~GBitSetPageAlloc() {
    while (count_ > 0) {
        const Segment& s = segments_[count_ - 1];
        mapper_->ReleasePages(reinterpret_cast<void*>(s.base), s.size);
        --count_;
    }
}

// A 64 MiB segment with 4096-byte pages has 16384 pages, hence 2048 bytes of bits, rounded up to
// one page.
size_t GBitSetPageAlloc::BitSetBytes(size_t segmentSize) const {
    const size_t pages = segmentSize >> pageShift_;
    return RoundUp((pages + 7) / 8, pageSize_);
}

uint64_t* GBitSetPageAlloc::Bits(const Segment& s) const {
    return reinterpret_cast<uint64_t*>(s.base + s.size - BitSetBytes(s.size));
}

const uint64_t* GBitSetPageAlloc::GetBitSet(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    return Bits(segments_[index]);
}

void GBitSetPageAlloc::QueryInfo(GSysAllocInfo* info) const {
    info->MinAlign = pageSize_;
    info->Reserved = 0;
    info->Granularity = granule_ > 4096 ? granule_ : 0;
    info->HasRealloc = 1;
}

// Used pages are skipped to the next clear bit, and each free run ends at the next set bit. The
// start is aligned inside the run, and waste counts every run page beyond need, alignment gap
// included. First fit stops at the first fitting run; best fit keeps the least waste and stops on
// an exact fit. Example: with need 2 and runs of 5 then 2 pages, first fit picks the 5-page run
// and best fit the 2-page one.
bool GBitSetPageAlloc::AllocInSegment(int index, size_t size, size_t align, void** out) {
    Segment& s = segments_[index];
    const uint64_t* bits = Bits(s);
    const size_t usable = UsablePages(s);
    const size_t need = size >> pageShift_;
    size_t bestStart = 0;
    size_t bestWaste = SIZE_MAX;
    bool found = false;
    size_t page = 0;
    while (page < usable) {
        if (TestBit(bits, page)) {
            page = NextBit(bits, page, false);
            continue;
        }
        const size_t runEnd = NextBit(bits, page, true);  // the sentinel bounds it
        const uintptr_t start = AlignUp(s.base + (page << pageShift_), align);
        if (start + size <= s.base + (runEnd << pageShift_)) {
            const size_t waste = (runEnd - page) - need;
            if (waste < bestWaste) {
                bestWaste = waste;
                bestStart = size_t(start - s.base) >> pageShift_;
                found = true;
                if (!bestFit_ || waste == 0) break;
            }
        }
        page = runEnd;
    }
    if (!found) return false;
    void* p = reinterpret_cast<void*>(s.base + (bestStart << pageShift_));
    if (!mapper_->CommitPages(p, size)) return false;
    SetBits(Bits(s), bestStart, need, true);
    s.pagesInUse += need;
    committed_ += need << pageShift_;
    lastSegment_ = index;
    *out = p;
    return true;
}

void* GBitSetPageAlloc::AllocSpace(size_t size, size_t align) {
    if (size == 0) return nullptr;
    if (align < pageSize_) align = pageSize_;
    // Size becomes a multiple of an alignment of at least a page, so size >> pageShift_ counts
    // pages exactly.
    size = RoundUp(size, align);
    void* p = nullptr;
    if (lastSegment_ >= 0 && lastSegment_ < count_ && AllocInSegment(lastSegment_, size, align, &p))
        return p;
    for (int i = 0; i < count_; ++i)
        if (i != lastSegment_ && AllocInSegment(i, size, align, &p)) return p;
    lastSegment_ = -1;
    // A fresh segment must hold the block wherever its aligned start falls.
    const size_t slack = align > pageSize_ ? align - pageSize_ : 0;
    if (!AddSegment(size + slack)) return nullptr;
    for (int i = 0; i < count_; ++i)
        if (AllocInSegment(i, size, align, &p)) return p;
    lastSegment_ = -1;
    return nullptr;
}

bool GBitSetPageAlloc::AddSegment(size_t bytes) {
    if (count_ >= kMaxSegments) return false;
    size_t size = segmentSize_;
    if (size - BitSetBytes(size) < bytes) {
        size = RoundUp(bytes + BitSetBytes(bytes), granule_);
        while (size - BitSetBytes(size) < bytes) size += granule_;
    }
    void* base = nullptr;
    for (;;) {
        base = mapper_->ReservePages(size);
        if (base) break;
        // A failed reservation halves the size while the half is at least two granules, smaller,
        // and still holds the request with its bitmap; otherwise the allocation fails.
        const size_t half = RoundUp(size / 2, granule_);
        if (half < 2 * granule_ || half - BitSetBytes(half) < bytes || half >= size) return false;
        size = half;
    }
    Segment s{reinterpret_cast<uintptr_t>(base), size, 0};
    const size_t bitBytes = BitSetBytes(size);
    void* bitsAt = reinterpret_cast<void*>(s.base + size - bitBytes);
    // Bitmap pages are committed and zeroed so every page starts free; on failure the reservation
    // is given back.
    if (!mapper_->CommitPages(bitsAt, bitBytes)) {
        mapper_->ReleasePages(base, size);
        return false;
    }
    std::memset(bitsAt, 0, bitBytes);
    SetBits(Bits(s), UsablePages(s), 1, true);  // sentinel
    int at = 0;
    int hi = count_;
    while (at < hi) {
        const int mid = (at + hi) / 2;
        if (segments_[mid].base < s.base)
            at = mid + 1;
        else
            hi = mid;
    }
    for (int i = count_; i > at; --i) segments_[i] = segments_[i - 1];
    segments_[at] = s;
    ++count_;
    // lastSegment_ shifts with the records so it still names the same segment.
    if (lastSegment_ >= at) ++lastSegment_;
    return true;
}

int GBitSetPageAlloc::FindSegment(uintptr_t address) const {
    int lo = 0;
    int hi = count_;
    while (lo < hi) {  // first record whose base is not below the address
        const int mid = (lo + hi) / 2;
        if (segments_[mid].base < address)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count_ && segments_[lo].base == address) return lo;
    if (lo > 0 && address < segments_[lo - 1].base + segments_[lo - 1].size) return lo - 1;
    return -1;
}

void GBitSetPageAlloc::RemoveSegment(int index) {
    Segment s = segments_[index];
    const size_t bitBytes = BitSetBytes(s.size);
    mapper_->DecommitPages(reinterpret_cast<void*>(s.base + s.size - bitBytes), bitBytes);
    mapper_->ReleasePages(reinterpret_cast<void*>(s.base), s.size);
    for (int i = index; i + 1 < count_; ++i) segments_[i] = segments_[i + 1];
    --count_;
    // Later records moved down, so the cached index would name another segment.
    lastSegment_ = -1;
}

bool GBitSetPageAlloc::FreeSpace(void* address, size_t size, size_t align) {
    if (!address || size == 0) return false;
    if (align < pageSize_) align = pageSize_;
    // Callers must pass the size and alignment used to allocate, so the rounding matches.
    size = RoundUp(size, align);
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const int index = FindSegment(a);
    if (index < 0) return false;
    Segment& s = segments_[index];
    const size_t first = (a - s.base) >> pageShift_;
    const size_t pages = size >> pageShift_;
    if (first + pages > UsablePages(s)) return false;
    mapper_->DecommitPages(address, size);
    SetBits(Bits(s), first, pages, false);
    s.pagesInUse -= pages;
    committed_ -= pages << pageShift_;
    if (s.pagesInUse == 0) RemoveSegment(index);
    return true;
}

bool GBitSetPageAlloc::ResizeInPlace(void* address, size_t oldSize, size_t newSize, size_t align) {
    if (align < pageSize_) align = pageSize_;
    oldSize = RoundUp(oldSize, align);
    newSize = RoundUp(newSize, align);
    if (oldSize == newSize) return true;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    // The tail is freed as its own block; when nothing is left in use, the segment is released.
    if (newSize < oldSize) return FreeSpace(reinterpret_cast<void*>(a + newSize), oldSize - newSize, pageSize_);
    const int index = FindSegment(a);
    if (index < 0) return false;
    Segment& s = segments_[index];
    const size_t end = ((a - s.base) + oldSize) >> pageShift_;
    const size_t extra = (newSize - oldSize) >> pageShift_;
    // Example: growing 3 pages to 5 with a used page one past the end gives freeAfter 1, less than
    // 2, so it fails.
    const size_t freeAfter = NextBit(Bits(s), end, true) - end;  // stops at the sentinel
    if (freeAfter < extra) return false;
    void* tail = reinterpret_cast<void*>(a + oldSize);
    if (!mapper_->CommitPages(tail, newSize - oldSize)) return false;
    SetBits(Bits(s), end, extra, true);
    s.pagesInUse += extra;
    committed_ += extra << pageShift_;
    return true;
}
