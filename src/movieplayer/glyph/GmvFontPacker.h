#pragma once
// Packs the glyphs of a movie's fonts into texture pages once: every font without texture
// glyphs gets them, drawn from page images that the image maker turns into image holders.
#include <cstdint>

#include "movieplayer/glyph/GmvGlyphPacker.h"

class GmvFontResource;
class GmvImageMaker;
class GmvLogSink;
class GmvStateRefBase;

class GmvFontPacker {
public:
    // The image maker is not counted; texture ids come from `textureIds` when given (the
    // binding's counter), else from the page numbers.
    GmvFontPacker(const GmvGlyphPackConfig& params, GmvImageMaker* maker, GmvStateRefBase* rendererBinding,
                  GmvLogSink* log, uint32_t* textureIds);

    // Fonts that already carry texture glyphs (stripped fonts) keep them; a font over the
    // glyph limit gets none and is drawn from outlines.
    void Pack(GmvFontResource* const* fonts, uint32_t count);

    // Makes a packer for the fonts of one movie and runs it; nothing without an image maker
    // or parameters.
    static void PackMovieFonts(GmvImageMaker* maker, GmvFontResource* const* fonts, uint32_t count,
                               const GmvGlyphPackConfig* params, GmvStateRefBase* rendererBinding, GmvLogSink* log,
                               uint32_t* textureIds);

private:
    GmvGlyphPacker packer_;
    GmvImageMaker* maker_;
    GmvStateRefBase* rendererBinding_;
    GmvLogSink* log_;
    uint32_t* textureIds_;
};
