#pragma once
// State 12: turns decoded images and image files into image holders for the renderer. The
// loader decides by the keep-CPU-images byte whether images are made while a file loads;
// the make operation comes with the image holders.
#include "movieplayer/load/GmvStateRefBase.h"

class GmvImageMaker : public GmvStateRefBase {
public:
    explicit GmvImageMaker(bool keepCpuImages = false)
        : GmvStateRefBase(State_ImageMaker), keepCpuImages_(keepCpuImages) {}
    ~GmvImageMaker() override;
    // A maker that keeps CPU images is not used while a file loads: its images are made
    // when the movie is bound.
    bool KeepsCpuImages() const { return keepCpuImages_; }

protected:
    bool keepCpuImages_;
};
