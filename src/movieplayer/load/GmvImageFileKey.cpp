/*
 * Builds and compares the keys the resource table uses for image files. Create stores the
 * location, both states, the heap and the file's making settings in a counted block. The table
 * then calls the interface's AddRef, Release, HashOf, SameKey and UrlOf with that block's address.
 */
#include "movieplayer/load/GmvImageFileKey.h"

#include "movieplayer/load/GmvImageFileInfo.h"
#include "movieplayer/load/GmvStateRefBase.h"

namespace {

struct ImageKeyData : GRefCountImpl {
    uint32_t locationKind = 0;
    GString url;
    GCountedRef<GmvStateRefBase> stateA, stateB;
    GMemoryHeap* heap = nullptr;
    // Format, use and target size of the image made from the file.
    uint32_t format = 0, use = 0;
    uint16_t width = 0, height = 0;
};

const ImageKeyData* Data(uintptr_t data) { return reinterpret_cast<const ImageKeyData*>(data); }

}  // namespace

const GmvImageFileKey& GmvImageFileKey::Interface() {
    static const GmvImageFileKey keys;
    return keys;
}

bool GmvImageFileKey::Create(GmvIndirectRef* holder, const GmvURLLocation& location, GmvStateRefBase* stateA,
                             GmvStateRefBase* stateB, GMemoryHeap* heap, const GmvImageFileInfo* file) {
    GMemoryHeap* home = heap ? heap : GMemoryHeap::GetGlobalHeap();
    auto* d = new (home) ImageKeyData;
    if (!d) return false;
    d->locationKind = location.LocationKind;
    d->url = location.Url;
    d->stateA = GCountedRef<GmvStateRefBase>(stateA);
    d->stateB = GCountedRef<GmvStateRefBase>(stateB);
    // The heap is stored as given, not the one allocated from, so a null heap and the global heap
    // make different keys.
    d->heap = heap;
    if (file) {
        d->format = file->Format;
        d->use = file->ImageUse;
        d->width = file->TargetWidth;
        d->height = file->TargetHeight;
    }
    *holder = GmvIndirectRef(&Interface(), reinterpret_cast<uintptr_t>(d));
    // Drops the reference from creation; from here the block lives through the reference that
    // holder keeps.
    d->Release();
    return true;
}

void GmvImageFileKey::AddRef(uintptr_t data) const { const_cast<ImageKeyData*>(Data(data))->AddRef(); }

void GmvImageFileKey::Release(uintptr_t data) const { const_cast<ImageKeyData*>(Data(data))->Release(); }

uint32_t GmvImageFileKey::HashOf(uintptr_t data) const {
    const ImageKeyData* d = Data(data);
    // The URL's bytes are hashed, and the location kind is mixed in.
    const uint32_t url = GString::HashBytes(d->url.ToCStr(), d->url.GetSize(), 5381) ^ d->locationKind;
    const uint32_t mixed = uint32_t(reinterpret_cast<uintptr_t>(d->heap) ^ reinterpret_cast<uintptr_t>(d->stateA.Get()) ^
                                    reinterpret_cast<uintptr_t>(d->stateB.Get()));
    // Use goes to the top byte, so use 3 adds 0x03000000 while format stays low. Width and height
    // are left out of the hash but SameKey still compares them, so keys that differ only in size
    // hash alike yet stay distinct.
    return url ^ (mixed >> 7) ^ mixed ^ (d->use << 24) ^ d->format;
}

bool GmvImageFileKey::SameKey(uintptr_t data, const GmvIndirectRef& other) const {
    // Keys of another interface never match, and only after this check is the other data read as
    // this block.
    if (other.GetKeyInterface() != this) return false;
    const ImageKeyData* a = Data(data);
    const ImageKeyData* b = Data(other.GetKeyData());
    return a->heap == b->heap && a->stateA.Get() == b->stateA.Get() && a->stateB.Get() == b->stateB.Get() &&
           a->format == b->format && a->use == b->use && a->width == b->width && a->height == b->height &&
           a->url == b->url;
}

const char* GmvImageFileKey::UrlOf(uintptr_t data) const { return Data(data)->url.ToCStr(); }
