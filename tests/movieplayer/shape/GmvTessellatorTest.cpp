// The tessellator judged by coverage: the triangles of every piece are rasterised on a fine
// grid and compared with a point-in-polygon fill of the flattened outline under the same
// rule (the highest style that the rule leaves on wins), allowing only samples next to an
// edge to differ.
#include "movieplayer/shape/GmvTessellator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvStroker.h"
#include "movieplayer/support/MemoryBound.h"

namespace {

using Tessellator = kerneltest::KernelTest;

struct Poly {
    std::vector<GPoint<float>> points;  // closed by the test
    int32_t left = -1, right = 0;
};

void AddPolys(GmvFlattenedShape* s, const std::vector<Poly>& polys) {
    for (const Poly& p : polys) {
        s->BeginPathAt(p.left, p.right, -1, p.points[0].x, p.points[0].y);
        for (size_t i = 1; i < p.points.size(); ++i) s->LineTo(p.points[i].x, p.points[i].y);
        s->ClosePath();
    }
}

// The visible style (base 1, 0 none) at a point by the rule, from the outline.
int32_t OutlineStyle(const GmvFlattenedShape& s, float x, float y, bool nonZero, int32_t maxStyle) {
    std::vector<int32_t> counters(size_t(maxStyle) + 2, 0);
    for (uint32_t k = 0; k < s.GetPathCount(); ++k) {
        const GmvFlatPath& p = s.GetPath(k);
        if (p.LeftStyle == p.RightStyle) continue;
        for (int32_t i = 0; i + 1 < p.Count; ++i) {
            const GPoint<float>& a = s.GetPathPoint(p, i);
            const GPoint<float>& b = s.GetPathPoint(p, i + 1);
            if (a.y == b.y) continue;
            const bool up = b.y > a.y;
            const GPoint<float>& lo = up ? a : b;
            const GPoint<float>& hi = up ? b : a;
            if (!(lo.y <= y && y < hi.y)) continue;
            const double xs = lo.x + (double(y) - lo.y) * (double(hi.x) - lo.x) / (double(hi.y) - lo.y);
            if (xs >= x) continue;
            const int32_t d = up ? 1 : -1;
            const size_t l = size_t(p.LeftStyle + 1), r = size_t(p.RightStyle + 1);
            if (nonZero) {
                counters[l] += d;
                counters[r] -= d;
            } else {
                counters[l] ^= 1;
                counters[r] ^= 1;
            }
        }
    }
    for (int32_t st = maxStyle; st >= 1; --st)
        if (counters[size_t(st)] != 0) return st;
    return 0;
}

double Cross(GPoint<float> a, GPoint<float> b, GPoint<float> c) {
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

bool InTriangle(GPoint<float> p, GPoint<float> a, GPoint<float> b, GPoint<float> c) {
    const double d1 = Cross(a, b, p), d2 = Cross(b, c, p), d3 = Cross(c, a, p);
    const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

double DistanceToSegment(GPoint<float> p, GPoint<float> a, GPoint<float> b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(double(p.x) - (a.x + t * dx), double(p.y) - (a.y + t * dy));
}

double DistanceToOutline(const GmvFlattenedShape& s, GPoint<float> p) {
    double best = 1e300;
    for (uint32_t k = 0; k < s.GetPathCount(); ++k) {
        const GmvFlatPath& path = s.GetPath(k);
        for (int32_t i = 0; i + 1 < path.Count; ++i)
            best = std::min(best, DistanceToSegment(p, s.GetPathPoint(path, i), s.GetPathPoint(path, i + 1)));
    }
    return best;
}

struct Coverage {
    uint32_t fallbacks = 0;
    int mismatches = 0;
    int filled = 0;
    int zeroArea = 0;
    int foreign = 0;  // triangles with a vertex that is not one of their piece's
    uint32_t triangles = 0;
};

// Tessellates `s` and compares both fills on a grid of n x n samples over the bounds.
Coverage Check(GmvTessellator& t, GmvFlattenedShape& s, int n = 120, bool fast = false, bool strip = false) {
    Coverage c;
    t.FastMonotone = fast ? 1 : 0;
    t.StripOptimise = strip ? 1 : 0;
    t.Tessellate(s, 1);
    float x0, y0, x1, y1;
    s.GetBounds(&x0, &y0, &x1, &y1);
    const float w = x1 - x0, h = y1 - y0;
    int32_t maxStyle = 0;
    for (uint32_t k = 0; k < s.GetPathCount(); ++k)
        maxStyle = std::max(maxStyle, std::max(s.GetPath(k).LeftStyle, s.GetPath(k).RightStyle) + 1);
    // Triangles per style.
    struct Tri {
        GPoint<float> a, b, c;
        int32_t style;
    };
    std::vector<Tri> tris;
    GmvPagedArray<uint32_t, 256, 16> chain;
    for (uint32_t i = 0; i < t.GetPieceCount(); ++i) {
        t.TriangulatePiece(i);
        t.GetPieceChain(i, &chain);
        // Where both sides of a piece meet in one point, the chain names it once.
        std::vector<std::pair<float, float>> own;
        for (uint32_t k = 0; k < chain.GetSize(); ++k) {
            const GPoint<float> v = t.GetVertex(chain[k] & ~GmvTessellator::kLeftSide);
            own.emplace_back(v.x, v.y);
        }
        for (uint32_t k = 0; k < t.GetTriangleCount(); ++k) {
            const GmvTessellator::Triangle& tr = t.GetTriangle(k);
            for (uint32_t v : {tr.A, tr.B, tr.C}) {
                const std::pair<float, float> p(t.GetVertex(v).x, t.GetVertex(v).y);
                if (std::find(own.begin(), own.end(), p) == own.end()) ++c.foreign;
            }
            Tri x{t.GetVertex(tr.A), t.GetVertex(tr.B), t.GetVertex(tr.C), t.GetPieceStyle(i)};
            if (Cross(x.a, x.b, x.c) == 0) ++c.zeroArea;
            tris.push_back(x);
        }
    }
    c.triangles = uint32_t(tris.size());
    c.fallbacks = t.GetLadderFallbacks();
    const double edge = std::max(w, h) * 0.004;
    for (int iy = 0; iy < n; ++iy) {
        for (int ix = 0; ix < n; ++ix) {
            const GPoint<float> p{x0 + w * (float(ix) + 0.37f) / float(n), y0 + h * (float(iy) + 0.61f) / float(n)};
            const int32_t want = OutlineStyle(s, p.x, p.y, s.NonZero != 0, maxStyle);
            int32_t got = 0;
            for (const Tri& tr : tris)
                if (InTriangle(p, tr.a, tr.b, tr.c)) got = std::max(got, tr.style);
            if (want) ++c.filled;
            if (want != got && DistanceToOutline(s, p) > edge) ++c.mismatches;
        }
    }
    return c;
}

// Covers the outline exactly under both cut switches, on and off.
void ExpectCoverageUnderEverySwitch(GmvFlattenedShape& s, int n) {
    for (bool fast : {false, true}) {
        for (bool strip : {false, true}) {
            GmvTessellator t;
            const Coverage c = Check(t, s, n, fast, strip);
            EXPECT_EQ(c.mismatches, 0) << fast << strip;
            EXPECT_EQ(c.zeroArea, 0) << fast << strip;
            EXPECT_EQ(c.fallbacks, 0u) << fast << strip;
            EXPECT_EQ(c.foreign, 0) << fast << strip;
            EXPECT_EQ(t.GetConvexFirstGiveUps(), 0u) << fast << strip;
        }
    }
}

std::vector<GPoint<float>> Rect(float x, float y, float w, float h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

TEST_F(Tessellator, ABowTieIsCutAtItsCrossing) {
    for (uint8_t nonZero : {0, 1}) {
        GmvFlattenedShape s;
        s.NonZero = nonZero;
        AddPolys(&s, {{{{0, 0}, {100, 100}, {100, 0}, {0, 100}}}});
        GmvTessellator t;
        const Coverage c = Check(t, s);
        EXPECT_EQ(c.mismatches, 0) << int(nonZero);
        EXPECT_EQ(c.zeroArea, 0);
        EXPECT_EQ(c.fallbacks, 0u);
        EXPECT_GT(c.filled, 3000);
        EXPECT_GE(t.GetPieceCount(), 2u);
    }
}

TEST_F(Tessellator, OverlappingSquaresShowTheHigherStyle) {
    GmvFlattenedShape s;
    AddPolys(&s, {{Rect(0, 0, 60, 60), -1, 0}, {Rect(30, 30, 60, 60), -1, 1}});
    GmvTessellator t;
    const Coverage c = Check(t, s);
    EXPECT_EQ(c.mismatches, 0);
    bool sawStyle3 = false;
    for (uint32_t i = 0; i < t.GetPieceCount(); ++i) sawStyle3 |= t.GetPieceStyle(i) == 2;
    EXPECT_TRUE(sawStyle3);
    t.SortPiecesByStyle();
    for (uint32_t i = 1; i < t.GetPieceCount(); ++i) EXPECT_LE(t.GetPieceStyle(i - 1), t.GetPieceStyle(i));
    EXPECT_EQ(OutlineStyle(s, 45, 45, false, 2), 2);
}

TEST_F(Tessellator, SameStyleTwiceIsEmptyUnderEvenOddAndFilledUnderNonZero) {
    for (uint8_t nonZero : {0, 1}) {
        GmvFlattenedShape s;
        s.NonZero = nonZero;
        AddPolys(&s, {{Rect(0, 0, 60, 60)}, {Rect(30, 30, 60, 60)}});
        GmvTessellator t;
        const Coverage c = Check(t, s);
        EXPECT_EQ(c.mismatches, 0) << int(nonZero);
        EXPECT_EQ(OutlineStyle(s, 45, 45, nonZero != 0, 1), nonZero ? 1 : 0);
    }
}

TEST_F(Tessellator, ASquareWithAHoleLeavesTheHoleOpen) {
    for (uint8_t nonZero : {0, 1}) {
        GmvFlattenedShape s;
        s.NonZero = nonZero;
        std::vector<GPoint<float>> hole = Rect(25, 25, 50, 50);
        std::reverse(hole.begin(), hole.end());
        AddPolys(&s, {{Rect(0, 0, 100, 100)}, {hole}});
        GmvTessellator t;
        const Coverage c = Check(t, s);
        EXPECT_EQ(c.mismatches, 0);
        EXPECT_EQ(OutlineStyle(s, 50, 50, nonZero != 0, 1), 0);
    }
}

TEST_F(Tessellator, ManyVerticesMayRotateAndStillCover) {
    // A wide comb: many vertical teeth, so the sweep prefers the other axis.
    Poly comb;
    comb.points.push_back({0, 0});
    for (int i = 0; i < 40; ++i) {
        const float x = float(i) * 10;
        comb.points.push_back({x, 100});
        comb.points.push_back({x + 5, 100});
        comb.points.push_back({x + 5, 2});
        comb.points.push_back({x + 10, 2});
    }
    comb.points.push_back({400, 0});
    GmvFlattenedShape s;
    AddPolys(&s, {comb});
    GmvTessellator t;
    const Coverage c = Check(t, s, 200);
    EXPECT_EQ(c.mismatches, 0);
    EXPECT_EQ(t.Rotated, 1);
    EXPECT_EQ(c.zeroArea, 0);

    Poly circle;
    for (int i = 0; i < 100; ++i) {
        const float a = float(i) * 6.2831853f / 100;
        circle.points.push_back({500 * std::cos(a), 300 * std::sin(a)});
    }
    GmvFlattenedShape s2;
    AddPolys(&s2, {circle});
    ExpectCoverageUnderEverySwitch(s2, 120);

    GmvFlattenedShape small;
    AddPolys(&small, {{Rect(0, 0, 10, 100)}});
    GmvTessellator t3;
    Check(t3, small);
    EXPECT_EQ(t3.Rotated, 0);  // 64 vertices or fewer: never rotated
}

TEST_F(Tessellator, SharedVerticesAndHorizontalEdges) {
    GmvFlattenedShape s;
    // Two triangles meeting in one point, a staircase, and a shape with a vertex on another's edge.
    AddPolys(&s, {{{{0, 0}, {50, 50}, {100, 0}}},
                  {{{0, 100}, {50, 50}, {100, 100}}},
                  {{{120, 0}, {160, 0}, {160, 20}, {140, 20}, {140, 40}, {120, 40}}},
                  {{{120, 60}, {160, 60}, {160, 100}, {120, 100}}, -1, 1},
                  {{{140, 60}, {160, 80}, {140, 100}}, -1, 2}});
    GmvTessellator t;
    const Coverage c = Check(t, s, 160);
    EXPECT_EQ(c.mismatches, 0);
    EXPECT_EQ(c.zeroArea, 0);
}

TEST_F(Tessellator, SeededRandomSelfCrossingPolygons) {
    uint32_t seed = 20240601;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    uint32_t fallbacks = 0, pieces = 0, recuts = 0;
    // Half the rounds put every vertex on a 6 x 6 grid: coincident vertices, shared, collinear
    // and horizontal edges.
    for (int round = 0; round < 48; ++round) {
        GmvFlattenedShape s;
        s.NonZero = uint8_t(round % 2);
        std::vector<Poly> polys;
        const int count = 1 + round % 3;
        for (int k = 0; k < count; ++k) {
            Poly p;
            p.right = k % 2;
            const int n = 4 + int(rnd() * 12);
            for (int i = 0; i < n; ++i) {
                if (round % 4 >= 2) {
                    p.points.push_back({std::floor(rnd() * 6) * 200, std::floor(rnd() * 6) * 200});
                } else {
                    p.points.push_back({rnd() * 1000, rnd() * 1000});
                }
            }
            polys.push_back(p);
        }
        AddPolys(&s, polys);
        GmvTessellator t;
        // Odd rounds cut convex pieces as fans first, every other four rounds re-cut strips.
        const Coverage c = Check(t, s, 100, round % 2 == 1, (round / 4) % 2 == 1);
        fallbacks += c.fallbacks;
        pieces += t.GetPieceCount();
        recuts += t.GetStripRecuts();
        EXPECT_EQ(c.mismatches, 0) << round;
        EXPECT_EQ(c.zeroArea, 0) << round;
        EXPECT_EQ(c.foreign, 0) << round;
    }
    // The stack algorithm cuts nearly every piece; the level-by-level cut is the exception.
    EXPECT_LT(fallbacks * 20, pieces);
    EXPECT_GT(recuts, 0u);
}

// A single piece over `levels` + 1 heights 10 apart, leaning left by `lean` a level; each
// side bulges outward (+1), inward (-1) or runs straight (0), its vertices at every height.
std::vector<GPoint<float>> LeaningPiece(int levels, int leftBulge, int rightBulge, float lean) {
    std::vector<GPoint<float>> right, left;
    for (int k = 0; k <= levels; ++k) {
        const float bulge = float(k * (levels - k));
        const float base = -lean * float(k);
        right.push_back({40 + base + float(rightBulge) * bulge, float(k) * 10});
        left.push_back({base - float(leftBulge) * bulge, float(k) * 10});
    }
    std::vector<GPoint<float>> outline(right);
    outline.insert(outline.end(), left.rbegin(), left.rend());
    return outline;
}

double EdgeLengths(GmvTessellator& t) {
    double sum = 0;
    for (uint32_t k = 0; k < t.GetTriangleCount(); ++k) {
        const GmvTessellator::Triangle& tr = t.GetTriangle(k);
        const GPoint<float> a = t.GetVertex(tr.A), b = t.GetVertex(tr.B), c = t.GetVertex(tr.C);
        sum += std::hypot(a.x - b.x, a.y - b.y) + std::hypot(b.x - c.x, b.y - c.y) + std::hypot(c.x - a.x, c.y - a.y);
    }
    return sum;
}

bool HasEdge(GmvTessellator& t, GPoint<float> p, GPoint<float> q) {
    auto same = [](GPoint<float> a, GPoint<float> b) { return a.x == b.x && a.y == b.y; };
    for (uint32_t k = 0; k < t.GetTriangleCount(); ++k) {
        const GmvTessellator::Triangle& tr = t.GetTriangle(k);
        const GPoint<float> v[3] = {t.GetVertex(tr.A), t.GetVertex(tr.B), t.GetVertex(tr.C)};
        for (int e = 0; e < 3; ++e)
            if ((same(v[e], p) && same(v[(e + 1) % 3], q)) || (same(v[e], q) && same(v[(e + 1) % 3], p))) return true;
    }
    return false;
}

TEST_F(Tessellator, SinglePiecesAreCutByHowTheirSidesTurn) {
    // Strips (StripOptimise) are cut anew as fans when both sides bulge outward and by the
    // shorter diagonals when one bulges inward; pieces that are not convex (FastMonotone)
    // merge their sides, the shorter new edge first.
    struct Case {
        const char* name;
        int levels, leftBulge, rightBulge;
        float lean;
        bool recut;
    };
    const Case cases[] = {
        {"both sides bulge outward: a fan", 5, 1, 1, 6, true},
        {"the left side bulges inward: zig-zag", 5, -1, 1, 6, true},
        {"the right side bulges inward: zig-zag", 5, 1, -1, 6, true},
        {"both sides bulge inward: kept", 5, -1, -1, 6, false},
        {"both sides bulge inward, six levels", 6, -1, -1, 6, false},
        {"both bulge inward, upright", 6, -1, -1, 0, false},
        {"one side inward, one straight", 4, -1, 0, 3, false},
        {"one side straight: its turn never decides", 5, 0, 1, 6, false},
        {"sides of three vertices are too short", 2, 1, 1, 6, false},
        {"a single band", 1, 0, 0, 6, false},
    };
    for (const Case& k : cases) {
        const std::vector<GPoint<float>> outline = LeaningPiece(k.levels, k.leftBulge, k.rightBulge, k.lean);
        const bool convex = k.leftBulge >= 0 && k.rightBulge >= 0;
        GmvFlattenedShape s;
        AddPolys(&s, {{outline}});
        double plain = 0;
        for (bool fast : {false, true}) {
            for (bool strip : {false, true}) {
                GmvTessellator t;
                const Coverage c = Check(t, s, 100, fast, strip);
                EXPECT_EQ(c.mismatches, 0) << k.name << fast << strip;
                EXPECT_EQ(c.zeroArea, 0) << k.name << fast << strip;
                EXPECT_EQ(c.fallbacks, 0u) << k.name << fast << strip;
                EXPECT_EQ(t.GetConvexFirstGiveUps(), 0u) << k.name << fast << strip;
                ASSERT_EQ(t.GetPieceCount(), 1u) << k.name;
                // With FastMonotone the stack algorithm, and so the strip cut, is not reached.
                EXPECT_EQ(t.GetStripRecuts(), strip && !fast && k.recut ? 1u : 0u) << k.name << fast << strip;
                // A fan over a straight side leaves out the triangles without area.
                if (!fast || !convex) {
                    EXPECT_EQ(c.triangles, outline.size() - 2) << k.name << fast << strip;
                }
                t.TriangulatePiece(0);
                // Every cut shares the outline's edges, so the sums compare the diagonals.
                const double lengths = EdgeLengths(t);
                if (!fast && !strip) {
                    plain = lengths;
                } else if (!fast && k.recut && k.leftBulge != k.rightBulge) {
                    EXPECT_LT(lengths, plain) << k.name;
                } else if (!fast && !k.recut) {
                    EXPECT_EQ(lengths, plain) << k.name;
                } else if (fast && !strip && !convex) {
                    if (k.lean > 0) {
                        EXPECT_LT(lengths, plain) << k.name;
                    } else {
                        EXPECT_LE(lengths, plain) << k.name;
                    }
                }
            }
        }
    }

    // The fan starts from the strip's longest diagonal.
    const std::vector<GPoint<float>> lens = LeaningPiece(5, 1, 1, 6);
    GmvFlattenedShape s;
    AddPolys(&s, {{lens}});
    GmvTessellator t;
    t.StripOptimise = 1;
    t.Tessellate(s, 1);
    t.TriangulatePiece(0);
    size_t a = 0, b = 0;
    double best = -1;
    for (size_t i = 0; i < lens.size(); ++i) {
        for (size_t j = i + 2; j < lens.size(); ++j) {
            if (i == 0 && j + 1 == lens.size()) continue;
            const double d = std::hypot(lens[i].x - lens[j].x, lens[i].y - lens[j].y);
            if (d > best) {
                best = d;
                a = i;
                b = j;
            }
        }
    }
    EXPECT_TRUE(HasEdge(t, lens[a], lens[b]));
}

TEST_F(Tessellator, ANotchedSideIsMergedWithoutCuttingAcrossIt) {
    // A side that doubles back on itself leaves a notch that a merge out of height order
    // would cut across; the cut still covers the piece exactly.
    GmvFlattenedShape s;
    AddPolys(&s, {{{{0, 0}, {40, 0}, {41, 10}, {10, 11}, {42, 20}, {40, 30}, {0, 30}, {-1, 15}}}});
    ExpectCoverageUnderEverySwitch(s, 120);
}

TEST_F(Tessellator, ATrianglePieceIsOneTriangleUnderEverySwitch) {
    // Pointing up and pointing down: one side of each is a single edge.
    GmvFlattenedShape s;
    AddPolys(&s, {{{{0, 0}, {40, 0}, {10, 30}}}, {{{60, 30}, {100, 30}, {90, 0}}}});
    for (uint8_t fast : {0, 1}) {
        for (uint8_t strip : {0, 1}) {
            GmvTessellator t;
            const Coverage c = Check(t, s, 80, fast != 0, strip != 0);
            EXPECT_EQ(c.mismatches, 0);
            ASSERT_EQ(t.GetPieceCount(), 2u);
            for (uint32_t i = 0; i < t.GetPieceCount(); ++i) {
                t.TriangulatePiece(i);
                EXPECT_EQ(t.GetTriangleCount(), 1u) << i << int(fast) << int(strip);
            }
        }
    }
}

TEST_F(Tessellator, AStrokeOutlineCoversItsAreaOnce) {
    GmvFlattenedShape in, out;
    in.BeginPathAt(-1, -1, 0, 0, 0);
    in.LineTo(100, 0);
    in.LineTo(100, 100);
    in.LineTo(30, 10);  // crosses back over itself
    GmvStroker k;
    k.SetWidth(8);
    out.SetTolerance(0.5f);
    out.NonZero = 1;
    k.StrokeShape(in, 0, &out, true);
    ExpectCoverageUnderEverySwitch(out, 150);
}

TEST_F(Tessellator, HostileInputEndsWithoutTriangles) {
    GmvFlattenedShape s;
    const float inf = std::numeric_limits<float>::infinity();
    AddPolys(&s, {{{{0, 0}, {inf, 5}, {5, 5}}}, {{{0, 0}, {1e30f, 0}, {1e30f, 1e30f}}}, {{{3, 3}, {3, 3}, {3, 3}}}});
    GmvTessellator t;
    for (uint8_t switches = 0; switches < 4; ++switches) {
        t.FastMonotone = switches & 1;
        t.StripOptimise = switches >> 1;
        t.Tessellate(s, 1);
        EXPECT_EQ(t.GetSkippedPaths(), 1u);
        for (uint32_t i = 0; i < t.GetPieceCount(); ++i) t.TriangulatePiece(i);
    }
    GmvFlattenedShape empty;
    t.Tessellate(empty, 1);
    EXPECT_EQ(t.GetPieceCount(), 0u);
    EXPECT_EQ(t.GetVertexCount(), 0u);
}

}  // namespace

namespace {

TEST_F(Tessellator, AStarWhoseEdgesAllCrossStopsCuttingAtTheShapesBudget) {
    // 601 points on a circle joined 300 apart: every edge crosses nearly every other, some
    // 90,000 crossings, each of which would cut a band of about 600 chains.
    const int n = 601, step = 300;
    Poly star;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979 * double((i * step) % n) / n;
        star.points.push_back({float(5000 + 4000 * std::cos(a)), float(5000 + 4000 * std::sin(a))});
    }
    GmvFlattenedShape s;
    AddPolys(&s, {star});
    memorybound::LargestAllocation largest;
    GmvTessellator t;
    t.Tessellate(s, 1);
    // The shape is still drawn: its bands past the budget are filled in their middle order.
    EXPECT_GT(t.GetPieceCount(), 0u);
    EXPECT_LE(t.GetCrossings(), uint64_t(1u << 16) + n);
    EXPECT_LT(largest.Bytes(), size_t(64) << 20);
}

}  // namespace
