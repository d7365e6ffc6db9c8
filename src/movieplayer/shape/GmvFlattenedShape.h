#pragma once
// The common input of tessellation and stroking: polylines that carry a fill style on each
// side and a line style, with curves flattened into straight segments on the way in. Points
// and paths live in pages that never move; Reset keeps the pages for the next shape.
#include <climits>
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/shape/GmvPagedArray.h"

class GmvFlattenedShape;
class GmvLogSink;

struct GmvFlatPath {
    GmvFlattenedShape* Owner;
    int32_t Count;
    int32_t First;
    int32_t LeftStyle;   // -1 none
    int32_t RightStyle;  // -1 none
    int32_t LineStyle;   // -1 none
};

class GmvFlattenedShape {
public:
    // Subdivision stops at this depth whatever the tolerance: a curve is then split into at
    // most 1024 segments (the error shrinks fourfold a level, so a curve a kilometre of
    // twips across still meets a tolerance of one), and a zero tolerance still ends.
    static constexpr int kMaxCurveDepth = 10;

    GmvFlattenedShape() { Reset(); }
    GmvFlattenedShape(const GmvFlattenedShape&) = delete;
    GmvFlattenedShape& operator=(const GmvFlattenedShape&) = delete;

    void SetTolerance(float t) {
        Tolerance = t;
        Flatness = (t * 0.25f) * (t * 0.25f);
    }
    void Reset();
    void Release();

    void BeginPath(int32_t left, int32_t right, int32_t line);
    void BeginPathAt(int32_t left, int32_t right, int32_t line, float x, float y);
    void LineTo(float x, float y);
    void CurveTo(float cx, float cy, float ax, float ay);
    void ClosePath();
    void SnapShortSegments(float d);

    void GetBounds(float* minX, float* minY, float* maxX, float* maxY) const;
    void ExtendBounds(const GmvFlatPath& path, float* minX, float* minY, float* maxX, float* maxY) const;
    void ScaleTranslate(float sx, float sy, float tx, float ty);
    // Every point replaced by f(point).
    template <class F>
    void MapPoints(F f) {
        for (uint32_t i = 0; i < points_.GetSize(); ++i) points_[i] = f(points_[i]);
    }
    bool HitTest(float x, float y, bool nonZero) const;

    // Paths holding a non-finite point (script numbers reach the drawing API) are dropped,
    // as nothing later can use them, with an error on `log` when one is given. Returns how
    // many were dropped.
    uint32_t DropNonFinitePaths(GmvLogSink* log = nullptr);
    bool HasDroppedPaths() const { return dropped_ != 0; }

    uint32_t GetPathCount() const { return paths_.GetSize(); }
    const GmvFlatPath& GetPath(uint32_t i) const { return paths_[i]; }
    uint32_t GetPointCount() const { return points_.GetSize(); }
    const GPoint<float>& GetPoint(uint32_t i) const { return points_[uint32_t(i)]; }
    const GPoint<float>& GetPathPoint(const GmvFlatPath& p, int32_t i) const { return points_[uint32_t(p.First + i)]; }
    size_t MemoryUsed() const { return points_.MemoryUsed() + paths_.MemoryUsed(); }

    float Tolerance = 1.0f;
    float Flatness = 0.0625f;
    int32_t MinStyle = INT_MAX;
    int32_t MaxStyle = INT_MIN + 1;
    float Factor1 = 1.0f, Factor2 = 1.0f;
    int32_t Extra1 = 0, Extra2 = 0;
    uint8_t NonZero = 0;

private:
    void AddPoint(float x, float y);
    void FlattenCurve(GPoint<float> p0, GPoint<float> p1, GPoint<float> p2, int depth);

    GmvPagedArray<GPoint<float>, 256, 64> points_;
    GmvPagedArray<GmvFlatPath, 64, 16> paths_;
    GmvFlatPath* current_ = nullptr;
    uint32_t dropped_ = 0;
};
