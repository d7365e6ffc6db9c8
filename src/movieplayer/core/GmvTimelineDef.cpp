#include "movieplayer/core/GmvTimelineDef.h"

GmvTimelineDef::~GmvTimelineDef() = default;

bool GmvTimelineDef::ParseFrameNumber(const char* label, uint32_t* frame) {
    if (!label) return false;
    const char* p = label;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p++ - '0');
        if (n > int64_t(UINT32_MAX)) return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != 0) return false;
    if (negative) n = -n;
    // Frame numbers count from 1; nothing names a frame before the first.
    if (n < 1) return false;
    *frame = uint32_t(n - 1);
    return true;
}
