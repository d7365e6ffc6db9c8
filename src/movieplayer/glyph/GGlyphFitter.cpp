#include "movieplayer/glyph/GGlyphFitter.h"

#include <algorithm>

void GGlyphFitter::ClearFitter() {
    outline_.Clear();
    snaps_.clear();
    extremes_.clear();
    mapY_.clear();
}

void GGlyphFitter::BeginContour(int16_t x, int16_t y) {
    outline_.BeginContour();
    outline_.AddPoint(x, y);
}

void GGlyphFitter::AddContourPoint(int16_t x, int16_t y) {
    const uint32_t n = outline_.GetPointCount();
    if (n && outline_.GetPoint(n - 1) == GmvHintOutline::PackPoint(x, y)) return;
    outline_.AddPoint(x, y);
}

void GGlyphFitter::FitGlyph(int32_t a, int32_t b, int32_t c, int32_t d) {
    mapY_.clear();
    // A resolution below the step count would make the step zero and every grid formula a
    // division by zero; one unit is the finest grid there is.
    stepX_ = b > 0 ? std::max(1, resolution_ / b) : 1;
    stepY_ = a > 0 ? std::max(1, resolution_ / a) : 1;
    grid_ = stepY_ * (resolution_ / stepY_);
    if (a <= 0 && b <= 0) return;
    outline_.DropClosingPoints();
    outline_.ComputeBoundsAndOrientation();
    if (a > 0 && outline_.YMin < outline_.YMax) {
        MarkExtremesY();
        BuildMapY(outline_.YMin + (outline_.YMax - outline_.YMin) / 3, c, d);
    }
}

void GGlyphFitter::MarkExtremesY() {
    const int32_t minY = outline_.YMin;
    extremes_.assign(size_t(outline_.YMax - minY + 1), 0);
    const uint8_t A = outline_.Orient == GmvHintOutline::Clockwise ? 2 : 1;
    const uint8_t B = A == 2 ? 1 : 2;
    for (uint32_t ci = 0; ci < outline_.GetContourCount(); ++ci) {
        const GmvHintOutline::Contour& ct = outline_.GetContour(ci);
        if (ct.count <= 2) continue;
        extremes_[0] = 3;
        auto pt = [&](int32_t j) { return outline_.GetPoint(uint32_t(ct.first + j % ct.count)); };
        for (int32_t j = 0; j < ct.count; ++j) {
            const int32_t p = pt(j), m = pt(j + 1), n = pt(j + 2);
            const int32_t py = GmvHintOutline::PointY(p), my = GmvHintOutline::PointY(m),
                          ny = GmvHintOutline::PointY(n);
            if ((py > my && my > ny) || (py < my && my < ny)) continue;
            const int32_t px = GmvHintOutline::PointX(p), mx = GmvHintOutline::PointX(m),
                          nx = GmvHintOutline::PointX(n);
            const int32_t k = my - minY;
            if (k < 0 || size_t(k) >= extremes_.size()) continue;
            const bool rising = px <= mx && mx <= nx, falling = px >= mx && mx >= nx;
            if (rising) extremes_[size_t(k)] |= A;
            if (falling) extremes_[size_t(k)] |= B;
            if (!rising && !falling && py == my) {
                if (px < mx) extremes_[size_t(k)] |= A;
                if (px > mx) extremes_[size_t(k)] |= B;
            }
        }
    }
}

void GGlyphFitter::BuildMapY(int32_t z, int32_t c, int32_t d) {
    const int32_t e = stepY_, g = grid_;
    const int32_t minY = outline_.YMin, maxY = outline_.YMax;
    snaps_.clear();
    snaps_.push_back(Snap{-4 * g, -4 * g});
    const int32_t sc = e * ((g + e + c) / e) - g;
    const int32_t sd = e * ((g + e + d) / e) - g;
    int32_t last = -32767;
    for (int32_t i = minY; i <= maxY; ++i) {
        const uint8_t f = extremes_[size_t(i - minY)];
        if (i <= z) {
            if ((f & 1) && i > last + e + 1) {
                const int32_t t = e * ((e / 2 + g + i + 1) / e) - g;
                if (snaps_.back().to != t) snaps_.push_back(Snap{i, t});
                last = i;
            }
            continue;
        }
        if (!(f & 2)) continue;
        int32_t target;
        if (d != 0 && d <= i && i <= d + e)
            target = sd;
        else if (d != 0 && c <= i && i <= c + e)
            target = sc;
        else
            target = e * ((i + g + e) / e) - g;
        // The opening pair is the table's floor and is never replaced.
        if (snaps_.size() > 1 && (i <= last + e + 1 || snaps_.back().to + e >= target)) snaps_.pop_back();
        snaps_.push_back(Snap{i, target});
        last = i;
    }
    snaps_.push_back(Snap{4 * g, 4 * g});

    mapMinY_ = minY;
    mapY_.assign(size_t(maxY - minY + 1), 0);
    size_t qi = 1;
    Snap p = snaps_[0], q = snaps_[1];
    for (int32_t v = minY; v <= maxY; ++v) {
        if (v >= q.from && qi + 1 < snaps_.size()) {
            p = q;
            q = snaps_[++qi];
        }
        const int64_t span = int64_t(q.from) - p.from;
        const int64_t moved = span != 0 ? (int64_t(q.to) - p.to) * (int64_t(v) - p.from) / span : 0;
        mapY_[size_t(v - minY)] = int16_t(std::clamp<int64_t>(moved + p.to - minY, -32768, 32767));
    }
}

int32_t GGlyphFitter::FittedY(int32_t y) const {
    if (mapY_.empty() || y < mapMinY_ || y > mapMinY_ + int32_t(mapY_.size()) - 1) return y;
    return mapMinY_ + mapY_[size_t(y - mapMinY_)];
}
