/*
 * Cuts a flattened, styled outline into triangles by sweeping it upward between the distinct
 * heights of its vertices. Each path is split into runs that only rise or only fall; in every band
 * the runs crossing it are ordered by x, and per-style fill counters decide which style shows
 * between two neighbours. The region between two neighbours becomes a piece: a list of levels,
 * each a left and right output vertex at one height, extended band after band while the same two
 * runs bound it. Tessellate must run before pieces are read; TriangulatePiece then fills
 * triangles_ for one piece at a time from outVerts_, tagging left-side vertices with kLeftSide
 * while it works.
 */
#include "movieplayer/shape/GmvTessellator.h"

#include <algorithm>
#include <cmath>

#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

// A band is cut at most this many times for crossings; past it the rest of the band is
// filled in the order at its middle. Real shapes stay far below it; it bounds the work a
// hostile outline can cause.
constexpr uint32_t kMaxCutsPerBand = 1u << 16;

// A whole shape meets at most this many crossings (counted at each cut, between neighbours
// out of order); past it every band left is filled in the order at its middle. Edges that all
// cross one another would otherwise cut each of their bands once per crossing, and each cut
// emits the band's every piece.
constexpr uint64_t kMaxCrossingsPerShape = 1u << 16;

// Choosing which side of a piece goes on next looks at every triangle the choice would make;
// past this many waiting vertices the sides simply go up in height order, which keeps long
// inward-bulging sides linear.
constexpr uint32_t kMaxChoiceStack = 16;

}  // namespace

// Each call replaces the previous result; the shape's style numbers are shifted by styleBase so
// several shapes can share one style range.
void GmvTessellator::Tessellate(const GmvFlattenedShape& shape, int32_t styleBase) {
    Reset();
    AddShape(shape, styleBase);
    Run();
}

// Empties every result and per-run array; the scratch arrays left alone here are resized or
// cleared before each use. Bounds start inverted so the first point added sets all four.
void GmvTessellator::Reset() {
    inVerts_.Clear();
    paths_.Clear();
    chains_.Clear();
    active_.Clear();
    heights_.Clear();
    pieces_.Clear();
    levels_.Clear();
    outVerts_.Clear();
    triangles_.Clear();
    minX_ = minY_ = 1e30;
    maxX_ = maxY_ = -1e30;
    Rotated = 0;
    MinStyle = 0x3FFFFFFF;
    MaxStyle = 0;
    skipped_ = 0;
    fallbacks_ = 0;
    stripRecuts_ = 0;
    convexGiveUps_ = 0;
    crossings_ = 0;
}

// Besides what Reset empties, also frees the scratch storage used by the sweep and by
// triangulation.
void GmvTessellator::Release() {
    Reset();
    inVerts_.Release();
    paths_.Release();
    chains_.Release();
    active_.Release();
    counters_.Release();
    heights_.Release();
    pieces_.Release();
    levels_.Release();
    outVerts_.Release();
    triangles_.Release();
    order_.Release();
    chain_.Release();
    stack_.Release();
    ring_.Release();
    left_.Release();
    right_.Release();
    saved_.Release();
}

size_t GmvTessellator::MemoryUsed() const {
    return inVerts_.MemoryUsed() + paths_.MemoryUsed() + chains_.MemoryUsed() + active_.MemoryUsed() +
           counters_.MemoryUsed() + heights_.MemoryUsed() + pieces_.MemoryUsed() + levels_.MemoryUsed() +
           outVerts_.MemoryUsed() + triangles_.MemoryUsed() + order_.MemoryUsed() + chain_.MemoryUsed() +
           stack_.MemoryUsed() + ring_.MemoryUsed() + left_.MemoryUsed() + right_.MemoryUsed() + saved_.MemoryUsed();
}

// Paths with equal styles on both sides separate nothing and are dropped, as are paths of fewer
// than two points; paths with a non-finite coordinate are dropped and counted in skipped_. A
// failed push stops adding, and only paths whose vertices all went in get a paths_ entry.
void GmvTessellator::AddShape(const GmvFlattenedShape& shape, int32_t styleBase) {
    EvenOdd = shape.NonZero ? 0 : 1;
    for (uint32_t k = 0; k < shape.GetPathCount(); ++k) {
        const GmvFlatPath& p = shape.GetPath(k);
        if (p.LeftStyle == p.RightStyle || p.Count < 2) continue;
        bool finite = true;
        for (int32_t i = 0; i < p.Count && finite; ++i) {
            const GPoint<float>& q = shape.GetPathPoint(p, i);
            finite = std::isfinite(q.x) && std::isfinite(q.y);
        }
        if (!finite) {
            ++skipped_;
            continue;
        }
        const uint32_t first = uint32_t(inVerts_.GetSize());
        for (int32_t i = 0; i < p.Count; ++i) {
            const GPoint<float>& q = shape.GetPathPoint(p, i);
            if (!inVerts_.PushBack({double(q.x), double(q.y)})) return;
            minX_ = std::min(minX_, double(q.x));
            maxX_ = std::max(maxX_, double(q.x));
            minY_ = std::min(minY_, double(q.y));
            maxY_ = std::max(maxY_, double(q.y));
        }
        // A negative style means no fill and becomes 0, which EmitBand never shows; others are
        // shifted, so style 2 with styleBase 10 becomes 12.
        const int32_t left = p.LeftStyle < 0 ? 0 : p.LeftStyle + styleBase;
        const int32_t right = p.RightStyle < 0 ? 0 : p.RightStyle + styleBase;
        // First and Last are inclusive indices into inVerts_, so a path of 5 points starting at 20
        // records 20 and 24.
        if (!paths_.PushBack({first, uint32_t(inVerts_.GetSize() - 1), left, right})) return;
        // The largest style sizes counters_ in Run.
        MaxStyle = std::max(MaxStyle, std::max(left, right));
    }
}

// x of the chain's current segment at height y, held to the segment's ends. Within a chain every
// segment strictly rises from Seg towards Seg + Step, so the division never sees a zero height:
// from (0,0) to (4,2) at y = 1 it gives 2.
double GmvTessellator::XAt(const Chain& c, double y) const {
    const GPoint<double>& lo = inVerts_[c.Seg];
    const GPoint<double>& hi = inVerts_[uint32_t(int64_t(c.Seg) + c.Step)];
    if (y <= lo.y) return lo.x;
    if (y >= hi.y) return hi.x;
    return lo.x + (y - lo.y) * (hi.x - lo.x) / (hi.y - lo.y);
}

// Reuses the chain's last output vertex when asked again at the same height, so the two pieces on
// either side of a chain, and successive bands, share one vertex there.
uint32_t GmvTessellator::VertexOf(Chain& c, double y) {
    if (c.Vertex != UINT32_MAX && c.VertexY == y) return c.Vertex;
    const GPoint<float> p{float(XAt(c, y)), float(y)};
    outVerts_.PushBack(p);
    c.Vertex = outVerts_.GetSize() - 1;
    c.VertexY = y;
    return c.Vertex;
}

// Fills pieces_, levels_ and outVerts_ from the paths added; it does nothing without vertices or
// paths.
void GmvTessellator::Run() {
    const uint32_t nv = uint32_t(inVerts_.GetSize());
    if (nv == 0 || paths_.IsEmpty()) return;
    // Indexed by style, 0 up to the largest style seen.
    if (!counters_.Resize(uint32_t(MaxStyle) + 1)) return;

    // Orientation: sweep across the axis where the outline's segments overlap less.
    if (Rotate && nv > kRotateAbove && maxX_ > minX_ && maxY_ > minY_) {
        // Each segment's x and y extent is measured on a 64-step grid across the bounding box and
        // summed; segments much shorter than a grid step count as nothing.
        double totalX = 0, totalY = 0;
        const double fx = 64.0 / (maxX_ - minX_), fy = 64.0 / (maxY_ - minY_);
        for (size_t k = 0; k < paths_.GetSize(); ++k) {
            for (uint32_t i = paths_[k].First; i < paths_[k].Last; ++i) {
                const GPoint<double>& a = inVerts_[i];
                const GPoint<double>& b = inVerts_[i + 1];
                totalX += std::round(fx * (std::max(a.x, b.x) - minX_)) - std::round(fx * (std::min(a.x, b.x) - minX_));
                totalY += std::round(fy * (std::max(a.y, b.y) - minY_)) - std::round(fy * (std::min(a.y, b.y) - minY_));
            }
        }
        // A smaller total x extent means the segments span fewer bands if x becomes the sweep
        // axis, so the points turn a quarter turn: (x, y) becomes (-y, x), and the bounds follow.
        if (totalX < totalY) {
            for (uint32_t i = 0; i < nv; ++i) inVerts_[i] = {-inVerts_[i].y, inVerts_[i].x};
            const double x0 = minX_, x1 = maxX_;
            minX_ = -maxY_;
            maxX_ = -minY_;
            minY_ = x0;
            maxY_ = x1;
            Rotated = 1;
        }
    }

    // Scanlines: heights within EpsY of the last kept one join it.
    EpsX = float(std::max(std::fabs(minX_), std::fabs(maxX_)) * 0.00001);
    // With y in [-200, 500] this gives 0.005; heights are joined relative to the outline's size.
    EpsY = float(std::max(std::fabs(minY_), std::fabs(maxY_)) * 0.00001);
    {
        // Vertices are visited in height order so each either opens a new height or is moved down
        // onto the last one.
        GmvScratchArray<uint32_t>& order = order_;
        if (!order.Resize(nv)) return;
        for (uint32_t i = 0; i < nv; ++i) order[i] = i;
        std::sort(order.GetData(), order.GetData() + nv,
                  [this](uint32_t a, uint32_t b) { return inVerts_[a].y < inVerts_[b].y; });
        // Far below any finite height, so the lowest vertex always opens the first height.
        double last = -1e300;
        for (uint32_t k = 0; k < nv; ++k) {
            GPoint<double>& v = inVerts_[order[k]];
            // Compared with the last kept height, not the previous vertex: with EpsY 0.005,
            // heights 0, 0.004 and 0.008 become 0, 0 and 0.008, so no vertex moves by more than
            // EpsY.
            if (v.y > last + double(EpsY)) {
                last = v.y;
                heights_.PushBack(last);
            } else {
                // After this every vertex lies exactly on one entry of heights_, which rises
                // strictly; the band loop below depends on it.
                v.y = last;
            }
        }
    }

    // Chains: maximal runs of segments rising (or falling) in y; flat segments end a run.
    for (size_t k = 0; k < paths_.GetSize(); ++k) {
        // Runs share their end vertex: the next run starts where this one stopped.
        const InPath& p = paths_[k];
        uint32_t i = p.First;
        while (i < p.Last) {
            const double dy = inVerts_[i + 1].y - inVerts_[i].y;
            // A flat segment lies on one height and covers no band.
            if (dy == 0) {
                ++i;
                continue;
            }
            uint32_t j = i + 1;
            while (j < p.Last && (inVerts_[j + 1].y - inVerts_[j].y) * dy > 0) ++j;
            Chain c{};
            // Bottom and Top are the run's lowest and highest vertex; Step walks from Bottom to
            // Top and Dir records whether the path rises or falls there, for the winding count.
            if (dy > 0) {
                c.Bottom = i;
                c.Top = j;
                c.Step = 1;
                c.Dir = 1;
            } else {
                c.Bottom = j;
                c.Top = i;
                c.Step = -1;
                c.Dir = -1;
            }
            c.Left = p.Left;
            c.Right = p.Right;
            c.Seg = c.Bottom;
            c.RightPiece = -1;
            c.Vertex = UINT32_MAX;
            if (!chains_.PushBack(c)) return;
            i = j;
        }
    }
    // In order of their lowest point, so chains enter the sweep in the order their bands come.
    std::sort(chains_.GetData(), chains_.GetData() + chains_.GetSize(),
              [this](const Chain& a, const Chain& b) { return inVerts_[a.Bottom].y < inVerts_[b.Bottom].y; });

    // Index of the first sorted chain that has not yet entered the sweep.
    size_t next = 0;
    // One band for each pair of neighbouring heights, from y0 to y1.
    for (size_t k = 0; k + 1 < heights_.GetSize(); ++k) {
        const double y0 = heights_[k], y1 = heights_[k + 1];
        // Chains move to the segment that covers the band; finished ones leave.
        size_t kept = 0;
        for (size_t a = 0; a < active_.GetSize(); ++a) {
            Chain& c = chains_[active_[a]];
            // Since every vertex sits on a height, after this the segment at Seg runs from at or
            // below y0 to at or above y1; a chain that reached Top ended by y0 and leaves.
            while (c.Seg != c.Top && inVerts_[uint32_t(int64_t(c.Seg) + c.Step)].y <= y0)
                c.Seg = uint32_t(int64_t(c.Seg) + c.Step);
            if (c.Seg != c.Top) active_[kept++] = active_[a];
        }
        active_.Resize(kept);
        // Chains whose lowest point is at y0 join; their first segment already covers the band.
        while (next < chains_.GetSize() && inVerts_[chains_[next].Bottom].y <= y0) {
            Chain& c = chains_[next];
            while (c.Seg != c.Top && inVerts_[uint32_t(int64_t(c.Seg) + c.Step)].y <= y0)
                c.Seg = uint32_t(int64_t(c.Seg) + c.Step);
            if (c.Seg != c.Top) active_.PushBack(uint32_t(next));
            ++next;
        }
        // Fewer than two chains bound no area; clearing RightPiece keeps a piece from continuing
        // across this band later.
        if (active_.GetSize() < 2) {
            for (size_t a = 0; a < active_.GetSize(); ++a) chains_[active_[a]].RightPiece = -1;
            continue;
        }

        // ya is the bottom of what is left of the band; crossings cut it into parts, each emitted
        // with one fixed order of chains.
        double ya = y0;
        bool sorted = false;
        for (uint32_t cuts = 0;; ++cuts) {
            for (size_t a = 0; a < active_.GetSize(); ++a) {
                Chain& c = chains_[active_[a]];
                c.Xa = XAt(c, ya);
                c.Xb = XAt(c, y1);
            }
            // Sorting is by x at the bottom, ties by x at the top, and is redone only after ya
            // moves.
            if (!sorted) {
                std::sort(active_.GetData(), active_.GetData() + active_.GetSize(), [this](uint32_t a, uint32_t b) {
                    const Chain& x = chains_[a];
                    const Chain& y = chains_[b];
                    return x.Xa < y.Xa || (x.Xa == y.Xa && x.Xb < y.Xb);
                });
                sorted = true;
            }
            double tmin = 2.0;
            // Once the shape's crossings are spent, no band is cut or counted any more.
            const bool spent = crossings_ > kMaxCrossingsPerShape;
            // Neighbours whose order at the top is reversed cross inside. t is where they meet as
            // a fraction of what is left: l from 0 to 4 and r from 2 to 1 give den 5 and t 0.4.
            // tmin stays 2 when nothing crosses.
            for (size_t a = 0; !spent && a + 1 < active_.GetSize(); ++a) {
                const Chain& l = chains_[active_[a]];
                const Chain& r = chains_[active_[a + 1]];
                if (l.Xb <= r.Xb) continue;
                ++crossings_;
                const double den = (l.Xb - l.Xa) - (r.Xb - r.Xa);
                const double t = den > 0 ? std::max(0.0, (r.Xa - l.Xa) / den) : 0.0;
                if (t < tmin) tmin = t;
            }
            // No crossing below y1: the whole rest of the band keeps its order.
            if (tmin >= 1.0 && !spent) {
                EmitBand(ya, y1);
                break;
            }
            // cuts counts every pass, swap passes too, so this also bounds repeated swapping.
            if (spent || cuts >= kMaxCutsPerBand) {
                // Out of cuts: the order at the middle of what is left.
                const double ym = (ya + y1) * 0.5;
                std::sort(active_.GetData(), active_.GetData() + active_.GetSize(),
                          [this, ym](uint32_t a, uint32_t b) { return XAt(chains_[a], ym) < XAt(chains_[b], ym); });
                EmitBand(ya, y1);
                break;
            }
            // The lowest crossing height; the part below it is emitted with the current order.
            const double yc = ya + tmin * (y1 - ya);
            if (!(yc > ya)) {
                // Chains tied at the band's bottom that part upward in the other order:
                // they change places, without a cut.
                for (size_t a = 0; a + 1 < active_.GetSize(); ++a) {
                    const Chain& l = chains_[active_[a]];
                    const Chain& r = chains_[active_[a + 1]];
                    if (l.Xb <= r.Xb) continue;
                    const double den = (l.Xb - l.Xa) - (r.Xb - r.Xa);
                    const double t = den > 0 ? (r.Xa - l.Xa) / den : 0.0;
                    // Only pairs whose meeting point is at ya itself trade places; sorted stays
                    // true so the next pass keeps the swaps.
                    if (!(ya + t * (y1 - ya) > ya)) std::swap(active_[a], active_[a + 1]);
                }
                continue;
            }
            // Above yc the crossing pair is reversed, so the order is sorted again at the new ya.
            EmitBand(ya, yc);
            ya = yc;
            sorted = false;
        }
    }

    // Turns the output back: (x, y) became (-y, x), and (p.x, p.y) to (p.y, -p.x) restores it.
    if (Rotated) {
        for (uint32_t i = 0; i < outVerts_.GetSize(); ++i) {
            const GPoint<float> p = outVerts_[i];
            outVerts_[i] = {p.y, -p.x};
        }
    }
}

// Walks the chains left to right, updating fill counters as each is crossed, and makes or extends
// one piece for each filled gap between neighbours, from ya up to yb.
void GmvTessellator::EmitBand(double ya, double yb) {
    // Counts start at zero left of all chains in every band.
    for (size_t s = 0; s < counters_.GetSize(); ++s) counters_[s] = 0;
    const size_t n = active_.GetSize();
    // The range of styles on this band's chains bounds the search for the visible one below.
    MinStyle = 0x3FFFFFFF;
    MaxStyle = 0;
    for (size_t a = 0; a < n; ++a) {
        const Chain& c = chains_[active_[a]];
        for (int32_t s : {c.Left, c.Right}) {
            if (s <= 0) continue;
            MinStyle = std::min(MinStyle, s);
            MaxStyle = std::max(MaxStyle, s);
        }
    }
    int32_t previous = -1;  // the piece made right of the previous chain
    for (size_t a = 0; a < n; ++a) {
        Chain& c = chains_[active_[a]];
        // Even-odd keeps only each style's parity; non-zero adds the chain's direction on its left
        // style and takes it off its right style.
        if (EvenOdd) {
            counters_[size_t(c.Left)] ^= 1;
            counters_[size_t(c.Right)] ^= 1;
        } else {
            counters_[size_t(c.Left)] += c.Dir;
            counters_[size_t(c.Right)] -= c.Dir;
        }
        int32_t visible = 0;
        // The highest-numbered style with a non-zero count shows; 0 means the gap is empty.
        for (int32_t s = MaxStyle; s >= MinStyle && s > 0; --s) {
            if (counters_[size_t(s)] != 0) {
                visible = s;
                break;
            }
        }
        // The piece this chain bounded on its left in the previous band, read before it is
        // overwritten.
        const int32_t oldPiece = c.RightPiece;
        // Written one step late so that every early continue below still leaves the previous chain
        // with -1.
        if (a > 0) chains_[active_[a - 1]].RightPiece = previous;
        previous = -1;
        // An empty gap or the last chain makes no piece; the last chain has nothing to its right.
        if (visible == 0 || a + 1 >= n) {
            if (a + 1 >= n) c.RightPiece = -1;
            continue;
        }
        const uint32_t rightIndex = active_[a + 1];
        Chain& r = chains_[rightIndex];
        int32_t pi = oldPiece;
        // Only a piece with the same two chains, the same style, and its top exactly at this
        // band's bottom continues; any change, or an empty band between, starts a new one.
        bool extend = pi >= 0 && size_t(pi) < pieces_.GetSize() && pieces_[size_t(pi)].RightChain == rightIndex &&
                      pieces_[size_t(pi)].LeftChain == active_[a] && pieces_[size_t(pi)].Style == visible &&
                      pieces_[size_t(pi)].TopY == ya;
        if (!extend) {
            // A new piece opens with a bottom level holding both chains' vertices at ya; Next -1
            // ends its level list.
            Level* first = levels_.Append();
            if (!first) continue;
            *first = {VertexOf(c, ya), VertexOf(r, ya), -1};
            Piece p{};
            p.First = p.Last = int32_t(levels_.GetSize() - 1);
            p.Style = visible;
            p.LeftChain = active_[a];
            p.RightChain = rightIndex;
            p.Levels = 1;
            if (!pieces_.PushBack(p)) continue;
            pi = int32_t(pieces_.GetSize() - 1);
        }
        Piece& p = pieces_[size_t(pi)];
        // VertexOf hands out the same vertex to the piece on the other side of each chain.
        const uint32_t lv = VertexOf(c, yb), rv = VertexOf(r, yb);
        // Requiring two levels keeps the bottom level fixed; the vertices the old top level held
        // stay in outVerts_ unreferenced.
        if (p.Levels >= 2 && p.LeftSeg == c.Seg && p.RightSeg == r.Seg) {
            // Both sides run straight on: the top level moves up instead of a new one.
            levels_[uint32_t(p.Last)].Left = lv;
            levels_[uint32_t(p.Last)].Right = rv;
        } else if (Level* top = levels_.Append()) {
            *top = {lv, rv, -1};
            // The old top links to the new one, so levels run bottom to top.
            levels_[uint32_t(p.Last)].Next = int32_t(levels_.GetSize() - 1);
            p.Last = int32_t(levels_.GetSize() - 1);
            ++p.Levels;
        }
        p.LeftSeg = c.Seg;
        p.RightSeg = r.Seg;
        p.TopY = yb;
        previous = pi;
    }
    // The last chain has no piece to its right to carry into the next band.
    if (n > 0) chains_[active_[n - 1]].RightPiece = -1;
}

namespace {

// Twice the signed area of a, b, c with the sign flipped from the usual cross product: (0,0),
// (1,0), (1,1) give -1, so a counter-clockwise turn with y upward is negative.
double Turn(GPoint<float> a, GPoint<float> b, GPoint<float> c) {
    return (double(b.y) - a.y) * (double(c.x) - b.x) - (double(c.y) - b.y) * (double(b.x) - a.x);
}

double Distance2(GPoint<float> p, GPoint<float> q) {
    return (double(p.x) - q.x) * (double(p.x) - q.x) + (double(p.y) - q.y) * (double(p.y) - q.y);
}

// Turn directions of a strip side, and the strip classes they give (left, right):
// both sides bulging outward can be cut as a fan; one side bulging inward only zig-zag.
constexpr uint8_t kTurnNegative = 3, kTurnPositive = 4;
// Classes below kStripConvex are never re-cut; kStripConvex is cut as a fan, the two
// one-side-inward classes zig-zag.
constexpr uint8_t kStripBothInward = 1, kStripConvex = 2, kStripLeftInward = 3, kStripRightInward = 4;

}  // namespace

// Arguments may carry the kLeftSide tag; it is stripped for the stored triangle but passed whole
// to strip tracking, which needs the side. Repeated vertices or no area drop the triangle.
void GmvTessellator::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t ua = a & ~kLeftSide, ub = b & ~kLeftSide, uc = c & ~kLeftSide;
    if (ua == ub || ub == uc || ua == uc) return;
    // A triangle without area would only cost the renderer time.
    if (Turn(outVerts_[ua], outVerts_[ub], outVerts_[uc]) == 0) return;
    if (StripOptimise && tracking_) TrackStrip(a, b, c);
    triangles_.PushBack({ua, ub, uc});
}

// A positive turn is the wrong way round and is refused with false; a zero turn is accepted but
// adds nothing.
bool GmvTessellator::AddTriangleChecked(uint32_t a, uint32_t b, uint32_t c) {
    const double t = Turn(outVerts_[a & ~kLeftSide], outVerts_[b & ~kLeftSide], outVerts_[c & ~kLeftSide]);
    if (t > 0) return false;
    if (t < 0) AddTriangle(a, b, c);
    return true;
}

// Leaves only this piece's triangles in triangles_. A failed convex or merge attempt is counted
// and the stack method runs instead; if the triangles' area misses the piece's area by more than
// 1e-4 of it plus 1e-6, a two-per-level ladder replaces them.
void GmvTessellator::TriangulatePiece(uint32_t i) {
    triangles_.Clear();
    ClearStrip();
    if (i >= pieces_.GetSize()) return;
    if (!FastMonotone || !TriangulateConvexFirst(i)) {
        if (FastMonotone) ++convexGiveUps_;
        triangles_.Clear();
        TriangulateMonotone(i);
    }
    const double want = PieceArea(i), got = TriangleArea(0);
    if (std::fabs(want - got) > want * 1e-4 + 1e-6) {
        triangles_.Clear();
        TriangulateLadder(i);
        ++fallbacks_;
    }
}

// Pieces reach their outlines only through level indices, so reordering them keeps each outline
// whole; std::sort leaves equal styles in no set order.
void GmvTessellator::SortPiecesByStyle() {
    std::sort(pieces_.GetData(), pieces_.GetData() + pieces_.GetSize(),
              [](const Piece& a, const Piece& b) { return a.Style < b.Style; });
}

// Emits the piece's vertices bottom to top, each level's left vertex, tagged with kLeftSide,
// before its right one; the result is the monotone outline with both sides merged by height.
void GmvTessellator::GetPieceChain(uint32_t i, GmvPagedArray<uint32_t, 256, 16>* out) const {
    out->Clear();
    if (i >= pieces_.GetSize()) return;
    for (int32_t at = pieces_[i].First; at >= 0; at = levels_[uint32_t(at)].Next) {
        const Level& l = levels_[uint32_t(at)];
        const GPoint<float> a = outVerts_[l.Left], b = outVerts_[l.Right];
        out->PushBack(l.Left | kLeftSide);
        // At an apex both sides meet in one point: it stands once.
        if (l.Right != l.Left && (a.x != b.x || a.y != b.y)) out->PushBack(l.Right);
    }
}

// The stack method for a height-monotone outline: the two lowest vertices seed the stack, each
// middle vertex is taken in height order, and the top vertex closes it. Triangles are not checked,
// and strip tracking runs while they are made.
void GmvTessellator::TriangulateMonotone(uint32_t i) {
    GetPieceChain(i, &chain_);
    const uint32_t n = chain_.GetSize();
    if (n < 3) return;
    ClearStrip();
    tracking_ = true;
    stack_.Clear();
    stack_.PushBack(chain_[0]);
    stack_.PushBack(chain_[1]);
    for (uint32_t k = 2; k + 1 < n; ++k) TakeVertex(chain_[k], false);
    JoinLast(chain_[n - 1], false);
    tracking_ = false;
    // The strip still open at the end is re-cut here, under the same size and class rule
    // TrackStrip uses.
    if (left_.GetSize() >= 4 && right_.GetSize() >= 4 && stripClass_ >= kStripConvex) RecutStrip();
    ClearStrip();
}

// A strip begins at the next triangle added, with both sides and turn directions unknown.
void GmvTessellator::ClearStrip() {
    stripStart_ = triangles_.GetSize();
    stripClass_ = 0;
    leftTurn_ = rightTurn_ = 0;
    borrowed_ = 0;
    left_.Clear();
    right_.Clear();
}

// Fills the two sides of a new strip from its first triangle.
void GmvTessellator::StartStrip(uint32_t a, uint32_t b, uint32_t c) {
    // The lowest of the three vertices (the left one of two at one height) is where both
    // sides of the strip begin.
    uint32_t v[3] = {a, b, c};
    auto below = [this](uint32_t p, uint32_t q) {
        const GPoint<float> pp = outVerts_[p & ~kLeftSide], pq = outVerts_[q & ~kLeftSide];
        if (pp.y != pq.y) return pp.y < pq.y;
        return (p & kLeftSide) > (q & kLeftSide);
    };
    std::sort(v, v + 3, below);
    left_.PushBack(v[0] & ~kLeftSide);
    right_.PushBack(v[0] & ~kLeftSide);
    // On the side that borrowed it, the first vertex makes a corner with the strip's bottom,
    // not a turn of that side.
    borrowed_ = (v[0] & kLeftSide) ? 2 : 1;
    for (uint32_t k = 1; k < 3; ++k) ((v[k] & kLeftSide) ? left_ : right_).PushBack(v[k] & ~kLeftSide);
}

// Accepts v when its own side keeps turning one way and, once the strip's class is known, when v
// stays on the class's allowed side of the other side's last edge.
bool GmvTessellator::StripAccepts(uint32_t v) {
    const bool isLeft = (v & kLeftSide) != 0;
    const GmvPagedArray<uint32_t, 256, 16>& own = isLeft ? left_ : right_;
    const GmvPagedArray<uint32_t, 256, 16>& other = isLeft ? right_ : left_;
    const GPoint<float> pv = outVerts_[v & ~kLeftSide];
    // A side needs two vertices before a turn exists, three when its first one is the borrowed
    // corner.
    if (own.GetSize() < (borrowed_ == (isLeft ? 1 : 2) ? 3u : 2u)) return true;
    const double t = Turn(outVerts_[own[own.GetSize() - 2]], outVerts_[own[own.GetSize() - 1]], pv);
    if (t == 0) return true;
    uint8_t& turn = isLeft ? leftTurn_ : rightTurn_;
    const uint8_t dir = t < 0 ? kTurnNegative : kTurnPositive;
    // The first real turn fixes the side's direction; a later opposite turn ends the strip.
    if (turn == 0) {
        turn = dir;
    } else if (turn != dir) {
        return false;
    }
    // Fixed once both sides have turned: negative and negative gives left-inward, negative and
    // positive both-inward, positive and negative convex, positive and positive right-inward.
    if (leftTurn_ && rightTurn_ && stripClass_ == 0) {
        if (leftTurn_ == kTurnNegative) {
            stripClass_ = rightTurn_ == kTurnNegative ? kStripLeftInward : kStripBothInward;
        } else {
            stripClass_ = rightTurn_ == kTurnNegative ? kStripConvex : kStripRightInward;
        }
    }
    if (other.GetSize() < 2) return true;
    const double u = Turn(outVerts_[other[other.GetSize() - 2]], outVerts_[other[other.GetSize() - 1]], pv);
    switch (stripClass_) {
        case kStripConvex:
            return isLeft ? u <= 0 : u >= 0;
        case kStripLeftInward:
            return !isLeft || u <= 0;
        case kStripRightInward:
            return isLeft || u >= 0;
        default:
            return true;
    }
}

// Groups consecutive triangles into a strip of two sides; when a triangle does not continue it, a
// large enough strip is re-cut and a new strip begins with that triangle.
void GmvTessellator::TrackStrip(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t count = triangles_.GetSize();
    if (count == stripStart_) {
        StartStrip(a, b, c);
        return;
    }
    const Triangle& p = triangles_[count - 1];
    const uint32_t ub = b & ~kLeftSide, uc = c & ~kLeftSide;
    // The new triangle shares an edge with the previous one, traversed the other way, so the two
    // lie side by side with the same orientation.
    const bool shares = (ub == p.B && uc == p.A) || (uc == p.C && ub == p.A);
    // The strip grows only on its top edge: the other two vertices are both sides' last ones.
    const bool onTop = (ub == left_.Back() && uc == right_.Back()) || (ub == right_.Back() && uc == left_.Back());
    if (shares && onTop && StripAccepts(a)) {
        ((a & kLeftSide) ? left_ : right_).PushBack(a & ~kLeftSide);
        return;
    }
    if (left_.GetSize() > 3 && right_.GetSize() > 3 && stripClass_ >= kStripConvex) RecutStrip();
    ClearStrip();
    StartStrip(a, b, c);
}

// Replaces the current strip's triangles with a fan or zig-zag cut, keeping a copy to put back.
// Tracking is off meanwhile so the new triangles do not start strips.
void GmvTessellator::RecutStrip() {
    const uint32_t start = stripStart_, end = triangles_.GetSize();
    const double area = TriangleArea(start);
    saved_.Clear();
    for (uint32_t k = start; k < end; ++k) saved_.PushBack(triangles_[k]);
    triangles_.Truncate(start);
    const bool tracking = tracking_;
    tracking_ = false;
    bool ok;
    if (stripClass_ == kStripConvex) {
        RingFromSides();
        ok = CutRingAsFan();
    } else {
        ok = CutStripZigZag();
    }
    // A re-cut that folds over or does not add up to the strip keeps the strip as it was.
    for (uint32_t k = start; ok && k < triangles_.GetSize(); ++k) {
        const Triangle& t = triangles_[k];
        ok = Turn(outVerts_[t.A], outVerts_[t.B], outVerts_[t.C]) < 0;
    }
    if (!ok || std::fabs(TriangleArea(start) - area) > area * 1e-4 + 1e-6) {
        triangles_.Truncate(start);
        for (uint32_t k = 0; k < saved_.GetSize(); ++k) triangles_.PushBack(saved_[k]);
    } else {
        ++stripRecuts_;
    }
    tracking_ = tracking;
}

// Climbs both sides at once: each step joins the current bottom edge to the next vertex of one
// side, preferring the shorter new edge, and fails if neither next vertex lies on the allowed
// side.
bool GmvTessellator::CutStripZigZag() {
    // The strip's bottom edge joins the shared first vertex to the other side's next one.
    uint32_t i = borrowed_ == 1 ? 1 : 0, j = borrowed_ == 2 ? 1 : 0;
    const uint32_t nl = left_.GetSize(), nr = right_.GetSize();
    while (i + 1 < nl || j + 1 < nr) {
        const uint32_t l = left_[i], r = right_[j];
        const GPoint<float> pl = outVerts_[l], pr = outVerts_[r];
        const bool leftOk = i + 1 < nl && Turn(pl, pr, outVerts_[left_[i + 1]]) <= 0;
        const bool rightOk = j + 1 < nr && Turn(pl, pr, outVerts_[right_[j + 1]]) <= 0;
        if (!leftOk && !rightOk) return false;
        const bool takeLeft =
            leftOk && (!rightOk || Distance2(outVerts_[left_[i + 1]], pr) <= Distance2(pl, outVerts_[right_[j + 1]]));
        if (takeLeft) {
            AddTriangle(l, r, left_[++i]);
        } else {
            AddTriangle(l, r, right_[++j]);
        }
    }
    return true;
}

// Builds the strip's outline: the right side upward, then the left side downward, dropping
// repeated neighbours. Right 0, 5, 7 and left 0, 3, 7 give 0, 5, 7, 3; the first vertex is not
// added twice.
void GmvTessellator::RingFromSides() {
    ring_.Clear();
    auto add = [this](uint32_t v) {
        if (ring_.IsEmpty() || ring_[ring_.GetSize() - 1] != v) ring_.PushBack(v);
    };
    for (uint32_t k = 0; k < right_.GetSize(); ++k) add(right_[k]);
    for (uint32_t k = left_.GetSize(); k-- > 1;) add(left_[k]);
    if (left_[0] != ring_[0]) add(left_[0]);
}

// Cuts the ring from its longest diagonal outward; every triangle is checked, and one that folds
// fails the whole cut.
bool GmvTessellator::CutRingAsFan() {
    const uint32_t m = ring_.GetSize();
    if (m < 3) return true;
    auto dist2 = [this](uint32_t a, uint32_t b) { return Distance2(outVerts_[ring_[a]], outVerts_[ring_[b]]); };
    // The longest diagonal: for a convex ring the farthest vertex only moves forward as the
    // near end does, so both ends go round once.
    uint32_t a = 0, b = 0;
    double best = -1;
    uint32_t q = 1;
    for (uint32_t p = 0; p < m; ++p) {
        // q must never be p itself.
        if (q == p) q = (q + 1) % m;
        for (uint32_t steps = 0; steps < m; ++steps) {
            const uint32_t nq = (q + 1) % m;
            // Stops before wrapping onto p, or when the next vertex is nearer than the current
            // one.
            if (nq == p || dist2(p, nq) < dist2(p, q)) break;
            q = nq;
        }
        const bool adjacent = (p + 1) % m == q || (q + 1) % m == p;
        if (!adjacent && dist2(p, q) > best) {
            best = dist2(p, q);
            a = p;
            b = q;
        }
    }
    // No pair of non-neighbours, as in a ring of three, leaves just one triangle.
    if (best < 0) return AddTriangleChecked(ring_[0], ring_[1], ring_[2]);
    // Outward from the diagonal on both of its sides, always the shorter next diagonal.
    for (int side = 0; side < 2; ++side) {
        uint32_t p = a, r = b;
        // Side 0 moves p forward from a and r back from b; side 1 goes the other way round,
        // covering the other half of the ring.
        const uint32_t step = side == 0 ? 1 : m - 1;
        const uint32_t back = side == 0 ? m - 1 : 1;
        for (;;) {
            const uint32_t np = (p + step) % m, nr = (r + back) % m;
            // No vertex remains between the two ends on this side.
            if (np == r) break;
            // Turned the same way as the stack algorithm's triangles whichever side this is.
            auto add = [this, side](uint32_t x, uint32_t y, uint32_t z) {
                return side == 0 ? AddTriangleChecked(ring_[x], ring_[y], ring_[z])
                                 : AddTriangleChecked(ring_[x], ring_[z], ring_[y]);
            };
            // Both ends reach the same vertex: one last triangle closes this side. A ring 0 to 3
            // with diagonal 0-2 gets 0, 1, 2 on one side and 0, 2, 3 on the other.
            if (np == nr) {
                if (!add(p, np, r)) return false;
                break;
            }
            // The shorter of the two next diagonals is taken, keeping triangles compact.
            if (dist2(np, r) <= dist2(p, nr)) {
                if (!add(p, np, r)) return false;
                p = np;
            } else {
                if (!add(p, nr, r)) return false;
                r = nr;
            }
        }
    }
    return true;
}

// Splits the piece's outline into sides; a convex outline is cut as a fan, any other by
// MergeSides. False sends TriangulatePiece to the stack method.
bool GmvTessellator::TriangulateConvexFirst(uint32_t i) {
    GetPieceChain(i, &chain_);
    const uint32_t n = chain_.GetSize();
    if (n < 3) return true;
    // The two sides; where they meet in one point (a level of one vertex: at the bottom, at
    // the top, or where the piece narrows to a point) the vertex belongs to both.
    left_.Clear();
    right_.Clear();
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t v = chain_[k] & ~kLeftSide;
        const bool isLeft = (chain_[k] & kLeftSide) != 0;
        if (isLeft) left_.PushBack(v);
        // A left vertex with no right partner at its level, where GetPieceChain dropped a repeated
        // point, goes on the right side too.
        if (!isLeft || k + 1 == n || (chain_[k + 1] & kLeftSide) != 0) right_.PushBack(v);
    }
    // A side of fewer than two vertices cannot be merged.
    if (left_.GetSize() < 2 || right_.GetSize() < 2) return false;
    bool convex = true;
    // The left side must never turn negative and the right side never positive for the outline to
    // be convex.
    for (uint32_t k = 2; convex && k < left_.GetSize(); ++k)
        convex = Turn(outVerts_[left_[k - 2]], outVerts_[left_[k - 1]], outVerts_[left_[k]]) >= 0;
    for (uint32_t k = 2; convex && k < right_.GetSize(); ++k)
        convex = Turn(outVerts_[right_[k - 2]], outVerts_[right_[k - 1]], outVerts_[right_[k]]) <= 0;
    if (convex) {
        RingFromSides();
        return CutRingAsFan();
    }
    return MergeSides();
}

// True when fanning c across the stack, as TakeVertex does for a vertex of the other side, would
// make a triangle that AddTriangleChecked refuses; same-side vertices are judged by TakeVertex
// itself.
bool GmvTessellator::WouldFold(uint32_t c) const {
    const bool cLeft = (c & kLeftSide) != 0;
    const GPoint<float> pc = outVerts_[c & ~kLeftSide];
    if (cLeft == ((stack_[stack_.GetSize() - 1] & kLeftSide) != 0)) return false;  // only convex corners are cut
    for (uint32_t k = stack_.GetSize(); k-- > 1;) {
        const GPoint<float> f = outVerts_[stack_[k] & ~kLeftSide], g = outVerts_[stack_[k - 1] & ~kLeftSide];
        // Turns are taken in the same vertex order TakeVertex emits for this side.
        if ((cLeft ? Turn(pc, g, f) : Turn(pc, f, g)) > 0) return true;
    }
    return false;
}

// Only checked triangles can fail, by turning the wrong way.
bool GmvTessellator::Emit(uint32_t a, uint32_t b, uint32_t c, bool checked) {
    if (checked) return AddTriangleChecked(a, b, c);
    AddTriangle(a, b, c);
    return true;
}

// One step of the stack method. A vertex from the other side sees every stacked vertex, so it is
// joined to each and the stack keeps only the old top and c; a vertex on the same side cuts off
// corners from the top while they point inward. False only when a checked triangle folds.
bool GmvTessellator::TakeVertex(uint32_t c, bool checked) {
    auto isLeft = [](uint32_t tagged) { return (tagged & kLeftSide) != 0; };
    if (isLeft(c) != isLeft(stack_.Back())) {
        const uint32_t top = stack_.Back();
        while (stack_.GetSize() > 1) {
            const uint32_t f = stack_.Back();
            stack_.PopBack();
            const uint32_t g = stack_.Back();
            if (!(isLeft(c) ? Emit(c, g, f, checked) : Emit(c, f, g, checked))) return false;
        }
        stack_.Clear();
        stack_.PushBack(top);
    } else {
        const GPoint<float> pc = outVerts_[c & ~kLeftSide];
        while (stack_.GetSize() > 1) {
            const uint32_t g = stack_.Back();
            const uint32_t h = stack_[stack_.GetSize() - 2];
            // The loop goes on while the turn is negative for a left-side g and not negative for a
            // right-side g.
            if ((Turn(pc, outVerts_[g & ~kLeftSide], outVerts_[h & ~kLeftSide]) < 0) != isLeft(g)) break;
            if (!(isLeft(g) ? Emit(c, g, h, checked) : Emit(c, h, g, checked))) return false;
            stack_.PopBack();
        }
    }
    return stack_.PushBack(c);
}

// The top vertex sees everything left on the stack and is joined to each pair.
bool GmvTessellator::JoinLast(uint32_t last, bool checked) {
    while (stack_.GetSize() > 1) {
        const uint32_t g = stack_.Back();
        const uint32_t h = stack_[stack_.GetSize() - 2];
        if (!((g & kLeftSide) ? Emit(last, g, h, checked) : Emit(last, h, g, checked))) return false;
        stack_.PopBack();
    }
    return true;
}

// Stack method in which each step may take either side's next vertex rather than the lower one,
// all triangles checked; a fold returns false.
bool GmvTessellator::MergeSides() {
    const uint32_t nl = left_.GetSize(), nr = right_.GetSize();
    const uint32_t last = right_.Back();
    // The top vertex closes the piece; with two at the top the left one is an ordinary vertex.
    const uint32_t leftEnd = left_.Back() == last ? nl - 1 : nl, rightEnd = nr - 1;
    uint32_t i = 1, j = 1;
    uint32_t lastLeft = left_[0] | kLeftSide, lastRight = right_[0];
    stack_.Clear();
    stack_.PushBack(lastLeft);
    if (right_[0] != left_[0]) stack_.PushBack(lastRight);
    while (i < leftEnd || j < rightEnd) {
        // 0 is never taken: a side is only chosen while it still has vertices.
        const uint32_t cl = i < leftEnd ? left_[i] | kLeftSide : 0, cr = j < rightEnd ? right_[j] : 0;
        // A side's next vertex can go first when its own triangles keep their turn and the
        // other side's next vertex stays on the inner side of the new edge.
        const GPoint<float> nextLeft = outVerts_[i < leftEnd ? left_[i] : last];
        const GPoint<float> nextRight = outVerts_[j < rightEnd ? right_[j] : last];
        const GPoint<float> ol = outVerts_[lastLeft & ~kLeftSide], orr = outVerts_[lastRight];
        // Choosing needs both sides open and a short stack.
        const bool choose = i < leftEnd && j < rightEnd && stack_.GetSize() <= kMaxChoiceStack;
        const bool leftOk = choose && Turn(nextRight, nextLeft, orr) <= 0 && !WouldFold(cl);
        const bool rightOk = choose && Turn(nextLeft, ol, nextRight) <= 0 && !WouldFold(cr);
        bool takeLeft;
        if (leftOk && rightOk) {
            // When both fit, the side whose new edge to the other side's last vertex is shorter
            // goes.
            takeLeft = Distance2(nextLeft, orr) <= Distance2(nextRight, ol);
        } else if (leftOk || rightOk) {
            takeLeft = leftOk;
        } else {
            // One side is done, or neither fits as a whole: the lower one goes, and a fold
            // gives up below.
            takeLeft = j >= rightEnd || (i < leftEnd && nextLeft.y <= nextRight.y);
        }
        if (takeLeft) {
            if (!TakeVertex(cl, true)) return false;
            lastLeft = cl;
            ++i;
        } else {
            if (!TakeVertex(cr, true)) return false;
            lastRight = cr;
            ++j;
        }
    }
    // The top vertex closes the piece against what is left on the stack.
    return JoinLast(last, true);
}

// Splits each pair of neighbouring levels along the lower-left to upper-right diagonal; a level
// pair with a single point on one end makes one triangle with area and one dropped.
void GmvTessellator::TriangulateLadder(uint32_t i) {
    int32_t at = pieces_[i].First;
    while (at >= 0) {
        const Level& lo = levels_[uint32_t(at)];
        if (lo.Next < 0) break;
        const Level& hi = levels_[uint32_t(lo.Next)];
        AddTriangle(lo.Left, lo.Right, hi.Right);
        AddTriangle(lo.Left, hi.Right, hi.Left);
        at = lo.Next;
    }
}

// Sum of each level pair's trapezoid, split along the same diagonal the ladder uses, with both
// halves taken as positive.
double GmvTessellator::PieceArea(uint32_t i) const {
    double area = 0;
    for (int32_t at = pieces_[i].First; at >= 0;) {
        const Level& lo = levels_[uint32_t(at)];
        if (lo.Next < 0) break;
        const Level& hi = levels_[uint32_t(lo.Next)];
        const GPoint<float> a = outVerts_[lo.Left], b = outVerts_[lo.Right], c = outVerts_[hi.Right],
                            d = outVerts_[hi.Left];
        area += 0.5 * (std::fabs(Turn(a, b, c)) + std::fabs(Turn(a, c, d)));
        at = lo.Next;
    }
    return area;
}

// Area of the triangles from index from onward, without regard to their turn.
double GmvTessellator::TriangleArea(uint32_t from) const {
    double area = 0;
    for (uint32_t k = from; k < triangles_.GetSize(); ++k) {
        const Triangle& t = triangles_[k];
        area += 0.5 * std::fabs(Turn(outVerts_[t.A], outVerts_[t.B], outVerts_[t.C]));
    }
    return area;
}
