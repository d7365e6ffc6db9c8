#pragma once
// Coloured stretches of a text field's text (selection, composition clauses, marks), kept
// sorted by id, shifted while composition text is shown, and merged per position for drawing.
// A length of 0xFFFFFFFF reaches the end of the text: ends saturate instead of wrapping.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GmvArrayStorage.h"

class GmvShapeMeshProvider;
class GmvTextLineBuffer;

struct GmvTextHighlightRange {
    enum : uint8_t {
        Underline_None = 0, Underline_Single = 1, Underline_Thick = 2, Underline_Dotted = 3,
        Underline_DitheredSingle = 4, Underline_DitheredThick = 5, Underline_Mask = 0x07,
        Flag_Background = 0x08, Flag_TextColor = 0x10, Flag_UnderlineColor = 0x20,
    };
    uint32_t Start = 0xFFFFFFFFu;
    uint32_t Length = 0;
    int32_t Offset = -1;
    uint32_t AdjustedStart = 0;
    uint32_t AdjustedLength = 0;
    uint32_t Id = 0;
    uint32_t BackgroundColor = 0;
    uint32_t TextColor = 0;
    uint32_t UnderlineColor = 0;
    uint8_t Flags = 0;

    static uint32_t EndOf(uint32_t start, uint32_t length) {
        return length > 0xFFFFFFFFu - start ? 0xFFFFFFFFu : start + length;
    }
    uint32_t End() const { return EndOf(Start, Length); }
    uint32_t AdjustedEnd() const { return EndOf(AdjustedStart, AdjustedLength); }
    bool Covers(uint32_t position) const {
        return AdjustedLength != 0 && AdjustedStart <= position && position < AdjustedEnd();
    }
};

// The attributes merged at one position.
struct GmvTextHighlightAttributes {
    uint32_t BackgroundColor = 0;
    uint32_t TextColor = 0;
    uint32_t UnderlineColor = 0;
    uint8_t Flags = 0;
    bool Valid = false;

    void Merge(const GmvTextHighlightRange& r);
};

class GmvTextHighlighter {
public:
    enum : uint8_t { Underline_Unknown = 0, Underline_Yes = 1, Underline_No = 255 };

    size_t GetCount() const { return ranges_.GetSize(); }
    const GmvTextHighlightRange& GetAt(size_t i) const { return ranges_[i]; }
    GmvTextHighlightRange* GetById(uint32_t id);

    // Under a fresh id (the last one given plus one, skipping ids in use).
    GmvTextHighlightRange* CreateNew(const GmvTextHighlightRange& range);
    // Null when the id is in use.
    GmvTextHighlightRange* Add(const GmvTextHighlightRange& range);
    bool Remove(uint32_t id);
    // Widens every range the new one overlaps or touches; inserts it when it touched none.
    void Highlight(const GmvTextHighlightRange& range);
    // Takes the span out of every range; a range split in two continues under a new id.
    void Unhighlight(const GmvTextHighlightRange& span);

    // Composition text of `count` characters shown at `position` (0, 0: none).
    void AdjustToComposition(uint32_t position, uint32_t count);
    bool HasUnderline();
    void SetAllBackgrounds(uint32_t color);
    bool Intersects(uint32_t from, uint32_t to) const;
    GmvTextHighlightAttributes GetAttributesAt(uint32_t position) const;

    // Rebuilds the background shape: each run's covered glyphs, line by line, as rectangles
    // in the field (`field`: the visible text area, also the clip), moved by the offsets.
    void BuildGeometry(GmvShapeMeshProvider* shape, GmvTextLineBuffer& lines, const GRect<float>& field,
                       uint32_t startPosition, float hOffset, float vOffset);

    bool IsBackgroundValid() const { return backgroundValid_ != 0; }
    void SetBackgroundValid() { backgroundValid_ = 1; }

private:
    size_t LowerBound(uint32_t id) const;
    void InsertAt(size_t index, const GmvTextHighlightRange& range);
    void RemoveAt(size_t index);
    void ClearCaches() { backgroundValid_ = 0, underline_ = Underline_Unknown; }

    GmvArrayStorage<GmvTextHighlightRange> ranges_;
    uint32_t lastId_ = 0;
    uint32_t compositionPosition_ = 0, compositionCount_ = 0;
    uint8_t backgroundValid_ = 0;
    uint8_t underline_ = Underline_Unknown;
};

// Walks the text as runs of one merged attribute set over the ranges whose flags share a bit
// with the mask, skipping the gaps between highlighted stretches.
class GmvTextHighlightRunIterator {
public:
    struct Run {
        GmvTextHighlightRange First;  // start, length, offset and id of the run's first range
        uint32_t Start = 0, Length = 0;
        GmvTextHighlightAttributes Attributes;
    };
    GmvTextHighlightRunIterator(const GmvTextHighlighter& list, uint32_t startPosition, uint8_t mask);
    bool AtEnd() const { return atEnd_; }
    const Run& GetRun() const { return run_; }
    void Advance() {
        if (!atEnd_) Step();
    }

private:
    void Step();

    const GmvTextHighlighter& list_;
    Run run_;
    uint32_t position_;
    bool hasNext_ = false;
    uint8_t mask_;
    bool atEnd_ = false;
};

// Joins the background rectangles of one run line after line: a rectangle whose top lies at
// most 20 twips below the previous one's bottom and overlaps it horizontally pulls that
// bottom down to itself, so neighbouring lines show no gap. Every rectangle is clipped to the
// field before it is handed on.
class GmvTextHighlightBackgroundJoiner {
public:
    struct Rect {
        float Left = 0, Top = 0, Right = 0, Bottom = 0;
        bool IsEmpty() const { return !(Right > Left && Bottom > Top); }
    };
    using Sink = void (*)(void* user, const Rect& rect);

    GmvTextHighlightBackgroundJoiner(const Rect& field, Sink sink, void* user) : field_(field), sink_(sink), user_(user) {}
    void AddLine(const Rect& rect);
    void Finish();

private:
    void Emit(Rect r);

    Rect field_, pending_;
    Sink sink_;
    void* user_;
};
