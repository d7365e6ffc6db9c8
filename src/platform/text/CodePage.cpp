#include "platform/text/CodePage.h"

#include <iconv.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/process/LastError.h"
#include "platform/process/Process.h"
#include "platform/text/Unicode.h"
#include "platform/text/WideString.h"

namespace plat {
namespace {

constexpr uint32_t kDefaultCodePage = kCp949;
const char* const kUtf16Name = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::string IconvName(uint32_t codePage) {
    if (codePage == 20127) return "ASCII";
    if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// iconv descriptors carry conversion state, so each thread keeps its own, opened on first
// use and reused; opening one costs far more than a typical conversion.
class IconvCache {
public:
    IconvCache() = default;
    IconvCache(const IconvCache&) = delete;
    IconvCache& operator=(const IconvCache&) = delete;
    ~IconvCache() {
        for (const Entry& e : entries_)
            if (e.cd != kNoConverter) iconv_close(e.cd);
    }

    // The converter between the code page and UTF-16, reset to its initial state, or
    // kNoConverter when iconv does not know the code page.
    iconv_t Get(uint32_t codePage, bool toWide) {
        for (const Entry& e : entries_) {
            if (e.codePage == codePage && e.toWide == toWide) {
                if (e.cd != kNoConverter) iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        }
        const std::string name = IconvName(codePage);
        const iconv_t cd = toWide ? iconv_open(kUtf16Name, name.c_str())
                                  : iconv_open(name.c_str(), kUtf16Name);
        if (entries_.size() == kMaxEntries) {
            if (entries_.front().cd != kNoConverter) iconv_close(entries_.front().cd);
            entries_.erase(entries_.begin());
        }
        entries_.push_back({codePage, toWide, cd});
        return cd;
    }

private:
    struct Entry {
        uint32_t codePage;
        bool toWide;
        iconv_t cd;
    };
    static constexpr size_t kMaxEntries = 16;
    std::vector<Entry> entries_;
};

thread_local IconvCache t_iconv;

// Runs one whole conversion. Returns the bytes written, or -1 on invalid input; with
// `growable` the output grows as needed, otherwise a full output stops the conversion
// (E2BIG) after the last whole character that fitted.
ptrdiff_t RunIconv(iconv_t cd, const void* in, size_t inBytes, std::vector<char>& out,
                   bool growable) {
    char* inPtr = const_cast<char*>(static_cast<const char*>(in));
    size_t inLeft = inBytes;
    size_t written = 0;
    bool flushing = false;  // after the input, one more call ends any shift state
    for (;;) {
        char* outPtr = out.data() + written;
        size_t outLeft = out.size() - written;
        const size_t r = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                  : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        written = out.size() - outLeft;
        if (r == size_t(-1)) {
            if (errno != E2BIG) return -1;
            if (!growable) return ptrdiff_t(written);
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // A converter that substitutes a character reports it as irreversible: that is not
        // a true mapping of the input.
        if (r != 0) return -1;
        if (flushing) return ptrdiff_t(written);
        flushing = true;
    }
}

uint32_t Resolve(uint32_t codePage) {
    if (codePage == kCpAcp || codePage == kCpThreadAcp) return GetACP();
    if (codePage == kCpOemCp) return GetOEMCP();
    return codePage;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Converts between a code page (Out or In is char) and UTF-16 (the other one).
template <class Out, class In>
std::optional<std::basic_string<Out>> Convert(uint32_t codePage, std::basic_string_view<In> in) {
    constexpr bool kToWide = std::is_same_v<Out, char16_t>;
    codePage = Resolve(codePage);
    if (codePage == kCpUtf8) {
        std::optional<std::basic_string<Out>> out;
        if constexpr (kToWide) out = Utf8ToUtf16(in);
        else out = Utf16ToUtf8(in);
        if (!out) SetLastError(kErrorNoUnicodeTranslation);
        return out;
    }
    const iconv_t cd = t_iconv.Get(codePage, kToWide);
    if (cd == kNoConverter) {
        SetLastError(kErrorInvalidParameter);
        return std::nullopt;
    }
    if (in.empty()) return std::basic_string<Out>();
    std::vector<char> bytes(in.size() * 2 + 16);
    const ptrdiff_t n = RunIconv(cd, in.data(), in.size() * sizeof(In), bytes, true);
    if (n < 0) {
        SetLastError(kErrorNoUnicodeTranslation);
        return std::nullopt;
    }
    std::basic_string<Out> out(size_t(n) / sizeof(Out), Out(0));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Out));
    return out;
}

// How many units of `converted` (the whole of `src`) form whole characters within `limit`.
size_t WholeCharacterPrefix(uint32_t codePage, std::string_view src, const std::u16string& converted,
                            size_t limit) {
    return IsHighSurrogate(converted[limit - 1]) ? limit - 1 : limit;  // never half a pair
}

size_t WholeCharacterPrefix(uint32_t codePage, std::u16string_view src, const std::string& converted,
                            size_t limit) {
    codePage = Resolve(codePage);
    if (codePage == kCpUtf8) {
        size_t k = limit;
        while (k > 0 && (static_cast<unsigned char>(converted[k]) & 0xC0) == 0x80) --k;
        return k;
    }
    // iconv never writes part of a character: convert again into exactly `limit` bytes.
    std::vector<char> bytes(limit);
    const ptrdiff_t n = RunIconv(t_iconv.Get(codePage, false), src.data(), src.size() * 2, bytes, false);
    return n < 0 ? 0 : size_t(n);
}

bool BadCall(bool bad) {
    if (bad) SetLastError(kErrorInvalidParameter);
    return bad;
}

uint32_t InitialAnsiCodePage() {
    const char* env = std::getenv("QEL_ANSI_CODEPAGE");
    if (!env || !*env) return kDefaultCodePage;
    char* end = nullptr;
    const unsigned long value = std::strtoul(env, &end, 10);
    if (*end == 0 && value <= UINT32_MAX && IsValidCodePage(uint32_t(value))) return uint32_t(value);
    OutputDebugStringA("[plat::GetACP] QEL_ANSI_CODEPAGE=\"" + std::string(env) +
                       "\" is not a code page this machine converts; using 949\n");
    return kDefaultCodePage;
}

std::atomic<uint32_t>& AnsiCodePage() {
    static std::atomic<uint32_t> value{InitialAnsiCodePage()};
    return value;
}

std::atomic<uint32_t> g_oemCodePage{kDefaultCodePage};

}  // namespace

uint32_t GetACP() { return AnsiCodePage().load(std::memory_order_relaxed); }

uint32_t GetOEMCP() { return g_oemCodePage.load(std::memory_order_relaxed); }

bool SetAnsiCodePage(uint32_t codePage) {
    if (!IsValidCodePage(codePage)) return false;
    AnsiCodePage().store(codePage, std::memory_order_relaxed);
    return true;
}

bool SetOemCodePage(uint32_t codePage) {
    if (!IsValidCodePage(codePage)) return false;
    g_oemCodePage.store(codePage, std::memory_order_relaxed);
    return true;
}

bool IsValidCodePage(uint32_t codePage) {
    if (codePage == kCpAcp || codePage == kCpOemCp || codePage == kCpThreadAcp) return false;
    if (codePage == kCpUtf8) return true;
    return t_iconv.Get(codePage, true) != kNoConverter && t_iconv.Get(codePage, false) != kNoConverter;
}

namespace {

// The Windows size rules around Convert.
template <class In, class Out>
int ConvertInto(uint32_t codePage, const In* src, int srcLen, Out* dst, int dstLen) {
    if (BadCall(!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst))) return 0;
    const size_t n = srcLen == -1 ? std::char_traits<In>::length(src) + 1 : size_t(srcLen);
    const std::basic_string_view<In> in(src, n);
    const auto out = Convert<Out>(codePage, in);
    if (!out || out->size() > size_t(INT_MAX)) {
        if (out) SetLastError(kErrorInvalidParameter);
        if (dstLen > 0) dst[0] = 0;
        return 0;
    }
    if (dstLen == 0) return int(out->size());
    if (out->size() > size_t(dstLen)) {
        out->copy(dst, WholeCharacterPrefix(codePage, in, *out, size_t(dstLen)));
        SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    out->copy(dst, out->size());
    return int(out->size());
}

}  // namespace

int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen,
                        char16_t* dst, int dstLen) {
    return ConvertInto(codePage, src, srcLen, dst, dstLen);
}

int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen,
                        char* dst, int dstLen) {
    return ConvertInto(codePage, src, srcLen, dst, dstLen);
}

std::optional<std::u16string> MultiByteToWide(uint32_t codePage, std::string_view text) {
    return Convert<char16_t>(codePage, text);
}

std::optional<std::string> WideToMultiByte(uint32_t codePage, std::u16string_view text) {
    return Convert<char>(codePage, text);
}

}  // namespace plat
