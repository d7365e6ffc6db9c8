#pragma once
// The makers of image resources when a movie is bound, one static object each: a decoded
// image the load kept for the binding (deferred image), an image file the movie names
// (external image, shared through the resource library), and a region of another image
// (sub-image).
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/load/GmvResourceCreator.h"

class GmvBitmapResource;

// What the image-region tag names: a region of the image with the id ImageId OR 0x90000,
// in that image's pixels, or of a source given directly.
class GmvImageRegion : public GRefCountNTSImpl {
public:
    ~GmvImageRegion() override;

    uint32_t ImageId = 0;
    GmvBitmapResource* Source = nullptr;  // counted, when given
    GRect<int32_t> Region;
};

// `data` is the GImage (null: nothing is made).
class GmvDeferredImageCreator : public GmvResourceCreator {
public:
    static const GmvDeferredImageCreator& Instance();
    bool MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                      GMemoryHeap* heap) const override;
};

// `data` is the GmvImageFileInfo. A file that cannot be loaded is logged and leaves its id
// without a resource; the binding goes on.
class GmvExternalImageCreator : public GmvResourceCreator {
public:
    static const GmvExternalImageCreator& Instance();
    bool MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                      GMemoryHeap* heap) const override;
};

// `data` is the GmvImageRegion.
class GmvSubImageCreator : public GmvResourceCreator {
public:
    static const GmvSubImageCreator& Instance();
    bool MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                      GMemoryHeap* heap) const override;
};
