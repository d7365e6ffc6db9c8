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
        joints_.Clear();
    }
    void Release() {
        vertices_.Release();
        triangles_.Release();
        points_.Release();
        joints_.Release();
    }
    size_t MemoryUsed() const {
        return vertices_.MemoryUsed() + triangles_.MemoryUsed() + points_.MemoryUsed() + joints_.MemoryUsed();
    }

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
    // What a vertex's neighbours decide about it: the outer corners on both sides (the
    // wider side's offset lines intersected, the narrower one mirrored), their distances,
    // the bevel distances, and whether the corner runs into the next vertex's.
    struct Joint {
        GPoint<float> P, N1, N2;  // the vertex, the incoming and outgoing unit normals
        GPoint<float> CornerL, CornerR;
        float DistL, DistR;
        float BevelL, BevelR, BevelSolidL, BevelSolidR;
        float Tolerance;
        bool SpikeL, SpikeR;
        bool Turn;     // the left side is the outside of the turn
        bool Overlap;  // with the following vertex
    };
    void AddPoint(float x, float y);
    void Finish();
    int32_t AddVertex(float x, float y, int32_t style);
    void AddTriangle(int32_t a, int32_t b, int32_t c);
    void ComputeWidths();
    Joint StartJoint(GPoint<float> p, GPoint<float> next) const;
    Joint ComputeJoint(GPoint<float> p1, GPoint<float> p2, GPoint<float> p3) const;
    static bool Overlaps(const Joint& p, const Joint& q);
    // A cross-section at p with the unit normal n, its offsets scaled by k.
    Section MakeSection(GPoint<float> p, GPoint<float> n, float k);
    // One side of a cross-section; the other side keeps the current section's vertices.
    void AdvanceSide(bool left, GPoint<float> solid, GPoint<float> total);
    void Band(const Section& from, const Section& to);
    void Advance(const Section& s);
    void EmitJoin(const Joint& j, bool overlap);
    // `dir` points from the cap into the line; `end` for the cap at the polyline's end.
    void EmitCap(GPoint<float> p, GPoint<float> dir, int32_t cap, bool end);
    int RoundSteps(float angle, float radius) const;

    GmvPagedArray<Vertex, 256> vertices_;
    GmvPagedArray<Triangle, 256> triangles_;
    GmvPagedArray<GPoint<float>, 256, 16> points_;
    GmvPagedArray<Joint, 256, 16> joints_;
    Section current_{};
    bool hasCurrent_ = false;
    bool closed_ = false;
    float wL_ = 0, wR_ = 0, WL_ = 0, WR_ = 0, rL_ = 1, rR_ = 1, q_ = 1;
    bool twoCores_ = false;
};
