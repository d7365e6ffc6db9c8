/*
 * Keeps the highlight ranges in an array ordered by id, searched by binary search, and changes
 * them through Add, CreateNew, Remove, Highlight and Unhighlight; each change clears the cached
 * underline answer and the background-valid mark. AdjustToComposition derives each range's
 * adjusted start and length from its stored ones while composition text is shown. Covers, the run
 * iterator and so the drawing read only the adjusted values. The run iterator cuts the text into
 * stretches of one merged attribute set. BuildGeometry turns each run into one rectangle per
 * visible line it crosses, joined vertically and clipped to the field, and draws them into the
 * shape.
 */
#include "movieplayer/text/GmvTextHighlighter.h"

#include <algorithm>
#include <cstring>

#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/text/GmvTextLine.h"
#include "movieplayer/text/GmvTextLineBuffer.h"

// Later merges override earlier ones: a nonzero underline kind replaces the whole underline field,
// and each colour is copied only together with its flag, so a range without that flag keeps the
// earlier value. Since GetAttributesAt merges in array order, the range later in id order wins.
void GmvTextHighlightAttributes::Merge(const GmvTextHighlightRange& r) {
    using R = GmvTextHighlightRange;
    if (r.Flags & R::Underline_Mask) Flags = uint8_t((Flags & ~R::Underline_Mask) | (r.Flags & R::Underline_Mask));
    if (r.Flags & R::Flag_Background) BackgroundColor = r.BackgroundColor, Flags |= R::Flag_Background;
    if (r.Flags & R::Flag_TextColor) TextColor = r.TextColor, Flags |= R::Flag_TextColor;
    if (r.Flags & R::Flag_UnderlineColor) UnderlineColor = r.UnderlineColor, Flags |= R::Flag_UnderlineColor;
}

// Finds the first range whose id is not before `id`; lookups and insertions both use it, so the
// array must stay ordered by id with no duplicates.
size_t GmvTextHighlighter::LowerBound(uint32_t id) const {
    size_t lo = 0, hi = ranges_.GetSize();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        // Ids are ordered by the sign of their difference, so the order survives wrapping.
        if (int32_t(ranges_[mid].Id - id) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

GmvTextHighlightRange* GmvTextHighlighter::GetById(uint32_t id) {
    const size_t at = LowerBound(id);
    return at < ranges_.GetSize() && ranges_[at].Id == id ? &ranges_[at] : nullptr;
}

// Shifts the tail up one slot bytewise and writes the range at `index`. When the resize fails
// nothing changes, which callers detect by comparing sizes.
void GmvTextHighlighter::InsertAt(size_t index, const GmvTextHighlightRange& range) {
    const size_t n = ranges_.GetSize();
    if (!ranges_.Resize(n + 1)) return;
    GmvTextHighlightRange* data = ranges_.GetData();
    std::memmove(static_cast<void*>(data + index + 1), data + index, (n - index) * sizeof(GmvTextHighlightRange));
    data[index] = range;
}

// `index` must be a valid slot; the tail moves down before the array shrinks.
void GmvTextHighlighter::RemoveAt(size_t index) {
    const size_t n = ranges_.GetSize();
    GmvTextHighlightRange* data = ranges_.GetData();
    std::memmove(static_cast<void*>(data + index), data + index + 1, (n - index - 1) * sizeof(GmvTextHighlightRange));
    ranges_.Resize(n - 1);
}

// The id counter advances past any id in use, including ids that Add took, and the range's own id
// is ignored. Null comes back when the array could not grow.
GmvTextHighlightRange* GmvTextHighlighter::CreateNew(const GmvTextHighlightRange& range) {
    ClearCaches();
    do ++lastId_;
    while (GetById(lastId_));
    GmvTextHighlightRange r = range;
    r.Id = lastId_;
    const size_t at = LowerBound(r.Id);
    const size_t before = ranges_.GetSize();
    InsertAt(at, r);
    return ranges_.GetSize() > before ? &ranges_[at] : nullptr;
}

// The caches are cleared even when the id is taken and nothing is added.
GmvTextHighlightRange* GmvTextHighlighter::Add(const GmvTextHighlightRange& range) {
    ClearCaches();
    if (GetById(range.Id)) return nullptr;
    const size_t at = LowerBound(range.Id);
    const size_t before = ranges_.GetSize();
    InsertAt(at, range);
    return ranges_.GetSize() > before ? &ranges_[at] : nullptr;
}

bool GmvTextHighlighter::Remove(uint32_t id) {
    const size_t at = LowerBound(id);
    if (at >= ranges_.GetSize() || ranges_[at].Id != id) return false;
    RemoveAt(at);
    ClearCaches();
    return true;
}

// A range holding the new start, with touching ends counted, is stretched to the new end. A range
// starting inside the new span takes the new start and the later of the two ends. For example,
// [10,20) with a new [15,30) becomes [10,30). A span lying wholly inside one range changes
// nothing, so it is added under a fresh id anyway.
void GmvTextHighlighter::Highlight(const GmvTextHighlightRange& range) {
    const uint32_t s = range.Start, e = range.End();
    bool changed = false;
    for (size_t i = 0; i < ranges_.GetSize(); ++i) {
        GmvTextHighlightRange& r = ranges_[i];
        const uint32_t c = r.Start, d = r.End();
        if (c <= s && s <= d) {
            if (e > d) {
                r.Length = e - c;
                r.AdjustedLength = r.Length;
                changed = true;
            }
        } else if (s < c && c < e) {
            r.Start = s;
            r.Length = d - s;
            if (d <= e) r.Length = e - s;
            r.AdjustedStart = r.Start;
            r.AdjustedLength = r.Length;
            changed = true;
        }
    }
    // When nothing changed, CreateNew clears the caches instead.
    if (changed)
        ClearCaches();
    else
        CreateNew(range);
}

// A range straddling the span's start keeps its head, and any part past the span becomes a tail. A
// range starting inside the span loses its head or goes entirely. For example, [10,30) minus
// [15,20) leaves [10,15) plus a tail [20,30).
void GmvTextHighlighter::Unhighlight(const GmvTextHighlightRange& span) {
    const uint32_t s = span.Start, e = span.End();
    GmvArrayStorage<GmvTextHighlightRange> tails;
    for (size_t i = 0; i < ranges_.GetSize();) {
        GmvTextHighlightRange& r = ranges_[i];
        const uint32_t c = r.Start, d = r.End();
        if (c < s && s < d) {
            if (e < d) {
                GmvTextHighlightRange tail = r;
                tail.Start = tail.AdjustedStart = e;
                tail.Length = tail.AdjustedLength = d - e;
                tails.PushBack(tail);
            }
            r.Length = r.AdjustedLength = s - c;
            ClearCaches();
        } else if (s <= c && c < e) {
            ClearCaches();
            if (d > e) {
                r.Start = r.AdjustedStart = e;
                r.Length = r.AdjustedLength = d - e;
            } else {
                RemoveAt(i);
                // Without advancing, because the next range has moved into slot i.
                continue;
            }
        }
        ++i;
    }
    // Tails are created only after the walk, so the loop neither meets them nor has its indices
    // shifted by their insertion; each one gets a fresh id.
    for (size_t i = 0; i < tails.GetSize(); ++i) CreateNew(tails[i]);
}

// Every adjusted value restarts from the stored one, so repeated calls do not accumulate; with
// count 0 that reset is all. A range covering the position grows by count when Offset is negative,
// otherwise its start moves by Offset. A range starting after the position moves by count. For
// example, with 3 characters at 7, [5,10) with Offset -1 shows as [5,13), and [12,14) as [15,17).
void GmvTextHighlighter::AdjustToComposition(uint32_t position, uint32_t count) {
    compositionPosition_ = position;
    compositionCount_ = count;
    for (size_t i = 0; i < ranges_.GetSize(); ++i) {
        GmvTextHighlightRange& r = ranges_[i];
        r.AdjustedStart = r.Start;
        r.AdjustedLength = r.Length;
        if (!count) continue;
        if (r.Length != 0 && r.Start <= position && position < r.End()) {
            if (r.Offset < 0)
                r.AdjustedLength = GmvTextHighlightRange::EndOf(r.Length, count);
            else
                r.AdjustedStart = GmvTextHighlightRange::EndOf(r.Start, uint32_t(r.Offset));
        } else if (position < r.Start) {
            r.AdjustedStart = GmvTextHighlightRange::EndOf(r.Start, count);
        }
    }
    ClearCaches();
}

// Computed on the first ask and kept until a change clears the caches.
bool GmvTextHighlighter::HasUnderline() {
    if (underline_ == Underline_Unknown) {
        underline_ = Underline_No;
        for (size_t i = 0; i < ranges_.GetSize(); ++i)
            if (ranges_[i].Flags & GmvTextHighlightRange::Underline_Mask) underline_ = Underline_Yes;
    }
    return underline_ == Underline_Yes;
}

// Only the colour is set; each range's background flag stays as it was.
void GmvTextHighlighter::SetAllBackgrounds(uint32_t color) {
    for (size_t i = 0; i < ranges_.GetSize(); ++i) ranges_[i].BackgroundColor = color;
    ClearCaches();
}

// Uses the stored positions, not the adjusted ones. True when a range covers `from` or starts
// within [from, to).
bool GmvTextHighlighter::Intersects(uint32_t from, uint32_t to) const {
    for (size_t i = 0; i < ranges_.GetSize(); ++i) {
        const GmvTextHighlightRange& r = ranges_[i];
        if ((r.Start <= from && from < r.End()) || (r.Start >= from && r.Start < to)) return true;
    }
    return false;
}

// Merges every range covering the position, in array order, over empty attributes. Valid is set
// even when no range covers it.
GmvTextHighlightAttributes GmvTextHighlighter::GetAttributesAt(uint32_t position) const {
    GmvTextHighlightAttributes a;
    a.Valid = true;
    for (size_t i = 0; i < ranges_.GetSize(); ++i)
        if (ranges_[i].Covers(position)) a.Merge(ranges_[i]);
    return a;
}

// Drops empty rectangles and those wholly outside the field. One that merely touches an edge
// passes the first test, is clamped to zero width or height and is then dropped by the second
// emptiness check.
void GmvTextHighlightBackgroundJoiner::Emit(Rect r) {
    if (r.IsEmpty()) return;
    if (field_.Top > r.Bottom || field_.Bottom < r.Top || field_.Right < r.Left || field_.Left > r.Right) return;
    if (r.Left < field_.Left) r.Left = field_.Left;
    if (r.Top < field_.Top) r.Top = field_.Top;
    if (r.Right > field_.Right) r.Right = field_.Right;
    if (r.Bottom > field_.Bottom) r.Bottom = field_.Bottom;
    if (!r.IsEmpty()) sink_(user_, r);
}

// For example, with a pending bottom of 100 and a next top of 115 overlapping in x, the pending
// bottom becomes 115. The pending rectangle is then emitted and the new one waits for its
// successor, so every rectangle but the last leaves from here.
void GmvTextHighlightBackgroundJoiner::AddLine(const Rect& rect) {
    if (!pending_.IsEmpty()) {
        if (pending_.Bottom < rect.Top && rect.Top <= pending_.Bottom + 20 && pending_.Left <= rect.Right &&
            rect.Left <= pending_.Right)
            pending_.Bottom = rect.Top;
        Emit(pending_);
    }
    pending_ = rect;
}

// An empty pending rectangle is dropped by Emit; the reset lets the joiner start over.
void GmvTextHighlightBackgroundJoiner::Finish() {
    Emit(pending_);
    pending_ = Rect();
}

// The first run is found at once, so AtEnd holds an answer before any Advance.
GmvTextHighlightRunIterator::GmvTextHighlightRunIterator(const GmvTextHighlighter& list, uint32_t startPosition,
                                                         uint8_t mask)
    : list_(list), position_(startPosition), mask_(mask) {
    Step();
}

void GmvTextHighlightRunIterator::Step() {
    // After a run with no boundary beyond it the walk is over. The zero length of the default run
    // lets the first call through.
    if (run_.Length && !hasNext_) {
        atEnd_ = true;
        return;
    }
    // Each pass looks at position r. Covering ranges whose flags meet the mask merge into the run,
    // and the nearest end of a covering range or start of a later one becomes the next position.
    // When nothing covers r, the pass repeats from that position, skipping the gap. For example,
    // with A over [0,10) and B over [5,15), the runs are [0,5) with A, [5,10) with A and B merged,
    // and [10,15) with B.
    for (;;) {
        const uint32_t r = position_;
        uint32_t next = 0;
        bool hasNext = false, started = false;
        uint32_t runEnd = 0;
        run_ = Run();
        // Once a covering range has been met, a later range's start also cuts the run short at
        // that start.
        auto limit = [&](uint32_t at) {
            if (!hasNext || at < next) next = at, hasNext = true;
            if (started && at < runEnd) runEnd = at;
        };
        for (size_t i = 0; i < list_.GetCount(); ++i) {
            const GmvTextHighlightRange& h = list_.GetAt(i);
            if (!(h.Flags & mask_)) continue;
            if (h.Covers(r)) {
                if (!started) {
                    started = true;
                    runEnd = h.AdjustedEnd();
                    run_.First = h;
                }
                run_.Attributes.Merge(h);
                // The run and the walk both stop where any covering range ends, so that the
                // stretch after it gets a run of its own.
                limit(h.AdjustedEnd());
            } else if (h.AdjustedLength != 0 && h.AdjustedStart > r) {
                limit(h.AdjustedStart);
            }
        }
        position_ = next;
        hasNext_ = hasNext;
        if (started) {
            run_.Start = r;
            run_.Length = runEnd - r;
            run_.Attributes.Valid = true;
            return;
        }
        if (!hasNext) {
            atEnd_ = true;
            return;
        }
    }
}

// The shape is rebuilt from scratch on each call. The mask 0xFF admits every range with any flag,
// and a run without the background flag gets colour 0.
void GmvTextHighlighter::BuildGeometry(GmvShapeMeshProvider* shape, GmvTextLineBuffer& lines,
                                      const GRect<float>& field, uint32_t startPosition, float hOffset,
                                      float vOffset) {
    using Rect = GmvTextHighlightBackgroundJoiner::Rect;
    shape->Clear();
    shape->SetNonZeroFill(true);
    // The fill style is set only when the run's colour differs from the last one applied.
    struct Painter {
        GmvShapeMeshProvider* Shape;
        uint32_t LastColor = 0;
        uint32_t Color = 0;
    } painter{shape};
    auto draw = [](void* user, const Rect& r) {
        auto* p = static_cast<Painter*>(user);
        if (p->Color != p->LastColor) {
            p->Shape->SetFillStyle(p->Color);
            p->LastColor = p->Color;
        }
        p->Shape->MoveTo(r.Left, r.Top);
        p->Shape->LineTo(r.Right, r.Top);
        p->Shape->LineTo(r.Right, r.Bottom);
        p->Shape->LineTo(r.Left, r.Bottom);
        p->Shape->LineTo(r.Left, r.Top);
        p->Shape->GetShape();
    };
    const Rect clip{field.left, field.top, field.right, field.bottom};
    for (GmvTextHighlightRunIterator it(*this, startPosition, 0xFF); !it.AtEnd(); it.Advance()) {
        const GmvTextHighlightRunIterator::Run& run = it.GetRun();
        painter.Color = (run.Attributes.Flags & GmvTextHighlightRange::Flag_Background) ? run.Attributes.BackgroundColor : 0;
        // Run starts beyond INT32_MAX are clamped to the signed position the line lookup takes. A
        // run whose start lies on no line is skipped.
        GmvTextLineBuffer::LineIterator found = lines.FindLineByTextPos(int32_t(std::min<uint32_t>(run.Start, INT32_MAX)));
        if (!found.IsValid()) continue;
        // One joiner per run, so rectangles of different runs are never joined.
        GmvTextHighlightBackgroundJoiner joiner(clip, draw, &painter);
        // Characters of the run still to be covered.
        int64_t remaining = run.Length;
        for (size_t index = found.Index; index < lines.GetCount() && remaining > 0; ++index) {
            // An invisible line is passed without reducing `remaining`; the recount at the next
            // line's start sets it right.
            if (!lines.IsLineVisible(index)) continue;
            const GmvTextLine& line = *lines.GetLine(index);
            const GmvTextLineGlyph* g = line.GetGlyphs();
            const uint32_t n = line.GetNumGlyphs();
            const int64_t first = line.GetTextPos();
            uint32_t skip = 0;
            // On the line holding the run's start, `skip` counts the glyphs that carry characters
            // before it, subtracting their character counts until the offset is used up. For
            // example, offset 3 over glyphs of 1, 0 and 2 characters gives skip 2.
            if (first < int64_t(run.Start)) {
                int64_t k = int64_t(run.Start) - first;
                for (uint32_t i = 0; i < n && k > 0; ++i)
                    if (g[i].GetCharCount()) k -= g[i].GetCharCount(), ++skip;
            } else {
                // A later line recounts what is left from its own start. With a run at 8 of length
                // 10 and a line starting at 12, 6 characters remain.
                remaining = int64_t(run.Start) - first + int64_t(run.Length);
            }
            Rect r;
            float x = 0;
            uint32_t counter = 0;
            const float height = float(line.GetHeight() + line.GetLeading());
            // The rectangle starts at the glyph whose counter equals `skip` and widens with min
            // and max, so a negative advance extends it to the left. Its top is 0 and its bottom
            // the line height plus leading until it is placed.
            for (uint32_t i = 0; i < n && remaining > 0; ++i) {
                const float advance = float(g[i].GetAdvance()) * (g[i].Has(GmvTextLineGlyph::Flag_NegativeAdvance) ? -1 : 1);
                if (counter >= skip) {
                    if (counter == skip) {
                        r = Rect{x, 0, x + advance, height};
                    } else {
                        r.Left = std::min(r.Left, x);
                        r.Right = std::max(r.Right, x + advance);
                        r.Bottom = std::max(r.Bottom, height);
                    }
                    remaining -= g[i].GetCharCount();
                }
                x += advance;
                // Glyphs without characters leave the counter alone, matching how `skip` was
                // counted.
                if (g[i].GetCharCount()) ++counter;
            }
            // Converts from line-local to field coordinates: the field origin plus the line's
            // offset, less the scroll offsets. A line with no covered glyph leaves a zero-width
            // rectangle that never reaches the sink.
            const float dx = field.left + float(line.GetOffsetX()) - hOffset;
            const float top = field.top + float(line.GetOffsetY()) - vOffset;
            r.Left += dx, r.Right += dx;
            r.Bottom += top;
            r.Top = top;
            joiner.AddLine(r);
        }
        joiner.Finish();
    }
}
