#pragma once
// Cuts the filled area of a flattened shape into y-monotone pieces of one fill style each,
// over a shared list of output vertices, and each piece into triangles on demand.
//
// The sweep runs upward over the distinct vertex heights (heights closer than EpsY are one
// height). Between two heights the edges that cross the band are sorted by x; where two of
// them cross inside the band, the band is cut at the crossing height, so that inside every
// band the edge order is fixed. Walking the edges left to right, style counters (even-odd
// or non-zero) give the visible style of each span, the highest style winning. A span keeps
// growing one piece as long as the same two edge chains bound it with the same style; each
// piece is a ladder of levels (left vertex, right vertex) in increasing y.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/shape/GmvPagedArray.h"

class GmvFlattenedShape;

class GmvTessellator {
public:
    static constexpr uint32_t kLeftSide = 1u << 30;
    static constexpr uint32_t kRotateAbove = 64;

    struct Triangle {
        uint32_t A, B, C;
    };

    void Tessellate(const GmvFlattenedShape& shape, int32_t styleBase);
    void Reset();
    void AddShape(const GmvFlattenedShape& shape, int32_t styleBase);
    void Run();
    void Release();
    size_t MemoryUsed() const;

    uint32_t GetVertexCount() const { return outVerts_.GetSize(); }
    GPoint<float> GetVertex(uint32_t i) const { return outVerts_[i]; }
    uint32_t GetPieceCount() const { return uint32_t(pieces_.GetSize()); }
    int32_t GetPieceStyle(uint32_t i) const { return pieces_[i].Style; }
    // The triangles of piece i replace the list's contents. With FastMonotone a convex piece
    // is cut as a fan from its longest diagonal outward, always taking the shorter next
    // diagonal, and any other piece by merging its two sides, the side whose next vertex
    // makes the shorter new edge going first where both could; a triangle that would turn
    // the wrong way gives up to the monotone stack algorithm over the vertices in increasing
    // y, which is also the cut without FastMonotone. With StripOptimise, a run of the stack
    // algorithm's triangles that each share an edge with the one before (a strip) is cut
    // anew when both of its sides are long enough: as a fan when both bulge outward, by
    // always the shorter diagonal when one bulges inward. Should the triangles not add up
    // to the piece's area (a piece too thin for float turns to tell), each level band is
    // cut in two instead.
    void TriangulatePiece(uint32_t i);
    // Orders the pieces by style, so that a reader can draw each style's pieces in one go.
    void SortPiecesByStyle();
    // The piece's vertices in increasing y, kLeftSide set on the left side's.
    void GetPieceChain(uint32_t i, GmvPagedArray<uint32_t, 256, 16>* out) const;
    uint32_t GetTriangleCount() const { return triangles_.GetSize(); }
    const Triangle& GetTriangle(uint32_t i) const { return triangles_[i]; }
    // Paths left out because they held a non-finite point.
    uint32_t GetSkippedPaths() const { return skipped_; }
    // Pieces cut level by level since the last Reset, because the stack algorithm's
    // triangles did not add up to them.
    uint32_t GetLadderFallbacks() const { return fallbacks_; }
    // Strips cut anew, and pieces that the FastMonotone cut gave up to the stack algorithm,
    // since the last Reset.
    uint32_t GetStripRecuts() const { return stripRecuts_; }
    uint32_t GetConvexFirstGiveUps() const { return convexGiveUps_; }
    // Crossings of neighbouring edges the cuts met in the last shape.
    uint64_t GetCrossings() const { return crossings_; }

    uint8_t EvenOdd = 1;
    uint8_t Rotate = 1;
    uint8_t Rotated = 0;
    uint8_t StripOptimise = 0;
    uint8_t FastMonotone = 0;
    int32_t MinStyle = 0x3FFFFFFF;
    int32_t MaxStyle = 0;
    float EpsX = 0, EpsY = 0;

private:
    struct InPath {
        uint32_t First, Last;
        int32_t Left, Right;
    };
    struct Chain {
        uint32_t Bottom, Top;  // input vertex indices
        int32_t Step;          // +1 / -1 along the path from the bottom
        int32_t Dir;
        int32_t Left, Right;
        uint32_t Seg;          // input vertex index at the lower end of the current segment
        double Xa, Xb;
        int32_t RightPiece;
        double VertexY;
        uint32_t Vertex;
    };
    struct Level {
        uint32_t Left, Right;
        int32_t Next;
    };
    struct Piece {
        int32_t First, Last;
        int32_t Style;
        uint32_t LeftChain, RightChain;
        uint32_t LeftSeg, RightSeg;
        uint32_t Levels;
        double TopY;
    };

    double XAt(const Chain& c, double y) const;
    bool ChainValid(const Chain& c) const;
    uint32_t VertexOf(Chain& c, double y);
    void EmitBand(double ya, double yb);
    // Vertices may carry kLeftSide; the list holds them without it.
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    // False when the triangle turns the wrong way; one without area is left out.
    bool AddTriangleChecked(uint32_t a, uint32_t b, uint32_t c);
    void TriangulateMonotone(uint32_t i);
    // False when it gives up; the triangles added so far are then to be dropped.
    bool TriangulateConvexFirst(uint32_t i);
    bool MergeSides();
    bool WouldFold(uint32_t c) const;
    // The stack algorithm's steps for one vertex and for the last; checked, they stop at the
    // first triangle that turns the wrong way.
    bool Emit(uint32_t a, uint32_t b, uint32_t c, bool checked);
    bool TakeVertex(uint32_t c, bool checked);
    bool JoinLast(uint32_t last, bool checked);
    void TriangulateLadder(uint32_t i);
    double PieceArea(uint32_t i) const;
    double TriangleArea(uint32_t from) const;

    // Strips of the stack algorithm's triangles: both sides' vertices from the shared first
    // one, how each side turns and what that makes of the strip.
    void ClearStrip();
    void StartStrip(uint32_t a, uint32_t b, uint32_t c);
    bool StripAccepts(uint32_t v);
    void TrackStrip(uint32_t a, uint32_t b, uint32_t c);
    void RecutStrip();
    bool CutStripZigZag();
    void RingFromSides();
    bool CutRingAsFan();

    GmvScratchArray<uint32_t> order_;
    GmvPagedArray<uint32_t, 256, 16> chain_;
    GmvPagedArray<uint32_t, 256, 16> stack_;
    GmvScratchArray<uint32_t> ring_;
    GmvPagedArray<uint32_t, 256, 16> left_;
    GmvPagedArray<uint32_t, 256, 16> right_;
    GmvScratchArray<Triangle> saved_;
    uint32_t stripStart_ = 0;
    uint8_t stripClass_ = 0;
    uint8_t leftTurn_ = 0, rightTurn_ = 0;
    uint8_t borrowed_ = 0;  // 1: the left side's first vertex is the right's, 2 the other way
    bool tracking_ = false;

    GmvScratchArray<GPoint<double>> inVerts_;
    GmvScratchArray<InPath> paths_;
    GmvScratchArray<Chain> chains_;
    GmvScratchArray<uint32_t> active_;
    GmvScratchArray<int32_t> counters_;
    GmvScratchArray<double> heights_;
    GmvScratchArray<Piece> pieces_;
    GmvPagedArray<Level, 1024, 64> levels_;
    GmvPagedArray<GPoint<float>, 1024, 64> outVerts_;
    GmvPagedArray<Triangle, 1024, 64> triangles_;
    double minX_ = 1e30, minY_ = 1e30, maxX_ = -1e30, maxY_ = -1e30;
    uint32_t skipped_ = 0;
    uint32_t fallbacks_ = 0;
    uint32_t stripRecuts_ = 0;
    uint32_t convexGiveUps_ = 0;
    uint64_t crossings_ = 0;  // met by the cuts of the current shape
};
