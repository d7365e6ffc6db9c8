#pragma once
// The font cache of the text renderer. So far it holds the size rules of the raster glyph
// cache: the nominal pixel sizes that glyphs are rasterized at
// when the text is not steady (so that nearby sizes share cached glyphs), and the test that
// admits a glyph to the cache by its height in pixels.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"

class GmvFontCache {
public:
    static constexpr int32_t kNominalCount = 27;
    static constexpr int32_t kNominal[kNominalCount] = {0,  2,  4,  6,  8,  12, 16,  18,  22,  26,  32,  36,  40, 45,
                                                        50, 56, 64, 72, 80, 90, 108, 128, 147, 168, 194, 222, 256};

    // The nominal size for a pixel height: the first size not below height + (height + 3) / 4;
    // 255 from there on. Heights of 178 to 204 answer 256, which no raster key can hold.
    static int32_t GetNominalSize(int32_t pixelHeight);

    // Glyph bounds in 1/1024 em. A blurred glyph is admitted whatever its height, as its
    // halo is what the raster cache draws; a size that a key cannot hold never is.
    bool GlyphFitsRasterCache(const GRect<float>& bounds, float fontSize, float heightScale, bool hasBlur,
                              bool exactSize, float ratio) const;

    // Slot layout of the raster textures, from the texture config.
    int32_t MaxSlotHeight = 48;
    int32_t SlotPadding = 2;
    static bool FitsKeySize(int32_t size) { return size >= 0 && size <= 255; }
};
