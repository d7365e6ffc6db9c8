/*
 * Builds crash dump file names in a caller's fixed buffer. FixedText appends characters, text and
 * zero-padded decimal numbers and drops whatever would not fit. FormatCrashDumpName filters the
 * function name through FileNameCanHold and appends the two zone numbers. Stamp ends every name
 * with the bracketed time and ".dmp".
 */
#include "common/crash/CrashDumpName.h"

namespace {

class FixedText {
public:
    FixedText(char* out, size_t size) : out_(out), size_(size) {
        if (size_) out_[0] = 0;
    }
    void Char(char c) {
        // Keeps the last byte for the terminator, and once full drops every later character, so a
        // cut name stays terminated; size 0 writes nothing.
        if (len_ + 1 < size_) {
            out_[len_++] = c;
            out_[len_] = 0;
        }
    }
    void Text(const char* s) {
        while (s && *s) Char(*s++);
    }
    // Digits are gathered lowest first and emitted in reverse, zero-padded to `width`: Number(7,
    // 2) gives "07", and width 0 adds no padding.
    void Number(uint32_t v, int width) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 10);
        for (int i = n; i < width; ++i) Char('0');
        while (n) Char(digits[--n]);
    }
    size_t Length() const { return len_; }

private:
    char* out_;
    size_t size_;
    size_t len_ = 0;
};

bool FileNameCanHold(unsigned char c) {
    if (c < 32 || c == 127) return false;
    for (const char* bad = ":/\\*?\"<>|"; *bad; ++bad)
        if (c == static_cast<unsigned char>(*bad)) return false;
    return true;
}

// The function name takes at most this many bytes of the name.
constexpr size_t kFunctionBytes = 128;

void Stamp(FixedText& t, const plat::SystemTime& time) {
    t.Char('[');
    t.Number(time.wYear, 4);
    t.Number(time.wMonth, 2);
    t.Number(time.wDay, 2);
    t.Char(' ');
    t.Number(time.wHour, 2);
    t.Char('-');
    t.Number(time.wMinute, 2);
    t.Char('-');
    t.Number(time.wSecond, 2);
    t.Text("].dmp");
}

}  // namespace

size_t FormatCrashDumpName(char* out, size_t size, const char* function, const char* basePath, uint32_t zoneTo,
                           uint32_t zoneBefore, const plat::SystemTime& time) {
    FixedText t(out, size);
    if (!function) {
        t.Text(basePath);
        Stamp(t, time);
        return t.Length();
    }
    size_t kept = 0;
    // Only kept bytes count toward the limit, so "A::B" yields "AB" and skipped bytes do not
    // shorten the name.
    for (const char* p = function; *p && kept < kFunctionBytes; ++p) {
        if (!FileNameCanHold(static_cast<unsigned char>(*p))) continue;
        t.Char(*p);
        ++kept;
    }
    t.Text("_c");
    t.Number(zoneTo & 0xFFFF, 0);
    t.Text("_p");
    t.Number(zoneBefore & 0xFFFF, 0);
    Stamp(t, time);
    return t.Length();
}
