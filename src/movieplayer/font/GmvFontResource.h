#pragma once
// A font as a resource of a movie (type code 0x200): the font and the binding through whose
// table its texture images resolve.
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/kernel/GmvResource.h"

class GmvLogSink;
class GmvMovieBinding;
class GmvFontResource;

// Told when a font resource goes (the glyph caches drop what they hold of it).
class GmvFontResourceHandler {
public:
    virtual ~GmvFontResourceHandler();
    virtual void OnDispose(GmvFontResource* resource) = 0;
};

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

    // Handlers are told, in order, when the resource goes; adding one twice tells it twice.
    bool AddFontHandler(GmvFontResourceHandler* handler);
    void RemoveFontHandler(GmvFontResourceHandler* handler);
    size_t GetFontHandlerCount() const { return handlers_.GetSize(); }

    // The heights auto-hinting snaps to, in font units: the top of the first of "HEFTUVWXZ"
    // and of "zxvwy" the font has. Found on first use; 0 when the font has none (hinting is
    // then off, with a warning when a log is given).
    int16_t GetCapHeight(GmvLogSink* log = nullptr);
    int16_t GetXHeight(GmvLogSink* log = nullptr);
    void CheckHintingChars(GmvLogSink* log);

private:
    GmvFont* font_;
    GRefCountImpl* textureGlyphs_;
    GmvMovieBinding* binding_;
    GmvIndirectRef key_;
    GmvArrayStorage<GmvFontResourceHandler*> handlers_;
    // 0 not yet looked for, -1 none, else the height.
    int16_t xHeight_ = 0;
    int16_t capHeight_ = 0;
};
