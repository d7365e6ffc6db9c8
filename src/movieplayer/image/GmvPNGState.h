#pragma once
// State 33: decodes PNG files into RGB or RGBA images. The game also calls ReadPngImage
// directly for the icon and help images of its archives.
#include "movieplayer/image/GImage.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GFile;
class GMemoryHeap;

// The image (in `heap`, the global heap when null) as Format_Rgb24 or Format_Rgba32, 8 bits
// per channel whatever the file holds; null for a file that is not a whole PNG. Nothing is
// logged: the caller reports its own failure.
GImage* ReadPngImage(GFile* file, GMemoryHeap* heap);

class GmvPNGState : public GmvStateRefBase {
public:
    GmvPNGState() : GmvStateRefBase(State_PNG) {}
    ~GmvPNGState() override;
    virtual GImage* ReadImage(GFile* file, GMemoryHeap* heap) { return ReadPngImage(file, heap); }
};
