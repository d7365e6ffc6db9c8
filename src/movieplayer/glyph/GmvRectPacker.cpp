/*
 * Packs rectangles onto pages: boxes are sorted tallest first, then each new page starts as one
 * free node that first-fit placement splits into guillotine children. Placed boxes are read back
 * from the page's node tree as placements, one range per page. Pack must follow the AddRect calls;
 * rejected boxes never reach a page.
 */
#include "movieplayer/glyph/GmvRectPacker.h"

#include <algorithm>
#include <vector>

void GmvRectPacker::Clear() {
    rects_.Clear();
    placements_.Clear();
    packs_.Clear();
    nodes_.Clear();
    rejected_.Clear();
    placedCount_ = 0;
}

void GmvRectPacker::AddRect(int32_t width, int32_t height, int32_t id) {
    if (width > 0 && height > 0 && width <= pageWidth_ && height <= pageHeight_)
        rects_.PushBack(Rect{width, height, id, false});
    else
        rejected_.PushBack(id);
}

void GmvRectPacker::Pack() {
    // Rejected ids and the boxes added stay; only the results of an earlier Pack are dropped.
    placements_.Clear();
    packs_.Clear();
    nodes_.Clear();
    const uint32_t n = rects_.GetSize();
    if (n == 0) return;
    // Tallest first, then widest; a stable order keeps equal boxes in the order they came.
    std::vector<Rect> sorted(n);
    for (uint32_t i = 0; i < n; ++i) sorted[i] = rects_[i];
    std::stable_sort(sorted.begin(), sorted.end(), [](const Rect& a, const Rect& b) {
        return a.height != b.height ? a.height > b.height : a.width > b.width;
    });
    for (uint32_t i = 0; i < n; ++i) {
        rects_[i] = sorted[i];
        rects_[i].placed = false;
    }
    // Sorted by height, the last box is the lowest; widths are not ordered, so their minimum needs
    // a scan.
    minWidth_ = rects_[n - 1].width;
    minHeight_ = rects_[n - 1].height;
    for (uint32_t i = 0; i < n; ++i) minWidth_ = std::min(minWidth_, rects_[i].width);
    placedCount_ = 0;
    // One page per pass, until every box has a place.
    while (placedCount_ < n) {
        nodes_.Clear();
        if (!nodes_.PushBack(Node{0, 0, pageWidth_, pageHeight_, -1, -1, -1})) return;
        const uint32_t before = placedCount_;
        PlaceInNode(0, 0);
        if (placedCount_ == before) return;  // cannot happen: every input fits an empty page
        const int32_t first = int32_t(placements_.GetSize());
        CollectPlacements();
        packs_.PushBack(PackRange{first, int32_t(placements_.GetSize()) - first});
    }
}

void GmvRectPacker::PlaceInNode(uint32_t nodeIndex, uint32_t start) {
    for (;;) {
        // A copy keeps the node's full size for sizing both children after self is narrowed to the
        // box.
        const Node node = nodes_[nodeIndex];
        // A node below the smallest width or height can hold no box left.
        if (node.width < minWidth_ || node.height < minHeight_) return;
        uint32_t found = rects_.GetSize();
        // Boxes are sorted tallest first, so the first fit is the tallest that fits.
        for (uint32_t i = start; i < rects_.GetSize(); ++i) {
            const Rect& r = rects_[i];
            if (!r.placed && r.width <= node.width && r.height <= node.height) {
                found = i;
                break;
            }
        }
        if (found == rects_.GetSize()) return;
        Rect& r = rects_[found];
        const uint32_t right = nodes_.GetSize();
        // Room right of the box, as tall as the box: a 300x48 box in a 1024x1024 node leaves
        // 724x48 here.
        if (!nodes_.PushBack(Node{node.x + r.width, node.y, node.width - r.width, r.height, -1, -1, -1})) return;
        const uint32_t below = nodes_.GetSize();
        // Room below, across the node's full width: 1024x976 in that example.
        if (!nodes_.PushBack(Node{node.x, node.y + r.height, node.width, node.height - r.height, -1, -1, -1})) return;
        Node& self = nodes_[nodeIndex];
        self.width = r.width;
        self.height = r.height;
        self.id = r.id;
        self.child1 = int32_t(right);
        self.child2 = int32_t(below);
        r.placed = true;
        ++placedCount_;
        // The right strip is filled by recursion, the room below by the next turn of the loop.
        PlaceInNode(right, start);
        nodeIndex = below;
    }
}

void GmvRectPacker::CollectPlacements() {
    for (uint32_t i = 0; i < nodes_.GetSize(); ++i)
        if (nodes_[i].child1 != -1) placements_.PushBack(Placement{nodes_[i].x, nodes_[i].y, nodes_[i].id});
}
