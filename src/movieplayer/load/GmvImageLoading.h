#pragma once
// Images from files: the default image loader that decodes a file by its format, the
// placeholder shown where a user image cannot be loaded, and user images (the image URLs of
// movies and scripts) through the game's image loader (state 5).
#include <cstdint>

#include "movieplayer/image/GImage.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GFile;
class GImageTextureHolder;
class GMemoryHeap;
class GmvBitmapResource;
class GmvJpegCodecState;
class GmvLogSink;
class GmvPNGState;

// State 5: the game's loader of user images.
class GmvImageLoader : public GmvStateRefBase {
public:
    GmvImageLoader() : GmvStateRefBase(State_ImageLoader) {}
    ~GmvImageLoader() override;
    // A holder of the image at the URL (a reference for the caller), or null.
    virtual GImageTextureHolder* LoadImage(const char* url) = 0;
};

// The image of a JPEG, PNG, TGA or DDS file (`format` a GmvFileFormat code) in `heap`; null,
// with a message when a log is given, for a format without its decoder state or another
// format; null without a message when the decoder refuses the file. Font textures (use 3)
// of TGA files are read as alpha images.
GImage* LoadImageFile(GFile* file, uint32_t format, uint32_t use, GmvLogSink* log, GmvJpegCodecState* jpeg,
                      GmvPNGState* png, GMemoryHeap* heap);

// The 57 × 36 picture of the placeholder, and a holder of it; null when there is no memory.
GImage* MakePlaceholderPicture();
GImageTextureHolder* MakePlaceholderImage();

// An image resource (use 1) of the user image at the URL, made in `heap`; the placeholder
// stands in, with a message, when there is no image loader or it gives nothing. Null only
// when nothing could be allocated.
GmvBitmapResource* ImageLoader_LoadUserImage(const char* url, GmvImageLoader* loader, GmvLogSink* log,
                                             GMemoryHeap* heap);
