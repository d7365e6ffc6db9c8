#pragma once
// A resolved font as text formats cache it: the font's own name and style flags, the style
// the text engine adds itself (faux bold 0x2, faux italic 0x1), the requested name when it
// differs from the font's, and a scale. Counted with a plain count: handles live on the
// player thread only.
//
// Two handles are equal when they select the same face: the style bits that matter for
// matching (italic, bold, device, code page) agree and the names are equal ignoring case.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"

class GmvFontHandle : public GRefCountNTSImpl {
public:
    enum : uint32_t {
        Font_Italic = 0x1,
        Font_Bold = 0x2,
        Font_Device = 0x10,
        Font_CodePageMask = 0x300,
        // The bits two handles must agree on to be the same font.
        Font_MatchMask = 0x313,
    };

    GmvFontHandle(const char* fontName, uint32_t fontFlags, uint32_t extraFlags = 0, float scale = 1.0f,
                  const char* requestedName = nullptr);

    // The requested name when it differs from the font's, else the font's own.
    const GString& GetName() const { return nameOverride_.IsEmpty() ? fontName_ : nameOverride_; }
    const GString& GetFontName() const { return fontName_; }
    uint32_t GetFontFlags() const { return fontFlags_; }
    uint32_t GetExtraFlags() const { return extraFlags_; }
    // The font's flags with the style the engine adds.
    uint32_t GetEffectiveFlags() const { return fontFlags_ | extraFlags_; }
    float GetScale() const { return scale_; }

    bool EqualsHandle(const GmvFontHandle& other) const;

private:
    GString fontName_;
    uint32_t fontFlags_;
    uint32_t extraFlags_;
    GString nameOverride_;
    float scale_;
};
