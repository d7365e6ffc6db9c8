/*
 * Packs glyph rectangles into horizontal bands of fixed-size textures and recycles the room least
 * recently used first. Bands are opened top to bottom as they are needed, and each band is carved
 * left to right into slots. Each slot holds a tree of rectangle nodes that Search splits, and
 * glyphs_ maps each key to its node. A slot is linked on up to three lists: its band's neighbour
 * list, the LRU list (head most recent) and the active list of slots still worth trying. Allocate
 * tries active slots, then a new slot, then two eviction scans from the LRU tail; Init must run
 * first so the band geometry is set.
 */
#include "movieplayer/glyph/GmvGlyphSlotQueue.h"

#include <algorithm>

void GmvGlyphSlotQueue::Init(int32_t packWidth, int32_t packHeight, int32_t textures, int32_t maxSlotHeight) {
    // Reset runs first so that no slot or node still refers to bands laid out for the old
    // geometry.
    Reset();
    // Slot and node coordinates are stored in uint16_t fields, hence the 0xFFFF ceiling.
    packWidth_ = std::clamp(packWidth, 0, 0xFFFF);
    packHeight_ = std::clamp(packHeight, 0, 0xFFFF);
    // A negative count read as unsigned is above the limit too.
    textures_ = (textures < 0 || textures > 32) ? 32 : textures;
    maxSlotHeight_ = std::max(maxSlotHeight, 0);
    // Only whole bands are counted. A pack height of 256 with a slot height of 48 gives 5 bands
    // per texture. A slot height of zero gives no bands, so OpenSlot never opens one.
    bandsPerTexture_ = maxSlotHeight_ > 0 ? packHeight_ / maxSlotHeight_ : 0;
    totalBands_ = textures_ * bandsPerTexture_;
}

void GmvGlyphSlotQueue::Reset() {
    bands_.clear();
    nodePool_.clear();
    freeNodes_.clear();
    slotPool_.clear();
    freeSlots_.clear();
    glyphs_.clear();
    slotCount_ = 0;
    lruHead_ = lruTail_ = activeHead_ = nullptr;
    // splitThreshold_ only shrinks as Allocate sees smaller glyphs; this is where it returns to
    // 10.
    splitThreshold_ = 10;
}

int32_t GmvGlyphSlotQueue::GetBandHeight(int32_t band) const {
    if (bandsPerTexture_ <= 0) return 0;
    // The last band row of each texture takes the remainder. With 5 bands of 48 in 256 rows, band
    // 9 is row 4 and gets 256 - 48*4 = 64 rows, while every other row gets maxSlotHeight_. Since
    // Allocate refuses heights above maxSlotHeight_, no band is too short for a glyph.
    const int32_t row = band % bandsPerTexture_;
    return row == bandsPerTexture_ - 1 ? packHeight_ - maxSlotHeight_ * row : maxSlotHeight_;
}

// Hands out a zeroed node, reusing freed ones last in, first out. The pool is a deque so that
// growing it keeps earlier node addresses valid, which the trees and glyphs_ depend on.
GmvGlyphRectNode* GmvGlyphSlotQueue::NewNode() {
    GmvGlyphRectNode* n;
    if (!freeNodes_.empty()) {
        n = freeNodes_.back();
        freeNodes_.pop_back();
    } else {
        n = &nodePool_.emplace_back();
    }
    *n = GmvGlyphRectNode{};
    return n;
}

// Returns a node, its whole Child subtree and every later Sibling to the free list. The caller
// must drop their glyphs_ entries first (ClearKeys) and unhook the chain from its parent.
void GmvGlyphSlotQueue::FreeTree(GmvGlyphRectNode* node) {
    // Iterative over siblings so that long chains cost no stack.
    while (node) {
        FreeTree(node->Child);
        GmvGlyphRectNode* next = node->Sibling;
        freeNodes_.push_back(node);
        node = next;
    }
}

// Takes a slot from the pool and gives it one free root node covering its span and the full band
// height. The band's texture index goes into the low bits of Flags. Leaving kInactive and kInUse
// clear makes IsActive true even though the slot is on no list yet, so callers link it themselves.
GmvGlyphSlot* GmvGlyphSlotQueue::NewSlot(GmvGlyphBand* band, int32_t x, int32_t width) {
    GmvGlyphSlot* s;
    if (!freeSlots_.empty()) {
        s = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        s = &slotPool_.emplace_back();
    }
    *s = GmvGlyphSlot{};
    s->X = uint16_t(x);
    s->Width = uint16_t(width);
    s->Flags = uint16_t(band->Texture & GmvGlyphSlot::kTextureMask);
    s->Band = band;
    s->Root = NewNode();
    *s->Root = GmvGlyphRectNode{};
    s->Root->X = uint16_t(x);
    s->Root->Y = band->Y;
    s->Root->Width = uint16_t(width);
    s->Root->Height = band->Height;
    s->Root->Slot = s;
    ++slotCount_;
    return s;
}

// Keys are cleared before the tree is freed so that no glyphs_ entry points at a recycled node.
void GmvGlyphSlotQueue::FreeSlot(GmvGlyphSlot* s) {
    ClearKeys(s->Root);
    FreeTree(s->Root);
    BandUnlink(s);
    LruUnlink(s);
    // Only active slots are on the active list; unlinking a slot that is not on it would overwrite
    // activeHead_.
    if (s->IsActive()) ActiveUnlink(s);
    freeSlots_.push_back(s);
    --slotCount_;
}

// The head is the most recently used end and the tail the least. A null neighbour means s is at
// that end, so the list's own head or tail pointer is rewritten instead.
void GmvGlyphSlotQueue::LruUnlink(GmvGlyphSlot* s) {
    (s->LruPrev ? s->LruPrev->LruNext : lruHead_) = s->LruNext;
    (s->LruNext ? s->LruNext->LruPrev : lruTail_) = s->LruPrev;
    s->LruPrev = s->LruNext = nullptr;
}

void GmvGlyphSlotQueue::MoveToLruHead(GmvGlyphSlot* s) {
    if (lruHead_ == s) return;
    // A slot is on the list if it has a neighbour or is the lone tail. A slot fresh from NewSlot
    // has neither, so it is only linked in.
    if (s->LruPrev || s->LruNext || lruTail_ == s) LruUnlink(s);
    s->LruNext = lruHead_;
    if (lruHead_) lruHead_->LruPrev = s;
    lruHead_ = s;
    if (!lruTail_) lruTail_ = s;
}

// Puts s where both eviction scans look first.
void GmvGlyphSlotQueue::MoveToLruTail(GmvGlyphSlot* s) {
    if (lruTail_ == s) return;
    if (s->LruPrev || s->LruNext || lruHead_ == s) LruUnlink(s);
    s->LruPrev = lruTail_;
    if (lruTail_) lruTail_->LruNext = s;
    lruTail_ = s;
    if (!lruHead_) lruHead_ = s;
}

void GmvGlyphSlotQueue::ActiveUnlink(GmvGlyphSlot* s) {
    (s->ActivePrev ? s->ActivePrev->ActiveNext : activeHead_) = s->ActiveNext;
    if (s->ActiveNext) s->ActiveNext->ActivePrev = s->ActivePrev;
    s->ActivePrev = s->ActiveNext = nullptr;
}

// Callers pass only slots that are not on the active list: fresh ones, or ones whose IsActive test
// failed.
void GmvGlyphSlotQueue::ActivatePushHead(GmvGlyphSlot* s) {
    s->Flags &= uint16_t(~GmvGlyphSlot::kInactive);
    s->ActivePrev = nullptr;
    s->ActiveNext = activeHead_;
    if (activeHead_) activeHead_->ActivePrev = s;
    activeHead_ = s;
}

// A null after inserts at the band's front, and First and Last are updated whenever s lands at
// either end. BandInsertBefore relies on this, since before->BandPrev is null for the first slot.
void GmvGlyphSlotQueue::BandInsertAfter(GmvGlyphSlot* after, GmvGlyphSlot* s) {
    GmvGlyphBand* b = s->Band;
    s->BandPrev = after;
    s->BandNext = after ? after->BandNext : b->First;
    (s->BandNext ? s->BandNext->BandPrev : b->Last) = s;
    (after ? after->BandNext : b->First) = s;
}

void GmvGlyphSlotQueue::BandInsertBefore(GmvGlyphSlot* before, GmvGlyphSlot* s) {
    BandInsertAfter(before->BandPrev, s);
}

void GmvGlyphSlotQueue::BandUnlink(GmvGlyphSlot* s) {
    GmvGlyphBand* b = s->Band;
    (s->BandPrev ? s->BandPrev->BandNext : b->First) = s->BandNext;
    (s->BandNext ? s->BandNext->BandPrev : b->Last) = s->BandPrev;
    s->BandPrev = s->BandNext = nullptr;
}

// A key is erased only while glyphs_ still points at this node, because Assign may since have
// moved the same key to another node.
void GmvGlyphSlotQueue::ClearKeys(GmvGlyphRectNode* node) {
    while (node) {
        if (node->HasKey) {
            auto it = glyphs_.find(node->Key);
            if (it != glyphs_.end() && it->second == node) glyphs_.erase(it);
            node->HasKey = false;
        }
        ClearKeys(node->Child);
        node = node->Sibling;
    }
}

// Frees every glyph in the slot but keeps its root node, resetting it to cover the whole slot
// again. The band's last slot also absorbs the band's uncarved width: with FreeWidth 30 and a last
// slot 40 wide, the result is a 70-wide empty slot and FreeWidth 0.
void GmvGlyphSlotQueue::Empty(GmvGlyphSlot* slot) {
    GmvGlyphRectNode* root = slot->Root;
    ClearKeys(root);
    FreeTree(root->Child);
    FreeTree(root->Sibling);
    GmvGlyphBand* band = slot->Band;
    if (slot == band->Last && band->FreeWidth > 0) {
        slot->Width = uint16_t(slot->Width + band->FreeWidth);
        band->FreeWidth = 0;
    }
    *root = GmvGlyphRectNode{};
    root->X = slot->X;
    root->Y = band->Y;
    root->Width = slot->Width;
    root->Height = band->Height;
    root->Slot = slot;
    // A cleared slot starts its miss count over and rejoins the active list.
    slot->Failures = 0;
    if (!slot->IsActive()) ActivatePushHead(slot);
}

// Cuts a slot down to width w so that a narrow glyph does not claim a whole wide slot, and the
// cut-off part becomes a new slot beside it. In the first case, an empty root, a slot at X 0 with
// width 100 and w 30 keeps 0..30, and the new slot gets 30..100.
void GmvGlyphSlotQueue::SplitRoot(GmvGlyphSlot* slot, int32_t w) {
    GmvGlyphRectNode* root = slot->Root;
    GmvGlyphBand* band = slot->Band;
    GmvGlyphSlot* made = nullptr;
    if (!root->Child && !root->Sibling) {
        made = NewSlot(band, slot->X + w, slot->Width - w);
        BandInsertAfter(slot, made);
        slot->Width = uint16_t(w);
        root->Width = uint16_t(w);
    } else if (root->Child && !root->Sibling && root->Y == band->Y && root->Height == band->Height &&
               root->Width > w * 2) {
        // The second case is the free area that MergeIntoNeighbour places over the old root, lying
        // at one edge of the slot. With slot 0..100, root 0..60 and w 20, rest is 40: the new slot
        // takes 0..40, and this slot becomes 40..100 with root 40..60. With root 40..100 instead,
        // the new slot takes 60..100, and this slot keeps 0..60 with root 40..60.
        const bool atLeft = root->X == slot->X;
        const bool atRight = root->X + root->Width == slot->X + slot->Width;
        if (atLeft == atRight) return;
        const int32_t rest = root->Width - w;
        if (atLeft) {
            made = NewSlot(band, slot->X, rest);
            BandInsertBefore(slot, made);
            slot->X = uint16_t(slot->X + rest);
            root->X = uint16_t(root->X + rest);
        } else {
            made = NewSlot(band, root->X + w, rest);
            BandInsertAfter(slot, made);
        }
        slot->Width = uint16_t(slot->Width - rest);
        root->Width = uint16_t(w);
    }
    // The new slot goes to the LRU tail so eviction considers it first, and onto the active list
    // so Allocate can fill it.
    if (made) {
        MoveToLruTail(made);
        ActivatePushHead(made);
    }
}

// Walks a sibling chain depth first. A taken node is passed over, but its Child chain (the pieces
// left beside its glyph) is searched. The first free node large enough is shrunk to w by h and
// returned without a key; Assign sets the key.
GmvGlyphRectNode* GmvGlyphSlotQueue::Search(GmvGlyphRectNode* node, int32_t w, int32_t h) {
    for (; node; node = node->Sibling) {
        if (node->HasKey) {
            if (GmvGlyphRectNode* found = Search(node->Child, w, h)) return found;
            continue;
        }
        if (node->Width < w || node->Height < h) continue;
        const int32_t hr = node->Width - w, vr = node->Height - h;
        const int32_t t = splitThreshold_;
        // Leftovers smaller than the threshold in both directions are not split off. They stay
        // unused until the slot is emptied.
        if (hr >= t || vr >= t) {
            auto copy = [&]() {
                GmvGlyphRectNode* n = NewNode();
                n->X = node->X;
                n->Y = node->Y;
                n->Width = node->Width;
                n->Height = node->Height;
                n->Slot = node->Slot;
                return n;
            };
            GmvGlyphRectNode* child = copy();
            GmvGlyphRectNode* sibling = nullptr;
            // The larger leftover becomes the child and keeps the node's full length. The smaller
            // one, if it reaches the threshold, becomes a sibling limited to the glyph's side. A
            // 40x30 node with a 10x20 glyph and threshold 10 gives hr 30 and vr 10: a 30x30 child
            // to the right and a 10x10 sibling below the glyph.
            if (hr > vr) {
                child->X = uint16_t(node->X + w);
                child->Width = uint16_t(hr);
                if (vr >= t) {
                    sibling = copy();
                    sibling->Y = uint16_t(node->Y + h);
                    sibling->Width = uint16_t(w);
                    sibling->Height = uint16_t(vr);
                }
            } else {
                child->Y = uint16_t(node->Y + h);
                child->Height = uint16_t(vr);
                if (hr >= t) {
                    sibling = copy();
                    sibling->X = uint16_t(node->X + w);
                    sibling->Width = uint16_t(hr);
                    sibling->Height = uint16_t(h);
                }
            }
            // The new child takes over the node's older children so that no leftover piece is
            // lost.
            child->Child = node->Child;
            node->Child = child;
            if (sibling) {
                // A node that already had a sibling keeps it behind the new one.
                sibling->Sibling = node->Sibling;
                node->Sibling = sibling;
            }
        }
        node->Width = uint16_t(w);
        node->Height = uint16_t(h);
        return node;
    }
    return nullptr;
}

// The root is cut down only while it is free and the glyph needs less than half the slot width.
GmvGlyphRectNode* GmvGlyphSlotQueue::TryPlace(GmvGlyphSlot* slot, int32_t w, int32_t h) {
    if (!slot->Root->HasKey && w * 2 < slot->Width) SplitRoot(slot, w);
    GmvGlyphRectNode* node = Search(slot->Root, w, h);
    if (!node) {
        // More than kMaxFailures misses (17 with the value 16) take the slot off the active list,
        // so Allocate stops trying it. Each hit takes one off the count, and Empty or
        // MergeIntoNeighbour bring the slot back.
        if (++slot->Failures > kMaxFailures && slot->IsActive()) {
            ActiveUnlink(slot);
            slot->Flags |= GmvGlyphSlot::kInactive;
        }
        return nullptr;
    }
    if (slot->Failures > 0) --slot->Failures;
    return node;
}

// Carves a new slot from the uncarved width at the right end of the newest band. When that width
// is short of w and bands remain, it first opens the next band, filling one texture's bands top to
// bottom before moving to the next texture.
GmvGlyphSlot* GmvGlyphSlotQueue::OpenSlot(int32_t w) {
    GmvGlyphBand* band = bands_.empty() ? nullptr : &bands_.back();
    if ((!band || band->FreeWidth < w) && int32_t(bands_.size()) < totalBands_) {
        const int32_t i = int32_t(bands_.size());
        GmvGlyphBand& b = bands_.emplace_back();
        b.Texture = uint16_t(i / bandsPerTexture_);
        b.Y = uint16_t(maxSlotHeight_ * (i % bandsPerTexture_));
        b.Height = uint16_t(GetBandHeight(i));
        b.FreeWidth = packWidth_;
        band = &b;
    }
    if (!band || band->FreeWidth < w) return nullptr;
    // A remainder too narrow for another slot of width w is folded in. FreeWidth 50 with w 30
    // gives one 50-wide slot, while FreeWidth 100 gives a 30-wide slot and leaves 70.
    const int32_t width = band->FreeWidth - w < w ? band->FreeWidth : w;
    // Slots are cut left to right, so the next X is packWidth_ - FreeWidth.
    GmvGlyphSlot* s = NewSlot(band, packWidth_ - band->FreeWidth, width);
    band->FreeWidth -= width;
    BandInsertAfter(band->Last, s);
    MoveToLruHead(s);
    ActivatePushHead(s);
    return s;
}

// Frees slot and hands its span to the next slot in the band, or to the previous one if slot is
// last; it returns null when slot is alone in the band. The span is read after Empty because Empty
// may have widened it with the band's uncarved width.
GmvGlyphSlot* GmvGlyphSlotQueue::MergeIntoNeighbour(GmvGlyphSlot* slot) {
    GmvGlyphSlot* nb = slot->BandNext ? slot->BandNext : slot->BandPrev;
    if (!nb) return nullptr;
    Empty(slot);
    const int32_t rx = slot->X, rw = slot->Width;
    GmvGlyphBand* band = slot->Band;
    FreeSlot(slot);
    GmvGlyphRectNode* root = nb->Root;
    const bool touches = rx + rw == root->X || root->X + root->Width == rx;
    // A free, unsplit, full-height root that touches the freed span just grows. Otherwise a new
    // free root covering the freed span is placed over the old root, where SplitRoot can later cut
    // it off.
    if (!root->HasKey && !root->Sibling && root->Y == band->Y && root->Height == band->Height && touches) {
        root->X = uint16_t(std::min<int32_t>(root->X, rx));
        root->Width = uint16_t(root->Width + rw);
    } else {
        GmvGlyphRectNode* top = NewNode();
        top->X = uint16_t(rx);
        top->Y = band->Y;
        top->Width = uint16_t(rw);
        top->Height = band->Height;
        top->Slot = nb;
        top->Child = root;
        nb->Root = top;
    }
    nb->X = uint16_t(std::min<int32_t>(nb->X, rx));
    nb->Width = uint16_t(nb->Width + rw);
    if (!nb->IsActive()) {
        nb->Failures = 0;
        ActivatePushHead(nb);
    }
    return nb;
}

// Looks at no more than slotCount_ / 2 + 1 slots from the LRU tail (6 of 10), counting locked ones
// it skips. The first unlocked slot wide enough is emptied and reused. A narrower one is merged
// into a neighbour, and the scan ends after trying that merged slot.
GmvGlyphRectNode* GmvGlyphSlotQueue::EvictFirstScan(int32_t w, int32_t h) {
    const uint32_t limit = slotCount_ / 2 + 1;
    uint32_t looked = 0;
    for (GmvGlyphSlot* s = lruTail_; s && looked < limit; ++looked) {
        GmvGlyphSlot* prev = s->LruPrev;
        if (s->IsInUse()) {
            s = prev;
            continue;
        }
        if (s->Width >= w) {
            Empty(s);
            return TryPlace(s, w, h);
        }
        GmvGlyphSlot* merged = MergeIntoNeighbour(s);
        if (!merged) {
            s = prev;
            continue;
        }
        return merged->Width >= w ? TryPlace(merged, w, h) : nullptr;
    }
    return nullptr;
}

// For each unlocked slot, starting from the LRU tail, it gathers that slot and the following slots
// in its band. It keeps going while they are unlocked and in the older half of the LRU list, until
// their widths reach w, then fuses the run into its first slot. With 10 slots, distance 4 from the
// tail qualifies (9 - 4 >= 4) but 5 does not.
GmvGlyphRectNode* GmvGlyphSlotQueue::EvictSecondScan(int32_t w, int32_t h) {
    std::unordered_map<const GmvGlyphSlot*, uint32_t> fromTail;
    uint32_t d = 0;
    for (GmvGlyphSlot* s = lruTail_; s; s = s->LruPrev) fromTail[s] = d++;
    const uint32_t n = d;
    std::vector<GmvGlyphSlot*> run;
    for (GmvGlyphSlot* start = lruTail_; start; start = start->LruPrev) {
        if (start->IsInUse()) continue;
        run.clear();
        int32_t total = 0;
        bool takeFree = false;
        for (GmvGlyphSlot* s = start; s; s = s->BandNext) {
            if (s != start) {
                const uint32_t t = fromTail[s];
                if (s->IsInUse() || n - 1 - t < t) break;
            }
            if (s->Width >= w) {
                Empty(s);
                return TryPlace(s, w, h);
            }
            run.push_back(s);
            total += s->Width;
            GmvGlyphBand* band = s->Band;
            // The band's last slot may also count the band's uncarved width.
            if (s == band->Last && band->FreeWidth > 0 && total + band->FreeWidth >= w) {
                total += band->FreeWidth;
                takeFree = true;
            }
            if (total < w) continue;
            // Setting Child to null after freeing it stops the later FreeSlot or Empty from
            // freeing it again. Members other than start are freed, and start's new width covers
            // them because the run is contiguous in the band.
            for (GmvGlyphSlot* r : run) {
                ClearKeys(r->Root);
                FreeTree(r->Root->Child);
                r->Root->Child = nullptr;
                if (r != start) FreeSlot(r);
            }
            // FreeWidth is zeroed before Empty, because start may now be the band's last slot and
            // Empty would otherwise add that width a second time.
            if (takeFree) band->FreeWidth = 0;
            start->Width = uint16_t(total);
            Empty(start);
            MoveToLruTail(start);
            return TryPlace(start, w, h);
        }
    }
    return nullptr;
}

// Marks the node taken and moves its slot to the LRU head. Any existing entry for the same key is
// overwritten while its old node keeps HasKey, which is why ClearKeys and Forget check the map
// before erasing.
GmvGlyphRectNode* GmvGlyphSlotQueue::Assign(GmvGlyphRectNode* node, const GmvGlyphRasterKey& key) {
    node->Key = key;
    node->HasKey = true;
    MoveToLruHead(node->Slot);
    glyphs_[key] = node;
    return node;
}

// Rejects sizes no band or slot can hold. The search then goes cheapest first: active slots, a
// fresh slot, then the two eviction scans.
GmvGlyphRectNode* GmvGlyphSlotQueue::Allocate(const GmvGlyphRasterKey& key, int32_t w, int32_t h) {
    if (h > maxSlotHeight_ || w <= 0 || h <= 0 || w > packWidth_) return nullptr;
    // The split threshold follows the smallest glyph side seen, so leftovers big enough for such a
    // glyph are kept.
    splitThreshold_ = std::min({splitThreshold_, w, h});
    for (GmvGlyphSlot* s = activeHead_; s;) {
        // next is read first because a failed TryPlace can unlink s from the active list and clear
        // its links.
        GmvGlyphSlot* next = s->ActiveNext;
        if (GmvGlyphRectNode* node = TryPlace(s, w, h)) return Assign(node, key);
        s = next;
    }
    if (GmvGlyphSlot* s = OpenSlot(w))
        if (GmvGlyphRectNode* node = TryPlace(s, w, h)) return Assign(node, key);
    if (GmvGlyphRectNode* node = EvictFirstScan(w, h)) return Assign(node, key);
    if (GmvGlyphRectNode* node = EvictSecondScan(w, h)) return Assign(node, key);
    return nullptr;
}

// Leaves the LRU order unchanged; Touch is what updates it.
GmvGlyphRectNode* GmvGlyphSlotQueue::Find(const GmvGlyphRasterKey& key) const {
    auto it = glyphs_.find(key);
    return it == glyphs_.end() ? nullptr : it->second;
}

void GmvGlyphSlotQueue::UnlockAll() {
    for (GmvGlyphSlot* s = lruHead_; s; s = s->LruNext) s->Flags &= uint16_t(~GmvGlyphSlot::kInUse);
}

bool GmvGlyphSlotQueue::HoldsFont(const GmvGlyphRectNode* node, const GmvFontResource* font) const {
    for (; node; node = node->Sibling) {
        if (node->HasKey && node->Key.Font == font) return true;
        if (HoldsFont(node->Child, font)) return true;
    }
    return false;
}

// Matching slots are gathered first because Empty and MoveToLruTail reorder the LRU list being
// walked.
void GmvGlyphSlotQueue::EvictFont(const GmvFontResource* font) {
    std::vector<GmvGlyphSlot*> hit;
    for (GmvGlyphSlot* s = lruHead_; s; s = s->LruNext)
        if (HoldsFont(s->Root, font)) hit.push_back(s);
    for (GmvGlyphSlot* s : hit) {
        Empty(s);
        MoveToLruTail(s);
    }
}

void GmvGlyphSlotQueue::EvictTexture(uint16_t texture) {
    std::vector<GmvGlyphSlot*> hit;
    for (GmvGlyphSlot* s = lruHead_; s; s = s->LruNext)
        if (s->GetTexture() == texture) hit.push_back(s);
    for (GmvGlyphSlot* s : hit) {
        Empty(s);
        MoveToLruTail(s);
    }
}

// The node keeps its shrunk glyph size, so Search sees it as a free rectangle of exactly that
// size.
void GmvGlyphSlotQueue::Forget(GmvGlyphRectNode* node) {
    if (!node->HasKey) return;
    auto it = glyphs_.find(node->Key);
    if (it != glyphs_.end() && it->second == node) glyphs_.erase(it);
    node->HasKey = false;
}
