/*
 * Turns the bytes of a variables file into text. A leading byte-order mark selects UTF-16 of
 * either order or UTF-8, and is dropped. Then percent escapes are decoded into bytes.
 */
#include "movieplayer/core/GmvVariablesText.h"

#include <vector>

#include "movieplayer/kernel/GUtf8.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 for anything that is not a hexadecimal digit.
    return -1;
}

// UTF-16 units from the bytes after the mark; an odd last byte is dropped.
std::string FromUtf16(const uint8_t* bytes, size_t size, bool bigEndian) {
    std::u16string units;
    units.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(bigEndian ? char16_t((bytes[i] << 8) | bytes[i + 1]) : char16_t(bytes[i] | (bytes[i + 1] << 8)));
    // A NUL unit ends the text, as it ends every text the loader reads.
    const size_t end = units.find(u'\0');
    if (end != std::u16string::npos) units.resize(end);
    // One extra byte for the terminator the encoder writes; it is trimmed afterwards.
    std::string text(GUtf8::GetEncodedLength(units.c_str(), ptrdiff_t(units.size())) + 1, '\0');
    GUtf8::EncodeString(text.data(), units.c_str(), ptrdiff_t(units.size()));
    text.resize(text.size() - 1);
    return text;
}

}  // namespace

std::string GmvPercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so "%4" at the end or "%zz" is kept as it stands.
        // "%41" becomes the single byte 0x41.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out.push_back(char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string GmvDecodeVariablesText(const uint8_t* bytes, size_t size) {
    // Null bytes give empty text. Text without a mark is taken byte for byte.
    if (!bytes) return std::string();
    std::string text;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) text = FromUtf16(bytes + 2, size - 2, false);
    else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) text = FromUtf16(bytes + 2, size - 2, true);
    else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        text.assign(reinterpret_cast<const char*>(bytes) + 3, size - 3);
    else text.assign(reinterpret_cast<const char*>(bytes), size);
    return GmvPercentDecode(text);
}
