#pragma once
// A fixed text buffer of 255 UTF-16 units that text is appended to whole or not at all.
#include <cstdint>

#include "common/util/QeObject.h"

class FixedWideTextBuffer : public QeObject {
public:
    static constexpr int32_t kCapacity = 255;

    // Appends the whole text when it fits, else changes nothing and returns false.
    bool Append(const char16_t* text);
    // Widens at most 255 characters through the ANSI code page and appends them as Append
    // does; whether they fitted is not reported.
    void AppendNarrow(const char* text);

    const char16_t* Text() const { return text_; }
    int32_t Capacity() const { return capacity_; }

private:
    int32_t capacity_ = kCapacity;
    char16_t text_[kCapacity + 1] = {};
};
