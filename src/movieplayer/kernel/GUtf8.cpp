/*
 * Converts between the player's 1-to-6-byte UTF-8 and 16-bit text. Every decoding routine here
 * steps through the text with DecodeNextChar, so all of them handle malformed bytes the same way,
 * and EncodeChar with GetEncodedCharSize is the matching writer.
 */
#include "movieplayer/kernel/GUtf8.h"

uint32_t GUtf8::DecodeNextChar(const char** text) {
    const auto* p = reinterpret_cast<const unsigned char*>(*text);
    const unsigned lead = p[0];
    if (lead == 0) return 0;
    if (lead < 0x80) {
        *text += 1;
        return lead;
    }
    int more;
    uint32_t cp;
    uint32_t minimum;
    // The lead's high bits give the number of continuation bytes and its low bits the top of the
    // value: 0xC3 then 0xA9 gives cp = (3 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        more = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, cp = lead & 0x07, minimum = 0x10000;
    } else if ((lead & 0xFC) == 0xF8) {
        more = 4, cp = lead & 0x03, minimum = 0x200000;
    } else if ((lead & 0xFE) == 0xFC) {
        more = 5, cp = lead & 0x01, minimum = 0x4000000;
    } else {
        *text += 1;
        return 0xFFFD;
    }
    const char* at = *text + 1;
    for (int i = 0; i < more; ++i) {
        const unsigned b = static_cast<unsigned char>(*at);
        if (b == 0) {
            *text = at;
            return 0;
        }
        if ((b & 0xC0) != 0x80) {
            *text = at;  // decoded afresh next time
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
        ++at;
    }
    *text = at;
    // The bytes 0xC0 0x80 decode to 0, which is below the 2-byte minimum of 0x80, so overlong
    // forms are caught here.
    if (cp < minimum) return 0xFFFD;
    // Only 3-byte forms can reach surrogates or U+FFFE/U+FFFF, because the minimums keep every
    // other length out of that range.
    if (more == 2 && ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)) return 0xFFFD;
    return cp;
}

size_t GUtf8::GetEncodedCharSize(uint32_t cp) {
    if (cp & 0x80000000u) return 0;
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp <= 0xFFFF) return 3;
    if (cp <= 0x1FFFFF) return 4;
    if (cp <= 0x3FFFFFF) return 5;
    return 6;
}

void GUtf8::EncodeChar(char* buffer, size_t* position, uint32_t cp) {
    const size_t n = GetEncodedCharSize(cp);
    if (n == 0) return;
    auto* out = reinterpret_cast<unsigned char*>(buffer + *position);
    if (n == 1) {
        out[0] = static_cast<unsigned char>(cp);
    } else {
        // Trailing bytes take six bits each, from last to first, and what is left goes under the
        // lead: 0xE9 writes 0xA9 at out[1], leaving 3, so out[0] is 0xC3.
        static const unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        for (size_t i = n - 1; i > 0; --i) {
            out[i] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        out[0] = static_cast<unsigned char>(kLead[n] | cp);
    }
    *position += n;
}

size_t GUtf8::GetEncodedLength(const char16_t* text, ptrdiff_t count) {
    size_t bytes = 0;
    // The terminator is not counted, so EncodeString's destination needs this result + 1.
    for (ptrdiff_t i = 0; (count < 0 || i < count) && text[i]; ++i) bytes += GetEncodedCharSize(text[i]);
    return bytes;
}

void GUtf8::EncodeString(char* destination, const char16_t* text, ptrdiff_t count) {
    size_t at = 0;
    for (ptrdiff_t i = 0; (count < 0 || i < count) && text[i]; ++i) EncodeChar(destination, &at, text[i]);
    destination[at] = 0;
}

size_t GUtf8::DecodeString(char16_t* destination, const char* text, ptrdiff_t count) {
    size_t n = 0;
    for (ptrdiff_t i = 0; count < 0 || i < count; ++i) {
        uint32_t cp = DecodeNextChar(&text);
        if (cp == 0) break;
        if (cp > 0xFFFE) cp = 0xFFFD;
        destination[n++] = char16_t(cp);
    }
    destination[n] = 0;
    return n;
}

size_t GUtf8::DecodeBytes(char16_t* destination, const char* text, size_t byteCount) {
    const char* p = text;
    const char* end = text + byteCount;
    size_t n = 0;
    // The last bytes are decoded from a terminated copy: a sequence cut off by the end
    // must not make the decoder look past it.
    constexpr size_t kLongest = 6;
    // With byteCount 10, safeEnd is text + 4, and a sequence starting before it reads at most 6
    // bytes, so it never goes past end. Text of 6 bytes or fewer goes entirely through the copy.
    const char* safeEnd = byteCount > kLongest ? end - kLongest : text;
    while (p < safeEnd) {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b != 0 && b < 0x80) {
            destination[n++] = char16_t(b);
            ++p;
            continue;
        }
        uint32_t cp = DecodeNextChar(&p);
        if (cp == 0) {
            destination[n] = 0;
            return n;
        }
        destination[n++] = char16_t(cp > 0xFFFE ? 0xFFFD : cp);
    }
    // At most 6 bytes are left, so the zero-filled copy always ends in a 0 that stops the decoder.
    char tail[2 * kLongest + 1] = {};
    const size_t rest = size_t(end - p);
    for (size_t i = 0; i < rest; ++i) tail[i] = p[i];
    n += DecodeString(destination + n, tail, -1);
    return n;
}

size_t GUtf8::GetLength(const char* text, ptrdiff_t byteCount) {
    const char* start = text;
    size_t chars = 0;
    // The bound is checked only before each character, so the last counted sequence may run past
    // byteCount.
    while (byteCount < 0 || text - start < byteCount) {
        if (DecodeNextChar(&text) == 0) break;
        ++chars;
    }
    return chars;
}

size_t GUtf8::GetByteIndex(size_t charIndex, const char* text, ptrdiff_t byteLimit) {
    const char* start = text;
    for (size_t i = 0; i < charIndex; ++i) {
        if (byteLimit >= 0 && text - start >= byteLimit) break;
        if (DecodeNextChar(&text) == 0) break;
    }
    return size_t(text - start);
}
