#pragma once
// The key under which the resource library shares an image file loaded from a URL: the
// file's location, the two states of the load that asked for it, the heap that holds the
// image and how it is made from the file (key kind 2). The same URL with another heap, other
// states or another use is another image.
#include <cstdint>

#include "movieplayer/kernel/GmvResource.h"
#include "movieplayer/load/GmvUrlComposer.h"

class GMemoryHeap;
class GmvImageFileInfo;
class GmvStateRefBase;

class GmvImageFileKey : public GmvKeyInterface {
public:
    static const GmvImageFileKey& Interface();

    // Stores a new key in `holder` (the global heap holds its data when no heap is given).
    // With `file`, how the image is made from the file (format, use, target size) is part of
    // the key: a font texture of a file is another image than a bitmap of it.
    static bool Create(GmvIndirectRef* holder, const GmvURLLocation& location, GmvStateRefBase* stateA,
                       GmvStateRefBase* stateB, GMemoryHeap* heap, const GmvImageFileInfo* file = nullptr);

    void AddRef(uintptr_t data) const override;
    void Release(uintptr_t data) const override;
    uint32_t KindOf(uintptr_t) const override { return 2; }
    uint32_t HashOf(uintptr_t data) const override;
    bool SameKey(uintptr_t data, const GmvIndirectRef& other) const override;
    const char* UrlOf(uintptr_t data) const override;
};
