#pragma once
// The static texts of one clip read as one text: characters are counted across the texts in
// display-list order, searched, selected (through each text's highlighter, so a selection
// shows and outlives the snapshot), hit near a point and walked glyph by glyph. Line breaks
// between lines of a text show in the text when asked for and are never counted.
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GString.h"

class GmvFontHandle;
class GmvStaticText;

// The point of the rectangle nearest to `p`: `p` itself inside, a corner beyond a corner,
// the perpendicular foot on an edge otherwise.
GPoint<float> Gmv_ClosestPointOnRect(const GRect<float>& rect, const GPoint<float>& p);

class GmvTextSnapshot {
public:
    static constexpr uint32_t kDefaultSelectColor = 0xFFFFFF00u;  // opaque yellow

    struct Entry {
        GmvStaticText* Text;  // counted
        uint32_t Count;
    };
    // One glyph of the walk: its matrix (the text's rotation, translated to the glyph's pen
    // position on its baseline), its box under that matrix (twips), the font, its index among
    // the glyphs reported on its line, its size in pixels, its colour and whether it is
    // selected.
    struct RunInfo {
        GMatrix2D Matrix;
        GRect<float> Box;
        GmvFontHandle* Font = nullptr;
        uint32_t IndexInRun = 0;
        float Height = 0;
        uint32_t Color = 0;
        bool Selected = false;
    };
    class RunVisitor {
    public:
        virtual ~RunVisitor() = default;
        virtual void Visit(const RunInfo& info) = 0;
    };

    GmvTextSnapshot() = default;
    ~GmvTextSnapshot();
    GmvTextSnapshot(const GmvTextSnapshot&) = delete;
    GmvTextSnapshot& operator=(const GmvTextSnapshot&) = delete;

    void AddStaticText(GmvStaticText* text);
    size_t GetEntryCount() const { return entries_.size(); }
    const Entry& GetEntry(size_t i) const { return entries_[i]; }

    uint32_t GetCount() const { return count_; }
    // The characters of [start, end), UTF-8.
    GString GetText(uint32_t start, uint32_t end, bool lineBreaks) const;
    GString GetSelectedText(bool lineBreaks) const;
    bool GetSelected(uint32_t start, uint32_t end) const;
    void SetSelected(uint32_t start, uint32_t end, bool select);
    uint32_t GetSelectColor() const { return selectColor_; }
    void SetSelectColor(uint32_t color);
    // The position of the first match at or after `start`, or -1. Without case sensitivity
    // only a to z fold onto A to Z.
    int32_t FindText(uint32_t start, const char* text, bool caseSensitive) const;
    // The character at or nearest to the point (the clip's twips) within the distance, or -1.
    int32_t HitTestTextNearPos(float x, float y, float maxDistance) const;
    // Calls the visitor once per glyph in [start, end).
    void GetTextRunInfo(RunVisitor* visitor, uint32_t start, uint32_t end) const;

private:
    static constexpr uint32_t kLineBreak = 0xFFFFFFFFu;

    // Appends the characters of [start, end) of the text to `out`.
    void CopyRange(GString* out, uint32_t start, uint32_t end, bool lineBreaks) const;

    std::vector<Entry> entries_;
    // Character codes, kLineBreak between lines.
    std::vector<uint32_t> text_;
    uint32_t count_ = 0;
    uint32_t selectColor_ = kDefaultSelectColor;
};
