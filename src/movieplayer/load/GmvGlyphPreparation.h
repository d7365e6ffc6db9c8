#pragma once
// State 17: prepares the glyph textures of the fonts a frame brings, once the frame is
// bound. The player installs none; a game or a tool that packs glyphs into textures does.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"

class GMemoryHeap;
class GmvFontResource;
class GmvLogSink;

class GmvGlyphPreparation : public GmvStateRefBase {
public:
    GmvGlyphPreparation() : GmvStateRefBase(State_GlyphPreparation) {}
    ~GmvGlyphPreparation() override;

    // `fonts` are the frame's font resources as the binding resolved them; `rendererBinding`
    // is state 1 of the load (or null); new textures take their ids from `textureIds`, which
    // the binding shares with its image packer.
    virtual void PrepareGlyphTextures(GmvFontResource* const* fonts, uint32_t count, GmvStateRefBase* rendererBinding,
                                      GmvLogSink* log, GMemoryHeap* heap, uint32_t* textureIds) = 0;
};
