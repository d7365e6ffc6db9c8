#pragma once
// What identifies one rasterized glyph in the raster cache: the font, the glyph, its pixel
// size and the filter that was applied to it.
#include <cstddef>
#include <cstdint>
#include <functional>

class GmvFontResource;

struct GmvGlyphRasterKey {
    enum Flags : uint8_t {
        ExactSize = 0x01,
        GridFit = 0x02,
        Smooth = 0x04,
        FauxBold = 0x08,
        FauxItalic = 0x10,
        KnockOut = 0x20,
        HideObject = 0x40,
        GaussianBlur = 0x80,
    };

    const GmvFontResource* Font = nullptr;
    uint16_t GlyphIndex = 0;
    uint8_t PixelSize = 0;
    uint8_t KeyFlags = 0;
    uint8_t BlurX = 0;
    uint8_t BlurY = 0;
    uint8_t Strength = 16;
    uint8_t Reserved = 0;

    bool operator==(const GmvGlyphRasterKey&) const = default;
    bool HasBlur() const { return BlurX != 0 || BlurY != 0; }
};

// The font takes part with its full pointer: folding it to 32 bits would let two fonts of a
// 64-bit process share cached glyphs.
struct GmvGlyphRasterKeyHash {
    size_t operator()(const GmvGlyphRasterKey& k) const {
        const uint64_t font = uint64_t(reinterpret_cast<uintptr_t>(k.Font));
        const uint64_t small = uint64_t(k.Reserved) ^ (uint64_t(k.BlurY) * 2) ^ k.Strength ^ k.BlurX ^ k.KeyFlags ^
                               k.PixelSize ^ k.GlyphIndex;
        return size_t(small ^ (font >> 6) ^ font ^ (uint64_t(k.PixelSize) << 40) ^ (uint64_t(k.KeyFlags) << 48));
    }
};
