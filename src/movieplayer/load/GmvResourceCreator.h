#pragma once
// Makes a resource when a movie is bound, from data the load run recorded (an image file
// reference, a decoded image, a font...). Creators are static objects, one per kind.
#include "movieplayer/kernel/GRefCount.h"

class GMemoryHeap;
class GmvBindingData;
class GmvLoadStateSet;
class GmvResource;

// What a creator makes its resource for: the states of the binding's load and the binding
// being made (its imports are bound before the frame's resources).
struct GmvBindContext {
    GmvLoadStateSet* States = nullptr;
    GmvBindingData* Binding = nullptr;
};

class GmvResourceCreator {
public:
    virtual ~GmvResourceCreator();
    // Puts the resource made from `data` into `out` (releasing what was there); false when
    // it cannot be made.
    virtual bool MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                              GMemoryHeap* heap) const = 0;
};
