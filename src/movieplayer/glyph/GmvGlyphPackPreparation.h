#pragma once
// State 17 over the glyph packer: when a binding meets a frame's fonts, their glyphs are
// packed into texture pages once and every font gets the texture glyphs it draws from.
#include <cstdint>

#include "movieplayer/glyph/GmvGlyphPacker.h"
#include "movieplayer/load/GmvGlyphPreparation.h"

class GmvImageMaker;

class GmvGlyphPackPreparation : public GmvGlyphPreparation {
public:
    // The image maker turns page images into image holders (a reference is kept).
    GmvGlyphPackPreparation(const GmvGlyphPackConfig& config, GmvImageMaker* maker);
    ~GmvGlyphPackPreparation() override;

    // Fonts that already carry texture glyphs (stripped fonts) keep them.
    void PrepareGlyphTextures(GmvFontResource* const* fonts, uint32_t count, GmvStateRefBase* rendererBinding,
                              GmvLogSink* log, GMemoryHeap* heap, uint32_t* textureIds) override;

    const GmvGlyphPackConfig& GetConfig() const { return config_; }

private:
    GmvGlyphPackConfig config_;
    GmvImageMaker* maker_;
};
