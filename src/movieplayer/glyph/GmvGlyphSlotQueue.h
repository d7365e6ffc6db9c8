#pragma once
// Finds room for rasterized glyphs in the raster cache's textures. Each texture is cut into
// bands of the maximum slot height, bands into slots, and each slot holds a tree of glyph
// rectangles. Slots are recycled least recently used first; slots a frame still draws from
// are locked and passed over.
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "movieplayer/glyph/GmvGlyphRasterKey.h"

struct GmvGlyphSlot;

struct GmvGlyphRectNode {
    GmvGlyphRasterKey Key;
    bool HasKey = false;
    uint16_t X = 0, Y = 0, Width = 0, Height = 0;
    GmvGlyphRectNode* Child = nullptr;
    GmvGlyphRectNode* Sibling = nullptr;
    GmvGlyphSlot* Slot = nullptr;
    int16_t OriginX = 0, OriginY = 0;  // glyph origin inside the rectangle
};

struct GmvGlyphBand {
    uint16_t Texture = 0;
    uint16_t Y = 0, Height = 0;
    int32_t FreeWidth = 0;
    GmvGlyphSlot* First = nullptr;
    GmvGlyphSlot* Last = nullptr;
};

struct GmvGlyphSlot {
    static constexpr uint16_t kTextureMask = 0x3FFF;
    static constexpr uint16_t kInactive = 0x4000;
    static constexpr uint16_t kInUse = 0x8000;

    uint16_t X = 0, Width = 0;
    uint16_t Flags = 0;
    int32_t Failures = 0;
    GmvGlyphRectNode* Root = nullptr;
    GmvGlyphBand* Band = nullptr;
    GmvGlyphSlot* BandPrev = nullptr;
    GmvGlyphSlot* BandNext = nullptr;
    GmvGlyphSlot* LruPrev = nullptr;  // towards the most recently used end
    GmvGlyphSlot* LruNext = nullptr;
    GmvGlyphSlot* ActivePrev = nullptr;
    GmvGlyphSlot* ActiveNext = nullptr;

    uint16_t GetTexture() const { return uint16_t(Flags & kTextureMask); }
    bool IsInUse() const { return (Flags & kInUse) != 0; }
    bool IsActive() const { return (Flags & kInactive) == 0; }
};

class GmvGlyphSlotQueue {
public:
    static constexpr int32_t kMaxFailures = 16;

    using GlyphMap = std::unordered_map<GmvGlyphRasterKey, GmvGlyphRectNode*, GmvGlyphRasterKeyHash>;

    GmvGlyphSlotQueue() = default;
    GmvGlyphSlotQueue(const GmvGlyphSlotQueue&) = delete;
    GmvGlyphSlotQueue& operator=(const GmvGlyphSlotQueue&) = delete;

    // Packing area of each texture as the config gives it; no band when the height is below
    // the slot height.
    void Init(int32_t packWidth, int32_t packHeight, int32_t textures, int32_t maxSlotHeight);
    void Reset();

    GmvGlyphRectNode* Allocate(const GmvGlyphRasterKey& key, int32_t w, int32_t h);
    GmvGlyphRectNode* Find(const GmvGlyphRasterKey& key) const;
    void Touch(GmvGlyphRectNode* node) { MoveToLruHead(node->Slot); }
    void Lock(GmvGlyphRectNode* node) { node->Slot->Flags |= GmvGlyphSlot::kInUse; }
    void Unlock(GmvGlyphRectNode* node) { node->Slot->Flags &= uint16_t(~GmvGlyphSlot::kInUse); }
    void UnlockAll();
    // Takes a glyph back out of the cache (its image never arrived); the room stays free.
    void Forget(GmvGlyphRectNode* node);
    // Empties every slot holding a glyph of the font, or lying on the texture, and moves it
    // to the least recently used end.
    void EvictFont(const GmvFontResource* font);
    void EvictTexture(uint16_t texture);

    int32_t GetBandsPerTexture() const { return bandsPerTexture_; }
    int32_t GetTotalBands() const { return totalBands_; }
    uint32_t GetBandCount() const { return uint32_t(bands_.size()); }
    const GmvGlyphBand& GetBand(uint32_t i) const { return bands_[i]; }
    int32_t GetBandHeight(int32_t band) const;
    uint32_t GetSlotCount() const { return slotCount_; }
    int32_t GetSplitThreshold() const { return splitThreshold_; }
    const GlyphMap& GetGlyphs() const { return glyphs_; }
    GmvGlyphSlot* GetLruHead() const { return lruHead_; }
    GmvGlyphSlot* GetLruTail() const { return lruTail_; }
    GmvGlyphSlot* GetActiveHead() const { return activeHead_; }

private:
    GmvGlyphRectNode* NewNode();
    void FreeTree(GmvGlyphRectNode* node);
    GmvGlyphSlot* NewSlot(GmvGlyphBand* band, int32_t x, int32_t width);
    void FreeSlot(GmvGlyphSlot* slot);

    void LruUnlink(GmvGlyphSlot* s);
    void MoveToLruHead(GmvGlyphSlot* s);
    void MoveToLruTail(GmvGlyphSlot* s);
    void ActiveUnlink(GmvGlyphSlot* s);
    void ActivatePushHead(GmvGlyphSlot* s);
    void BandInsertAfter(GmvGlyphSlot* after, GmvGlyphSlot* s);
    void BandInsertBefore(GmvGlyphSlot* before, GmvGlyphSlot* s);
    void BandUnlink(GmvGlyphSlot* s);

    GmvGlyphRectNode* TryPlace(GmvGlyphSlot* slot, int32_t w, int32_t h);
    void SplitRoot(GmvGlyphSlot* slot, int32_t w);
    GmvGlyphRectNode* Search(GmvGlyphRectNode* node, int32_t w, int32_t h);
    GmvGlyphSlot* OpenSlot(int32_t w);
    GmvGlyphRectNode* EvictFirstScan(int32_t w, int32_t h);
    GmvGlyphRectNode* EvictSecondScan(int32_t w, int32_t h);
    void Empty(GmvGlyphSlot* slot);
    void ClearKeys(GmvGlyphRectNode* node);
    bool HoldsFont(const GmvGlyphRectNode* node, const GmvFontResource* font) const;
    GmvGlyphSlot* MergeIntoNeighbour(GmvGlyphSlot* slot);
    GmvGlyphRectNode* Assign(GmvGlyphRectNode* node, const GmvGlyphRasterKey& key);
    int32_t LruDistanceFromTail(const GmvGlyphSlot* s) const;

    int32_t packWidth_ = 0, packHeight_ = 0, textures_ = 0, maxSlotHeight_ = 0;
    int32_t bandsPerTexture_ = 0, totalBands_ = 0;
    int32_t splitThreshold_ = 10;
    std::deque<GmvGlyphBand> bands_;
    std::deque<GmvGlyphRectNode> nodePool_;
    std::vector<GmvGlyphRectNode*> freeNodes_;
    std::deque<GmvGlyphSlot> slotPool_;
    std::vector<GmvGlyphSlot*> freeSlots_;
    uint32_t slotCount_ = 0;
    GmvGlyphSlot* lruHead_ = nullptr;
    GmvGlyphSlot* lruTail_ = nullptr;
    GmvGlyphSlot* activeHead_ = nullptr;
    GlyphMap glyphs_;
};
