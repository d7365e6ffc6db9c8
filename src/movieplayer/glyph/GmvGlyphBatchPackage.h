#pragma once
// What a line buffer draws its raster glyphs from, frame after frame: one textured quad per
// glyph, grouped by texture and layer (the filtered copy first, then the glyphs), and per
// glyph the key and cache node it was placed from so that the package can be confirmed
// without being rebuilt. The font cache that made it owns it; its memory comes from the
// heap it was made in.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movieplayer/glyph/GmvGlyphRasterKey.h"
#include "movieplayer/kernel/GHeapAllocator.h"
#include "movieplayer/render/GRenderBackend.h"

class GImageTextureHolder;
class GmvFontCache;
struct GmvGlyphRectNode;
struct GmvGlyphPackageLink;

struct GmvGlyphBatchPackage {
    template <class T>
    using HeapArray = std::vector<T, GHeapAllocator<T>>;

    struct Item {
        GmvGlyphRasterKey Key;
        GmvGlyphRectNode* Node = nullptr;  // none for a prerendered glyph
        uint16_t Size1 = 0;                // after the build: the glyph's font size in whole pixels
        uint16_t Size2 = 256;
        GRenderTexture* Texture = nullptr;
        uint16_t ImageWidth = 0, ImageHeight = 0;
        // The image of a prerendered glyph, whose texture the item must still find there.
        GImageTextureHolder* Holder = nullptr;
    };
    struct Range {
        GRenderTexture* Texture = nullptr;
        uint8_t Layer = 0;
        HeapArray<GmvTexturedQuad> Quads;
    };

    explicit GmvGlyphBatchPackage(GMemoryHeap* heap = nullptr)
        : Items(GHeapAllocator<Item>(heap)), Ranges(GHeapAllocator<Range>(heap)),
          Fonts(GHeapAllocator<const GmvFontResource*>(heap)) {}

    GmvFontCache* Owner = nullptr;
    GmvGlyphPackageLink* Link = nullptr;  // its place in the owner's package list
    bool HasBatch = false;
    bool HasVectorGlyphs = false;  // some glyph has no texture and is drawn as an outline
    bool Incomplete = false;       // some glyph found no room in the raster cache
    HeapArray<Item> Items;
    HeapArray<Range> Ranges;
    HeapArray<const GmvFontResource*> Fonts;

    void Empty() {
        HasBatch = HasVectorGlyphs = Incomplete = false;
        Items.clear();
        Ranges.clear();
        Fonts.clear();
    }
    bool RefersTo(const GmvFontResource* font) const {
        for (const GmvFontResource* f : Fonts)
            if (f == font) return true;
        return false;
    }
    // The range of quads of that texture and layer, made when missing.
    Range& RangeOf(GRenderTexture* texture, uint8_t layer) {
        for (Range& r : Ranges)
            if (r.Texture == texture && r.Layer == layer) return r;
        Ranges.push_back(Range{texture, layer, HeapArray<GmvTexturedQuad>(Ranges.get_allocator())});
        return Ranges.back();
    }
    uint32_t GetQuadCount() const {
        uint32_t n = 0;
        for (const Range& r : Ranges) n += uint32_t(r.Quads.size());
        return n;
    }
};

struct GmvGlyphPackageLink {
    GmvGlyphPackageLink* Prev = nullptr;
    GmvGlyphPackageLink* Next = nullptr;
    GmvGlyphBatchPackage* Package = nullptr;
};

// The packages a font cache made, oldest first: a doubly linked list whose links are taken
// from blocks of 127 in the cache's heap and go back to a free list when their package
// leaves, so that packages coming and going do not allocate.
class GmvGlyphPackageList {
public:
    static constexpr size_t kLinksPerBlock = 127;

    explicit GmvGlyphPackageList(GMemoryHeap* heap) : heap_(heap) {}
    ~GmvGlyphPackageList();
    GmvGlyphPackageList(const GmvGlyphPackageList&) = delete;
    GmvGlyphPackageList& operator=(const GmvGlyphPackageList&) = delete;

    // False, and the package left out, when no link can be had.
    bool Add(GmvGlyphBatchPackage* package);
    // A package of the list leaves it; others are ignored.
    void Remove(GmvGlyphBatchPackage* package);
    template <class Fn>
    void ForEach(Fn fn) const {
        for (GmvGlyphPackageLink* l = head_.Next; l != &head_; l = l->Next) fn(l->Package);
    }
    size_t GetSize() const { return size_; }
    size_t GetBlockCount() const { return blockCount_; }

private:
    struct Block {
        Block* Next;
        GmvGlyphPackageLink Links[kLinksPerBlock];
    };

    GMemoryHeap* heap_;
    GmvGlyphPackageLink head_{&head_, &head_, nullptr};
    GmvGlyphPackageLink* free_ = nullptr;
    Block* blocks_ = nullptr;
    size_t size_ = 0, blockCount_ = 0;
};
