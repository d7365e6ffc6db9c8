/*
 * Collects a glyph's contours point by point and then fits them to the grid. MarkExtremes flags,
 * for each coordinate on one axis, where a contour turns back along that axis. BuildMap turns the
 * flagged coordinates into snaps, each taking an outline coordinate to a grid line, and
 * interpolates an offset table between them. FittedY and FittedX look values up in that table.
 * Points go in after ClearFitter and before FitGlyph, and the lookups answer only for the last
 * fit.
 */
#include "movieplayer/glyph/GGlyphFitter.h"

#include <algorithm>

void GGlyphFitter::ClearFitter() {
    outline_.Clear();
    snaps_.clear();
    extremes_.clear();
    mapY_.clear();
    snapsX_.clear();
    extremesX_.clear();
    mapX_.clear();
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
    mapX_.clear();
    // A resolution below the step count would make the step zero and every grid formula a
    // division by zero; one unit is the finest grid there is.
    stepX_ = b > 0 ? std::max(1, resolution_ / b) : 1;
    stepY_ = a > 0 ? std::max(1, resolution_ / a) : 1;
    // The grid offset is the largest multiple of the step not above the resolution: 1024 in 12
    // steps gives step 85 and offset 1020. Being a multiple of the step, it moves no grid line. It
    // keeps BuildMap's truncating divisions working on non-negative numerators for coordinates
    // down to minus the offset.
    grid_ = stepY_ * (resolution_ / stepY_);
    if (a <= 0 && b <= 0) return;
    outline_.DropClosingPoints();
    outline_.ComputeBoundsAndOrientation();
    // An outline with no height has nothing to fit, so its map stays empty and FittedY passes
    // values through unchanged.
    if (a > 0 && outline_.YMin < outline_.YMax) {
        MarkExtremes(false, &extremes_);
        BuildMap(extremes_, outline_.YMin, outline_.YMax, stepY_, grid_,
                 outline_.YMin + (outline_.YMax - outline_.YMin) / 3, c, d, &snaps_, &mapY_);
        mapMinY_ = outline_.YMin;
    }
    // Across, stems have no reference heights: their sides alone go onto the grid.
    if (b > 0 && outline_.XMin < outline_.XMax) {
        MarkExtremes(true, &extremesX_);
        BuildMap(extremesX_, outline_.XMin, outline_.XMax, stepX_, stepX_ * (resolution_ / stepX_),
                 outline_.XMin + (outline_.XMax - outline_.XMin) / 3, 0, 0, &snapsX_, &mapX_);
        mapMinX_ = outline_.XMin;
    }
}

void GGlyphFitter::MarkExtremes(bool horizontal, std::vector<uint8_t>* extremes) const {
    // The axis being fitted is "along"; the other one tells the kind of extreme.
    auto along = [horizontal](int32_t p) {
        return horizontal ? GmvHintOutline::PointX(p) : GmvHintOutline::PointY(p);
    };
    auto across = [horizontal](int32_t p) {
        return horizontal ? GmvHintOutline::PointY(p) : GmvHintOutline::PointX(p);
    };
    const int32_t minV = horizontal ? outline_.XMin : outline_.YMin;
    const int32_t maxV = horizontal ? outline_.XMax : outline_.YMax;
    // There is one flag byte per coordinate from the minimum to the maximum inclusive. BuildMap
    // reads bit 1 in the bottom zone and bit 2 above it.
    extremes->assign(size_t(maxV - minV + 1), 0);
    // Exchanging the axes mirrors the outline, so across the two kinds trade places: the
    // left side of a stem is what the bottom is upright.
    const bool clockwise = (outline_.Orient == GmvHintOutline::Clockwise) != horizontal;
    const uint8_t A = clockwise ? 2 : 1;
    const uint8_t B = A == 2 ? 1 : 2;
    for (uint32_t ci = 0; ci < outline_.GetContourCount(); ++ci) {
        const GmvHintOutline::Contour& ct = outline_.GetContour(ci);
        // A contour of one or two points cannot turn. As soon as one contour has three points, the
        // minimum coordinate carries both bits.
        if (ct.count <= 2) continue;
        (*extremes)[0] = 3;
        auto pt = [&](int32_t j) { return outline_.GetPoint(uint32_t(ct.first + j % ct.count)); };
        for (int32_t j = 0; j < ct.count; ++j) {
            const int32_t p = pt(j), m = pt(j + 1), n = pt(j + 2);
            const int32_t py = along(p), my = along(m), ny = along(n);
            // Only a middle point strictly between its neighbours along the axis is passed over.
            // Level neighbours, as on a flat run, still count as a turn.
            if ((py > my && my > ny) || (py < my && my < ny)) continue;
            const int32_t px = across(p), mx = across(m), nx = across(n);
            const int32_t k = my - minV;
            if (k < 0 || size_t(k) >= extremes->size()) continue;
            // The across direction through the turn tells which edge it is. A triple whose across
            // coordinate never changes is both rising and falling, and so it gets both bits.
            const bool rising = px <= mx && mx <= nx, falling = px >= mx && mx >= nx;
            if (rising) (*extremes)[size_t(k)] |= A;
            if (falling) (*extremes)[size_t(k)] |= B;
            if (!rising && !falling && py == my) {
                if (px < mx) (*extremes)[size_t(k)] |= A;
                if (px > mx) (*extremes)[size_t(k)] |= B;
            }
        }
    }
}

void GGlyphFitter::BuildMap(const std::vector<uint8_t>& extremes, int32_t minV, int32_t maxV, int32_t e, int32_t g,
                            int32_t z, int32_t c, int32_t d, std::vector<Snap>* snaps, std::vector<int16_t>* map) {
    snaps->clear();
    snaps->push_back(Snap{-4 * g, -4 * g});
    // A reference height goes to the first grid line strictly above it. With step 85, offset 1020
    // and height 500: 85 * ((1020 + 85 + 500) / 85) - 1020 = 85 * 18 - 1020 = 510.
    const int32_t sc = e * ((g + e + c) / e) - g;
    const int32_t sd = e * ((g + e + d) / e) - g;
    int32_t last = -32767;
    for (int32_t i = minV; i <= maxV; ++i) {
        const uint8_t f = extremes[size_t(i - minV)];
        if (i <= z) {
            if ((f & 1) && i > last + e + 1) {
                const int32_t t = e * ((e / 2 + g + i + 1) / e) - g;
                if (snaps->back().to != t) snaps->push_back(Snap{i, t});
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
        if (snaps->size() > 1 && (i <= last + e + 1 || snaps->back().to + e >= target)) snaps->pop_back();
        snaps->push_back(Snap{i, target});
        last = i;
    }
    snaps->push_back(Snap{4 * g, 4 * g});

    // Each entry is the fitted position minus minV, interpolated between the neighbouring snaps.
    // For example, snaps 100→85 and 200→170 put 150 at 85 + 85 * 50 / 100 = 127.
    map->assign(size_t(maxV - minV + 1), 0);
    size_t qi = 1;
    Snap p = (*snaps)[0], q = (*snaps)[1];
    for (int32_t v = minV; v <= maxV; ++v) {
        if (v >= q.from && qi + 1 < snaps->size()) {
            p = q;
            q = (*snaps)[++qi];
        }
        const int64_t span = int64_t(q.from) - p.from;
        const int64_t moved = span != 0 ? (int64_t(q.to) - p.to) * (int64_t(v) - p.from) / span : 0;
        (*map)[size_t(v - minV)] = int16_t(std::clamp<int64_t>(moved + p.to - minV, -32768, 32767));
    }
}

int32_t GGlyphFitter::FittedY(int32_t y) const {
    // Coordinates outside the last vertical fit's range, or any coordinate when no vertical fit
    // was made, come back unchanged.
    if (mapY_.empty() || y < mapMinY_ || y > mapMinY_ + int32_t(mapY_.size()) - 1) return y;
    return mapMinY_ + mapY_[size_t(y - mapMinY_)];
}

int32_t GGlyphFitter::FittedX(int32_t x) const {
    if (mapX_.empty() || x < mapMinX_ || x > mapMinX_ + int32_t(mapX_.size()) - 1) return x;
    return mapMinX_ + mapX_[size_t(x - mapMinX_)];
}
