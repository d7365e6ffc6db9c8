/*
 * Walks a paragraph's characters while keeping an index into its format runs, so no step has to
 * search the runs again. The constructor finds the starting run once. Each increment moves the
 * index on when the position passes that run's end. Load then reads the character and keeps the
 * run's format only if that run actually covers the position.
 */
#include "movieplayer/text/GmvTextCharIterator.h"

#include "movieplayer/text/GmvTextParagraph.h"

GmvTextCharIterator::GmvTextCharIterator(const GmvTextParagraph& paragraph, size_t position)
    : paragraph_(paragraph), position_(position), end_(paragraph.GetSize()) {
    const GmvTextFormatRunArray& runs = paragraph.GetRuns();
    if (!runs.IsEmpty()) {
        runIndex_ = runs.FindRunIndex(position);
        // FindRunIndex can give the run that ends at the position; the covering run, if there is
        // one, is then the next.
        if (runs[runIndex_].GetEnd() <= position) ++runIndex_;
    }
    Load();
}

void GmvTextCharIterator::Load() {
    if (IsFinished()) {
        char_ = 0;
        format_ = nullptr;
        return;
    }
    const GmvTextFormatRunArray& runs = paragraph_.GetRuns();
    char_ = paragraph_.GetText()[position_];
    format_ = nullptr;
    if (runIndex_ < runs.GetCount()) {
        const GmvTextFormatRun& r = runs[runIndex_];
        // A run that starts after the position leaves a gap, and a gap yields a null format.
        if (r.GetStart() <= position_ && position_ < r.GetEnd()) format_ = r.Format;
    }
}

GmvTextCharIterator& GmvTextCharIterator::operator++() {
    if (IsFinished()) return *this;
    ++position_;
    const GmvTextFormatRunArray& runs = paragraph_.GetRuns();
    if (runIndex_ < runs.GetCount() && position_ >= runs[runIndex_].GetEnd()) ++runIndex_;
    Load();
    return *this;
}
