/*
 * Writes console text, given as code-page-949 bytes, to standard output or to an installed sink.
 * WriteConsoleA converts the bytes to UTF-8 first. It then copies the sink under the mutex and
 * calls it after releasing the lock, so a sink may call SetConsoleSink.
 */
#include "platform/process/Console.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"

namespace plat {
namespace {
std::mutex g_mutex;
ConsoleSink g_sink;

std::string ToUtf8(std::string_view cp949) {
    if (auto wide = MultiByteToWide(kCp949, cp949)) return Utf16ToUtf8Lossy(*wide);
    // Show what can be shown rather than nothing: ASCII as is, the rest as U+FFFD.
    std::string out;
    // Each byte of 0x80 or above becomes one U+FFFD, so a two-byte character shows as two
    // replacements.
    for (char c : cp949) out += (static_cast<unsigned char>(c) < 0x80) ? std::string(1, c) : "\xEF\xBF\xBD";
    return out;
}
}  // namespace

bool AllocConsole() { return true; }

bool WriteConsoleA(std::string_view cp949) {
    const std::string utf8 = ToUtf8(cp949);
    ConsoleSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(utf8);
        return true;
    }
    // True only when every byte was written and the flush succeeded.
    return std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size() && std::fflush(stdout) == 0;
}

ConsoleSink SetConsoleSink(ConsoleSink sink) {
    std::lock_guard lock(g_mutex);
    std::swap(g_sink, sink);
    return sink;
}

}  // namespace plat
