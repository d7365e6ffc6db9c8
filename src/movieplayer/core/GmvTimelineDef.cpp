/*
 * Owns the clip-action arrays that place tags parse, and deletes them with the definition. It
 * hands out 1-based slots, so 0 can stand for none. It also parses numeric frame labels.
 */
#include "movieplayer/core/GmvTimelineDef.h"

#include "movieplayer/core/GmvClipEventHandlers.h"

GmvTimelineDef::~GmvTimelineDef() {
    for (GmvClipActionArray* a : clipActions_) delete a;
}

uint32_t GmvTimelineDef::AddClipActions(GmvClipActionArray* actions) {
    clipActions_.push_back(actions);
    // The slot is the new size, so the first array gets slot 1. Adding the same array twice gives
    // it two slots.
    return uint32_t(clipActions_.size());
}

const GmvClipActionArray* GmvTimelineDef::GetClipActions(uint32_t slot) const {
    // Slot 0 and slots past the count give null.
    return slot >= 1 && slot <= clipActions_.size() ? clipActions_[slot - 1] : nullptr;
}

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
        // The check after each digit stops overflow before n could grow past the 64-bit range.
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
