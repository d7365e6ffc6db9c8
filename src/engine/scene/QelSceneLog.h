#pragma once
// Log lines that the scene graph formats into a buffer of 256 wide characters first, as
// its messages with names in them are: a longer text is cut there.
#include "common/log/QelLog.h"
#include "platform/text/Format.h"

template <class... Args>
void QelLogPrintf256(plat::WFormat<Args...> format, const Args&... args) {
    char16_t buffer[256];
    buffer[0] = 0;
    plat::SnFormatW(buffer, 256, format, args...);
    buffer[255] = 0;
    QelLogWrite(MainLogHolder(), MoString(buffer));
}
