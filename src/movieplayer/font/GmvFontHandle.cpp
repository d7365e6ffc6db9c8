#include "movieplayer/font/GmvFontHandle.h"

GmvFontHandle::GmvFontHandle(const char* fontName, uint32_t fontFlags, uint32_t extraFlags, float scale,
                             const char* requestedName)
    : fontName_(fontName), fontFlags_(fontFlags), extraFlags_(extraFlags), scale_(scale) {
    if (requestedName && GString::CompareNoCase(requestedName, fontName_.ToCStr()) != 0)
        nameOverride_ = requestedName;
}

bool GmvFontHandle::EqualsHandle(const GmvFontHandle& other) const {
    if (((GetEffectiveFlags() ^ other.GetEffectiveFlags()) & Font_MatchMask) != 0) return false;
    return GString::CompareNoCase(GetName().ToCStr(), other.GetName().ToCStr()) == 0;
}
