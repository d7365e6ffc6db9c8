#include "movieplayer/glyph/GmvGlyphShapeCache.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvStroker.h"

GMatrix2D GmvGlyphShapeCache::MakeItalicShear(float angle) {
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
    return deciding > 0 ? 1.0f : -1.0f;
}

void GmvGlyphShapeCache::BuildStyledOutline(const GmvFlattenedShape& outline, bool bold, bool italic,
                                            float boldRatio, const GMatrix2D& shear, GmvStroker* stroker,
                                            GmvFlattenedShape* out) {
    out->Reset();
    GmvFlattenedShape widened;
    const GmvFlattenedShape* source = &outline;
    if (bold) {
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
