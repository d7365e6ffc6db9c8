#pragma once
// Collects the triangles of a shape's fills from the tessellator, gives them a soft border
// (edge anti-aliasing: corners pulled into the fill, transparent vertices outside, bands
// between them and bridges where two fills meet) and writes the result as coloured vertices
// and one index list. The workspace owns one builder, reused for every style group.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/shape/GmvPagedArray.h"

class GmvFillMesh;
class GmvShapeFillStyle;
class GmvTessellator;
class GmvVertexArray;

class GmvFillMeshBuilder {
public:
    enum : uint32_t {
        Word_Fringe = 0x80000000u,
        Word_Complex = 0x40000000u,
        Word_Walked = 0x20000000u,
        Word_Kept = 0x10000000u,
        Word_Styled = 0x08000000u,
        Word_StyleMask = 0x00FFFFFFu,
        Word_NoStyle = 0x00FFFFFFu,
    };
    struct Vertex {
        float X, Y;
        uint32_t Word;
    };
    struct HalfEdge {
        uint32_t Start, End;
        int32_t Code;
    };
    struct Triangle {
        uint32_t V[3];       // as given
        uint32_t P[3];       // as pulled by the anti-aliasing
        uint32_t FirstHalf;
        int32_t Neighbour[3];  // edge codes, -1 none
        int32_t Fringe[3];     // fringe vertex by corner, -1 none
        uint8_t Flags[3];      // 1 walked, 2 bridged
        uint32_t Style;
    };
    struct OutTriangle {
        uint32_t A, B, C;
    };

    // The triangles of the tessellator's pieces with the group's styles, the fringe of
    // `width` (negative: on, with its magnitude) and `mode` (1 shape fills, 0 strokes).
    void Build(GmvTessellator& tess, const GmvShapeFillStyle* styles, uint32_t styleCount, float width, int mode,
               uint32_t factorColor);
    uint32_t AddVertex(float x, float y);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t style);
    void GenerateEdgeFringe(float width, int mode);
    // Every vertex (positions times `scale`) into `out` in its format, every output triangle
    // into `mesh`. Positions are clamped to 16 bits.
    void EmitVertices(GmvVertexArray* out, GmvFillMesh* mesh, float scale) const;
    // For gradient and bitmap fills: every vertex into `out`, the triangles (ordered by the
    // styles of their corners) split into fill meshes of one or two fill textures, each
    // made by `newMesh`. Returns the number of fill meshes made.
    using NewMeshFn = GmvFillMesh* (*)(void* owner);
    uint32_t BuildBatches(GmvVertexArray* out, NewMeshFn newMesh, void* owner, float scale);
    void Release();
    size_t GetMemoryUse() const;

    bool IsComplex() const { return complex_; }
    uint32_t GetVertexCount() const { return vertices_.GetSize(); }
    const Vertex& GetVertex(uint32_t i) const { return vertices_[i]; }
    uint32_t GetOutputCount() const { return output_.GetSize(); }
    const OutTriangle& GetOutput(uint32_t i) const { return output_[i]; }

private:
    // Outlines longer than this are not searched for vertices in the middle of edges.
    static constexpr uint32_t kMaxRepairEdges = 4096;
    struct OnEdge {
        float S;
        uint32_t Index;
    };
    struct WalkEntry {
        int32_t In, Out;  // edge codes: ending at the vertex, starting at it
    };
    Triangle& Tri(int32_t code) { return triangles_[uint32_t(code) >> 2]; }
    const Vertex& Start(int32_t code) const;
    const Vertex& End(int32_t code) const;
    void BuildAdjacency();
    void SplitAtTJunctions();
    bool WalkFan(int32_t startCode, uint32_t v, bool* open);
    GPoint<float> ShiftPoint(int32_t in, int32_t out, uint32_t v, float d, float limit) const;
    void CheckCorner(Triangle& t, int corner, uint32_t n);
    void Bands();
    void Compact();
    bool ValidPlain(uint32_t s) const;
    void WriteVertex(GmvVertexArray* out, const Vertex& v, float scale) const;
    // The index of a copy of vertex v whose factor is `factor` (v itself when it has it or
    // has none yet).
    uint32_t VertexWithFactor(GmvVertexArray* out, uint32_t v, uint32_t factor);

    GmvPagedArray<Vertex, 256> vertices_;
    GmvPagedArray<HalfEdge, 1024> halfEdges_;
    GmvPagedArray<Triangle, 256> triangles_;
    GmvScratchArray<uint32_t> sorted_;
    GmvPagedArray<WalkEntry, 256, 16> walk_;
    GmvPagedArray<uint32_t, 256, 16> fan_;
    GmvPagedArray<OutTriangle, 256> output_;
    GmvScratchArray<int32_t> remap_;
    GmvScratchArray<uint32_t> unmatched_;
    GmvScratchArray<OutTriangle> batch_;
    GmvScratchArray<int32_t> chain_;
    GmvScratchArray<OnEdge> onEdge_;
    uint32_t kept_ = 0;
    uint32_t lastStyle_ = 0;
    const GmvShapeFillStyle* styles_ = nullptr;
    uint32_t styleCount_ = 0;
    bool complex_ = false;
    uint32_t factor_ = 0;
};
