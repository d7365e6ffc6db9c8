/*
 * Caches styled glyph outlines keyed by font, glyph, hinted size and style bits, in a list kept in
 * recency order with a hash map from key to list position. GetGlyphShape moves a hit to the front.
 * On a miss it flattens the font's shape into font units, widens and shears it through
 * BuildStyledOutline, and inserts it at the front, evicting the least recent unlocked entry when
 * full. The cache registers as a handler on each font it serves, so a disposed font's entries go.
 */
#include "movieplayer/glyph/GmvGlyphShapeCache.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/shape/GmvShape.h"

GMatrix2D GmvGlyphShapeCache::MakeItalicShear(float angle) {
    // tan(0.3) is about 0.309, so at the default angle a point at y = -1000 moves 309 units right;
    // the lower-left term tan(0) is zero.
    return GMatrix2D(1.0f, std::tan(-angle), 0.0f, std::tan(0.0f), 1.0f, 0.0f);
}

float GmvGlyphShapeCache::OutlineSign(const GmvFlattenedShape& outline) {
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    double deciding = 0;
    for (uint32_t i = 0; i < outline.GetPathCount(); ++i) {
        const GmvFlatPath& p = outline.GetPath(i);
        if (p.Count <= 2) continue;
        bool widened = false;
        double sum = 0;
        // Starting from the last point adds the closing edge. For the square (0,0), (10,0),
        // (10,10), (0,10), the terms are 0, 0, 100 and 100, a sum of 200, giving +1.
        const GPoint<float>* prev = &outline.GetPathPoint(p, p.Count - 1);
        for (int32_t k = 0; k < p.Count; ++k) {
            const GPoint<float>& pt = outline.GetPathPoint(p, k);
            if (pt.x < x0 || pt.y < y0 || pt.x > x1 || pt.y > y1) widened = true;
            x0 = std::min(x0, pt.x);
            y0 = std::min(y0, pt.y);
            x1 = std::max(x1, pt.x);
            y1 = std::max(y1, pt.y);
            sum += double(prev->x) * pt.y - double(pt.x) * prev->y;
            prev = &pt;
        }
        if (widened) deciding = sum;
    }
    // With no contour of three or more points, the sum stays 0 and the sign is -1.
    return deciding > 0 ? 1.0f : -1.0f;
}

void GmvGlyphShapeCache::BuildStyledOutline(const GmvFlattenedShape& outline, bool bold, bool italic,
                                            float boldRatio, const GMatrix2D& shear, GmvStroker* stroker,
                                            GmvFlattenedShape* out) {
    out->Reset();
    GmvFlattenedShape widened;
    const GmvFlattenedShape* source = &outline;
    if (bold) {
        // At the default ratio this is 0.055 x 1024 = 56.32 units, signed by the winding; the
        // stroker receives half of it, 28.16.
        const float distance = boldRatio * 1024.0f * OutlineSign(outline);
        stroker->SetWidth(distance * 0.5f);
        GmvFlattenedShape stroked;
        for (uint32_t i = 0; i < outline.GetPathCount(); ++i) {
            const GmvFlatPath& p = outline.GetPath(i);
            if (p.Count <= 2) continue;
            stroker->Clear();
            int32_t n = p.Count;
            // A contour drawn back to its first point is closed by the stroker itself.
            const GPoint<float>& a = outline.GetPathPoint(p, 0);
            const GPoint<float>& b = outline.GetPathPoint(p, n - 1);
            if (a.x == b.x && a.y == b.y) --n;
            for (int32_t k = 0; k < n; ++k) {
                const GPoint<float>& pt = outline.GetPathPoint(p, k);
                stroker->AddPoint(pt.x, pt.y * kBoldStretch);
            }
            stroker->Finish(true);
            stroker->Stroke(&stroked, false);
        }
        stroker->Clear();
        for (uint32_t i = 0; i < stroked.GetPathCount(); ++i) {
            const GmvFlatPath& p = stroked.GetPath(i);
            if (p.Count <= 2) continue;
            const GPoint<float>& first = stroked.GetPathPoint(p, 0);
            // Widened contours come out with fill style 0 on the left and no right fill or line
            // style, whatever the source contours carried.
            widened.BeginPathAt(0, -1, -1, first.x, first.y / kBoldStretch);
            for (int32_t k = 1; k < p.Count; ++k) {
                const GPoint<float>& pt = stroked.GetPathPoint(p, k);
                widened.LineTo(pt.x, pt.y / kBoldStretch);
            }
        }
        source = &widened;
    }
    for (uint32_t i = 0; i < source->GetPathCount(); ++i) {
        const GmvFlatPath& p = source->GetPath(i);
        if (p.Count < 1) continue;
        auto map = [&](const GPoint<float>& pt, float* x, float* y) {
            *x = pt.x;
            *y = pt.y;
            if (italic) {
                *x = shear.M[0][0] * pt.x + shear.M[0][1] * pt.y + shear.M[0][2];
                *y = shear.M[1][0] * pt.x + shear.M[1][1] * pt.y + shear.M[1][2];
            }
        };
        float x, y;
        map(source->GetPathPoint(p, 0), &x, &y);
        out->BeginPathAt(p.LeftStyle, p.RightStyle, p.LineStyle, x, y);
        for (int32_t k = 1; k < p.Count; ++k) {
            map(source->GetPathPoint(p, k), &x, &y);
            out->LineTo(x, y);
        }
    }
}

// shear_ is built from italicAngle_, which is declared before it and so already holds its default.
GmvGlyphShapeCache::GmvGlyphShapeCache() : shear_(MakeItalicShear(italicAngle_)) {}

GmvGlyphShapeCache::~GmvGlyphShapeCache() {
    Clear();
    // Unregisters from every font still in the set; OnDispose takes disposed fonts out of it
    // first.
    for (GmvFontResource* f : fonts_) f->RemoveFontHandler(this);
    stroker_.Release();
}

void GmvGlyphShapeCache::SetStyleSettings(float italicAngle, float boldRatio) {
    italicAngle_ = italicAngle;
    shear_ = MakeItalicShear(italicAngle);
    boldRatio_ = boldRatio;
}

void GmvGlyphShapeCache::Erase(List::iterator it) {
    // The index entry goes first, while the key is still readable. Then the cache's reference is
    // released; callers holding their own keep the outline alive.
    index_.erase(it->K);
    it->Outline->Release();
    entries_.erase(it);
}

void GmvGlyphShapeCache::Clear() {
    while (!entries_.empty()) Erase(entries_.begin());
}

void GmvGlyphShapeCache::UnlockAll() {
    for (Entry& e : entries_) e.Locked = false;
}

void GmvGlyphShapeCache::RemoveFont(const GmvFontResource* font) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The next position is taken before erasing, because erasing invalidates the erased node's
        // iterator.
        auto next = std::next(it);
        if (it->K.Font == font) Erase(it);
        it = next;
    }
}

void GmvGlyphShapeCache::OnDispose(GmvFontResource* resource) {
    RemoveFont(resource);
    fonts_.erase(resource);
}

GmvGlyphOutline* GmvGlyphShapeCache::GetGlyphShape(GmvFontResource* font, int glyph, uint32_t hintedSize, bool bold,
                                                   bool italic, bool lock, GmvLogSink* log) {
    if (!font || !font->GetFont() || glyph < 0 || glyph > 0xFFFF) return nullptr;
    // Registers once per font; when registration fails, the font leaves the set so a later call
    // tries again.
    if (fonts_.insert(font).second && !font->AddFontHandler(this)) fonts_.erase(font);
    GmvFont* f = font->GetFont();
    // A hinted size is kept only when it fits the 8-bit key and the font hints this glyph at it;
    // otherwise it is 0, so unhinted requests share one entry.
    if (hintedSize > 255 || !f->IsHintedVectorGlyph(glyph, hintedSize)) hintedSize = 0;
    const Key key{font, uint16_t(glyph), uint8_t(hintedSize),
                  uint8_t((bold ? Style_Bold : 0) | (italic ? Style_Italic : 0))};
    if (auto hit = index_.find(key); hit != index_.end()) {
        // splice moves the node without invalidating iterators, so the index entry stays correct.
        entries_.splice(entries_.begin(), entries_, hit->second);
        if (lock) hit->second->Locked = true;
        hit->second->Outline->AddRef();
        return hit->second->Outline;
    }
    GCountedRef<GmvShape> source = GCountedRef<GmvShape>::Adopt(f->GetGlyphShape(glyph, hintedSize));
    if (!source) return nullptr;
    // A capacity of 0 or less disables eviction.
    if (capacity_ > 0 && int64_t(entries_.size()) >= capacity_) {
        auto victim = entries_.end();
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (!it->Locked) {
                victim = std::prev(it.base());
                break;
            }
        // Fires when the oldest entry is locked, including when every entry is and victim stays
        // end(). With 512 entries whose last two are locked, the third from last goes and the
        // warning fires once until AllowWarning.
        if (victim != std::prev(entries_.end()) && warn_) {
            warn_ = false;
            if (log) log->LogWarning("Warning: Increase vector glyph cache capacity - SetMaxVectorCacheSize().\n");
        }
        if (victim != entries_.end()) Erase(victim);
    }
    auto* outline = new GmvGlyphOutline;
    outline->Source = source;
    GmvFlattenedShape plain;
    // Flattened at a tolerance of one source unit, then scaled by the shape's scale into font
    // units.
    source->Flatten(&plain, 1.0f);
    const float unit = source->GetScale();
    if (unit != 1.0f) plain.ScaleTranslate(unit, unit, 0, 0);
    BuildStyledOutline(plain, bold, italic, boldRatio_, shear_, &stroker_, &outline->Shape);
    // Styled or empty outlines get their bounds from their points; an unstyled one takes the
    // font's stored bounds.
    if (bold || italic || outline->Shape.GetPathCount() == 0) {
        float x0, y0, x1, y1;
        outline->Shape.GetBounds(&x0, &y0, &x1, &y1);
        outline->Bounds = GRect<float>{x0, y0, x1, y1};
    } else {
        outline->Bounds = f->GetGlyphBounds(glyph);
    }
    entries_.push_front(Entry{key, lock, outline});
    index_[key] = entries_.begin();
    // The caller's reference, as on a hit, apart from the one Erase releases.
    outline->AddRef();
    return outline;
}
