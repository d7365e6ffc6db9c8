#pragma once
// The outline the glyph grid fitter works on: contours over 16-bit points. Before fitting,
// closing duplicates are dropped and the bounds and the winding of the outermost contour
// are found, which tells the fitter which side of an edge is ink.
#include <cstdint>
#include <vector>

#include "movieplayer/shape/GmvPagedArray.h"

class GmvHintOutline {
public:
    enum Orientation : int32_t { Clockwise = 1, CounterClockwise = 2 };

    struct Contour {
        int32_t first;
        int32_t count;
    };

    static int32_t PackPoint(int16_t x, int16_t y) { return int32_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }
    static int16_t PointX(int32_t p) { return int16_t(uint16_t(uint32_t(p) & 0xFFFF)); }
    static int16_t PointY(int32_t p) { return int16_t(uint16_t(uint32_t(p) >> 16)); }

    void Clear() {
        contours_.Clear();
        points_.Clear();
    }
    void BeginContour() { contours_.PushBack(Contour{int32_t(points_.GetSize()), 0}); }
    void AddPoint(int16_t x, int16_t y) {
        if (contours_.IsEmpty()) BeginContour();
        if (!contours_.IsEmpty() && points_.PushBack(PackPoint(x, y))) ++contours_.Back().count;
    }

    void DropClosingPoints();
    void ComputeBoundsAndOrientation();
    // The byte map is emptied in every case; it is reallocated only when too small.
    void ReserveBytes(uint32_t size, uint32_t extra);

    uint32_t GetContourCount() const { return contours_.GetSize(); }
    const Contour& GetContour(uint32_t i) const { return contours_[i]; }
    int32_t GetPoint(uint32_t i) const { return points_[i]; }
    uint32_t GetPointCount() const { return points_.GetSize(); }

    int16_t XMin = 32767, YMin = 32767, XMax = -32767, YMax = -32767;
    int32_t Orient = Clockwise;
    std::vector<uint8_t> Bytes;
    uint32_t ByteCount = 0;

private:
    GmvPagedArray<Contour, 16> contours_;
    GmvPagedArray<int32_t, 64> points_;
};
