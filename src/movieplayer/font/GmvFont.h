#pragma once
// The font every font of the player is: metrics, the flags word and, in the font data read
// from a movie, its name and glyphs. What the loader asks of a font lives here: the flags
// word (style bits 0x3, device 0x10, code page 0x300, 0x40 for a placeholder the font
// library fills, 0x2000 has layout), the name, the glyph count and the texture glyph data;
// the glyph and layout queries come with the font readers.
#include <atomic>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GString.h"

class GmvFont : public GRefCountImpl {
public:
    enum FontFlag : uint32_t {
        Font_Italic = 0x1,
        Font_Bold = 0x2,
        Font_Device = 0x10,
        Font_Placeholder = 0x40,
        Font_CodePageAnsi = 0x100,
        Font_CodePageShiftJis = 0x200,
        Font_CodePageMask = 0x300,
        Font_NoShapes = 0x1000,
        Font_HasLayout = 0x2000,
        Font_WideCodes = 0x4000,
        Font_SmallText = 0x8000,
    };

    ~GmvFont() override;

    // The texture glyph data (counted) or null; setting takes a reference and lets the old
    // one go.
    virtual GRefCountImpl* GetTextureGlyphData() const = 0;
    virtual void SetTextureGlyphData(GRefCountImpl* data) = 0;
    // The glyphs the font holds itself; 0 for a font whose glyphs come from elsewhere.
    virtual uint32_t GetGlyphShapeCount() const = 0;
    virtual const char* GetName() const = 0;
    virtual bool HasGlyphs() const = 0;

    // The flags may be read while a binder marks a movie's font as a placeholder on another
    // thread (the font is shared by every binding of the movie).
    uint32_t GetFontFlags() const { return flags_.load(std::memory_order_acquire); }
    void SetFontFlags(uint32_t flags) { flags_.store(flags, std::memory_order_release); }
    void AddFontFlags(uint32_t flags) { flags_.fetch_or(flags, std::memory_order_acq_rel); }
    // Whether a font another movie supplies stands in for a font of this movie's with
    // `ownFlags`: the style bits agree, and the code page too when the supplier has one.
    static bool SuppliesStyle(uint32_t ownFlags, uint32_t supplierFlags) {
        const uint32_t mask = (supplierFlags & Font_CodePageMask) ? 0x303u : 0x003u;
        return (ownFlags & mask) == (supplierFlags & 0x303u);
    }

    float GetAscent() const { return ascent_; }
    float GetDescent() const { return descent_; }
    float GetLeading() const { return leading_; }

protected:
    float ascent_ = 0;
    float descent_ = 0;
    float leading_ = 0;
    std::atomic<uint32_t> flags_{0};
};

// A font read from a movie's font tags, or made for a name (the placeholder of an imported
// font the font library supplies later).
class GmvFontData : public GmvFont {
public:
    // An empty font: no name, flags 0, no glyphs.
    GmvFontData();
    // A font of that name; the flags gain "has layout".
    GmvFontData(const char* name, uint32_t flags);
    ~GmvFontData() override;

    // A font data named after an imported symbol, in the heap given (the global heap when
    // null); the binder marks it as a placeholder. Null when it cannot be made.
    static GmvFontData* MakePlaceholder(const char* name, GMemoryHeap* heap = nullptr);

    GRefCountImpl* GetTextureGlyphData() const override { return textureGlyphs_; }
    void SetTextureGlyphData(GRefCountImpl* data) override;
    uint32_t GetGlyphShapeCount() const override { return glyphCount_; }
    const char* GetName() const override { return name_.ToCStr(); }
    bool HasGlyphs() const override { return glyphCount_ != 0; }

    // What the font readers fill in.
    void SetName(const char* name) { name_ = name ? name : ""; }
    void SetGlyphShapeCount(uint32_t count) { glyphCount_ = count; }

private:
    GString name_;
    GRefCountImpl* textureGlyphs_ = nullptr;
    uint32_t glyphCount_ = 0;
};
