/*
 * Adapts the glyph-preparation interface to the font packer: the configuration is copied, the
 * image maker is counted while this object lives, and both go to every packing call.
 */
#include "movieplayer/glyph/GmvGlyphPackPreparation.h"

#include "movieplayer/glyph/GmvFontPacker.h"
#include "movieplayer/load/GmvImageMaker.h"

GmvGlyphPackPreparation::GmvGlyphPackPreparation(const GmvGlyphPackConfig& config, GmvImageMaker* maker)
    : config_(config), maker_(maker) {
    if (maker_) maker_->AddRef();
}

GmvGlyphPackPreparation::~GmvGlyphPackPreparation() {
    // Balances the AddRef taken in the constructor.
    if (maker_) maker_->Release();
}

void GmvGlyphPackPreparation::PrepareGlyphTextures(GmvFontResource* const* fonts, uint32_t count,
                                                   GmvStateRefBase* rendererBinding, GmvLogSink* log,
                                                   GMemoryHeap*, uint32_t* textureIds) {
    GmvFontPacker::PackMovieFonts(maker_, fonts, count, &config_, rendererBinding, log, textureIds);
}
