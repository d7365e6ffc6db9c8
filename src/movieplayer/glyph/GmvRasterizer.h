#pragma once
// Exact-area anti-aliased coverage of polygons into 8-bit rows, for glyph images. Every pixel
// cell an edge crosses keeps the signed cover and area of the edge inside it; the cells are
// then sorted by row and column and each row is swept once. Coordinates are fixed point
// with 8 fractional bits.
#include <cstdint>
#include <vector>

#include "movieplayer/shape/GmvPagedArray.h"

class GmvFlattenedShape;

class GmvRasterizer {
public:
    enum FillRule : int32_t { FillNonZero = 0, FillEvenOdd = 1 };

    // Input coordinates are held to this many pixels either side of the origin so that the
    // fixed-point arithmetic cannot overflow on huge or broken outlines.
    static constexpr float kMaxCoord = 32767.0f;

    struct Cell {
        int32_t x, y;
        int32_t cover;  // signed vertical extent of the edges inside the cell, in subpixels
        int32_t area;   // signed twice the area left of the edges, in subpixels squared
    };

    GmvRasterizer();
    GmvRasterizer(const GmvRasterizer&) = delete;
    GmvRasterizer& operator=(const GmvRasterizer&) = delete;

    void ResetBounds();
    void SetGamma(float g);
    float GetGamma() const { return gamma_; }
    void SetFillRule(FillRule rule) { fillRule_ = rule; }
    FillRule GetFillRule() const { return fillRule_; }

    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void ClosePolygon();

    // Paths whose two sides carry the same fill style bound nothing and add no edges. A
    // negative filter takes every side with a style; otherwise only sides of that style.
    void AddShape(const GmvFlattenedShape& shape, float sx, float sy, float tx, float ty, int32_t styleFilter);
    void AddShapeScaled(const GmvFlattenedShape& shape, float s, int32_t styleFilter) {
        AddShape(shape, s, s, 0.0f, 0.0f, styleFilter);
    }

    bool SortCells();
    // Row index counts from the top cell row; pixel x lands at out + (x - min x) * bpp.
    void SweepScanline(uint32_t row, uint8_t* out, uint32_t bytesPerPixel) const;

    // Cell bounds in pixels, valid after edges were added (empty: min above max).
    int32_t GetMinX() const { return minX_; }
    int32_t GetMinY() const { return minY_; }
    int32_t GetMaxX() const { return maxX_; }
    int32_t GetMaxY() const { return maxY_; }
    uint32_t GetRowCount() const { return uint32_t(rows_.size()); }
    uint32_t GetCellCount() const { return cells_.GetSize(); }

private:
    struct Row {
        uint32_t first;
        uint32_t count;
    };

    static int32_t ToFixed(float v);
    void SetCell(int32_t x, int32_t y);
    void FlushCell();
    void AddToCell(int64_t cover, int64_t area);
    void RenderLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void RenderHLine(int32_t ey, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    uint8_t Alpha(int64_t v) const;

    FillRule fillRule_ = FillNonZero;
    float gamma_ = 1.0f;
    std::vector<uint8_t> gammaTable_;
    GmvPagedArray<Cell, 256> cells_;
    std::vector<const Cell*> sorted_;
    std::vector<Row> rows_;
    Cell current_{};
    int32_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
    int32_t startX_ = 0, startY_ = 0;
    int32_t curX_ = 0, curY_ = 0;
};
