#pragma once
// The system font provider over the GDI font calls of one device context: faces made at a
// nominal 240-pixel em whose metrics are scaled to 1024 units, glyph outlines converted into
// packed glyph shapes, and, for the small East Asian sizes the hinting rule names, the
// system's own one-bit rasters. A provider and its fonts share the device context and one
// outline buffer, so they belong to the thread that owns the context.
#include <cstdint>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontProvider.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/shape/GmvShape.h"
#include "platform/text/GdiFont.h"

// Which glyphs take the system's hinting: mode 0 never, 1 the East Asian characters only,
// 2 always; up to the largest size, in pixels.
struct GmvFontHintingRule {
    GString FaceName;
    int32_t RasterMode = 1;
    int32_t VectorMode = 0;
    uint32_t RasterMaxSize = 24;
    uint32_t VectorMaxSize = 24;
};

// A glyph outline of a system font; `PixelSize` is the hinted size, 0 for the nominal face.
class GmvSystemGlyphShape : public GmvPackedShape {
public:
    static constexpr uint32_t kBlockSize = 1024;
    GmvSystemGlyphShape() : GmvPackedShape(kBlockSize) {}
    uint8_t PixelSize = 0;
};

class GmvWin32FontProvider : public GmvFontProvider {
public:
    // The context is not released by the provider.
    explicit GmvWin32FontProvider(plat::HDC dc);
    ~GmvWin32FontProvider() override;

    GmvFont* CreateFont(const char* name, uint32_t flags) override;
    void ListFonts(GmvArrayStorage<GString>* names) override;

    plat::HDC GetDC() const { return dc_; }
    GmvArrayStorage<uint8_t>* GetOutlineBuffer() { return &outline_; }
    const GmvFontHintingRule& RuleFor(const char* name) const;

private:
    GmvArrayStorage<uint8_t> outline_;
    plat::HDC dc_;
    GmvArrayStorage<GmvFontHintingRule> rules_;
};

class GmvWin32Font : public GmvFont {
public:
    static constexpr float kNominalSize = 240.0f;
    static constexpr float kScale = 1024.0f / 240.0f;

    GmvWin32Font(GmvWin32FontProvider* provider, const char* name, uint32_t flags);
    ~GmvWin32Font() override;

    // False when the face does not exist or its nominal font could not be made.
    bool HasNominalFont() const { return nominal_ != nullptr; }

    GRefCountImpl* GetTextureGlyphData() const override { return nullptr; }
    void SetTextureGlyphData(GRefCountImpl*) override {}
    int GetGlyphIndex(uint32_t code) override;
    bool IsHintedVectorGlyph(int glyphIndex, uint32_t pixelSize) override;
    bool IsHintedRasterGlyph(int glyphIndex, uint32_t pixelSize) override;
    GmvShape* GetGlyphShape(int glyphIndex, uint32_t pixelSize) override;
    const GmvGlyphRaster* GetGlyphRaster(int glyphIndex, uint32_t pixelSize) override;
    float GetAdvance(int glyphIndex) override;
    float GetKerningAdjustment(uint32_t firstCode, uint32_t secondCode) override;
    float GetGlyphWidth(int glyphIndex) override;
    float GetGlyphHeight(int glyphIndex) override;
    GRect<float> GetGlyphBounds(int glyphIndex) override;
    uint32_t GetGlyphShapeCount() const override { return 0; }
    const char* GetName() const override { return name_.ToCStr(); }
    bool HasGlyphs() const override { return true; }

private:
    struct Glyph {
        uint32_t Code;
        float Advance, Left, Top, Right, Bottom;
    };
    plat::HFONT MakeFont(int32_t height) const;
    // The hinted size's font, made when another size was asked last.
    plat::HFONT SizedFont(uint32_t size);
    bool IsHinted(int glyphIndex, uint32_t size, int32_t mode, uint32_t maxSize) const;
    // GetGlyphOutlineW into the provider's buffer, growing it once; the byte count, or -1.
    int64_t FetchGlyph(uint32_t code, uint32_t format, plat::GLYPHMETRICS* metrics);
    bool ConvertOutline(const uint8_t* data, uint32_t size, bool nominal, GmvSystemGlyphShape* shape);

    GmvWin32FontProvider* provider_;
    GString name_;
    GmvArrayStorage<char16_t> wideName_;
    plat::HFONT nominal_ = nullptr;
    plat::HFONT sized_ = nullptr;
    uint32_t sizedSize_ = 0;
    GmvArrayStorage<Glyph> glyphs_;
    GmvGlyphCodeTable codes_;
    GmvKerningTable kerning_;
    GmvGlyphRaster raster_;
    bool rasterMade_ = false;
    GmvFontHintingRule hinting_;
};
