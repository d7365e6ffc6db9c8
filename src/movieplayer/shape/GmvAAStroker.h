#pragma once
// Strokes polylines into triangles directly: a solid core of the line's width with a
// transparent fringe on each side, so that the renderer's colour interpolation fades the
// border (anti-aliasing without multisampling). Joins and caps are built from
// cross-sections (left solid, right solid, left fringe, right fringe) joined by bands.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/shape/GmvPagedArray.h"
#include "movieplayer/shape/GmvStroker.h"

class GmvFlattenedShape;

class GmvAAStroker {
public:
    // Joins and caps are numbered as the outline stroker's.
    static constexpr int32_t kFringeStyle = -1;

    struct Vertex {
        float X, Y;
        int32_t Style;
    };
    struct Triangle {
        int32_t A, B, C;
    };

    // Every path of the line style (all paths when negative) with at least one point.
    void StrokePaths(const GmvFlattenedShape& shape, int32_t lineStyle);
    // The polyline gathered so far; vertices and triangles are appended.
    void StrokePolyline();
    void Clear() {
        vertices_.Clear();
        triangles_.Clear();
        points_.Clear();
    }
    void Release() {
        vertices_.Release();
        triangles_.Release();
        points_.Release();
    }
    size_t MemoryUsed() const { return vertices_.MemoryUsed() + triangles_.MemoryUsed() + points_.MemoryUsed(); }

    uint32_t GetVertexCount() const { return vertices_.GetSize(); }
    const Vertex& GetVertex(uint32_t i) const { return vertices_[i]; }
    uint32_t GetTriangleCount() const { return triangles_.GetSize(); }
    const Triangle& GetTriangle(uint32_t i) const { return triangles_[i]; }

    int32_t JoinKind = GmvStroker::Join_Round;
    int32_t StartCap = GmvStroker::Cap_Round;
    int32_t EndCap = GmvStroker::Cap_Round;
    float MiterLimit = 4.0f;
    int32_t LeftStyle = 0, RightStyle = 0;
    float LeftWidth = 0, RightWidth = 0;
    float LeftFringe = 0.5f, RightFringe = 0.5f;
    float Tolerance = 1.0f;

private:
    struct Section {
        int32_t LS, RS, LF, RF;
    };
    void AddPoint(float x, float y);
    void Finish();
    int32_t AddVertex(float x, float y, int32_t style);
    void AddTriangle(int32_t a, int32_t b, int32_t c);
    // A cross-section at p with the unit normal n, its offsets scaled by k.
    Section MakeSection(GPoint<float> p, GPoint<float> n, float k);
    void Band(const Section& from, const Section& to);
    void Advance(const Section& s);
    void EmitJoin(GPoint<float> p, GPoint<float> n1, GPoint<float> n2);
    void EmitCap(GPoint<float> p, GPoint<float> dir, int32_t cap);
    int RoundSteps(float angle, float radius) const;

    GmvPagedArray<Vertex, 256> vertices_;
    GmvPagedArray<Triangle, 256> triangles_;
    GmvPagedArray<GPoint<float>, 256, 16> points_;
    Section current_{};
    bool hasCurrent_ = false;
    bool closed_ = false;
    float wL_ = 0, wR_ = 0, WL_ = 0, WR_ = 0;
};
