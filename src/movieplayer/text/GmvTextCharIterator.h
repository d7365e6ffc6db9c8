#pragma once
// Steps through a paragraph one character at a time, giving each character with the format
// of the run that covers it (null in a gap).
#include <cstddef>

class GmvTextCharFormat;
class GmvTextParagraph;

class GmvTextCharIterator {
public:
    explicit GmvTextCharIterator(const GmvTextParagraph& paragraph, size_t position = 0);

    bool IsFinished() const { return position_ >= end_; }
    size_t GetPosition() const { return position_; }
    char16_t GetChar() const { return char_; }
    const GmvTextCharFormat* GetFormat() const { return format_; }
    GmvTextCharIterator& operator++();

private:
    void Load();

    const GmvTextParagraph& paragraph_;
    size_t runIndex_ = 0;
    size_t position_;
    size_t end_;
    char16_t char_ = 0;
    const GmvTextCharFormat* format_ = nullptr;
};
