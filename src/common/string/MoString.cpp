/*
 * Implements the wide-string helpers on top of the platform's Windows-shaped conversion calls,
 * per-thread rings for C strings, fixed stack buffers for formatting, thousands grouping, a small
 * float parser, trimming, splitting and path splitting. The cut conversions share one template for
 * both directions, so wide and narrow text are cut the same way. Int64ToString reads the
 * process-wide language index to choose its separator.
 */
#include "common/string/MoString.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>

#include "platform/process/Process.h"
#include "platform/text/CaseMapping.h"
#include "platform/text/CodePage.h"
#include "platform/time/Clock.h"

namespace {

std::atomic<int32_t> g_languageIndex{0};

constexpr int32_t kLanguageGerman = 5;

MoString ConvertToWide(uint32_t codePage, const char* text) {
    if (!text) return MoString();
    char16_t buf[kMoConvertUnits];
    // A zero result gives the empty string rather than a cut text: either the text is not valid,
    // or it needs more than 4096 units with its terminator.
    if (plat::MultiByteToWideChar(codePage, 0, text, -1, buf, int(kMoConvertUnits)) == 0)
        return MoString();
    buf[kMoConvertUnits - 1] = 0;
    return MoString(buf);
}

int ClampInt(size_t n) { return n > size_t(INT32_MAX) ? INT32_MAX : int(n); }

// Shared by both directions: `convert` has the shape of the Windows code-page calls.
template <typename From, typename To, typename Convert>
size_t ConvertCut(Convert convert, uint32_t codePage, const From* text, To* buf, size_t size) {
    if (size == 0) return 0;
    buf[0] = 0;
    if (!text) return 0;
    // A source length of -1 makes the call convert through the terminator. A positive result means
    // everything fitted, and unit size - 1 is still forced to 0.
    if (convert(codePage, 0, text, -1, buf, ClampInt(size)) > 0) {
        buf[size - 1] = 0;
        return std::char_traits<To>::length(buf);
    }
    // A failed call that left the first unit at 0 is taken as text with no mapping in the code
    // page, so the result is empty.
    if (buf[0] == 0) return 0;
    // Too long: convert again, leaving room for the terminator, so the cut falls after the
    // last whole character that fits.
    std::fill(buf, buf + size, To(0));
    // This call also fails, because the text did not fit in more room. The zero fill keeps
    // buf[size - 1] as a terminator after the units the call wrote.
    convert(codePage, 0, text, -1, buf, ClampInt(size - 1));
    return std::char_traits<To>::length(buf);
}

template <typename C>
struct Ring {
    C buffers[kMoRingSize][kMoRingBufferUnits];
    uint32_t position = 0;
};

// Per thread; a thread that never converts never touches its rings' 300 KB.
thread_local std::unique_ptr<Ring<char16_t>> t_toWide;
thread_local std::unique_ptr<Ring<char>> t_toAnsi;

template <typename C>
Ring<C>& RingOf(std::unique_ptr<Ring<C>>& ring) {
    // Allocated on the first conversion in each thread and freed with the thread_local pointer
    // when that thread ends.
    if (!ring) ring = std::make_unique<Ring<C>>();
    return *ring;
}

}  // namespace

MoString Utf8ToWide(const char* text) { return ConvertToWide(plat::kCpUtf8, text); }
MoString AnsiToWide(const char* text) { return ConvertToWide(plat::kCpAcp, text); }
MoString Cp949ToWide(const char* text) { return ConvertToWide(plat::kCp949, text); }

size_t ConvertToWideCut(uint32_t codePage, const char* text, char16_t* buf, size_t units) {
    return ConvertCut(plat::MultiByteToWideChar, codePage, text, buf, units);
}

size_t ConvertToNarrowCut(uint32_t codePage, const char16_t* text, char* buf, size_t bytes) {
    return ConvertCut(plat::WideCharToMultiByte, codePage, text, buf, bytes);
}

const char16_t* AnsiToWideTls(const char* text) {
    Ring<char16_t>& ring = RingOf(t_toWide);
    // Advances before use, so the first call on a thread gets slot 1. The 100th call after it
    // wraps back to the same slot and overwrites it.
    ring.position = (ring.position + 1) % kMoRingSize;
    char16_t* buf = ring.buffers[ring.position];
    ConvertToWideCut(plat::kCpAcp, text, buf, kMoRingBufferUnits);
    return buf;
}

const char* WideToAnsiTls(const char16_t* text) {
    Ring<char>& ring = RingOf(t_toAnsi);
    // Uses the slot first and advances afterwards, unlike AnsiToWideTls. In both rings a pointer
    // survives 99 further calls and is overwritten by the 100th.
    char* buf = ring.buffers[ring.position];
    ring.position = (ring.position + 1) % kMoRingSize;
    ConvertToNarrowCut(plat::kCpAcp, text, buf, kMoRingBufferUnits);
    return buf;
}

int WideToCp949(const char16_t* text, char* dest, size_t destSize) {
    if (!dest || destSize == 0) return 0;
    if (!text) text = u"";
    const size_t n = ConvertToNarrowCut(plat::kCp949, text, dest, destSize);
    // Zero units from a non-empty text means no mapping. An empty text also gives 0 units, but it
    // returns 1, the terminator alone.
    if (n == 0 && *text) return 0;  // no mapping
    return int(n + 1);
}

namespace {

template <typename From, typename To, typename Convert>
int32_t ConvertToBuffer(Convert convert, const From* text, To (&dest)[256]) {
    // The last unit is zeroed before the null check, so even a rejected call leaves dest
    // terminated.
    dest[255] = 0;
    if (!text) return kE_INVALIDARG;
    const bool ok = convert(plat::kCpAcp, 0, text, -1, dest, 256) != 0;
    // Clearing the first unit hides anything a failed call wrote, so dest reads as empty.
    if (!ok) dest[0] = 0;
    dest[255] = 0;
    return ok ? kS_OK : kE_FAIL;
}

}  // namespace

int32_t AnsiToWideBuffer(const char* text, char16_t (&dest)[256]) {
    return ConvertToBuffer(plat::MultiByteToWideChar, text, dest);
}

int32_t WideToAnsiBuffer(const char16_t* text, char (&dest)[256]) {
    return ConvertToBuffer(plat::WideCharToMultiByte, text, dest);
}

MoString VFormatString(const char16_t* format, std::span<const plat::FormatArg> args) {
    char16_t buf[kMoConvertUnits];
    buf[0] = 0;
    plat::VFormatW(buf, kMoConvertUnits, format, args);
    buf[kMoConvertUnits - 1] = 0;
    return MoString(buf);
}

MoString IntToString(int32_t value) { return FormatString(u"%d", value); }

MoString Int64ToString(int64_t value) {
    MoString digits = FormatString(u"%I64d", value);
    const bool negative = !digits.empty() && digits[0] == u'-';
    // The sign is taken off so that grouping counts digits only, and it is put back at the end.
    if (negative) digits.erase(0, 1);
    const char16_t separator = ProgramLanguageIndex() == kLanguageGerman ? u'.' : u',';
    const size_t n = digits.size();
    if (n > 3) {
        // A separator goes before each full group of three digits counted from the right, but
        // never before the first digit. 7 digits give 2 separators (7 % 3 = 1), and 6 digits give
        // 1 (6 % 3 = 0).
        const size_t groups = n % 3 ? n / 3 : n / 3 - 1;
        // Inserting from the right keeps the smaller positions valid: "1234567" becomes "1234,567"
        // at 4, then "1,234,567" at 1.
        for (size_t g = 1; g <= groups; ++g) digits.insert(n - 3 * g, 1, separator);
    }
    if (negative) digits.insert(0, 1, u'-');
    return digits;
}

float ParseFloatW(const char16_t* text) {
    char buf[256];
    ConvertToNarrowCut(plat::kCp949, text, buf, sizeof buf);
    const char* p = buf;
    while (*p == ' ') ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    float whole = 0.0f;
    while (*p >= '0' && *p <= '9') whole = whole * 10.0f + float(*p++ - '0');
    float fraction = 0.0f;
    if (*p == '.') {
        ++p;
        float weight = 0.1f;
        while (*p >= '0' && *p <= '9') {
            fraction += float(*p++ - '0') * weight;
            weight *= 0.1f;
        }
    }
    // For "-1.25", whole is 1 and fraction is 0.2 + 0.05, so about -1.25 is returned.
    const float result = whole + fraction;
    return negative ? -result : result;
}

int32_t ProgramLanguageIndex() { return g_languageIndex.load(std::memory_order_relaxed); }
void SetProgramLanguageIndex(int32_t language) { g_languageIndex.store(language, std::memory_order_relaxed); }

MoString ToUpperString(const MoString& text) { return plat::ToUpperAscii(text); }
MoString ToLowerString(const MoString& text) { return plat::ToLowerAscii(text); }

void TrimChars(MoString& text, const MoString& chars, bool bothEnds) {
    // The trailing pass runs first. When every unit is in chars, npos clears the whole text and
    // the leading pass finds nothing left to remove.
    const size_t last = text.find_last_not_of(chars);
    text.erase(last == MoString::npos ? 0 : last + 1);
    if (bothEnds) text.erase(0, text.find_first_not_of(chars));
}

void TrimWhitespace(MoString& text) { TrimChars(text, u" \t\n\r", true); }

MoStringVector SplitString(const MoString& text, const MoString& delimiters, int16_t maxCount) {
    MoStringVector fields;
    size_t p = 0;
    // "a,,b" split on "," gives "a", "" and "b". "a,b,c" with maxCount 1 gives "a" and "b,c". A
    // trailing delimiter adds a final empty field.
    for (;;) {
        const size_t at = text.find_first_of(delimiters, p);
        if (at == p) {
            fields.emplace_back();
        } else if (at == MoString::npos || (maxCount != 0 && size_t(maxCount) == fields.size())) {
            fields.push_back(text.substr(p));
            return fields;
        } else {
            fields.push_back(text.substr(p, at - p));
        }
        if (at == MoString::npos) return fields;
        p = at + 1;
    }
}

void ReplaceSlashes(MoString& text) {
    for (char16_t& c : text)
        if (c == u'/') c = u'\\';
}

void SplitPath(const MoString& path, MoString& drive, MoString& folder, MoString& title,
               MoString& extension) {
    if (path.size() > kMoMaxPath) return;
    size_t start = 0;
    MoString d, f, t, e;
    if (path.size() >= 2 && path[1] == u':') {
        d = path.substr(0, 2);
        start = 2;
    }
    const size_t slash = path.find_last_of(u"\\/");
    size_t nameStart = start;
    if (slash != MoString::npos && slash >= start) {
        f = path.substr(start, slash + 1 - start);
        nameStart = slash + 1;
    }
    const size_t dot = path.rfind(u'.');
    // A dot before nameStart lies in a folder, so there is no extension and the whole name is the
    // title: "a.b\\c" gives title "c".
    if (dot != MoString::npos && dot >= nameStart) {
        t = path.substr(nameStart, dot - nameStart);
        e = path.substr(dot);
    } else {
        t = path.substr(nameStart);
    }
    // A part over 255 units clears all four outputs, whereas a too-long path leaves them
    // untouched.
    if (f.size() > kMoMaxPathPart || t.size() > kMoMaxPathPart || e.size() > kMoMaxPathPart) {
        drive.clear();
        folder.clear();
        title.clear();
        extension.clear();
        return;
    }
    drive = std::move(d);
    folder = std::move(f);
    title = std::move(t);
    extension = std::move(e);
}

MoString GetFileName(const MoString& path) {
    MoString d, f, t, e;
    // For a path over 1024 units SplitPath leaves these locals empty, so this getter and the next
    // two return the empty string.
    SplitPath(path, d, f, t, e);
    return t + e;
}

MoString GetFileTitle(const MoString& path) {
    MoString d, f, t, e;
    SplitPath(path, d, f, t, e);
    return t;
}

MoString GetFileExtension(const MoString& path) {
    MoString d, f, t, e;
    SplitPath(path, d, f, t, e);
    return e;
}

MoString InsertBeforeExtension(const MoString& path, const MoString& text) {
    const size_t dot = path.rfind(u'.');
    if (dot == MoString::npos) return MoString();
    return path.substr(0, dot) + text + GetFileExtension(path);
}

void VOutputDebugTrace(const char16_t* format, std::span<const plat::FormatArg> args) {
    plat::SystemTime now{};
    plat::GetLocalTime(&now);
    char16_t message[256];
    message[0] = 0;
    plat::VFormatW(message, 256, format, args);
    message[255] = 0;
    plat::OutputDebugStringW(FormatString(u"[%02d.%02d.%02d:%03d] %s", now.wHour, now.wMinute,
                                          now.wSecond, now.wMilliseconds, message));
}
