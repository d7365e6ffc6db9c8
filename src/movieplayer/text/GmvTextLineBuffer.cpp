/*
 * Holds a field's formatted lines as an array of pointers to heap line records, and finds lines by
 * text position or by point through binary searches. Those searches assume lines are ordered by
 * position and by y. InsertLine sizes, zeroes and places a record; RemoveLines releases each
 * record's side-entry references before freeing it. Scale rewrites all metrics in place through
 * the line setters, and the scroll queries read the first visible line and the visible rectangle.
 */
#include "movieplayer/text/GmvTextLineBuffer.h"

#include <algorithm>
#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"

GmvTextLineBuffer::~GmvTextLineBuffer() {
    // Display data goes first, then the lines and their references; the pointer array left by
    // RemoveLines is freed last.
    ReleaseDisplayData();
    flags_ |= Flag_Invalidated;
    RemoveAllLines();
    GMemoryHeap::FreeBlock(lines_);
}

void* GmvTextLineBuffer::Alloc(size_t size) const {
    // Lines live in the heap of the object that embeds the buffer; a buffer outside every
    // heap (on the stack) uses the global one.
    GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(this);
    return (heap ? heap : GGlobalHeap())->Alloc(size);
}

void GmvTextLineBuffer::FreeLine(GmvTextLine* line) {
    if (!line) return;
    // The line's font and image references are dropped before its memory goes.
    line->Release();
    GMemoryHeap::FreeBlock(line);
}

bool GmvTextLineBuffer::InsertLinePointer(size_t index, GmvTextLine* line) {
    // An index past the end appends.
    if (index > count_) index = count_;
    if (count_ == capacity_) {
        const size_t n = count_ + 1;
        // The array grows by a quarter beyond the needed count: 0 lines gives capacity 1, 4 gives
        // 6, and 8 gives 11. On failure the array and count are left unchanged.
        const size_t capacity = n + n / 4;
        void* grown = lines_ ? GMemoryHeap::ReallocBlock(lines_, capacity * sizeof(GmvTextLine*))
                             : Alloc(capacity * sizeof(GmvTextLine*));
        if (!grown) return false;
        lines_ = static_cast<GmvTextLine**>(grown);
        capacity_ = capacity;
    }
    std::memmove(lines_ + index + 1, lines_ + index, (count_ - index) * sizeof(GmvTextLine*));
    lines_[index] = line;
    ++count_;
    return true;
}

GmvTextLine* GmvTextLineBuffer::InsertLine(size_t index, size_t glyphs, size_t sideEntries, bool wide) {
    const size_t size = GmvTextLine::RecordSize(glyphs, sideEntries, wide);
    // The record size must fit the 28-bit size field of the line's word.
    if (size > GmvTextLine::Word_SizeMask) return nullptr;
    void* memory = Alloc(size);
    if (!memory) return nullptr;
    GmvTextLine* line = GmvTextLine::Construct(memory, glyphs, sideEntries, wide);
    if (!InsertLinePointer(index, line)) {
        // The freshly zeroed record holds no references yet, so freeing its block is enough.
        GMemoryHeap::FreeBlock(memory);
        return nullptr;
    }
    return line;
}

void GmvTextLineBuffer::RemoveLines(size_t start, size_t count) {
    if (start >= count_) return;
    if (count > count_ - start) count = count_ - start;
    for (size_t i = start; i < start + count; ++i) FreeLine(lines_[i]);
    std::memmove(lines_ + start, lines_ + start + count, (count_ - start - count) * sizeof(GmvTextLine*));
    count_ -= count;
    // Once empty, an array larger than one slot is freed. A single slot is kept for reuse.
    if (count_ == 0 && capacity_ > 1) {
        GMemoryHeap::FreeBlock(lines_);
        lines_ = nullptr;
        capacity_ = 0;
    }
}

namespace {

// A scaled value, truncated and kept within 31 bits however large the factor.
int32_t ScaleTrunc(int32_t v, float factor) {
    // Clamping to ±2^30 before converting keeps the cast defined for any factor. Conversion
    // truncates toward zero, so -7 × 0.5 becomes -3.
    const float scaled = std::clamp(float(v) * factor, -1073741824.0f, 1073741824.0f);
    return int32_t(scaled);
}

}  // namespace

// Each value goes back through its setter, which re-clamps it to the line's form. For example, a
// compact width scaled past 65535 is stored as 65535, and font sizes are re-encoded, possibly
// switching between whole and sixteenth units.
void GmvTextLineBuffer::Scale(float factor) {
    for (size_t i = 0; i < count_; ++i) {
        GmvTextLine& l = *lines_[i];
        l.SetLeading(ScaleTrunc(l.GetLeading(), factor));
        l.SetWidth(ScaleTrunc(l.GetWidth(), factor));
        l.SetHeight(ScaleTrunc(l.GetHeight(), factor));
        l.SetBaseline(float(ScaleTrunc(l.GetBaseline(), factor)));
        l.SetOffsetX(ScaleTrunc(l.GetOffsetX(), factor));
        l.SetOffsetY(ScaleTrunc(l.GetOffsetY(), factor));
        GmvTextLineGlyph* g = l.GetGlyphs();
        for (uint32_t k = 0, n = l.GetNumGlyphs(); k < n; ++k) {
            g[k].SetAdvance(ScaleTrunc(g[k].GetAdvance(), factor));
            g[k].SetFontSize(g[k].GetFontSize() * factor);
        }
    }
    flags_ |= Flag_Invalidated;
}

int32_t GmvTextLineBuffer::GetMinLineHeight() const {
    if (count_ == 0) return 0;
    int32_t least = lines_[0]->GetHeight();
    for (size_t i = 1; i < count_; ++i)
        if (lines_[i]->GetHeight() < least) least = lines_[i]->GetHeight();
    return least;
}

// Returns the first index where `before` is false. This requires the lines to be ordered so that
// `before` holds for a prefix of them.
size_t GmvTextLineBuffer::LowerBound(bool (*before)(const GmvTextLine&, int32_t), int32_t value) const {
    size_t lo = 0, hi = count_;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (before(*lines_[mid], value))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Skips lines that end at or before pos, so a position at a shared boundary goes to the next line.
// With lines at 0 (10 characters) and 10 (5 characters), pos 10 finds the second line. Pos 15 runs
// past the end, is clamped to the last line, and matches it because the end is inclusive.
GmvTextLineBuffer::LineIterator GmvTextLineBuffer::FindLineByTextPos(int32_t pos) {
    if (count_ == 0) return {};
    size_t i = LowerBound(
        [](const GmvTextLine& l, int32_t p) { return int64_t(l.GetTextPos()) + l.GetNumChars() <= p; }, pos);
    if (i == count_) i = count_ - 1;
    const GmvTextLine& l = *lines_[i];
    if (l.GetTextPos() <= pos && int64_t(pos) <= int64_t(l.GetTextPos()) + l.GetNumChars())
        return {this, i, (flags_ & Flag_Static) != 0};
    return {};
}

// Bands are half-open and negative leading counts as 0. A line at y 0, height 100 and leading 20
// covers [0, 120), so y 120 belongs to the next line.
GmvTextLineBuffer::LineIterator GmvTextLineBuffer::FindLineAtY(int32_t y) {
    if (count_ == 0) return {};
    size_t i = LowerBound(
        [](const GmvTextLine& l, int32_t v) {
            return int64_t(l.GetOffsetY()) + l.GetHeight() + l.GetNonNegLeading() <= v;
        },
        y);
    if (i == count_) i = count_ - 1;
    const GmvTextLine& l = *lines_[i];
    if (l.GetOffsetY() <= y && int64_t(y) < int64_t(l.GetOffsetY()) + l.GetHeight() + l.GetNonNegLeading())
        return {this, i, (flags_ & Flag_Static) != 0};
    return {};
}

GmvTextLineBuffer::LineIterator GmvTextLineBuffer::FindLineAtPoint(int32_t x, int32_t y) {
    LineIterator it = FindLineAtY(y);
    if (!it.IsValid()) return it;
    const int32_t lineY = it->GetOffsetY();
    // Lines sharing the found line's top form one row and are scanned from the found index for the
    // one spanning x. Each line's own height is checked again, because heights within a row can
    // differ.
    for (size_t i = it.Index; i < count_ && lines_[i]->GetOffsetY() == lineY; ++i) {
        const GmvTextLine& l = *lines_[i];
        if (l.GetOffsetX() <= x && int64_t(x) < int64_t(l.GetOffsetX()) + l.GetWidth() &&
            int64_t(y) < int64_t(l.GetOffsetY()) + l.GetHeight() + l.GetNonNegLeading())
            return {this, i, it.Static};
    }
    return {};
}

int32_t GmvTextLineBuffer::GetVScrollOffset() const {
    if (count_ == 0) return 0;
    // A first visible line past the end is treated as the last line.
    const size_t first = firstVisibleLine_ < count_ ? firstVisibleLine_ : count_ - 1;
    return lines_[first]->GetOffsetY() - lines_[0]->GetOffsetY();
}

bool GmvTextLineBuffer::IsLineVisible(size_t index) const {
    if (index >= count_) return false;
    if (flags_ & Flag_Static) return index >= firstVisibleLine_;
    if (index < firstVisibleLine_) return false;
    const GmvTextLine& l = *lines_[index];
    // The bottom is measured from the first line's top minus the scroll. The 20 twips of slack are
    // the one pixel the header describes.
    const float bottom = float(l.GetOffsetY() + l.GetHeight() - GetVScrollOffset() - lines_[0]->GetOffsetY());
    return bottom <= GetVisibleHeight() + 20.0f;
}

// The limit is the last index that may be read. With " \t\nA", index 0 and limit 3, the space and
// tab are skipped, then the line feed, and 3 is returned. Text that is whitespace through the
// limit returns -1, and so does null text.
ptrdiff_t Gmv_SkipWhitespace(const char16_t* text, size_t index, size_t limit) {
    if (!text) return -1;
    while (index <= limit) {
        const char16_t c = text[index];
        if (c != 9 && c != 13 && c != 32 && c != 0x3000) break;
        ++index;
    }
    if (index <= limit && text[index] == 10) ++index;
    return index > limit ? -1 : ptrdiff_t(index);
}
