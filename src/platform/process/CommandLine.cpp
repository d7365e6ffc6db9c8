/*
 * Builds the process's command line as one UTF-16 string. JoinCommandLine decodes each argument
 * with DecodeLossy and puts one space between arguments, and GetCommandLineW feeds it the
 * process's own arguments.
 */
#include "platform/process/CommandLine.h"

#include "platform/crash/ReportProcess.h"
#include "platform/text/Unicode.h"

namespace plat {
namespace {

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::u16string DecodeLossy(const std::string& text) {
    if (std::optional<std::u16string> whole = Utf8ToUtf16(text)) return *whole;
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = SequenceLength(static_cast<unsigned char>(text[i]));
        std::optional<std::u16string> one;
        // Only a lead byte whose whole sequence fits is decoded alone. A truncated "\xE4\xB8" at
        // the end gives n=3 past the end, so it yields U+FFFD, and then 0xB8 (length 0) yields a
        // second U+FFFD: one replacement per bad byte.
        if (n && i + n <= text.size()) one = Utf8ToUtf16(std::string_view(text).substr(i, n));
        if (one) {
            out += *one;
            i += n;
        } else {
            out += u'\uFFFD';
            ++i;
        }
    }
    return out;
}

}  // namespace

std::u16string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::u16string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) line += u' ';
        line += DecodeLossy(arguments[i]);
    }
    return line;
}

std::u16string GetCommandLineW() { return JoinCommandLine(ProcessArguments()); }

}  // namespace plat
