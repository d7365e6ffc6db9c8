#pragma once
// Values of the tools' command lines that more than one tool takes. Header-only; a tool
// includes it from the tools folder.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// A number in decimal or 0x-hexadecimal, at most `max`; none for anything else.
inline std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        if (value > (UINT64_MAX - uint64_t(d)) / (hex ? 16 : 10)) return std::nullopt;
        value = value * (hex ? 16 : 10) + uint64_t(d);
    }
    if (value > max) return std::nullopt;
    return value;
}

// The fields of a text between separators; a separator at the end gives an empty last field.
inline std::vector<std::string> SplitFields(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
}

}  // namespace toolargs
