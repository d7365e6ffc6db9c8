#pragma once
// State 12: turns decoded images and image files into image holders for the renderer. The
// loader decides by the keep-CPU-images byte whether images are made while a file loads; a
// maker that keeps CPU images hands out holders of the images themselves.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"

class GFile;
class GImage;
class GImageTextureHolder;
class GMemoryHeap;
class GmvFileOpener;
class GmvImageFileInfo;
class GmvJpegCodecState;
class GmvLogSink;
class GmvPNGState;

// What to make a holder of: a decoded image (kind 1) or an image file a movie names (kind 2),
// with the states that open and decode files and the heap the holder goes to (the global
// heap when null).
struct GmvImageMakeRecord {
    enum Kind : uint32_t { Kind_Image = 1, Kind_File = 2 };

    uint32_t RecordKind = Kind_Image;
    uint32_t Use = 1;
    GImage* Image = nullptr;
    const GmvImageFileInfo* File = nullptr;
    GmvFileOpener* Opener = nullptr;
    GmvStateRefBase* RendererBinding = nullptr;
    GmvLogSink* Log = nullptr;
    GmvJpegCodecState* Jpeg = nullptr;
    GmvPNGState* Png = nullptr;
    GMemoryHeap* Heap = nullptr;
    // The caller runs on a loader thread.
    bool OnThread = false;
};

class GmvImageMaker : public GmvStateRefBase {
public:
    explicit GmvImageMaker(bool keepCpuImages = false)
        : GmvStateRefBase(State_ImageMaker), keepCpuImages_(keepCpuImages) {}
    ~GmvImageMaker() override;
    // A maker that keeps CPU images is not used while a file loads: its images are made
    // when the movie is bound.
    bool KeepsCpuImages() const { return keepCpuImages_; }

    // The holder (a reference for the caller), or null: a file that cannot be opened or
    // decoded, or, for a maker that does not keep CPU images, no renderer (state 1) to make
    // textures with or a texture that cannot be made. A maker that keeps CPU images, or a
    // renderer that keeps images, gives a holder of the image; a loader thread that may not
    // make textures gives one that makes its texture on first use and drops the image;
    // otherwise the texture is made now and the holder has no image. A record of another
    // kind gives an empty holder.
    virtual GImageTextureHolder* Make(const GmvImageMakeRecord& record);

protected:
    bool keepCpuImages_;
};
