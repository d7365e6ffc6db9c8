#pragma once
// A font as a resource of a movie (type code 0x200): the font and the binding through whose
// table its texture images resolve.
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/kernel/GmvResource.h"

class GmvMovieBinding;

class GmvFontResource : public GmvResource {
public:
    static constexpr uint32_t kTypeCode = 0x200;

    // Holds the font and takes its texture glyph data; the binding is not owned.
    GmvFontResource(GmvFont* font, GmvMovieBinding* binding);
    // A font shared through the resource library under `key` (a system font).
    GmvFontResource(GmvFont* font, const GmvIndirectRef& key);
    ~GmvFontResource() override;

    GmvIndirectRef KeyOf() const override { return key_; }
    uint32_t GetResourceTypeCode() const override { return kTypeCode; }
    GmvFont* GetFont() const { return font_; }
    GmvMovieBinding* GetBinding() const { return binding_; }

private:
    GmvFont* font_;
    GRefCountImpl* textureGlyphs_;
    GmvMovieBinding* binding_;
    GmvIndirectRef key_;
};
