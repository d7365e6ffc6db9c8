/*
 * Converts between UTF-8 and UTF-16 by decoding each code point and encoding it again. The strict
 * converters give nullopt at the first malformed sequence, while the lossy one writes U+FFFD for
 * each bad UTF-16 unit and moves on by one unit. NextUtf16 and AppendUtf8 are the decode and
 * encode steps that the UTF-16 paths share.
 */
#include "platform/text/Unicode.h"

namespace plat {
namespace {

// The byte count follows the range of c: U+00E9 takes two bytes, 0xC0 | 3 and 0x80 | 0x29, giving
// C3 A9; the four-byte form assumes c is at most 0x10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at `i`; returns false on malformed input.
bool NextUtf16(std::u16string_view s, size_t& i, char32_t& c) {
    const char16_t u = s[i++];
    if (u < 0xD800 || u > 0xDFFF) {
        c = u;
        return true;
    }
    // A low surrogate first, or a high one not followed by a low one, is malformed; by then i has
    // already moved past u, so the lossy caller resets it.
    if (u > 0xDBFF || i >= s.size() || s[i] < 0xDC00 || s[i] > 0xDFFF) return false;
    c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i++]) - 0xDC00);
    return true;
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        size_t extra;
        char32_t min;
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, extra = 1, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, extra = 2, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, extra = 3, min = 0x10000;
        } else {
            return std::nullopt;
        }
        // i is below the size here, so this counts the bytes after the lead byte without
        // underflow.
        if (s.size() - i - 1 < extra) return std::nullopt;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cb & 0x3F);
        }
        // The minimum rejects overlong forms (C0 80 decodes to 0, below 0x80); the other tests
        // reject values above 0x10FFFF and UTF-8-encoded surrogates.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        i += extra + 1;
        // Splits into a pair: 0x1F600 minus 0x10000 is 0xF600, its top ten bits 0x3D give D83D and
        // its low ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t c;
        if (!NextUtf16(s, i, c)) return std::nullopt;
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const size_t start = i;
        char32_t c;
        if (!NextUtf16(s, i, c)) {
            c = 0xFFFD;
            // Resuming one unit after the bad one keeps the unit after a lone high surrogate,
            // which may itself be valid.
            i = start + 1;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace plat
