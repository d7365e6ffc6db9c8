/*
 * Turns a tessellator's triangulated pieces into a fill mesh with anti-aliasing fringes, and then
 * into vertex-array meshes. Build copies and welds the vertices, adds each piece's triangles with
 * one winding and a style word, then runs GenerateEdgeFringe. That links twin half-edges, splits
 * T-junctions, walks the triangle fan around each vertex to place shifted fringe vertices, and
 * emits bands along the outline and between styles into output_. Triangle edges are named by codes
 * (triangle index times four plus edge number), which half-edges, neighbours and walks all share.
 * Afterwards EmitVertices writes everything into one mesh, or BuildBatches groups triangles by
 * their corners' styles into several meshes and duplicates vertices that need different blend
 * factors.
 */
#include "movieplayer/shape/GmvFillMeshBuilder.h"

#include <algorithm>
#include <cmath>

#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeStyles.h"
#include "movieplayer/shape/GmvTessellator.h"
#include "movieplayer/shape/GmvVertexArray.h"

namespace {

// Swaps the lowest and third bytes of a packed colour and keeps the other two, so 0xFF112233
// becomes 0xFF332211, turning ARGB into ABGR.
uint32_t SwapRB(uint32_t argb) { return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16); }

// Limits a scaled coordinate to the signed 16-bit range, so -40000 becomes -32768.
float Clamp16(float v) { return v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v); }

}  // namespace

// ---- Building ----------------------------------------------------------------------------

uint32_t GmvFillMeshBuilder::AddVertex(float x, float y) {
    // Every vertex starts as a fringe vertex with no style; Bands later rewrites the word of each
    // vertex that ends up as a triangle corner.
    vertices_.PushBack({x, y, Word_Fringe | Word_NoStyle});
    return vertices_.GetSize() - 1;
}

void GmvFillMeshBuilder::AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t style) {
    // One winding for all, so that the right-hand normal of every edge points out of its
    // triangle.
    const Vertex &va = vertices_[a], &vb = vertices_[b], &vc = vertices_[c];
    // A negative cross product is the other orientation; swapping b and c makes it non-negative,
    // so the edges of every triangle run the same way around.
    if ((vb.X - va.X) * (vc.Y - va.Y) - (vb.Y - va.Y) * (vc.X - va.X) < 0) std::swap(b, c);
    const uint32_t t = triangles_.GetSize();
    const uint32_t first = halfEdges_.GetSize();
    // Half-edge codes are triangle index times four plus edge number, so triangle 5's edges are
    // 20, 21 and 22; code>>2 and code&3 recover the triangle and the edge.
    halfEdges_.PushBack({a, b, int32_t(t * 4)});
    halfEdges_.PushBack({b, c, int32_t(t * 4 + 1)});
    halfEdges_.PushBack({c, a, int32_t(t * 4 + 2)});
    // V keeps the original corners and P the positions used for output, which fringing may move;
    // Neighbour and Fringe start at -1, meaning none.
    Triangle tri{{a, b, c}, {a, b, c}, first, {-1, -1, -1}, {-1, -1, -1}, {0, 0, 0}, style};
    triangles_.PushBack(tri);
    lastStyle_ = style;
}

void GmvFillMeshBuilder::Build(GmvTessellator& tess, const GmvShapeFillStyle* styles, uint32_t styleCount,
                               float width, int mode, uint32_t factorColor) {
    vertices_.Clear();
    halfEdges_.Clear();
    triangles_.Clear();
    output_.Clear();
    // A zero count drops the style table, so every style then counts as invalid in WriteVertex and
    // BuildBatches.
    styles_ = styleCount ? styles : nullptr;
    styleCount_ = styles_ ? styleCount : 0;
    complex_ = false;
    factor_ = factorColor;
    const uint32_t count = tess.GetVertexCount();
    for (uint32_t i = 0; i < count; ++i) {
        const GPoint<float> p = tess.GetVertex(i);
        AddVertex(p.x, p.y);
    }
    // Pieces meeting at one point may each have a vertex of their own there: one index for
    // all of them, so that the pieces' shared edges find each other.
    const bool weld = sorted_.Resize(count) && remap_.Resize(count);
    if (weld) {
        for (uint32_t i = 0; i < count; ++i) sorted_[i] = i;
        // Sorting by x, then y, then index puts equal positions side by side with the lowest index
        // first, and each later duplicate maps to that first one: vertices 2 and 7, both at (3,4),
        // both become 2.
        std::sort(sorted_.GetData(), sorted_.GetData() + count, [this](uint32_t a, uint32_t b) {
            const Vertex &x = vertices_[a], &y = vertices_[b];
            return x.X != y.X ? x.X < y.X : (x.Y != y.Y ? x.Y < y.Y : a < b);
        });
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t v = sorted_[i];
            const bool same = i > 0 && vertices_[sorted_[i - 1]].X == vertices_[v].X &&
                              vertices_[sorted_[i - 1]].Y == vertices_[v].Y;
            remap_[v] = same ? remap_[sorted_[i - 1]] : int32_t(v);
        }
    }
    auto canonical = [&](uint32_t v) { return weld ? uint32_t(remap_[v]) : v; };
    for (uint32_t piece = 0; piece < tess.GetPieceCount(); ++piece) {
        // Piece styles count from one; a piece style of zero gives -1, which the range test below
        // never marks complex.
        const int32_t style = tess.GetPieceStyle(piece) - 1;
        uint32_t word = uint32_t(style) & Word_StyleMask;
        // Complex marks a style that is not solid; complex_ records that at least one such piece
        // exists.
        if (style >= 0 && uint32_t(style) < styleCount_ && !styles_[style].IsSolid()) {
            word |= Word_Complex;
            complex_ = true;
        }
        tess.TriangulatePiece(piece);
        for (uint32_t k = 0; k < tess.GetTriangleCount(); ++k) {
            const GmvTessellator::Triangle& t = tess.GetTriangle(k);
            // Indices outside the copied vertices are dropped instead of being read out of range.
            if (t.A >= count || t.B >= count || t.C >= count) continue;
            const uint32_t a = canonical(t.A), b = canonical(t.B), c = canonical(t.C);
            // Welding can collapse two corners into one; such degenerate triangles are left out.
            if (a == b || b == c || a == c) continue;
            AddTriangle(a, b, c, word);
        }
    }
    GenerateEdgeFringe(width, mode);
}

// ---- Edge fringe -------------------------------------------------------------------------

const GmvFillMeshBuilder::Vertex& GmvFillMeshBuilder::Start(int32_t code) const {
    // The code's upper bits select the triangle and its low two bits the edge, whose start is the
    // corner with the same number; Start and End read the original corners V, not the moved P.
    const Triangle& t = triangles_[uint32_t(code) >> 2];
    return vertices_[t.V[code & 3]];
}

const GmvFillMeshBuilder::Vertex& GmvFillMeshBuilder::End(int32_t code) const {
    const Triangle& t = triangles_[uint32_t(code) >> 2];
    return vertices_[t.V[((code & 3) + 1) % 3]];
}

void GmvFillMeshBuilder::SplitAtTJunctions() {
    // Edges without a twin: the outline, and edges of one piece that another piece meets
    // with a vertex in their middle. The latter are split there, so that every inner edge
    // has its twin and no fringe runs through the inside of a fill.
    const uint32_t n = halfEdges_.GetSize();
    unmatched_.Clear();
    for (uint32_t t = 0; t < triangles_.GetSize(); ++t)
        for (int e = 0; e < 3; ++e)
            if (triangles_[t].Neighbour[e] < 0) unmatched_.PushBack(t * 4 + uint32_t(e));
    // With fewer than three open edges, or more than kMaxRepairEdges, nothing is repaired; the
    // search below compares every open edge with every other.
    if (unmatched_.GetSize() < 3 || unmatched_.GetSize() > kMaxRepairEdges) return;
    bool split = false;
    const uint32_t triangles = triangles_.GetSize();
    for (uint32_t i = 0; i < unmatched_.GetSize(); ++i) {
        const uint32_t code = unmatched_[i];
        const uint32_t t = code >> 2;
        if (t >= triangles) continue;
        const int e = int(code & 3);
        // tri is a copy, so every piece below is cut from the triangle as it was before the first
        // piece overwrote slot t.
        const Triangle tri = triangles_[t];
        const uint32_t a = tri.V[e], b = tri.V[(e + 1) % 3], c = tri.V[(e + 2) % 3];
        const Vertex va = vertices_[a], vb = vertices_[b];
        const float dx = vb.X - va.X, dy = vb.Y - va.Y, len2 = dx * dx + dy * dy;
        if (len2 <= 0) continue;
        // Vertices strictly inside the edge, ordered along it.
        onEdge_.Clear();
        // Candidates are the start vertices of other open edges. s is the projection parameter
        // along a→b and must lie strictly between the ends; cross squared over len2 is the squared
        // distance from the line, so points farther than about 0.001 are rejected.
        for (uint32_t k = 0; k < unmatched_.GetSize(); ++k) {
            const uint32_t other = unmatched_[k];
            const Triangle& ot = triangles_[other >> 2];
            const uint32_t m = ot.V[other & 3];
            if (m == a || m == b) continue;
            const Vertex& vm = vertices_[m];
            const float s = ((vm.X - va.X) * dx + (vm.Y - va.Y) * dy) / len2;
            if (s <= 1e-6f || s >= 1 - 1e-6f) continue;
            const float cross = (vm.X - va.X) * dy - (vm.Y - va.Y) * dx;
            if (cross * cross > 1e-6f * len2) continue;
            bool seen = false;
            for (uint32_t q = 0; q < onEdge_.GetSize(); ++q) seen = seen || onEdge_[q].Index == m;
            if (!seen) onEdge_.PushBack({s, m});
        }
        if (onEdge_.IsEmpty()) continue;
        std::sort(onEdge_.GetData(), onEdge_.GetData() + onEdge_.GetSize(),
                  [](const OnEdge& x, const OnEdge& y) { return x.S < y.S; });
        // The edge a→b becomes a chain of pieces sharing the opposite corner c, in order along the
        // edge. With inner vertices at s=0.3 and s=0.7 the triangle becomes (a,m1,c), (m1,m2,c)
        // and (m2,b,c), each keeping the original winding; the first piece reuses slot t.
        uint32_t prev = a;
        for (uint32_t q = 0; q <= onEdge_.GetSize(); ++q) {
            const uint32_t next = q < onEdge_.GetSize() ? onEdge_[q].Index : b;
            Triangle piece = tri;
            piece.V[0] = piece.P[0] = prev;
            piece.V[1] = piece.P[1] = next;
            piece.V[2] = piece.P[2] = c;
            if (q == 0) {
                triangles_[t] = piece;
            } else {
                triangles_.PushBack(piece);
            }
            prev = next;
        }
        split = true;
    }
    if (!split) return;
    // Splitting leaves the old half-edges and neighbours stale, so both are rebuilt from scratch
    // for every triangle.
    halfEdges_.Clear();
    for (uint32_t t = 0; t < triangles_.GetSize(); ++t) {
        Triangle& tri = triangles_[t];
        tri.FirstHalf = halfEdges_.GetSize();
        for (int e = 0; e < 3; ++e) {
            tri.Neighbour[e] = -1;
            halfEdges_.PushBack({tri.V[e], tri.V[(e + 1) % 3], int32_t(t * 4 + uint32_t(e))});
        }
    }
    (void)n;
    BuildAdjacency();
}

void GmvFillMeshBuilder::BuildAdjacency() {
    const uint32_t n = halfEdges_.GetSize();
    // If the index array can't grow, every Neighbour keeps its earlier value.
    if (!sorted_.Resize(n)) return;
    for (uint32_t i = 0; i < n; ++i) sorted_[i] = i;
    auto less = [this](uint32_t a, uint32_t b) {
        const HalfEdge &x = halfEdges_[a], &y = halfEdges_[b];
        return x.Start != y.Start ? x.Start < y.Start : x.End < y.End;
    };
    std::sort(sorted_.GetData(), sorted_.GetData() + n, less);
    for (uint32_t t = 0; t < triangles_.GetSize(); ++t) {
        Triangle& tri = triangles_[t];
        for (int e = 0; e < 3; ++e) {
            const uint32_t s = tri.V[e], en = tri.V[(e + 1) % 3];
            uint32_t lo = 0, hi = n;
            while (lo < hi) {
                const uint32_t mid = (lo + hi) / 2;
                const HalfEdge& h = halfEdges_[sorted_[mid]];
                // A twin runs the other way, so for edge s→en the search finds the first half-edge
                // not less than (en, s) in sorted order and accepts it only on an exact match; an
                // edge with no twin, such as an outline edge, keeps -1.
                if (h.Start < en || (h.Start == en && h.End < s)) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            tri.Neighbour[e] = -1;
            if (lo < n) {
                const HalfEdge& h = halfEdges_[sorted_[lo]];
                if (h.Start == en && h.End == s) tri.Neighbour[e] = h.Code;
            }
        }
    }
}

// Collects, as (In, Out) edge pairs, the triangles around the corner that startCode starts at: In
// is the triangle's edge ending at that vertex and Out the edge starting there, and crossing In to
// its twin gives the next triangle's Out. Returns true with open false when the walk comes back to
// the start. Returns false with an empty walk once it passes one step per triangle.
bool GmvFillMeshBuilder::WalkFan(int32_t startCode, uint32_t v, bool* open) {
    walk_.Clear();
    const uint32_t cap = triangles_.GetSize() + 1;
    *open = false;
    int32_t out = startCode;
    for (;;) {
        // (e+2)%3 is the edge before e in the same triangle: for Out code 21 (triangle 5, edge 1),
        // In is 20, which ends where edge 1 starts.
        const int32_t in = int32_t((uint32_t(out) & ~3u) | uint32_t(((out & 3) + 2) % 3));
        walk_.PushBack({in, out});
        if (walk_.GetSize() > cap) {
            walk_.Clear();  // a damaged mesh: leave the vertex alone
            return false;
        }
        const int32_t next = Tri(in).Neighbour[in & 3];
        if (next < 0) {
            *open = true;
            break;
        }
        if (next == startCode) return true;
        out = next;
    }
    // Reverse, then walk the other way from the start edge's neighbour.
    for (uint32_t i = 0, j = walk_.GetSize() - 1; i < j; ++i, --j) std::swap(walk_[i], walk_[j]);
    int32_t in = Tri(startCode).Neighbour[startCode & 3];
    while (in >= 0) {
        // (e+1)%3 is the edge that starts where In ends, at the same vertex.
        const int32_t o = int32_t((uint32_t(in) & ~3u) | uint32_t(((in & 3) + 1) % 3));
        walk_.PushBack({in, o});
        if (walk_.GetSize() > cap) {
            walk_.Clear();
            *open = false;
            return false;
        }
        in = Tri(o).Neighbour[o & 3];
    }
    (void)v;
    return true;
}

// Offsets vertex v by d along the right-hand normals of the incoming edge (from In's start) and
// the outgoing edge (to Out's end), then intersects the two offset lines to get a mitre point; a
// positive d points out of the triangles. Example: a=(-10,0), V=(0,0), b=(0,10) and d=1 give
// normals (0,-1) and (1,0), det 100 and s=0.1, so p=(1,-1), about 1.41 from V.
GPoint<float> GmvFillMeshBuilder::ShiftPoint(int32_t in, int32_t out, uint32_t v, float d, float limit) const {
    const Vertex& V = vertices_[v];
    const Vertex &a = Start(in), &b = End(out);
    const float dx1 = V.X - a.X, dy1 = V.Y - a.Y, dx2 = b.X - V.X, dy2 = b.Y - V.Y;
    const float l1 = std::sqrt(dx1 * dx1 + dy1 * dy1), l2 = std::sqrt(dx2 * dx2 + dy2 * dy2);
    const float n1x = l1 > 0 ? dy1 / l1 : 0, n1y = l1 > 0 ? -dx1 / l1 : 0;
    const float n2x = l2 > 0 ? dy2 / l2 : 0, n2y = l2 > 0 ? -dx2 / l2 : 0;
    const GPoint<float> m1{V.X + n1x * d, V.Y + n1y * d}, m2{V.X + n2x * d, V.Y + n2y * d};
    const float det = dx1 * dy2 - dy1 * dx2;
    // Nearly parallel edges have no usable intersection, so the offset along the longer edge is
    // taken instead.
    if (std::fabs(det) < 0.01f * (l1 + l2)) return l1 > l2 ? m1 : m2;
    const float s = ((m2.x - m1.x) * dy2 - (m2.y - m1.y) * dx2) / det;
    GPoint<float> p{m1.x + s * dx1, m1.y + s * dy1};
    const float px = p.x - V.X, py = p.y - V.Y;
    // The mitre is pulled back along its own direction to at most limit and at most the longer
    // edge's length, so a sharp corner can't throw the vertex far away.
    const float dist = std::sqrt(px * px + py * py), most = std::min(limit, std::max(l1, l2));
    if (dist > most && dist > 0) p = {V.X + px * most / dist, V.Y + py * most / dist};
    return p;
}

// Keeps the new inner vertex n from crossing the edge opposite the corner in triangle t, measured
// between the other corners' current positions P. Under the winding rule the corner lies on the
// positive side of A→B, and if n lies more than a small margin on that side nothing changes.
void GmvFillMeshBuilder::CheckCorner(Triangle& t, int corner, uint32_t n) {
    const Vertex& V = vertices_[t.V[corner]];
    Vertex& N = vertices_[n];
    const Vertex& A = vertices_[t.P[(corner + 1) % 3]];
    const Vertex& B = vertices_[t.P[(corner + 2) % 3]];
    if ((B.X - A.X) * (A.Y - N.Y) - (B.Y - A.Y) * (A.X - N.X) < -0.1f) return;
    const float ux = N.X - V.X, uy = N.Y - V.Y, wx = B.X - A.X, wy = B.Y - A.Y;
    const float cross = ux * wy - uy * wx;
    // Nearly parallel lines give no reliable intersection and leave n as it is.
    if (std::fabs(cross) <= 0.01f * (std::fabs(ux) + std::fabs(uy) + std::fabs(wx) + std::fabs(wy))) return;
    const float s = ((A.X - V.X) * wy - (A.Y - V.Y) * wx) / cross;
    // Otherwise n goes onto the line from V through n, three quarters of the way from V to where
    // that line meets A→B. n is shared by a whole run, so this moves it for every triangle of the
    // run.
    const float xx = V.X + s * ux, xy = V.Y + s * uy;
    N.X = xx + (V.X - xx) * 0.25f;
    N.Y = xy + (V.Y - xy) * 0.25f;
}

void GmvFillMeshBuilder::GenerateEdgeFringe(float width, int mode) {
    BuildAdjacency();
    SplitAtTJunctions();
    output_.Clear();
    // Only a negative width builds fringes; with any other width the function ends here and
    // output_ stays empty.
    if (width >= 0) return;
    // Mode 1 gives every fringe vertex one fixed word; other modes use the style word of the last
    // triangle added, with the same high bits.
    const uint32_t fringeWord = mode == 1 ? 0x90FFFFFFu : (lastStyle_ | 0x90000000u);
    // Mode 0 uses twice the width: a width of -0.5 gives w=1 and limit 10.
    if (mode == 0) width *= 2;
    const float w = std::fabs(width), limit = 10.0f * w;
    // Only triangles present now are visited, so a vertex added here is never a fan centre.
    const uint32_t triangles = triangles_.GetSize();
    for (uint32_t t = 0; t < triangles; ++t) {
        for (int j = 0; j < 3; ++j) {
            const uint32_t v = triangles_[t].V[j];
            // A corner already moved to an inner vertex, or a vertex whose fan was handled from
            // another triangle, is skipped.
            if ((triangles_[t].Flags[j] & 1) || (vertices_[v].Word & Word_Walked)) continue;
            bool open = false;
            WalkFan(int32_t(t * 4 + uint32_t(j)), v, &open);
            const uint32_t count = walk_.GetSize();
            // An open fan lies on the outline; a closed fan is handled only when its first and
            // last triangles differ in style. A failed walk leaves count at zero, and the vertex
            // is only marked.
            bool process = count > 0 && (open || Tri(walk_[0].In).Style != Tri(walk_[count - 1].Out).Style);
            if (process) {
                fan_.Clear();
                if (open) {
                    // The outer fringe vertex sits w outside the two outline edges. It is recorded
                    // in the Fringe slot of v's corner in both end triangles, which Bands pairs up
                    // along outline edges.
                    const GPoint<float> p = ShiftPoint(walk_[0].In, walk_[count - 1].Out, v, w, limit);
                    const uint32_t f = AddVertex(p.x, p.y);
                    vertices_[f].Word = fringeWord;
                    fan_.PushBack(f);
                    Triangle& first = Tri(walk_[0].In);
                    first.Fringe[((walk_[0].In & 3) + 1) % 3] = int32_t(f);
                    Tri(walk_[count - 1].Out).Fringe[walk_[count - 1].Out & 3] = int32_t(f);
                }
                // Mode 1 also pulls the solid fill inward. Each run of consecutive same-style
                // triangles gets one vertex w inside its outer edges, and every corner of the run
                // is moved there (P) and flagged so that later fans skip it.
                if (mode == 1) {
                    uint32_t runStart = 0;
                    for (uint32_t k = 1; k <= count; ++k) {
                        if (k < count && Tri(walk_[k].In).Style == Tri(walk_[runStart].In).Style) continue;
                        const GPoint<float> p = ShiftPoint(walk_[runStart].In, walk_[k - 1].Out, v, -w, limit);
                        const uint32_t n = AddVertex(p.x, p.y);
                        vertices_[n].Word = fringeWord;
                        fan_.PushBack(n);
                        for (uint32_t r = runStart; r < k; ++r) {
                            Triangle& tri = Tri(walk_[r].Out);
                            const int corner = walk_[r].Out & 3;
                            CheckCorner(tri, corner, n);
                            tri.P[corner] = n;
                            tri.Flags[corner] |= 1;
                        }
                        runStart = k;
                    }
                }
                // Close the hole around the vertex, farthest fan vertex first.
                const Vertex center = vertices_[v];
                // The fan vertices form a ring (outer vertex first, then one per run), and each
                // pass cuts off the farthest vertex with its two ring neighbours, so k vertices
                // give k-2 triangles. An outer vertex plus two runs gives one triangle; mode 0
                // fans hold at most one vertex and add none.
                while (fan_.GetSize() > 2) {
                    uint32_t best = 0;
                    float far = -1;
                    for (uint32_t k = 0; k < fan_.GetSize(); ++k) {
                        const Vertex& q = vertices_[fan_[k]];
                        const float d = (q.X - center.X) * (q.X - center.X) + (q.Y - center.Y) * (q.Y - center.Y);
                        if (d > far) {
                            far = d;
                            best = k;
                        }
                    }
                    const uint32_t size = fan_.GetSize();
                    output_.PushBack({fan_[(best + size - 1) % size], fan_[best], fan_[(best + 1) % size]});
                    for (uint32_t k = best; k + 1 < size; ++k) fan_[k] = fan_[k + 1];
                    fan_.PopBack();
                }
            }
            // The vertex is marked even when nothing was added, so no other corner of v walks the
            // same fan again.
            vertices_[v].Word |= Word_Walked;
        }
    }
    Bands();
    // Compaction runs only in mode 1, where moved corners can leave original vertices unused.
    if (mode == 1) Compact();
}

// Emits each triangle with its moved corners, skipping it when two corners coincide, and then
// handles every edge once. An outline edge with fringe vertices at both ends becomes a quad out to
// them. An edge between two styles becomes a quad joining both triangles' moved copies of that
// edge.
void GmvFillMeshBuilder::Bands() {
    for (uint32_t t = 0; t < triangles_.GetSize(); ++t) {
        Triangle& tri = triangles_[t];
        if (tri.P[0] != tri.P[1] && tri.P[1] != tri.P[2] && tri.P[0] != tri.P[2])
            output_.PushBack({tri.P[0], tri.P[1], tri.P[2]});
        // Every vertex used as a corner takes that triangle's style and the kept mark, replacing
        // its fringe word; a vertex shared by several styles ends with the last one written.
        for (int k = 0; k < 3; ++k) vertices_[tri.P[k]].Word = tri.Style | Word_Kept;
        for (int e = 0; e < 3; ++e) {
            if (tri.Flags[e] & 2) continue;
            const int e1 = (e + 1) % 3;
            const int32_t nb = tri.Neighbour[e];
            if (nb < 0) {
                if (tri.Fringe[e] >= 0 && tri.Fringe[e1] >= 0) {
                    output_.PushBack({tri.P[e], tri.P[e1], uint32_t(tri.Fringe[e])});
                    output_.PushBack({uint32_t(tri.Fringe[e]), tri.P[e1], uint32_t(tri.Fringe[e1])});
                }
            } else {
                Triangle& other = Tri(nb);
                if (other.Style != tri.Style) {
                    // The twin runs the other way, so other.P[f1] is the neighbour's copy of this
                    // edge's start and other.P[f] the copy of its end. Flag 2 on the twin keeps
                    // the band from being emitted again from the other side.
                    const int f = nb & 3, f1 = (f + 1) % 3;
                    output_.PushBack({tri.P[e], tri.P[e1], other.P[f1]});
                    output_.PushBack({other.P[f1], tri.P[e1], other.P[f]});
                    other.Flags[f] |= 2;
                }
            }
            tri.Flags[e] |= 2;
        }
    }
}

// Moves kept vertices to the front in order and renumbers the output triangles; a corner whose
// vertex was not kept then points at vertex 0.
void GmvFillMeshBuilder::Compact() {
    const uint32_t n = vertices_.GetSize();
    if (!remap_.Resize(n)) return;
    kept_ = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (vertices_[i].Word & Word_Kept) {
            remap_[i] = int32_t(kept_);
            vertices_[kept_++] = vertices_[i];
        } else {
            remap_[i] = -1;
        }
    }
    vertices_.Truncate(kept_);
    const uint32_t keptCount = kept_;
    for (uint32_t t = 0; t < output_.GetSize(); ++t) {
        OutTriangle& o = output_[t];
        uint32_t* c[3] = {&o.A, &o.B, &o.C};
        for (uint32_t* x : c) *x = remap_[*x] < 0 ? 0 : uint32_t(remap_[*x]);
        for (int k = 0; k < 3; ++k) {
            Vertex& vx = vertices_[*c[k]];
            // A fringe vertex takes its style from the triangle's second corner, or from the third
            // when the second is also fringe. If it already has a different style, a copy at the
            // same position with this style is looked up among vertices added past keptCount, or
            // appended, and the corner is pointed at it.
            if (!(vx.Word & Word_Fringe)) continue;
            const uint32_t second = *c[1], third = *c[2];
            const uint32_t from = (vertices_[second].Word & Word_Fringe) ? third : second;
            const uint32_t style = vertices_[from].Word & (Word_StyleMask | Word_Complex);
            if ((vx.Word & Word_StyleMask) == Word_NoStyle) {
                vx.Word = Word_Fringe | Word_Kept | Word_Styled | style;
                continue;
            }
            if ((vx.Word & (Word_StyleMask | Word_Complex)) == style) continue;
            // Another style already: a copy at the same place with this one.
            uint32_t found = UINT32_MAX;
            for (uint32_t i = vertices_.GetSize(); i > keptCount; --i) {
                const Vertex& q = vertices_[i - 1];
                if (q.X == vx.X && q.Y == vx.Y && (q.Word & (Word_StyleMask | Word_Complex)) == style) {
                    found = i - 1;
                    break;
                }
            }
            if (found == UINT32_MAX) {
                vertices_.PushBack({vx.X, vx.Y, Word_Fringe | Word_Kept | Word_Styled | style});
                found = vertices_.GetSize() - 1;
            }
            *c[k] = found;
        }
    }
}

// ---- Emission ----------------------------------------------------------------------------

bool GmvFillMeshBuilder::ValidPlain(uint32_t s) const { return s < styleCount_ && styles_[s].IsSolid(); }

// Writes one vertex at its scaled, 16-bit-clamped position, with a colour and blend factor picked
// from its word.
void GmvFillMeshBuilder::WriteVertex(GmvVertexArray* out, const Vertex& v, float scale) const {
    const uint32_t format = out->GetFormat().Type;
    const GVertexAccessor* acc = nullptr;
    void* slot = out->AddVertex(&acc);
    if (!slot) return;
    acc->SetXY(slot, Clamp16(v.X * scale), Clamp16(v.Y * scale));
    const uint32_t s = v.Word & Word_StyleMask;
    const bool valid = s < styleCount_;
    const bool plain = ValidPlain(s);
    const uint32_t color = valid ? styles_[s].Color : 0xFFFFFFFFu;
    // Solid vertices: an invalid style draws opaque white, a solid style its own colour, and a
    // complex style sets no colour; the factor gets full alpha.
    if (!(v.Word & Word_Fringe)) {
        if (!valid) {
            acc->SetColor(slot, 0xFFFFFFFFu);
        } else if (plain) {
            acc->SetColor(slot, SwapRB(color));
        }
        acc->SetFactors(slot, SwapRB(factor_ | 0xFF000000u));
    } else if (format == 3) {
        if (!valid) {
            acc->SetColor(slot, 0x00FFFFFFu);
        } else if (plain) {
            acc->SetColor(slot, SwapRB(color & 0x00FFFFFFu));
        }
    } else if (!valid) {
        acc->SetColor(slot, 0xFFFFFFFFu);
        acc->SetFactors(slot, SwapRB(factor_ & 0x00FFFFFFu));
    } else if (plain) {
        acc->SetColor(slot, SwapRB(color));
        acc->SetFactors(slot, SwapRB(factor_ & 0x00FFFFFFu));
    } else {
        acc->SetFactors(slot, 0x00FFFFFFu);
    }
}

// One-mesh output: the vertices go into out in order, and the triangles use output_ indices as
// they are.
void GmvFillMeshBuilder::EmitVertices(GmvVertexArray* out, GmvFillMesh* mesh, float scale) const {
    for (uint32_t i = 0; i < vertices_.GetSize(); ++i) WriteVertex(out, vertices_[i], scale);
    for (uint32_t t = 0; t < output_.GetSize(); ++t) mesh->AppendTriangle(output_[t].A, output_[t].B, output_[t].C);
}

// Returns a vertex at v's place with the wanted factor. A chain_[v] below zero means v is
// unclaimed, so it takes the factor and ends its own list. Otherwise the list from v, ended by an
// entry pointing at itself, is searched; failing that, a copy is linked in right after v, so v→c1
// (c1 pointing at itself) becomes v→c2→c1 after a second copy.
uint32_t GmvFillMeshBuilder::VertexWithFactor(GmvVertexArray* out, uint32_t v, uint32_t factor) {
    const GVertexAccessor* acc = out->GetFormat().Accessor;
    if (chain_[v] < 0) {
        chain_[v] = int32_t(v);
        acc->SetFactors(out->At(v), factor);
        return v;
    }
    for (uint32_t at = v;;) {
        if (acc->GetFactors(out->At(at)) == factor) return at;
        if (uint32_t(chain_[at]) == at) break;
        at = uint32_t(chain_[at]);
    }
    // A copy with the wanted factor, linked in after v.
    const GVertexAccessor* copyAcc = nullptr;
    void* slot = out->AddVertex(&copyAcc);
    // If out gives no slot, v is returned with its own factor.
    if (!slot) return v;
    const uint32_t copy = out->GetCount() - 1;
    float x, y;
    acc->GetXY(out->At(v), &x, &y);
    copyAcc->SetXY(slot, x, y);
    copyAcc->SetColor(slot, acc->GetColor(out->At(v)));
    copyAcc->SetFactors(slot, factor);
    if (!chain_.Resize(out->GetCount())) return v;
    chain_[copy] = chain_[v] == int32_t(v) ? int32_t(copy) : chain_[v];
    chain_[v] = int32_t(copy);
    return copy;
}

// Writes all vertices, then splits output_ into meshes whose triangles share a mode and styles,
// and returns how many meshes newMesh supplied.
uint32_t GmvFillMeshBuilder::BuildBatches(GmvVertexArray* out, NewMeshFn newMesh, void* owner, float scale) {
    const uint32_t first = out->GetCount();
    bool plainParts = false;
    for (uint32_t i = 0; i < vertices_.GetSize(); ++i) {
        WriteVertex(out, vertices_[i], scale);
        const uint32_t s = vertices_[i].Word & Word_StyleMask;
        // plainParts notes any vertex with an invalid or solid style; it decides between modes 1
        // and 2 for triangles with only some complex corners.
        if (s >= styleCount_ || styles_[s].IsSolid()) plainParts = true;
    }
    // Batching needs out to be empty on entry, so that builder indices equal array indices.
    // Otherwise, or if scratch can't grow, no mesh is made, though the vertices are already
    // written.
    if (first != 0 || !chain_.Resize(out->GetCount()) || !batch_.Resize(output_.GetSize())) return 0;
    for (uint32_t i = 0; i < out->GetCount(); ++i) chain_[i] = -1;
    auto style = [this](uint32_t v) { return vertices_[v].Word & Word_StyleMask; };
    auto complex = [this](uint32_t v) {
        return (vertices_[v].Word & (Word_Complex | Word_Fringe)) == Word_Complex;
    };
    // Corners ordered by style, triangles by their corners' styles.
    for (uint32_t t = 0; t < output_.GetSize(); ++t) {
        uint32_t c[3] = {output_[t].A, output_[t].B, output_[t].C};
        // Sorting corners by style, then triangles by their three styles, puts triangles with the
        // same style mix next to each other, so a new mesh starts only when the mix changes.
        std::sort(c, c + 3, [&](uint32_t a, uint32_t b) { return style(a) < style(b); });
        batch_[t] = {c[0], c[1], c[2]};
    }
    std::sort(batch_.GetData(), batch_.GetData() + batch_.GetSize(), [&](const OutTriangle& x, const OutTriangle& y) {
        if (style(x.A) != style(y.A)) return style(x.A) < style(y.A);
        if (style(x.B) != style(y.B)) return style(x.B) < style(y.B);
        return style(x.C) < style(y.C);
    });
    const GVertexAccessor* acc = out->GetFormat().Accessor;
    GmvFillMesh* mesh = nullptr;
    uint32_t made = 0;
    int32_t meshMode = -1, meshS0 = -2, meshS1 = -2;
    for (uint32_t t = 0; t < batch_.GetSize(); ++t) {
        uint32_t c[3] = {batch_[t].A, batch_[t].B, batch_[t].C};
        const bool k[3] = {complex(c[0]), complex(c[1]), complex(c[2])};
        int32_t mode = 0, s0 = -1, s1 = -1;
        if (k[0] || k[1] || k[2]) {
            // The fill mesh's first style is the last complex corner's; a second complex
            // style makes a two-texture blend.
            const int last = k[2] ? 2 : (k[1] ? 1 : 0);
            s0 = int32_t(style(c[last]));
            for (int i = 0; i < 3; ++i)
                if (k[i] && int32_t(style(c[i])) != s0) s1 = int32_t(style(c[i]));
            // Mode 3 needs all three corners complex with two complex styles; a triangle with no
            // complex corner gets mode 0 and no styles. Example: complex corners of styles 2, 2
            // and 5 give s0=5, s1=2 and mode 3.
            mode = (k[0] && k[1] && k[2] && s1 >= 0) ? 3 : (plainParts ? 2 : 1);
        }
        if (!mesh || mode != meshMode || s0 != meshS0 || s1 != meshS1) {
            mesh = newMesh(owner);
            // If newMesh gives nothing, batching stops and the remaining triangles are not added.
            if (!mesh) break;
            ++made;
            // The style count passed is two for mode 3, one for modes 1 and 2, and none for mode
            // 0.
            mesh->SetStyles(mode == 3 ? 2 : (mode ? 1 : 0), s0, s1, -1);
            mesh->SetMode(mode);
            mesh->VertexColored = 1;
            meshMode = mode;
            meshS0 = s0;
            meshS1 = s1;
        }
        for (int i = 0; i < 3; ++i) {
            if (!k[i]) continue;
            // The factor's colour bits pick the fill: all ones the first, zero the second.
            const uint32_t alpha = acc->GetFactors(out->At(c[i])) & 0xFF000000u;
            const uint32_t bits = int32_t(style(c[i])) == s0 ? 0x00FFFFFFu : 0;
            // A vertex shared by triangles that want different bits gets a copy through
            // VertexWithFactor: style 3 used as s0 in one batch and as s1 in another ends up as
            // two vertices.
            c[i] = VertexWithFactor(out, c[i], alpha | bits);
        }
        mesh->AppendTriangle(c[0], c[1], c[2]);
    }
    return made;
}

void GmvFillMeshBuilder::Release() {
    vertices_.Release();
    halfEdges_.Release();
    triangles_.Release();
    sorted_.Release();
    walk_.Release();
    fan_.Release();
    output_.Release();
    remap_.Release();
    unmatched_.Release();
    onEdge_.Release();
    batch_.Release();
    chain_.Release();
}

size_t GmvFillMeshBuilder::GetMemoryUse() const {
    return triangles_.MemoryUsed() + walk_.MemoryUsed() + fan_.MemoryUsed() + output_.MemoryUsed() +
           sorted_.MemoryUsed() + remap_.MemoryUsed();
}
