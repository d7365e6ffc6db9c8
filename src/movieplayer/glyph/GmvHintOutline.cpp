/*
 * Readies an outline for grid fitting: contours whose last point repeats the first lose that
 * point, and then one pass over the points finds the bounds and the winding. Contours are ranges
 * over one packed point array.
 */
#include "movieplayer/glyph/GmvHintOutline.h"

#include <algorithm>

// Only contours of three or more points lose a point, and only one: a square given as five points,
// the fifth equal to the first, keeps four.
void GmvHintOutline::DropClosingPoints() {
    for (uint32_t i = 0; i < contours_.GetSize(); ++i) {
        Contour& c = contours_[i];
        if (c.count > 2 && points_[uint32_t(c.first)] == points_[uint32_t(c.first + c.count - 1)]) --c.count;
    }
}

void GmvHintOutline::ComputeBoundsAndOrientation() {
    XMin = YMin = 32767;
    XMax = YMax = -32767;
    int32_t x0 = 32767, y0 = 32767, x1 = -32767, y1 = -32767;
    for (uint32_t i = 0; i < contours_.GetSize(); ++i) {
        const Contour& c = contours_[i];
        if (c.count < 3) continue;
        int64_t sum = 0;
        int32_t prev = points_[uint32_t(c.first + c.count - 1)];
        for (int32_t k = 0; k < c.count; ++k) {
            const int32_t p = points_[uint32_t(c.first + k)];
            const int32_t x = PointX(p), y = PointY(p);
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
            // Shoelace term; the sum is twice the contour's signed area, kept in 64 bits since
            // each product of 16-bit coordinates can reach 2^30.
            sum += int64_t(PointX(prev)) * y - int64_t(x) * PointY(prev);
            prev = p;
        }
        // The extremes run over every contour so far, so bounds and winding come from the last
        // contour that enlarges the box; contours inside it change nothing.
        if (x0 >= XMin && y0 >= YMin && x1 <= XMax && y1 <= YMax) continue;
        XMin = int16_t(x0);
        YMin = int16_t(y0);
        XMax = int16_t(x1);
        YMax = int16_t(y1);
        Orient = sum <= 0 ? Clockwise : CounterClockwise;
    }
}

void GmvHintOutline::ReserveBytes(uint32_t size, uint32_t extra) {
    // Growth allocates size plus extra bytes and drops the old contents rather than copying them.
    if (Bytes.size() < size) {
        Bytes.clear();
        Bytes.shrink_to_fit();
        Bytes.resize(size_t(size) + extra);
    }
    ByteCount = 0;
}
