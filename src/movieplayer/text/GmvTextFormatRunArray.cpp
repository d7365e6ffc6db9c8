/*
 * Keeps a paragraph's sorted character-format runs in one heap block that grows to the needed size
 * plus a quarter and shrinks when less than half is used. SetRange is the core edit: it cuts back
 * or splits the runs it overlaps, drops the ones it fully covers, inserts the new run and joins
 * equal neighbours. RemoveRange and ExpandRun move runs to follow deleted or inserted text.
 * InsertAt takes a format reference and RemoveAt drops one, and Clear releases every run's
 * reference before freeing the block.
 */
#include "movieplayer/text/GmvTextFormatRunArray.h"

#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/text/GmvTextCharFormat.h"

GmvTextFormatRunArray::GmvTextFormatRunArray(GMemoryHeap* heap)
    : heap_(heap ? heap : GMemoryHeap::GetGlobalHeap()) {}

GmvTextFormatRunArray::~GmvTextFormatRunArray() { Clear(); }

void GmvTextFormatRunArray::Clear() {
    for (size_t i = 0; i < count_; ++i)
        if (runs_[i].Format) runs_[i].Format->Release();
    // Each run's reference is released before the block is freed, and count and capacity are reset
    // so the array can be used again.
    GMemoryHeap::FreeBlock(runs_);
    runs_ = nullptr;
    count_ = capacity_ = 0;
}

bool GmvTextFormatRunArray::Reserve(size_t n) {
    if (n <= capacity_) return true;
    // The needed size and a quarter, in steps of four runs.
    size_t cap = n + n / 4;
    // Example: n = 9 gives 11, rounded up to 12.
    cap = (cap + 3) & ~size_t(3);
    // An existing block is resized; a first block comes from the array's heap. On failure nothing
    // has changed, so a caller can stop without undoing anything.
    void* mem = runs_ ? GMemoryHeap::ReallocBlock(runs_, cap * sizeof(GmvTextFormatRun))
                      : (heap_ ? heap_->Alloc(cap * sizeof(GmvTextFormatRun)) : nullptr);
    if (!mem) return false;
    runs_ = static_cast<GmvTextFormatRun*>(mem);
    capacity_ = cap;
    return true;
}

void GmvTextFormatRunArray::ShrinkIfSparse() {
    // Shrinks only when fewer than half the slots are used, to the count rounded up to four; e.g.
    // 3 runs in 16 slots shrink to 4. A failed realloc keeps the larger block.
    if (count_ * 2 >= capacity_) return;
    if (count_ == 0) {
        GMemoryHeap::FreeBlock(runs_);
        runs_ = nullptr;
        capacity_ = 0;
        return;
    }
    const size_t cap = (count_ + 3) & ~size_t(3);
    if (cap >= capacity_) return;
    if (void* mem = GMemoryHeap::ReallocBlock(runs_, cap * sizeof(GmvTextFormatRun))) {
        runs_ = static_cast<GmvTextFormatRun*>(mem);
        capacity_ = cap;
    }
}

size_t GmvTextFormatRunArray::FindRunIndex(size_t position) const {
    // The last run that starts at or before the position.
    size_t lo = 0, hi = count_;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (runs_[mid].GetStart() <= position) lo = mid + 1;
        else hi = mid;
    }
    // An empty array, or one whose runs all start after the position, also answers 0, so callers
    // must check that the run really covers the position. Example: runs starting at 0, 5 and 9
    // with position 6 end the search at lo = 2 and give 1.
    return lo == 0 ? 0 : lo - 1;
}

size_t GmvTextFormatRunArray::FindCoveringRun(size_t position) const {
    if (count_ == 0) return npos;
    const size_t i = FindRunIndex(position);
    const GmvTextFormatRun& r = runs_[i];
    // FindRunIndex may return a run that ends before the position; the end check turns that gap
    // into npos.
    return (r.GetStart() <= position && position < r.GetEnd()) ? i : npos;
}

bool GmvTextFormatRunArray::InsertAt(size_t index, const GmvTextFormatRun& run) {
    // An index equal to the count appends. Room is made before anything moves.
    if (index > count_ || !Reserve(count_ + 1)) return false;
    // Source and destination overlap, hence memmove.
    std::memmove(runs_ + index + 1, runs_ + index, (count_ - index) * sizeof(GmvTextFormatRun));
    runs_[index] = run;
    // The array takes a reference of its own, so the caller's reference to the format is
    // untouched.
    if (run.Format) run.Format->AddRef();
    ++count_;
    return true;
}

void GmvTextFormatRunArray::RemoveAt(size_t index) {
    if (index >= count_) return;
    if (runs_[index].Format) runs_[index].Format->Release();
    std::memmove(runs_ + index, runs_ + index + 1, (count_ - index - 1) * sizeof(GmvTextFormatRun));
    --count_;
    ShrinkIfSparse();
}

void GmvTextFormatRunArray::JoinAt(size_t index) {
    // Index 0 has no left neighbour. Runs join only when they touch and hold the same format
    // pointer; equal values in different objects stay apart.
    if (index == 0 || index >= count_) return;
    GmvTextFormatRun& a = runs_[index - 1];
    const GmvTextFormatRun& b = runs_[index];
    if (a.GetEnd() != b.GetStart() || a.Format != b.Format) return;
    a.Length += b.Length;
    // The left run keeps its reference and RemoveAt releases the right run's, so the joined run
    // holds exactly one.
    RemoveAt(index);
}

bool GmvTextFormatRunArray::SetRunFormat(size_t start, size_t length, GmvTextCharFormat* format) {
    GmvTextFormatRun r;
    r.Start = int32_t(start);
    r.Length = uint32_t(length);
    r.Format = format;
    // SetRange takes its own reference on insert, so passing a format here does not hand over the
    // caller's reference.
    return SetRange(r);
}

bool GmvTextFormatRunArray::SetRange(const GmvTextFormatRun& run) {
    // An empty run changes nothing and counts as success.
    if (run.Length == 0) return true;
    // At most one split and one new run: make room first so that nothing fails halfway.
    if (!Reserve(count_ + 2)) return false;
    const size_t start = run.GetStart();
    const size_t end = run.GetEnd();
    // The first run that ends after the new run's start.
    size_t i = 0;
    {
        size_t lo = 0, hi = count_;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            // Runs are sorted and disjoint, so their ends rise as well. Example: runs [0,5) [5,9)
            // [12,20) with start 7 give i = 1.
            if (runs_[mid].GetEnd() <= start) lo = mid + 1;
            else hi = mid;
        }
        i = lo;
    }
    // Example: setting [3,5) inside a run [0,10) cuts it to [0,3) and inserts a copy [5,10)
    // holding its own reference. The new run then goes in between at i.
    if (i < count_ && runs_[i].GetStart() < start && runs_[i].GetEnd() > end) {
        // The new range lies inside one run: split it around the range.
        GmvTextFormatRun tail = runs_[i];
        tail.Start = int32_t(end);
        tail.Length = uint32_t(runs_[i].GetEnd() - end);
        runs_[i].Length = uint32_t(start - runs_[i].GetStart());
        // Cannot fail: room for two more runs was reserved above.
        InsertAt(i + 1, tail);
        ++i;
    } else {
        // A run that starts before the range but ends inside it or at its end keeps only its part
        // before the range.
        if (i < count_ && runs_[i].GetStart() < start) {
            runs_[i].Length = uint32_t(start - runs_[i].GetStart());
            ++i;
        }
        size_t j = i;
        while (j < count_ && runs_[j].GetEnd() <= end) ++j;
        // The runs from i up to j end within the range and are wholly covered. They are released,
        // and one move closes them up.
        for (size_t k = i; k < j; ++k)
            if (runs_[k].Format) runs_[k].Format->Release();
        if (j > i) {
            std::memmove(runs_ + i, runs_ + j, (count_ - j) * sizeof(GmvTextFormatRun));
            count_ -= j - i;
        }
        // A run that begins inside the range but reaches past it keeps only its part after the
        // end; e.g. range [3,8) turns run [6,12) into [8,12).
        if (i < count_ && runs_[i].GetStart() < end) {
            const size_t oldEnd = runs_[i].GetEnd();
            runs_[i].Start = int32_t(end);
            runs_[i].Length = uint32_t(oldEnd - end);
        }
    }
    // Joining on the right first keeps i valid. JoinAt(i + 1) merges the next run into the new one
    // at i, then JoinAt(i) merges the new run into run i - 1. In the other order the new run would
    // already have moved to i - 1.
    if (run.Format) {
        InsertAt(i, run);
        JoinAt(i + 1);
        JoinAt(i);
    } else {
        // A gap opened between two runs cannot make them touch.
        ShrinkIfSparse();
    }
    return true;
}

void GmvTextFormatRunArray::RemoveRange(size_t position, size_t count) {
    if (count == 0 || count_ == 0) return;
    // A count of npos, or one whose end would overflow, removes everything from the position on.
    const size_t end = count == npos || position + count < position ? npos : position + count;
    const size_t removed = end == npos ? npos : count;
    // Maps an old offset to its new one. Offsets before the cut stay, offsets after it move back
    // by count, and those inside collapse to the position. Example: position 4 and count 3 map 2,
    // 5 and 9 to 2, 4 and 6.
    auto moved = [&](size_t x) -> size_t {
        if (x <= position) return x;
        if (end != npos && x >= end) return x - removed;
        return position;
    };
    size_t w = 0;
    for (size_t r = 0; r < count_; ++r) {
        GmvTextFormatRun run = runs_[r];
        const size_t s = moved(run.GetStart());
        const size_t e = moved(run.GetEnd());
        // A run wholly inside the cut collapses to zero length and is dropped together with its
        // reference.
        if (e == s) {
            if (run.Format) run.Format->Release();
            continue;
        }
        run.Start = int32_t(s);
        run.Length = uint32_t(e - s);
        // The write index never passes the read index, so the array is compacted in place.
        runs_[w++] = run;
    }
    count_ = w;
    // The runs on both sides of the cut may now touch.
    if (count_ > 1) {
        const size_t i = FindRunIndex(position);
        // If a run now starts exactly at the cut, it is the right-hand side and joins its
        // predecessor; otherwise the run after the one found is the right-hand side. JoinAt
        // ignores an index that is out of range.
        JoinAt(runs_[i].GetStart() == position ? i : i + 1);
    }
    ShrinkIfSparse();
}

void GmvTextFormatRunArray::ExpandRun(size_t position, size_t n) {
    if (n == 0 || count_ == 0) return;
    // Example: runs [0,5) [8,10) with 2 characters inserted at 5. No run covers 5, but run 0 ends
    // there, so it grows to [0,7) and the next run moves to [10,12).
    size_t grow = FindCoveringRun(position);
    if (grow == npos) {
        const size_t i = FindRunIndex(position);
        if (runs_[i].GetEnd() == position) grow = i;
    }
    size_t first = 0;  // the first run that moves on
    if (grow != npos) {
        runs_[grow].Length += uint32_t(n);
        first = grow + 1;
    } else {
        // The inserted text stays in a gap. A run found that starts before the position lies
        // wholly before it and does not move; a run starting at or after the position does.
        first = FindRunIndex(position);
        if (runs_[first].GetStart() < position) ++first;
    }
    for (size_t k = first; k < count_; ++k) runs_[k].Start += int32_t(n);
}
