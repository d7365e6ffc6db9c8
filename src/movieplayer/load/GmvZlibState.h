#pragma once
// State 30: reads zlib-compressed data for the loader, in two ways: an inflating file over a
// compressed movie file, and the inflation of a zlib block inside a tag straight from the
// tag stream.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"

class GFile;
class GmvStream;

class GmvZlibState : public GmvStateRefBase {
public:
    GmvZlibState() : GmvStateRefBase(State_Zlib) {}
    ~GmvZlibState() override;

    // A file that reads the inflated bytes of `source` from its position on, made in the
    // heap that holds this state; one reference for the caller.
    virtual GFile* CreateInflatingFile(GFile* source);
    // Inflates the zlib block at the stream's position into `destination` (the part the
    // block does not fill is zeroed) and leaves the stream just after the block. 0 on
    // success, else zlib's error code (logged).
    virtual int Gmv_InflateWrapper(GmvStream* stream, uint8_t* destination, int size);
};
