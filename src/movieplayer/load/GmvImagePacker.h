#pragma once
// State 32: packs the bitmaps of a movie into shared textures while the movie is bound. The
// player installs none; the binder makes one packer per binding of a movie that is not in
// the player's own format (whose exporter packed it already) and hands it each bitmap it
// makes. A load with a packer binds the whole movie before it returns.
#include <cstdint>

#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvResource;

class GmvImagePacker : public GRefCountImpl {
public:
    ~GmvImagePacker() override;
    // A bitmap (an image resource of use 1) the binding made under `bindIndex`.
    virtual void AddImageResource(GmvResource* image, uint32_t bindIndex) = 0;
    // The binding is complete: pack what was handed over.
    virtual void Finish() = 0;
    // The binding failed or was cancelled.
    virtual void Abort() = 0;
};

class GmvImagePackerState : public GmvStateRefBase {
public:
    GmvImagePackerState() : GmvStateRefBase(State_ImagePacker) {}
    ~GmvImagePackerState() override;
    // A packer (a reference for the caller) or null. New textures take their ids from
    // `textureIds`, which the binding shares with glyph preparation; `maker` and `record`
    // make the packed images' holders.
    virtual GmvImagePacker* MakePacker(uint32_t* textureIds, GmvImageMaker* maker, const GmvImageMakeRecord& record) = 0;
};
