/*
 * Implements the char16_t string helpers over shared templates. Compare walks two strings through
 * a folding function, either the identity or ASCII lower case. ParseInt and u16tol10 parse decimal
 * text and clamp values out of range, and the copy helpers bound every read and write by the
 * destination size. Most helpers swap a null pointer for a static empty string first.
 * Classification answers from fixed tables below 0x100 and asks the C library's C.UTF-8 locale
 * above that.
 */
#include "platform/text/WideString.h"

#include <locale.h>
#include <wctype.h>

#include <limits>

#include "platform/text/CaseMapping.h"

namespace plat {
namespace {

const char16_t kEmpty[1] = {0};

const char16_t* OrEmpty(const char16_t* s) { return s ? s : kEmpty; }

// Both units widen to int before subtracting, so they compare as unsigned: 0xFFFF against u'a' is
// positive.
int Diff(char16_t a, char16_t b) { return int(a) - int(b); }

template <class Fold>
int Compare(const char16_t* a, const char16_t* b, size_t n, Fold fold) {
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (size_t i = 0; i < n; ++i) {
        const char16_t ca = fold(a[i]);
        const char16_t cb = fold(b[i]);
        // The walk stops at the first difference or at a terminator both strings share; with n =
        // SIZE_MAX the terminator is the only bound.
        if (ca != cb || ca == 0) return Diff(ca, cb);
    }
    return 0;
}

template <class Fold>
int Compare(std::u16string_view a, std::u16string_view b, Fold fold) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t ca = fold(a[i]);
        const char16_t cb = fold(b[i]);
        if (ca != cb) return Diff(ca, cb);
    }
    // When the common prefix is equal, the shorter view sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

char16_t Same(char16_t c) { return c; }
char16_t Fold(char16_t c) { return ToLowerAscii(c); }

bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

template <class T>
T ParseInt(const char16_t* s) {
    s = OrEmpty(s);
    while (IsCSpace(*s)) ++s;
    bool negative = false;
    // Only one sign is taken; a second sign ends the number with value 0.
    if (*s == u'-' || *s == u'+') negative = *s++ == u'-';
    // Accumulate as a negative number so the minimum value needs no special case.
    constexpr T kMin = std::numeric_limits<T>::min();
    T value = 0;
    bool overflow = false;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        const T digit = T(*s - u'0');
        // The check guarantees value * 10 - digit stays at or above the minimum: for int32, value
        // -214748364 with digit 8 reaches exactly the minimum, while digit 9 gives -214748363 as
        // the bound and sets overflow. Later digits are still consumed.
        if (value < (kMin + digit) / 10) {
            overflow = true;
        } else {
            value = value * 10 - digit;
        }
    }
    if (overflow) return negative ? kMin : std::numeric_limits<T>::max();
    if (negative) return value;
    // Unsigned "2147483648" accumulates to exactly the minimum, which cannot be negated, so it
    // clamps to the maximum.
    return value == kMin ? std::numeric_limits<T>::max() : T(-value);
}

}  // namespace

size_t u16len(const char16_t* s) {
    s = OrEmpty(s);
    const char16_t* p = s;
    while (*p) ++p;
    return size_t(p - s);
}

size_t u16nlen(const char16_t* s, size_t max) {
    if (!s) return 0;
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

int u16cmp(const char16_t* a, const char16_t* b) { return Compare(a, b, SIZE_MAX, Same); }
int u16ncmp(const char16_t* a, const char16_t* b, size_t n) { return Compare(a, b, n, Same); }
int u16icmp(const char16_t* a, const char16_t* b) { return Compare(a, b, SIZE_MAX, Fold); }
int u16nicmp(const char16_t* a, const char16_t* b, size_t n) { return Compare(a, b, n, Fold); }
int u16cmp(std::u16string_view a, std::u16string_view b) { return Compare(a, b, Same); }
int u16icmp(std::u16string_view a, std::u16string_view b) { return Compare(a, b, Fold); }
int u16coll(std::u16string_view a, std::u16string_view b) { return u16cmp(a, b); }
int u16icoll(std::u16string_view a, std::u16string_view b) { return u16icmp(a, b); }

bool u16lcpy(char16_t* dst, size_t dstCount, std::u16string_view src) {
    // With no room to write, the call succeeds only when there is nothing to copy.
    if (!dst || dstCount == 0) return src.empty();
    const size_t n = src.size() < dstCount - 1 ? src.size() : dstCount - 1;
    src.copy(dst, n);
    dst[n] = 0;
    return n == src.size();
}

bool u16lcpy(char16_t* dst, size_t dstCount, const char16_t* src) {
    if (!dst || dstCount == 0) return !src || *src == 0;
    // Read no further than what can be stored, plus one unit to tell whether it was cut.
    const size_t n = u16nlen(src, dstCount);
    return u16lcpy(dst, dstCount, std::u16string_view(OrEmpty(src), n));
}

bool u16lcat(char16_t* dst, size_t dstCount, const char16_t* src) {
    if (!dst || dstCount == 0) return u16len(src) == 0;
    const size_t used = u16nlen(dst, dstCount);
    if (used == dstCount) {  // not terminated within the buffer: leave it, report the cut
        return u16len(src) == 0;
    }
    // used is below dstCount here, so at least one unit remains for the terminator.
    return u16lcpy(dst + used, dstCount - used, src);
}

const char16_t* u16chr(const char16_t* s, char16_t c) {
    s = OrEmpty(s);
    for (;; ++s) {
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}

const char16_t* u16rchr(const char16_t* s, char16_t c) {
    s = OrEmpty(s);
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (*s == 0) return found;
    }
}

const char16_t* u16str(const char16_t* s, const char16_t* sub) {
    s = OrEmpty(s);
    sub = OrEmpty(sub);
    if (*sub == 0) return s;
    for (; *s; ++s) {
        size_t i = 0;
        while (sub[i] && s[i] == sub[i]) ++i;
        if (sub[i] == 0) return s;
    }
    return nullptr;
}

int32_t u16toi(const char16_t* s) { return ParseInt<int32_t>(s); }
int64_t u16toi64(const char16_t* s) { return ParseInt<int64_t>(s); }

int32_t u16tol10(const char16_t* s, const char16_t** end) {
    const char16_t* const start = OrEmpty(s);
    const char16_t* p = start;
    while (u16isspace(*p)) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    // Without digits, even after a sign, end goes back to the very start, before any skipped white
    // space.
    if (*p < u'0' || *p > u'9') {
        if (end) *end = start;
        return 0;
    }
    int64_t value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        if (value <= int64_t(std::numeric_limits<int32_t>::max()) + 1) value = value * 10 + (*p - u'0');
    if (end) *end = p;
    if (negative) return value > int64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::min()
                                                                              : int32_t(-value);
    return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(value);
}

namespace {

// The Unicode answer above the Latin-1 range, from the C library's UTF-8 locale.
locale_t UnicodeLocale() {
    // Made once on first use; if newlocale fails it returns locale_t(0), and the checks above
    // 0x100 then answer false.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

bool u16isspace(char16_t c) {
    // U+00A0, the no-break space, counts as space in the Latin-1 range.
    if (c < 0x100) return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0;
    if (IsSurrogate(c)) return false;
    const locale_t locale = UnicodeLocale();
    return locale && iswspace_l(wint_t(c), locale);
}

bool u16ispunct(char16_t c) {
    if (c < 0x80) return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                         (c >= 0x7B && c <= 0x7E);
    if (c < 0xA1) return false;
    // Latin-1: the signs A1 to BF but the three letters among them, and the two operators.
    if (c <= 0xBF) return c != 0xAA && c != 0xB5 && c != 0xBA;
    // 0xD7 and 0xF7 are the multiplication and division signs.
    if (c < 0x100) return c == 0xD7 || c == 0xF7;
    if (IsSurrogate(c)) return false;
    const locale_t locale = UnicodeLocale();
    return locale && iswpunct_l(wint_t(c), locale);
}

}  // namespace plat
