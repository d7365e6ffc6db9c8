/*
 * Decodes file bytes into UTF-16 and replaces the two angle-bracket entities. After an FF FE mark
 * DecodeTextBytes copies byte pairs. Otherwise it decodes UTF-8 one sequence at a time through
 * DecodeUtf8. The outcome gives a character, a U+FFFD, or, for a sequence cut short in kEnd mode,
 * the end of the text.
 */
#include "common/xml/XmlText.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

enum class Outcome { kChar, kMalformed, kCut };

// One UTF-8 sequence at `p`, with `left` bytes there.
Outcome DecodeUtf8(const uint8_t* p, size_t left, char32_t& cp, size_t& used) {
    const uint8_t b = p[0];
    used = 1;
    if (b < 0x80) {
        cp = b;
        return Outcome::kChar;
    }
    size_t n;
    char32_t min;
    // These lead ranges leave out C0, C1 and F5 to FF, which could only start overlong or
    // out-of-range forms. E0 and F0 leads are checked against min below.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return Outcome::kMalformed;
    }
    for (size_t i = 1; i < n; ++i) {
        // Every byte there so far belongs to the sequence: the end of the input cut it.
        if (i >= left) return Outcome::kCut;
        if (!IsContinuation(p[i])) return Outcome::kMalformed;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Example: E0 80 80 gives 0, below the minimum 0x800, so it is malformed; ED A0 80 gives
    // U+D800, a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Outcome::kMalformed;
    // On any failure used stays 1, so only the lead byte is replaced and decoding resumes at the
    // next byte.
    used = n;
    return Outcome::kChar;
}

}  // namespace

MoString DecodeTextBytes(const uint8_t* bytes, size_t length, CutSequence cut) {
    MoString out;
    if (!bytes) return out;
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        out.reserve((length - 2) / 2);
        // Each pair is low byte first, so 41 00 gives U+0041; an odd last byte fails i + 1 <
        // length.
        for (size_t i = 2; i + 1 < length; i += 2) out += char16_t(bytes[i] | (bytes[i + 1] << 8));
        return out;
    }
    size_t i = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    // UTF-8 never gives more units than bytes; a four-byte sequence gives two.
    out.reserve(length - i);
    while (i < length) {
        char32_t cp = 0;
        size_t used = 1;
        const Outcome outcome = DecodeUtf8(bytes + i, length - i, cp, used);
        if (outcome == Outcome::kCut && cut == CutSequence::kEnd) break;
        i += used;
        if (outcome != Outcome::kChar) {
            out += kReplacement;
        } else if (cp >= 0x10000) {
            // Example: U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

size_t DecodeAngleEntitiesInto(std::u16string_view raw, char16_t* out) {
    // One pass gives what replacing every "&lt;" and then every "&gt;" gives: neither
    // replacement makes characters that could start or complete the other entity.
    char16_t* o = out;
    const char16_t* p = raw.data();
    const char16_t* const end = p + raw.size();
    while (p < end) {
        const char16_t c = *p;
        if (c == u'&' && end - p >= 4 && (p[1] == u'l' || p[1] == u'g') && p[2] == u't' && p[3] == u';') {
            *o++ = p[1] == u'l' ? u'<' : u'>';
            p += 4;
        } else {
            *o++ = c;
            ++p;
        }
    }
    return size_t(o - out);
}

MoString DecodeAngleEntities(std::u16string_view raw) {
    // Each entity shrinks four units to one, so raw.size() units are enough before the resize.
    MoString s(raw.size(), u'\0');
    s.resize(DecodeAngleEntitiesInto(raw, s.data()));
    return s;
}
