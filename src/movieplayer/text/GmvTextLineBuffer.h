#pragma once
// The formatted lines of a text field (or of static text) in order, with the scroll state
// the view keeps in it: first visible line, view rectangle, horizontal scroll and flags.
// Lines are records allocated in the heap that holds the buffer; their side entries hold
// counted references that go with the line.
#include <cstddef>
#include <cstdint>

#include "movieplayer/glyph/GmvTextDisplayParams.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "movieplayer/text/GmvTextLine.h"

class GmvDisplayContext;
class GmvFontCache;
class GmvShapeMeshProvider;
class GmvTextHighlighter;
struct GmvGlyphBatchPackage;

class GmvTextLineBuffer : public GNewOverrideBase {
public:
    enum : uint8_t {
        Flag_Invalidated = 0x01,  // lines changed since last display
        Flag_Underlined = 0x02,   // some glyph drawn since the last rebuild is underlined
        Flag_Static = 0x04,       // static text: every line from the first visible one shows
        Flag_Steady = 0x08,       // the text has stood still long enough to draw at exact size
        Flag_ScaleDependent = 0x10,  // the raster or vector choice depended on the height scale
        Flag_TextFits = 0x20,     // never clip glyphs at the left and right edges
        Flag_NoHorizontalClip = Flag_TextFits,
    };
    enum UnderlineStyle : uint8_t {
        Underline_None = 0,
        Underline_Single = 1,
        Underline_Thick = 2,
        Underline_Dotted = 3,
        Underline_DitheredSingle = 4,
        Underline_DitheredThick = 5,
    };
    // Marks a glyph drawn from the glyph batch since the last rebuild.
    static constexpr uint16_t kGlyphRasterMark = 0x8000;

    // What the glyph batch builder reads of the buffer's display state, and the largest blur
    // (pixels) of the batch's layers, which it raises.
    struct BatchFrame {
        GRect<float> VisibleRect;
        int32_t HScroll = 0;
        GMatrix2D Matrix;  // the drawing matrix
        float HeightScale = 1.0f;
        uint8_t Flags = 0;
        float LargestBlurX = 0, LargestBlurY = 0;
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

    // The end of the lines drawn from the first visible one on: all of them for static text,
    // else while the first line's top and each later line's bottom stay within the visible
    // height plus one pixel (offsets seen from the first visible line).
    size_t GetVisibleLinesEnd(int32_t vOffset) const;

    // Draws the lines through the context's renderer: from the raster glyph cache of the
    // context's font cache manager when it has one, else as outlines; then underlines, with
    // a clip mask when a line or glyph spills out of the visible rectangle. `advanced` says
    // whether the movie advanced a frame since the last display (the steady-state count).
    void Display(GmvDisplayContext* context, const GMatrix2D& matrix, const GmvColorTransform& cxform, bool advanced,
                 const GmvTextDisplayParams& params, GmvTextHighlighter* highlighter = nullptr);
    // Whether the first visible line is cut by the bottom of the visible rectangle.
    bool IsFirstLineCut(int32_t vOffset) const;
    // Moves the matrix to the visible rectangle's left-top and keeps the mask rectangle within
    // 16-bit coordinates, scaling the matrix for what lies beyond.
    static void PrepareMaskRect(GMatrix2D* matrix, const GRect<float>& rect, GRect<int32_t>* out);
    // Draws the rectangle into the stencil: mode 0 first mask, 1 nested, 2 remove.
    static void DrawClipMask(GmvDisplayContext* context, const GMatrix2D& matrix, const GRect<float>& rect, int mode);
    // The height of the unit square across the matrix's baseline.
    static float GetVerticalScale(const GMatrix2D& matrix);
    // Adds one underline run (twips) to the underline shape.
    void DrawUnderline(float x, float y, float thickness, float pixelWidth, const GRect<float>& clip, float width,
                       int style, uint32_t color, const GMatrix2D& toPixels, const GMatrix2D& fromPixels);

    GmvGlyphBatchPackage* GetBatchPackage() const { return package_; }
    GmvShapeMeshProvider* GetUnderlineShape() const { return underline_; }
    uint32_t GetSteadyCounter() const { return steadyCounter_; }
    const GmvTextDisplayParams& GetCachedParams() const { return cachedParams_; }
    const BatchFrame& GetBatchFrame() const { return frame_; }
    // Lets go of the glyph batch and the underlines (the next display rebuilds them).
    void ReleaseDisplayData();

private:
    void BuildUnderlines(GmvDisplayContext* context, const GMatrix2D& scrolled, const GmvTextHighlighter* highlighter,
                         int32_t vOffset, size_t linesEnd);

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

    // Display state kept between frames.
    GmvGlyphBatchPackage* package_ = nullptr;
    GmvShapeMeshProvider* underline_ = nullptr;
    GMatrix2D cachedMatrix_;
    GMatrix2D cachedViewport_;
    float cachedHeightScale_ = -1.0f;
    GPoint<float> cachedTranslation_;
    uint32_t steadyCounter_ = 0;
    int32_t cachedHScroll_ = -1;
    GmvTextDisplayParams cachedParams_;
    BatchFrame frame_;
};

// Used by the word-break search: skips tab, CR, space and U+3000, then one line feed; the
// index reached, or -1 when it is past the limit.
ptrdiff_t Gmv_SkipWhitespace(const char16_t* text, size_t index, size_t limit);
