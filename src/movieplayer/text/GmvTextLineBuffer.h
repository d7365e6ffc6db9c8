#pragma once
// The formatted lines of a text field (or of static text) in order, with the scroll state
// the view keeps in it: first visible line, view rectangle, horizontal scroll and flags.
// Lines are records allocated in the heap that holds the buffer; their side entries hold
// counted references that go with the line.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/text/GmvTextLine.h"

class GmvTextLineBuffer : public GNewOverrideBase {
public:
    enum : uint8_t {
        Flag_Invalidated = 0x01,  // lines changed since last display
        Flag_Static = 0x04,       // static text: every line from the first visible one shows
        Flag_TextFits = 0x20,
    };

    // The result of a lookup: no buffer when nothing was found.
    struct LineIterator {
        GmvTextLineBuffer* Buffer = nullptr;
        size_t Index = 0;
        bool Static = false;
        bool IsValid() const { return Buffer != nullptr; }
        GmvTextLine* operator->() const { return Buffer->GetLine(Index); }
        GmvTextLine& operator*() const { return *Buffer->GetLine(Index); }
    };

    GmvTextLineBuffer() = default;
    ~GmvTextLineBuffer();
    GmvTextLineBuffer(const GmvTextLineBuffer&) = delete;
    GmvTextLineBuffer& operator=(const GmvTextLineBuffer&) = delete;

    size_t GetCount() const { return count_; }
    GmvTextLine* GetLine(size_t i) const { return i < count_ ? lines_[i] : nullptr; }

    // A zeroed record for that many glyphs and side entries inserted at the index; null
    // without memory.
    GmvTextLine* InsertLine(size_t index, size_t glyphs, size_t sideEntries, bool wide);
    // Frees `count` lines from `start`, stopping at the end.
    void RemoveLines(size_t start, size_t count);
    void RemoveAllLines() { RemoveLines(0, count_); }

    // Multiplies every line's metrics and every glyph's advance and size (text auto-size).
    void Scale(float factor);
    // The smallest line height, 0 without lines.
    int32_t GetMinLineHeight() const;

    // The line whose range holds the position; the end of a line belongs to it.
    LineIterator FindLineByTextPos(int32_t pos);
    // The line whose band [y, y + height + leading) holds y.
    LineIterator FindLineAtY(int32_t y);
    LineIterator FindLineAtPoint(int32_t x, int32_t y);

    // Scroll state of the view.
    uint32_t GetFirstVisibleLine() const { return firstVisibleLine_; }
    void SetFirstVisibleLine(uint32_t line) {
        firstVisibleLine_ = line;
        flags_ |= Flag_Invalidated;
    }
    int32_t GetHScroll() const { return hscroll_; }
    void SetHScroll(int32_t h) {
        hscroll_ = h;
        flags_ |= Flag_Invalidated;
    }
    const GRect<float>& GetVisibleRect() const { return visibleRect_; }
    void SetVisibleRect(const GRect<float>& r) { visibleRect_ = r; }
    float GetVisibleHeight() const { return visibleRect_.bottom - visibleRect_.top; }
    float GetVisibleWidth() const { return visibleRect_.right - visibleRect_.left; }
    // The vertical scroll in twips: y of the first visible line minus y of the first line.
    int32_t GetVScrollOffset() const;
    // Whether the line's bottom, seen from the first visible line, lies within the view
    // height plus one pixel.
    bool IsLineVisible(size_t index) const;

    uint8_t GetFlags() const { return flags_; }
    void SetFlags(uint8_t f) { flags_ |= f; }
    void ClearFlags(uint8_t f) { flags_ = uint8_t(flags_ & ~f); }
    void Invalidate() { flags_ |= Flag_Invalidated; }

private:
    static void FreeLine(GmvTextLine* line);
    void* Alloc(size_t size) const;
    bool InsertLinePointer(size_t index, GmvTextLine* line);
    size_t LowerBound(bool (*before)(const GmvTextLine&, int32_t), int32_t value) const;

    GmvTextLine** lines_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    uint32_t firstVisibleLine_ = 0;
    GRect<float> visibleRect_;
    int32_t hscroll_ = 0;
    uint8_t flags_ = 0;
};

// Used by the word-break search: skips tab, CR, space and U+3000, then one line feed; the
// index reached, or -1 when it is past the limit.
ptrdiff_t Gmv_SkipWhitespace(const char16_t* text, size_t index, size_t limit);
