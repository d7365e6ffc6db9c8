#pragma once
// A resolved font as text formats cache it: the font's own name and style flags, the style
// the text engine adds itself (faux bold 0x2, faux italic 0x1, or what a font-map entry
// carries over), the requested name when it differs from the font's, a scale, and, for
// handles the font resolver makes, the font resource and the font movie it came from.
// Counted with a plain count: handles live on the player thread only. A handle in its
// resolver's cache leaves it when its last reference goes.
//
// Two handles are equal when they select the same face: the style bits that matter for
// matching (italic, bold, device, code page) agree and the names are equal ignoring case.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"

class GmvFont;
class GmvFontResolver;
class GmvFontResource;
class GmvMovieBinding;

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
    // A handle on a font resource (both references are the handle's own).
    GmvFontHandle(GmvFontResolver* owner, GmvFontResource* resource, uint32_t extraFlags, float scale,
                  const char* requestedName, GmvMovieBinding* sourceMovie);
    // The same font, owner, style, name and scale, with a count of its own.
    GmvFontHandle(const GmvFontHandle& other);
    GmvFontHandle& operator=(const GmvFontHandle&) = delete;
    ~GmvFontHandle() override;

    // The requested name when it differs from the font's, else the font's own.
    const GString& GetName() const { return nameOverride_.IsEmpty() ? fontName_ : nameOverride_; }
    const GString& GetFontName() const { return fontName_; }
    uint32_t GetFontFlags() const { return fontFlags_; }
    uint32_t GetExtraFlags() const { return extraFlags_; }
    void AddExtraFlags(uint32_t flags) { extraFlags_ |= flags; }
    // The font's flags with the style the engine adds.
    uint32_t GetEffectiveFlags() const { return fontFlags_ | extraFlags_; }
    float GetScale() const { return scale_; }
    GmvFontResource* GetFontResource() const { return resource_; }
    GmvFont* GetFont() const;
    GmvMovieBinding* GetSourceMovie() const { return sourceMovie_; }
    GmvFontResolver* GetOwner() const { return owner_; }
    void SetOwner(GmvFontResolver* owner) { owner_ = owner; }

    bool EqualsHandle(const GmvFontHandle& other) const;

    // The cache key of a request: the name's case-insensitive hash with the bold and italic
    // bits; a handle hashes the same from its name and effective flags.
    static uint32_t HashKey(const char* name, uint32_t flags);
    uint32_t HashKey() const { return HashKey(GetName().ToCStr(), GetEffectiveFlags()); }
    // Whether the handle answers a request: bold and italic exactly, the device bit only when
    // asked, the code page only when one is asked, and the name ignoring case.
    bool MatchesKey(const char* name, uint32_t requestFlags) const;

private:
    GString fontName_;
    uint32_t fontFlags_;
    uint32_t extraFlags_;
    GString nameOverride_;
    float scale_;
    GmvFontResolver* owner_ = nullptr;
    GmvFontResource* resource_ = nullptr;
    GmvMovieBinding* sourceMovie_ = nullptr;
};
