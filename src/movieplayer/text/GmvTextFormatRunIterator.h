#pragma once
// Walks a paragraph in consecutive segments: each run, and each gap between runs (a gap has
// no format). Started at a position, it begins with the segment that holds it.
#include <cstddef>

class GmvTextCharFormat;
class GmvTextParagraph;

class GmvTextFormatRunIterator {
public:
    struct Segment {
        const char16_t* Text = nullptr;  // the segment's first character
        size_t Start = 0;
        size_t Length = 0;
        const GmvTextCharFormat* Format = nullptr;  // null in a gap
    };

    explicit GmvTextFormatRunIterator(const GmvTextParagraph& paragraph, size_t position = 0);

    bool IsFinished() const { return position_ >= end_; }
    const Segment& operator*() const { return segment_; }
    const Segment* operator->() const { return &segment_; }
    GmvTextFormatRunIterator& operator++();

private:
    void Load();

    const GmvTextParagraph& paragraph_;
    size_t runIndex_ = 0;
    size_t position_ = 0;
    size_t end_ = 0;
    Segment segment_;
};
