#pragma once
// What the binder needs of each loaded frame: how far the file was read, and the imports,
// fonts and resources to bind that the frame added. Records live in the movie's tag-data
// memory, zeroed, and are linked in frame order; the link is published with an atomic
// store because the binder may walk the list while the load run appends to it.
#include <atomic>
#include <cstdint>

class GmvImportRecord;
struct GmvFontRecord;
class GmvResourceCreator;

// A resource that each binding makes for itself: the creator, its data and the binding
// index the resource id resolves to.
struct GmvResourceToBind {
    const GmvResourceCreator* Creator = nullptr;
    void* Data = nullptr;
    uint32_t BindIndex = 0;
    GmvResourceToBind* Next = nullptr;
};

struct GmvFrameBindRecord {
    uint32_t FrameIndex = 0;
    uint32_t Bytes = 0;  // file bytes read up to the end of the frame
    uint32_t FontCount = 0;
    uint32_t ImportCount = 0;
    uint32_t ResourceCount = 0;
    GmvImportRecord* FirstImport = nullptr;
    GmvFontRecord* FirstFont = nullptr;
    GmvResourceToBind* FirstResource = nullptr;
    std::atomic<GmvFrameBindRecord*> Next{nullptr};
};
