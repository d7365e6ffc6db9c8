#pragma once
// A two-sided text buffer of 256 wide and 256 narrow (ANSI code page) units: it is filled on
// one side and converted to the other on demand. At most 255 units are kept; text of 255
// units or more is reported to the debugger output (255 are kept all the same).
#include <string>

class StringConvertBuffer {
public:
    StringConvertBuffer() = default;
    explicit StringConvertBuffer(const std::string& text) { set(text.c_str()); }

    // A null text counts as the empty string.
    void set(const char16_t* text);
    void set(const char* text);

    const char16_t* GetWide();
    const char* GetNarrow();

    char16_t w_buf[256] = {};
    char a_buf[256] = {};
};
