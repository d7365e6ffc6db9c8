/*
 * Steps through a paragraph in alternating run and gap segments. runIndex_ is the next run not yet
 * passed and position_ the current segment's start. Load derives the segment from these two, and
 * operator++ moves past it.
 */
#include "movieplayer/text/GmvTextFormatRunIterator.h"

#include "movieplayer/text/GmvTextParagraph.h"

GmvTextFormatRunIterator::GmvTextFormatRunIterator(const GmvTextParagraph& paragraph, size_t position)
    : paragraph_(paragraph), end_(paragraph.GetSize()) {
    const GmvTextFormatRunArray& runs = paragraph.GetRuns();
    // A position past the text is clamped to its end, which finishes the iterator at once.
    if (position > end_) position = end_;
    if (!runs.IsEmpty()) {
        runIndex_ = runs.FindRunIndex(position);
        // A position past the run found lies in the gap before the next one.
        if (runs[runIndex_].GetEnd() <= position) ++runIndex_;
    }
    // The segment holding the position starts where the previous run ends, or at 0.
    size_t start = 0;
    // Example: runs [2,5) [8,10) and position 6. FindRunIndex gives 0, which ends at 5 <= 6, so
    // runIndex_ becomes 1. Run 1 starts at 8 > 6, so the first segment is the gap [5,8).
    if (runIndex_ < runs.GetCount() && runs[runIndex_].GetStart() <= position)
        start = runs[runIndex_].GetStart();
    else if (runIndex_ > 0)
        start = runs[runIndex_ - 1].GetEnd();
    position_ = start;
    Load();
}

void GmvTextFormatRunIterator::Load() {
    if (IsFinished()) {
        segment_ = Segment();
        return;
    }
    const GmvTextFormatRunArray& runs = paragraph_.GetRuns();
    segment_.Start = position_;
    segment_.Text = paragraph_.GetText() + position_;
    if (runIndex_ >= runs.GetCount()) {
        segment_.Length = end_ - position_;
        segment_.Format = nullptr;
    } else if (position_ >= runs[runIndex_].GetStart()) {
        size_t runEnd = runs[runIndex_].GetEnd();
        // A run reaching past the text is clipped to the text's end.
        if (runEnd > end_) runEnd = end_;
        segment_.Length = runEnd - position_;
        segment_.Format = runs[runIndex_].Format;
    } else {
        segment_.Length = runs[runIndex_].GetStart() - position_;
        segment_.Format = nullptr;
    }
}

GmvTextFormatRunIterator& GmvTextFormatRunIterator::operator++() {
    if (IsFinished()) return *this;
    const GmvTextFormatRunArray& runs = paragraph_.GetRuns();
    const bool wasRun = runIndex_ < runs.GetCount() && position_ >= runs[runIndex_].GetStart();
    position_ += segment_.Length;
    // Only a run segment uses up a run; after a gap the same run comes next.
    if (wasRun) ++runIndex_;
    if (segment_.Length == 0) position_ = end_;  // a run past the text: nothing more
    Load();
    return *this;
}
