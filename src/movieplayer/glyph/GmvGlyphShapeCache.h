#pragma once
// Ready-made outlines of glyphs, shared by vector text and the rasterizer: one per font,
// glyph, hinted size and synthetic style, recycled least recently used first. Synthetic
// styles stand in for missing faces: faux bold widens the outline sideways, faux italic
// shears it. Outlines are in font units of a 1024-unit em with y growing downwards.
#include <cstdint>
#include <list>
#include <unordered_map>
#include <unordered_set>

#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/shape/GmvStroker.h"

class GmvLogSink;

// A glyph outline as the cache made it, counted so that a frame may hold it past eviction.
class GmvGlyphOutline : public GRefCountImpl {
public:
    GmvFlattenedShape Shape;
    GRect<float> Bounds;
    // The font's own outline it was made from: vector text draws it, so that its meshes stay
    // cached under one shape for as long as the entry lives.
    GCountedRef<GmvShape> Source;
    // A bold or italic outline as a shape vector text can draw, made on first use
    // (coordinates 20 to the font unit).
    GCountedRef<GmvShapeMeshProvider> Styled;
};

class GmvGlyphShapeCache : public GmvFontResourceHandler {
public:
    enum Style : uint8_t { Style_Italic = 0x1, Style_Bold = 0x2 };
    static constexpr int32_t kDefaultCapacity = 512;

    struct Key {
        const GmvFontResource* Font;
        uint16_t Glyph;
        uint8_t Size;
        uint8_t StyleBits;
        bool operator==(const Key&) const = default;
    };
    // The font takes part with its full pointer, so that two fonts never share entries.
    struct KeyHash {
        size_t operator()(const Key& k) const {
            const uint64_t font = uint64_t(reinterpret_cast<uintptr_t>(k.Font));
            return size_t(font ^ (font >> 6) ^ k.Glyph ^ (uint64_t(k.Size) << 16) ^ (uint64_t(k.StyleBits) << 24));
        }
    };

    GmvGlyphShapeCache();
    ~GmvGlyphShapeCache() override;
    GmvGlyphShapeCache(const GmvGlyphShapeCache&) = delete;
    GmvGlyphShapeCache& operator=(const GmvGlyphShapeCache&) = delete;

    void SetCapacity(int32_t n) { capacity_ = n; }
    void SetStyleSettings(float italicAngle, float boldRatio);
    float GetItalicAngle() const { return italicAngle_; }
    float GetBoldRatio() const { return boldRatio_; }
    const GMatrix2D& GetItalicShear() const { return shear_; }

    // The outline with a reference for the caller, or null when the font has none. `lock`
    // keeps the entry from eviction until UnlockAll. When the cache is full and its oldest
    // entries are locked, the oldest unlocked one goes; when every entry is locked the cache
    // grows past its capacity rather than lose the glyph, and warns once per renderer event.
    GmvGlyphOutline* GetGlyphShape(GmvFontResource* font, int glyph, uint32_t hintedSize, bool bold, bool italic,
                                   bool lock, GmvLogSink* log);
    void UnlockAll();
    void AllowWarning() { warn_ = true; }
    void RemoveFont(const GmvFontResource* font);
    void Clear();
    void OnDispose(GmvFontResource* resource) override;

    uint32_t GetCount() const { return uint32_t(entries_.size()); }
    int32_t GetCapacity() const { return capacity_; }
    bool Contains(const Key& k) const { return index_.count(k) != 0; }

    static constexpr float kDefaultBoldRatio = 0.055f;
    static constexpr float kDefaultItalicAngle = 0.3f;
    // The outline is stretched this much vertically while it is offset, so that the offset
    // moves vertical edges by its full amount and horizontal ones by a thousandth of it.
    static constexpr float kBoldStretch = 1000.0f;

    // x' = x + tan(-angle) * y: points above the baseline (negative y) lean right.
    static GMatrix2D MakeItalicShear(float angle);

    // The sign that makes a positive offset grow the glyph: that of the contour reaching
    // furthest out (the last one to widen the running bounds), by its shoelace sum.
    static float OutlineSign(const GmvFlattenedShape& outline);

    // Replaces `out` with the styled copy of `outline`: widened by boldRatio x 1024 units in
    // all when `bold`, then sheared by the italic matrix when `italic`.
    static void BuildStyledOutline(const GmvFlattenedShape& outline, bool bold, bool italic, float boldRatio,
                                   const GMatrix2D& shear, GmvStroker* stroker, GmvFlattenedShape* out);

private:
    struct Entry {
        Key K;
        bool Locked;
        GmvGlyphOutline* Outline;
    };
    using List = std::list<Entry>;  // most recent first

    void Erase(List::iterator it);

    int32_t capacity_ = kDefaultCapacity;
    float italicAngle_ = kDefaultItalicAngle;
    float boldRatio_ = kDefaultBoldRatio;
    GMatrix2D shear_;
    bool warn_ = true;
    List entries_;
    std::unordered_map<Key, List::iterator, KeyHash> index_;
    std::unordered_set<GmvFontResource*> fonts_;
    GmvStroker stroker_;
};
