#pragma once
// Makes a resource when a movie is bound, from data the load run recorded (an image file
// reference, a decoded image, a font...). Creators are static objects, one per kind.
#include "movieplayer/kernel/GRefCount.h"

class GMemoryHeap;
class GmvLoadStateSet;
class GmvResource;

class GmvResourceCreator {
public:
    virtual ~GmvResourceCreator();
    // Puts the resource made from `data` into `out` (releasing what was there); false when
    // it cannot be made.
    virtual bool MakeResource(void* data, GCountedRef<GmvResource>* out, GmvLoadStateSet* states,
                              GMemoryHeap* heap) const = 0;
};
