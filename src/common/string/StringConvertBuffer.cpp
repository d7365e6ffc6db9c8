/*
 * Holds text on one side of the two buffers and produces the other side lazily. set copies into
 * one side and empties the other. GetWide and GetNarrow convert through the ANSI code page only
 * when their own side is empty and the other side is not.
 */
#include "common/string/StringConvertBuffer.h"

#include <algorithm>

#include "common/string/MoString.h"
#include "platform/text/CodePage.h"

namespace {

constexpr size_t kUnits = 256;
constexpr size_t kKeep = 255;

template <typename C>
size_t Length(const C* text) {
    return std::char_traits<C>::length(text);
}

void ReportLong(size_t length, const char16_t* text) {
    OutputDebugTrace(u"[ERROR] %s , %s",
                     FormatString(u"ERROR StringConvertBuffer& set : jw_strlen=%d , buf_size= %d, "
                                  u"ARRAY_SIZE(w_buf)=%d",
                                  length, kUnits, kKeep),
                     text);
}

// %hs marks the narrow text for the wide formatter.
void ReportLong(size_t length, const char* text) {
    OutputDebugTrace(u"[ERROR] %s , %hs",
                     FormatString(u"ERROR StringConvertBuffer& set : jw_strlen=%d , buf_size= %d, "
                                  u"ARRAY_SIZE(w_buf)=%d",
                                  length, kUnits, kKeep),
                     text);
}

template <typename C, typename O>
void Fill(C (&half)[kUnits], O (&other)[kUnits], const C* text) {
    const size_t length = Length(text);
    // kKeep - 1 is 254, so a text of exactly 255 units is reported even though it is kept whole.
    if (length > kKeep - 1) ReportLong(length, text);
    const size_t n = std::min(length, kKeep);
    std::copy(text, text + n, half);
    std::fill(half + n, half + kUnits, C(0));
    // Emptying the first unit of the other side is what makes the next Get call on that side
    // convert afresh.
    other[0] = 0;
}

}  // namespace

void StringConvertBuffer::set(const char16_t* text) {
    static const char16_t empty[1] = {0};
    Fill(w_buf, a_buf, text ? text : empty);
}

void StringConvertBuffer::set(const char* text) {
    static const char empty[1] = {0};
    Fill(a_buf, w_buf, text ? text : empty);
}

const char16_t* StringConvertBuffer::GetWide() {
    // When both sides are empty nothing is converted, and the empty buffer is returned as it is.
    if (w_buf[0] == 0 && a_buf[0] != 0) ConvertToWideCut(plat::kCpAcp, a_buf, w_buf, kUnits);
    return w_buf;
}

const char* StringConvertBuffer::GetNarrow() {
    if (a_buf[0] == 0 && w_buf[0] != 0) ConvertToNarrowCut(plat::kCpAcp, w_buf, a_buf, kUnits);
    return a_buf;
}
