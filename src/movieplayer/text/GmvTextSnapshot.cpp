/*
 * Flattens the glyphs of static texts into one array of code points, with kLineBreak markers
 * between rows, and keeps a character count for each text. A global position maps to one text by
 * summing the counts in the order the texts were added; positions count characters only, never
 * markers. Selection is read and written through each text's highlighter, and hit testing and run
 * info map between the caller's space and each text's own space. Each added text is referenced and
 * is released in the destructor.
 */
#include "movieplayer/text/GmvTextSnapshot.h"

#include <algorithm>
#include <cmath>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/text/GmvStaticText.h"
#include "movieplayer/text/GmvTextHighlighter.h"
#include "movieplayer/text/GmvTextLine.h"

namespace {

// Only ASCII letters are folded, so other cases compare exactly.
uint32_t FoldAToZ(uint32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Line lookups take whole twips; far points stay within 32 bits.
int32_t WholeTwips(float v) { return int32_t(std::clamp(std::floor(v), -2147483520.0f, 2147483520.0f)); }

}  // namespace

// The max keeps clamp's range valid when the rectangle is inverted; such a rectangle collapses to
// its left or top edge.
GPoint<float> Gmv_ClosestPointOnRect(const GRect<float>& rect, const GPoint<float>& p) {
    return GPoint<float>{std::clamp(p.x, rect.left, std::max(rect.left, rect.right)),
                         std::clamp(p.y, rect.top, std::max(rect.top, rect.bottom))};
}

GmvTextSnapshot::~GmvTextSnapshot() {
    for (Entry& e : entries_) e.Text->Release();
}

void GmvTextSnapshot::AddStaticText(GmvStaticText* text) {
    if (!text) return;
    uint32_t count = 0;
    const GmvTextLineBuffer& lines = text->GetLineBuffer();
    const GmvTextLine* first = lines.GetLine(0);
    // Glyphs with no font or no character code are neither stored nor counted, so the count
    // matches the characters in text_.
    for (size_t i = 0; i < lines.GetCount(); ++i) {
        const GmvTextLine& line = *lines.GetLine(i);
        // A line that starts again at the first line's left edge begins a new row.
        if (i > 0 && line.GetOffsetX() == first->GetOffsetX()) text_.push_back(kLineBreak);
        for (GmvTextGlyphIterator it(line); !it.IsFinished(); it.Advance()) {
            GmvFont* font = it.GetFont() ? it.GetFont()->GetFont() : nullptr;
            if (!font) continue;
            const uint16_t index = it.GetGlyph().Index;
            const int code = index == GmvTextLineGlyph::kNoGlyph ? -1 : font->GetCharCode(index);
            if (code < 0) continue;
            text_.push_back(uint32_t(code));
            ++count;
        }
    }
    text->AddRef();
    entries_.push_back(Entry{text, count});
    count_ += count;
}

void GmvTextSnapshot::CopyRange(GString* out, uint32_t start, uint32_t end, bool lineBreaks) const {
    uint32_t pos = 0;
    for (uint32_t c : text_) {
        if (pos >= end) break;
        if (c == kLineBreak) {
            // Breaks count no position. A break is written only when one comes after start and
            // before end: with start 3, a break at position 3 is dropped, and one at end is never
            // reached.
            if (lineBreaks && pos > start) out->AppendChar('\n');
            continue;
        }
        if (pos >= start) out->AppendChar(c);
        ++pos;
    }
}

GString GmvTextSnapshot::GetText(uint32_t start, uint32_t end, bool lineBreaks) const {
    GString out;
    CopyRange(&out, start, end, lineBreaks);
    return out;
}

GString GmvTextSnapshot::GetSelectedText(bool lineBreaks) const {
    GString out;
    uint32_t offset = 0;
    for (const Entry& e : entries_) {
        if (const GmvTextHighlighter* h = e.Text->FindHighlighter()) {
            // The list keeps its stretches in the order they were made; the text reads in
            // the order of the characters.
            std::vector<std::pair<uint32_t, uint32_t>> spans;
            for (size_t i = 0; i < h->GetCount(); ++i) {
                const GmvTextHighlightRange& r = h->GetAt(i);
                // Stretches are clamped to the text's own count, and empty ones are dropped.
                const uint32_t end = std::min(r.End(), e.Count);
                if (r.Start < end) spans.emplace_back(r.Start, end);
            }
            // Touching stretches read as one, with the line breaks between them.
            std::sort(spans.begin(), spans.end());
            for (size_t i = 0; i < spans.size();) {
                uint32_t end = spans[i].second;
                size_t j = i + 1;
                // Example: (5,8), (2,4) and (4,6) sort into (2,4), (4,6) and (5,8), which are read
                // as one copy of 2..8.
                for (; j < spans.size() && spans[j].first <= end; ++j) end = std::max(end, spans[j].second);
                CopyRange(&out, offset + spans[i].first, offset + end, lineBreaks);
                i = j;
            }
        }
        offset += e.Count;
    }
    return out;
}

bool GmvTextSnapshot::GetSelected(uint32_t start, uint32_t end) const {
    uint32_t offset = 0;
    for (const Entry& e : entries_) {
        const uint32_t entryEnd = offset + e.Count;
        const GmvTextHighlighter* h = e.Text->FindHighlighter();
        if (h && start < entryEnd && offset < end) {
            // The highlighter is given the local start and the local end clipped to this text.
            const uint32_t from = start > offset ? start - offset : 0;
            if (h->Intersects(from, std::min(end, entryEnd) - offset)) return true;
        }
        offset = entryEnd;
    }
    return false;
}

void GmvTextSnapshot::SetSelected(uint32_t start, uint32_t end, bool select) {
    if (end <= start) return;
    uint32_t left = end - start;
    uint32_t offset = 0;
    for (const Entry& e : entries_) {
        const uint32_t entryEnd = offset + e.Count;
        if (left > 0 && start < entryEnd && offset < end) {
            GmvTextHighlighter* h = e.Text->GetHighlighter();
            GmvTextHighlightRange range;
            range.Start = range.AdjustedStart = start > offset ? start - offset : 0;
            // Example: two texts of 5 characters and a selection of 3..8 give local 3 with length
            // 2 in the first, leaving 3, and local 0 with length 3 in the second.
            range.Length = range.AdjustedLength = std::min(e.Count - range.Start, left);
            range.BackgroundColor = selectColor_;
            range.Flags = GmvTextHighlightRange::Flag_Background;
            if (h) {
                // Cut first so that selecting a selected stretch again adds no second copy.
                h->Unhighlight(range);
                if (select) h->Highlight(range);
            }
            // left shrinks even when the text has no highlighter, so later texts still get only
            // their share.
            left -= range.Length;
        }
        offset = entryEnd;
    }
}

void GmvTextSnapshot::SetSelectColor(uint32_t color) {
    // The color is kept for later SetSelected calls and is also applied to the highlighters that
    // already exist.
    selectColor_ = color;
    for (Entry& e : entries_)
        if (GmvTextHighlighter* h = e.Text->FindHighlighter()) h->SetAllBackgrounds(color);
}

int32_t GmvTextSnapshot::FindText(uint32_t start, const char* text, bool caseSensitive) const {
    std::vector<uint32_t> wanted;
    // Null or empty text finds nothing.
    for (const char* p = text ? text : ""; *p;) wanted.push_back(GString::GetNextChar(&p));
    if (wanted.empty()) return -1;
    auto same = [caseSensitive](uint32_t a, uint32_t b) { return caseSensitive ? a == b : FoldAToZ(a) == FoldAToZ(b); };
    uint32_t pos = 0;
    for (size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == kLineBreak) continue;
        // A failed match starts again one character after where it began, with the count of
        // that place: the breaks it crossed do not shift later positions.
        if (pos >= start && same(text_[i], wanted[0])) {
            size_t k = 1, j = i + 1;
            while (k < wanted.size() && j < text_.size()) {
                if (text_[j] == kLineBreak) {
                    ++j;
                    continue;
                }
                if (!same(text_[j], wanted[k])) break;
                ++k, ++j;
            }
            if (k == wanted.size()) return int32_t(pos);
        }
        ++pos;
    }
    return -1;
}

int32_t GmvTextSnapshot::HitTestTextNearPos(float x, float y, float maxDistance) const {
    const GmvStaticText* chosen = nullptr;
    GPoint<float> chosenPoint;
    uint32_t chosenOffset = 0;
    float best = maxDistance;
    uint32_t offset = 0;
    for (const Entry& e : entries_) {
        // The lines lie in the text's own space: under the character's matrix and the one
        // its definition gives.
        GMatrix2D toClip = e.Text->GetMatrix();
        toClip.Prepend(e.Text->GetDefinition()->Matrix);
        GPoint<float> local;
        toClip.TransformByInverse(&local, GPoint<float>{x, y});
        const GRect<float>& area = e.Text->GetTextArea();
        // The first text whose area holds the point wins at once; otherwise the closest area
        // strictly within maxDistance is chosen, and its nearest edge point is used.
        if (local.x >= area.left && local.x <= area.right && local.y >= area.top && local.y <= area.bottom) {
            chosen = e.Text, chosenPoint = local, chosenOffset = offset;
            break;
        }
        const GPoint<float> near = Gmv_ClosestPointOnRect(area, local);
        const float distance = std::hypot(near.x - local.x, near.y - local.y);
        if (distance < maxDistance && distance < best) {
            best = distance;
            chosen = e.Text, chosenPoint = near, chosenOffset = offset;
        }
        offset += e.Count;
    }
    if (!chosen) return -1;
    auto& lines = const_cast<GmvTextLineBuffer&>(chosen->GetLineBuffer());
    const GRect<float>& area = chosen->GetTextArea();
    // The line lookup and the glyph walk take coordinates relative to the area's top left corner.
    const float rx = chosenPoint.x - area.left, ry = chosenPoint.y - area.top;
    GmvTextLineBuffer::LineIterator it = lines.FindLineAtPoint(WholeTwips(rx), WholeTwips(ry));
    if (!it.IsValid()) return -1;
    const GmvTextLine& line = *it;
    if (rx < float(line.GetOffsetX()) || rx > float(line.GetOffsetX() + line.GetWidth())) return -1;
    float pen = float(line.GetOffsetX());
    int32_t chars = 0;
    const GmvTextLineGlyph* g = line.GetGlyphs();
    for (uint32_t i = 0; i < line.GetNumGlyphs(); ++i) {
        pen += float(g[i].GetAdvance());
        // A glyph counts only if it ends at or before the point. Example: line offset 0, advances
        // 100 and 100, rx 150 gives 1 glyph's characters.
        if (pen > rx) break;
        chars += int32_t(g[i].GetCharCount());
    }
    // A negative text position for the line is taken as 0.
    return chars + std::max(line.GetTextPos(), 0) + int32_t(chosenOffset);
}

void GmvTextSnapshot::GetTextRunInfo(RunVisitor* visitor, uint32_t start, uint32_t end) const {
    if (!visitor) return;
    uint32_t position = 0;
    for (const Entry& e : entries_) {
        GmvStaticText* text = e.Text;
        GMatrix2D toClip = text->GetMatrix();
        toClip.Prepend(text->GetDefinition()->Matrix);
        // The rotation comes from the character's matrix alone, while the origin goes through both
        // matrices.
        const double angle = text->GetMatrix().GetRotation();
        const float cosA = float(std::cos(angle)), sinA = float(std::sin(angle));
        const GRect<float>& area = text->GetTextArea();
        const GmvTextLineBuffer& lines = text->GetLineBuffer();
        for (size_t li = 0; li < lines.GetCount(); ++li) {
            const GmvTextLine& line = *lines.GetLine(li);
            // Each line's pen starts at the line's own left edge, on its baseline.
            float pen = float(line.GetOffsetX());
            const float baseline = float(line.GetOffsetY() + line.GetBaseline());
            // The index within the run restarts on each line and counts only glyphs inside the
            // range.
            uint32_t inRun = 0;
            for (GmvTextGlyphIterator it(line); !it.IsFinished(); it.Advance()) {
                const GmvTextLineGlyph& g = it.GetGlyph();
                // position counts every glyph the iterator yields, whether or not it has a font or
                // a character code.
                if (position >= start && position < end) {
                    RunInfo info;
                    GPoint<float> origin;
                    toClip.Transform(&origin, GPoint<float>{area.left + pen, area.top + baseline});
                    info.Matrix = GMatrix2D(cosA, -sinA, origin.x, sinA, cosA, origin.y);
                    info.Height = g.GetFontSize();
                    info.Font = it.GetFont();
                    info.Color = it.GetColor();
                    info.IndexInRun = inRun++;
                    GmvFont* font = info.Font ? info.Font->GetFont() : nullptr;
                    GRect<float> box = font ? font->GetGlyphBounds(g.Index == GmvTextLineGlyph::kNoGlyph ? -1 : g.Index)
                                            : GRect<float>();
                    // Glyph bounds are in font units of a 1024-unit em.
                    const float scale = info.Height * 20.0f / 1024.0f;
                    box = GRect<float>{box.left * scale, box.top * scale, box.right * scale, box.bottom * scale};
                    info.Matrix.EncloseTransform(&info.Box, box);
                    info.Selected = GetSelected(position, position + 1);
                    visitor->Visit(info);
                }
                ++position;
                pen += float(g.GetAdvance());
            }
        }
    }
}
