#pragma once
// Values of the tools' command lines that more than one tool takes. Header-only; a tool
// includes it from the tools folder.
#include <cstdint>
#include <cstdio>
#include <string>

namespace toolargs {

// A size "WxH" (or "WXH"), each side 1 to 8192, with nothing after it.
inline bool ParseSize(const std::string& text, uint32_t* w, uint32_t* h) {
    unsigned a = 0, b = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%u%c%u%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X')) return false;
    if (a == 0 || b == 0 || a > 8192 || b > 8192) return false;
    *w = a;
    *h = b;
    return true;
}

}  // namespace toolargs
