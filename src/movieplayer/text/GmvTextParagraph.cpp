/*
 * Keeps a paragraph's 16-bit character buffer and its format runs in step through every edit. Each
 * edit opens room with CreatePosition, which grows the buffer through Reserve, then fills it, then
 * widens, cuts or re-sets the matching runs in runs_. ApplyTerminatorFormat runs last, so a
 * trailing NUL takes the format of the text before it. Formats that come from outside or from
 * another paragraph are shared through the allocator, and each reference the allocator returns is
 * released once it has been handed on. Every change bumps modCounter_ through Touch.
 */
#include "movieplayer/text/GmvTextParagraph.h"

#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/text/GmvTextAllocator.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextFormatRunIterator.h"
#include "movieplayer/text/GmvTextParaFormat.h"

GmvTextParagraph::GmvTextParagraph(GMemoryHeap* heap, uint32_t id)
    : runs_(heap), id_(id), heap_(heap ? heap : GMemoryHeap::GetGlobalHeap()) {}

GmvTextParagraph::~GmvTextParagraph() {
    GMemoryHeap::FreeBlock(text_);
    if (format_) format_->Release();
}

// Clear keeps the buffer and capacity, so the copy reuses them; when the source has no paragraph
// format, this paragraph keeps the one it had.
void GmvTextParagraph::CopyConstruct(const GmvTextParagraph& source, GmvTextAllocator* allocator) {
    Clear();
    if (source.size_ && CreatePosition(0, source.size_))
        std::memcpy(text_, source.text_, source.size_ * sizeof(char16_t));
    // If the text could not be placed, size_ is still 0 and no runs are copied, so runs never
    // outlive their text.
    for (size_t i = 0; i < source.runs_.GetCount() && size_; ++i) {
        const GmvTextFormatRun& r = source.runs_[i];
        // The allocator must be non-null whenever the source has a formatted run or a paragraph
        // format.
        GmvTextCharFormat* shared = r.Format ? allocator->AllocCharFormat(*r.Format) : nullptr;
        runs_.SetRunFormat(r.GetStart(), r.Length, shared);
        if (shared) shared->Release();
    }
    if (source.format_) {
        GmvTextParaFormat* shared = allocator->AllocParaFormat(*source.format_);
        SetFormatShared(shared);
        if (shared) shared->Release();
    }
    startIndex_ = source.startIndex_;
    modCounter_ = 0;
}

void GmvTextParagraph::SetFormatShared(GmvTextParaFormat* format) {
    if (format) format->AddRef();
    if (format_) format_->Release();
    format_ = format;
}

// Example: capacity 0 and n 5 gives 0, then 5, then the floor of 32; capacity 40 and n 41 gives
// 80. On failure the buffer and capacity stay unchanged.
bool GmvTextParagraph::Reserve(size_t n) {
    if (n <= capacity_) return true;
    // Geometric growth: text appended in many small pieces must not copy the paragraph
    // each time.
    size_t cap = capacity_ * 2;
    if (cap < n) cap = n;
    if (cap < 32) cap = 32;
    void* mem = text_ ? GMemoryHeap::ReallocBlock(text_, cap * sizeof(char16_t))
                      : (heap_ ? heap_->Alloc(cap * sizeof(char16_t)) : nullptr);
    if (!mem) return false;
    text_ = static_cast<char16_t*>(mem);
    capacity_ = cap;
    return true;
}

// The returned gap is not initialised, and runs_ is not adjusted here; each caller fills the gap
// and expands or sets the runs itself. Counts over 2^30 are refused, so the later multiplications
// by sizeof(char16_t) stay small.
char16_t* GmvTextParagraph::CreatePosition(size_t offset, size_t count) {
    if (offset > size_) offset = size_;
    if (count > (size_t(1) << 30) || !Reserve(size_ + count)) return nullptr;
    std::memmove(text_ + offset + count, text_ + offset, (size_ - offset) * sizeof(char16_t));
    size_ += count;
    return text_ + offset;
}

// An offset at or past the size is ignored and does not bump the counter.
void GmvTextParagraph::SetCharAt(size_t offset, char16_t c) {
    if (offset < size_) {
        text_[offset] = c;
        Touch();
    }
}

void GmvTextParagraph::ApplyTerminatorFormat() {
    if (!HasTermNull() || runs_.IsEmpty()) return;
    // p is the NUL's index. runs_ is known to be non-empty here, so the index from FindRunIndex
    // can be read.
    const size_t p = size_ - 1;
    const size_t i = runs_.FindRunIndex(p);
    // The run that ends at the NUL is found as the last one starting before it, or as the
    // one before the run that starts at it.
    size_t before = GmvTextFormatRunArray::npos;
    if (runs_[i].GetEnd() == p) before = i;
    else if (runs_[i].GetStart() == p && i > 0 && runs_[i - 1].GetEnd() == p) before = i - 1;
    // When no run ends exactly at the NUL, the NUL keeps the format it has.
    if (before == GmvTextFormatRunArray::npos) return;
    runs_.SetRunFormat(p, 1, runs_[before].Format);
}

size_t GmvTextParagraph::InsertString(GmvTextAllocator* allocator, const char16_t* text, size_t offset,
                                      ptrdiff_t count, GmvTextCharFormat* format) {
    if (!text) return 0;
    size_t n = 0;
    // With a negative count the scan stops before the NUL, so the NUL itself is never inserted.
    if (count < 0) {
        while (text[n]) ++n;
    } else {
        n = size_t(count);
    }
    if (n == 0) return 0;
    if (offset > size_) offset = size_;
    char16_t* at = CreatePosition(offset, n);
    if (!at) return 0;
    // The runs are widened before the format is set, so a given format replaces the grown run only
    // over the new characters.
    runs_.ExpandRun(offset, n);
    Touch();
    std::memcpy(at, text, n * sizeof(char16_t));
    if (format) runs_.SetRunFormat(offset, n, format);
    ApplyTerminatorFormat();
    Touch();
    return n;
}

size_t GmvTextParagraph::Copy(GmvTextAllocator* allocator, const GmvTextParagraph& source, size_t sourceOffset,
                              size_t destinationOffset, size_t count) {
    if (sourceOffset >= source.size_) return 0;
    if (count > source.size_ - sourceOffset) count = source.size_ - sourceOffset;
    if (count == 0) return 0;
    // A temporary paragraph on the same heap holds the characters first, so the source range is
    // read before CreatePosition shifts it.
    if (&source == this) {
        // Copying within one paragraph: the characters move while room is made.
        GmvTextParagraph copy(heap_, 0);
        copy.Copy(allocator, source, sourceOffset, 0, count);
        return Copy(allocator, copy, 0, destinationOffset, count);
    }
    if (destinationOffset > size_) destinationOffset = size_;
    char16_t* at = CreatePosition(destinationOffset, count);
    if (!at) return 0;
    runs_.ExpandRun(destinationOffset, count);
    std::memcpy(at, source.text_ + sourceOffset, count * sizeof(char16_t));
    // Example: source range 3..7 and a segment starting at 1 with length 4 give from 3 and to 5,
    // so two characters at destinationOffset + 0 take that segment's format.
    for (GmvTextFormatRunIterator it(source, sourceOffset); !it.IsFinished(); ++it) {
        const GmvTextFormatRunIterator::Segment& seg = *it;
        const size_t from = seg.Start < sourceOffset ? sourceOffset : seg.Start;
        if (from >= sourceOffset + count) break;
        size_t to = seg.Start + seg.Length;
        if (to > sourceOffset + count) to = sourceOffset + count;
        GmvTextCharFormat* shared = seg.Format ? allocator->AllocCharFormat(*seg.Format) : nullptr;
        runs_.SetRunFormat(destinationOffset + (from - sourceOffset), to - from, shared);
        if (shared) shared->Release();
    }
    ApplyTerminatorFormat();
    Touch();
    return count;
}

void GmvTextParagraph::Remove(size_t start, size_t end) {
    // The default end of npos is clamped to the size, so Remove(start) cuts through to the end,
    // terminator included.
    if (end > size_) end = size_;
    if (start >= end) return;
    std::memmove(text_ + start, text_ + end, (size_ - end) * sizeof(char16_t));
    size_ -= end - start;
    runs_.RemoveRange(start, end - start);
    ApplyTerminatorFormat();
    Touch();
}

void GmvTextParagraph::SetTextFormat(GmvTextAllocator* allocator, const GmvTextCharFormat& format, size_t start,
                                     size_t end) {
    if (end > size_) end = size_;
    size_t pos = start;
    while (pos < end) {
        // The segment at the position: a run, or the gap up to the next run.
        size_t segEnd = end;
        const GmvTextCharFormat* under = nullptr;
        const size_t covering = runs_.FindCoveringRun(pos);
        if (covering != GmvTextFormatRunArray::npos) {
            under = runs_[covering].Format;
            if (runs_[covering].GetEnd() < segEnd) segEnd = runs_[covering].GetEnd();
        } else if (!runs_.IsEmpty()) {
            size_t next = runs_.FindRunIndex(pos);
            // When the run found starts at or before the position, the next run to bound the gap
            // is the one after it.
            if (runs_[next].GetStart() <= pos) ++next;
            if (next < runs_.GetCount() && runs_[next].GetStart() < segEnd) segEnd = runs_[next].GetStart();
        }
        GmvTextCharFormat* shared = nullptr;
        if (under) {
            shared = allocator->AllocCharFormat(under->Merge(format));
        } else {
            GmvTextCharFormat empty(allocator->GetHeap());
            shared = allocator->AllocCharFormat(empty.Merge(format));
        }
        // When the allocator fails, the segment keeps its old format, but the walk still moves
        // past it.
        if (shared) {
            runs_.SetRunFormat(pos, segEnd - pos, shared);
            shared->Release();
        }
        pos = segEnd;
    }
    Touch();
}

void GmvTextParagraph::SetRunFormat(size_t start, size_t length, GmvTextCharFormat* shared) {
    // Starts at or past the size are ignored, and the length is clamped to the text.
    if (start >= size_) return;
    if (length > size_ - start) length = size_ - start;
    runs_.SetRunFormat(start, length, shared);
    Touch();
}

void GmvTextParagraph::SetFormat(GmvTextAllocator* allocator, const GmvTextParaFormat& format) {
    // Without an existing format, the given one is shared as it is. When allocation fails, the old
    // format stays, but the counter still moves.
    GmvTextParaFormat* shared =
        format_ ? allocator->AllocParaFormat(format_->Merge(format)) : allocator->AllocParaFormat(format);
    if (shared) {
        SetFormatShared(shared);
        shared->Release();
    }
    Touch();
}

bool GmvTextParagraph::GetTextFormat(GmvTextCharFormat* out, size_t start, size_t end) const {
    if (end > size_) end = size_;
    bool found = false;
    for (size_t i = runs_.IsEmpty() ? 0 : runs_.FindRunIndex(start); i < runs_.GetCount(); ++i) {
        const GmvTextFormatRun& r = runs_[i];
        if (r.GetStart() >= end) break;
        // Runs without a format are skipped, so gaps never narrow the result; the first formatted
        // run is copied and later ones are intersected into it.
        if (r.GetEnd() <= start || !r.Format) continue;
        if (!found) *out = *r.Format;
        else *out = out->Intersect(*r.Format);
        found = true;
    }
    return found;
}

const GmvTextCharFormat* GmvTextParagraph::GetTextFormatAt(size_t offset) const {
    const size_t i = runs_.FindCoveringRun(offset);
    // Positions in a gap, or past every run, give null.
    return i == GmvTextFormatRunArray::npos ? nullptr : runs_[i].Format;
}

void GmvTextParagraph::AppendTermNull(GmvTextAllocator* allocator, const GmvTextCharFormat* format) {
    if (HasTermNull()) return;
    // size_ - 1 below is the new NUL's index, because CreatePosition has just added it.
    char16_t* at = CreatePosition(size_, 1);
    if (!at) return;
    *at = 0;
    runs_.ExpandRun(size_ - 1, 1);
    Touch();
    // The given format is used only when the paragraph has no runs at all; otherwise the NUL joins
    // the run that expanded over it.
    if (runs_.IsEmpty() && format && allocator) {
        GmvTextCharFormat* shared = allocator->AllocCharFormat(*format);
        if (shared) {
            runs_.SetRunFormat(size_ - 1, 1, shared);
            shared->Release();
        }
    }
}

void GmvTextParagraph::SetText(const char16_t* text, ptrdiff_t count) {
    size_t n = 0;
    if (text) {
        if (count < 0) {
            while (text[n]) ++n;
            ++n;  // the NUL ends the text and is kept as its terminator
        } else {
            n = size_t(count);
            // Example: a count of 5 with a NUL at index 2 and none after it gives n = 3; with no
            // NUL in the count, n stays 5.
            for (size_t i = n; i > 0; --i)
                if (text[i - 1] == 0) {
                    n = i;
                    break;
                }
        }
    }
    size_ = 0;
    // If the memory cannot be had, the paragraph is left with no text.
    if (n && CreatePosition(0, n)) std::memcpy(text_, text, n * sizeof(char16_t));
    Touch();
}

// The buffer, its capacity and the paragraph format are kept.
void GmvTextParagraph::Clear() {
    size_ = 0;
    runs_.Clear();
    Touch();
}

bool GmvTextIsCJKBreakChar(uint32_t flags, uint32_t c) {
    // The three ranges checked with flag 0x4 are the Hangul Jamo, Compatibility Jamo and syllable
    // blocks.
    if ((flags & 0x4) && ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
                          (c >= 0xAC00 && c <= 0xD7A3)))
        return false;
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}
