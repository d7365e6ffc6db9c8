#include "common/log/WriteLibLog.h"

#include "common/log/QelLog.h"

void VWriteLibLog(const char16_t* format, std::span<const plat::FormatArg> args) {
    if (!MainLogHolder() || !MainLogHolder()->Get()) return;
    char16_t buf[kLibLogUnits];
    buf[0] = 0;
    plat::VFormatW(buf, kLibLogUnits, format, args);
    buf[kLibLogUnits - 1] = 0;
    // The text goes on as text: a "%" in it is never read as a conversion again.
    QelLogPrintf(u"%s", buf);
}
