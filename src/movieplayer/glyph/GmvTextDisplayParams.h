#pragma once
// The effect settings of one text for one frame: how its glyphs are rasterized, how the
// filtered copy (drop shadow or glow) is, and that copy's colour and offset.
#include <cstdint>

struct GmvTextDisplayParams {
    // The raster-key template of one layer: the key's flag bits, blur in 1/16 pixel and
    // strength in 1/16.
    struct Half {
        uint8_t Flags = 0;
        uint8_t BlurX = 0;
        uint8_t BlurY = 0;
        uint8_t Strength = 16;
        uint8_t Options = 0;  // bit 0: no horizontal smoothing
        bool operator==(const Half&) const = default;
        bool HasBlur() const { return BlurX != 0 || BlurY != 0; }
    };

    Half Glyph;
    Half Filter;
    uint32_t FilterColor = 0;  // 0xAARRGGBB; 0 draws no filter layer
    int16_t FilterOffsetX = 0, FilterOffsetY = 0;  // twips

    bool operator==(const GmvTextDisplayParams&) const = default;
};
