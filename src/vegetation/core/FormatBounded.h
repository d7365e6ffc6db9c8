#pragma once
// printf-style formatting into a fixed buffer: at most bufSize - 1 characters, always
// terminated.
#include <cstddef>

#include "platform/text/Format.h"

namespace Dendra {

template <class... Args>
void FormatBounded(char* buf, size_t bufSize, plat::AFormat<Args...> format, const Args&... args) {
    const size_t count = bufSize - 1;
    const int n = plat::SnFormatA(buf, count, format, args...);
    buf[n >= 0 && size_t(n) < count ? size_t(n) : count] = '\0';
}

}  // namespace Dendra
