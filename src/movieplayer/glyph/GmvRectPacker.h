#pragma once
// Places rectangles (glyph boxes in whole pixels) onto as few fixed-size pages as it can,
// page after page, each page a guillotine tree: a placed rectangle splits its node into the
// room right of it and the room below it.
#include <cstdint>

#include "movieplayer/shape/GmvPagedArray.h"

class GmvRectPacker {
public:
    struct Placement {
        int32_t x, y, id;
    };
    struct PackRange {
        int32_t first, count;  // range of placements on one page
    };

    GmvRectPacker() = default;
    GmvRectPacker(const GmvRectPacker&) = delete;
    GmvRectPacker& operator=(const GmvRectPacker&) = delete;

    void SetPageSize(int32_t width, int32_t height) {
        pageWidth_ = width;
        pageHeight_ = height;
    }
    int32_t GetPageWidth() const { return pageWidth_; }
    int32_t GetPageHeight() const { return pageHeight_; }

    void Clear();
    // A rectangle with a zero side or larger than a page is listed as rejected instead.
    void AddRect(int32_t width, int32_t height, int32_t id);
    void Pack();

    uint32_t GetPackCount() const { return packs_.GetSize(); }
    const PackRange& GetPack(uint32_t i) const { return packs_[i]; }
    const Placement& GetPlacement(uint32_t i) const { return placements_[i]; }
    uint32_t GetPlacementCount() const { return placements_.GetSize(); }
    uint32_t GetRejectedCount() const { return rejected_.GetSize(); }
    int32_t GetRejected(uint32_t i) const { return rejected_[i]; }

private:
    struct Rect {
        int32_t width, height, id;
        bool placed;
    };
    struct Node {
        int32_t x, y, width, height, id, child1, child2;
    };

    void PlaceInNode(uint32_t node, uint32_t start);
    void CollectPlacements();

    int32_t pageWidth_ = 1024, pageHeight_ = 1024;
    uint32_t placedCount_ = 0;
    int32_t minWidth_ = 0, minHeight_ = 0;
    GmvPagedArray<Rect, 256> rects_;
    GmvPagedArray<Placement, 256> placements_;
    GmvPagedArray<PackRange, 16> packs_;
    GmvPagedArray<Node, 256> nodes_;
    GmvPagedArray<int32_t, 64> rejected_;
};
