/*
 * Turns the points of flattened paths into an indexed triangle mesh for a stroke with a solid core
 * and an outer fringe on each side; every vertex carries a style (left core, right core or
 * fringe). Each run of touching paths becomes one polyline. StrokePolyline computes the widths,
 * detects a closed ring, and builds a Joint per vertex holding corner points, miter and bevel
 * distances, and an overlap flag. Cross-sections of four vertex indices (left solid, right solid,
 * left fringe, right fringe) are then pushed through Advance, which bands each one to the previous
 * section held in current_. Open lines get a cap at each end.
 */
#include "movieplayer/shape/GmvAAStroker.h"

#include <algorithm>
#include <cmath>

#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

constexpr float kPi = 3.14159265f;

float Dist(GPoint<float> a, GPoint<float> b) { return std::hypot(a.x - b.x, a.y - b.y); }

GPoint<float> Normal(GPoint<float> a, GPoint<float> b) {
    const float dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    return l > 0 ? GPoint<float>{dy / l, -dx / l} : GPoint<float>{0, 0};
}

bool Finite(GPoint<float> p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

int32_t GmvAAStroker::AddVertex(float x, float y, int32_t style) {
    vertices_.PushBack({x, y, style});
    // The returned index is what triangles refer to; indices grow from zero in push order.
    return int32_t(vertices_.GetSize() - 1);
}

void GmvAAStroker::AddTriangle(int32_t a, int32_t b, int32_t c) {
    // Sections reuse indices when a width is zero or there is a single core, so triangles that
    // repeat an index are dropped here rather than by the callers.
    if (a != b && b != c && a != c) triangles_.PushBack({a, b, c});
}

void GmvAAStroker::AddPoint(float x, float y) {
    const GPoint<float> p{x, y};
    if (!Finite(p)) return;
    // Non-finite points and points within kCoincide of the previous one are dropped, so no segment
    // is short enough to give Normal a zero length.
    if (points_.GetSize() >= 1 && Dist(points_.Back(), p) <= GmvStroker::kCoincide) return;
    points_.PushBack(p);
}

void GmvAAStroker::StrokePaths(const GmvFlattenedShape& shape, int32_t lineStyle) {
    Clear();
    for (uint32_t k = 0; k < shape.GetPathCount(); ++k) {
        const GmvFlatPath& p = shape.GetPath(k);
        // A negative lineStyle strokes every non-empty path; otherwise only paths with that line
        // style are stroked.
        if (p.Count <= 0 || (lineStyle >= 0 && p.LineStyle != lineStyle)) continue;
        const GPoint<float>& first = shape.GetPathPoint(p, 0);
        int32_t from = 0;
        // A path starting where the previous one ended continues the same polyline without
        // repeating the shared point. Otherwise the gathered polyline is stroked before the new
        // one starts.
        if (points_.GetSize() && Dist(points_.Back(), first) <= GmvStroker::kCoincide) {
            from = 1;
        } else if (points_.GetSize()) {
            StrokePolyline();
            points_.Clear();
        }
        for (int32_t i = from; i < p.Count; ++i) {
            const GPoint<float>& q = shape.GetPathPoint(p, i);
            AddPoint(q.x, q.y);
        }
    }
    // A lone leftover point is discarded without output.
    if (points_.GetSize() >= 2) StrokePolyline();
    points_.Clear();
}

void GmvAAStroker::Finish() {
    closed_ = false;
    uint32_t n = points_.GetSize();
    // Only four or more points can close: the repeated end point is removed, so a square given as
    // 5 points becomes a ring of 4.
    if (n >= 4 && Dist(points_[0], points_[n - 1]) <= GmvStroker::kCoincide) {
        points_.PopBack();
        closed_ = true;
    }
}

// Offsets go along the normal n scaled by k, with the left side at p - n. Without two cores RS
// reuses LS, and without a fringe on a side the fringe index reuses that side's solid index.
GmvAAStroker::Section GmvAAStroker::MakeSection(GPoint<float> p, GPoint<float> n, float k) {
    Section s;
    s.LS = AddVertex(p.x - n.x * wL_ * k, p.y - n.y * wL_ * k, LeftStyle);
    s.RS = twoCores_ ? AddVertex(p.x + n.x * wR_ * k, p.y + n.y * wR_ * k, RightStyle) : s.LS;
    s.LF = WL_ > wL_ ? AddVertex(p.x - n.x * WL_ * k, p.y - n.y * WL_ * k, kFringeStyle) : s.LS;
    s.RF = WR_ > wR_ ? AddVertex(p.x + n.x * WR_ * k, p.y + n.y * WR_ * k, kFringeStyle) : s.RS;
    return s;
}

void GmvAAStroker::AdvanceSide(bool left, GPoint<float> solid, GPoint<float> total) {
    // Only one side gets new vertices and the other keeps current_'s indices, so the band fans a
    // wedge around the fixed side. Without two cores the solid index stays the shared one and only
    // the fringe moves.
    Section s = current_;
    if (left) {
        s.LS = twoCores_ ? AddVertex(solid.x, solid.y, LeftStyle) : current_.RS;
        s.LF = WL_ > wL_ ? AddVertex(total.x, total.y, kFringeStyle) : s.LS;
        if (!twoCores_) s.RS = s.LS;
    } else {
        s.RS = twoCores_ ? AddVertex(solid.x, solid.y, RightStyle) : current_.LS;
        s.RF = WR_ > wR_ ? AddVertex(total.x, total.y, kFringeStyle) : s.RS;
        if (!twoCores_) s.LS = s.RS;
    }
    Advance(s);
}

void GmvAAStroker::Band(const Section& a, const Section& b) {
    // Up to six triangles: two for the core quad and two for each fringe strip outside it.
    if (wL_ > 0 || wR_ > 0) {
        AddTriangle(a.LS, b.RS, b.LS);
        AddTriangle(a.LS, a.RS, b.RS);
    }
    if (WL_ > wL_) {
        AddTriangle(a.LF, a.LS, b.LS);
        AddTriangle(a.LF, b.LS, b.LF);
    }
    if (WR_ > wR_) {
        AddTriangle(a.RS, b.RF, b.RS);
        AddTriangle(a.RS, a.RF, b.RF);
    }
}

void GmvAAStroker::Advance(const Section& s) {
    // The first section of a run has nothing to band to and only becomes current.
    if (hasCurrent_) Band(current_, s);
    current_ = s;
    hasCurrent_ = true;
}

// Each step turns by 2·acos(r/(r+t/4)). With r = 10 and t = 1, a step is about 0.442 radians, so a
// half circle gets 8 steps. The result is at least 1 and at most kMaxRoundSteps.
int GmvAAStroker::RoundSteps(float angle, float radius) const {
    const float t = Tolerance > 0 ? Tolerance : 1.0f;
    const float r = radius > 0 ? radius : 1.0f;
    const float step = 2.0f * std::acos(r / (r + t / 4));
    if (!(step > 0)) return 1;
    const float n = angle / step + 1;
    return n >= float(GmvStroker::kMaxRoundSteps) ? GmvStroker::kMaxRoundSteps : std::max(1, int(n));
}

// Lower-case widths are the solid parts and upper-case ones are solid plus fringe; r is solid over
// total for each side. Example: LeftWidth 2, LeftFringe 1, RightWidth 2, no right fringe gives WL_
// 3, WR_ 2, rL_ about 0.667, rR_ 1 and q_ about 0.667. This must run before any vertex is made.
void GmvAAStroker::ComputeWidths() {
    wL_ = std::max(0.0f, LeftWidth);
    wR_ = std::max(0.0f, RightWidth);
    WL_ = wL_ + std::max(0.0f, LeftFringe);
    WR_ = wR_ + std::max(0.0f, RightFringe);
    rL_ = WL_ > 0 ? wL_ / WL_ : 1.0f;
    rR_ = WR_ > 0 ? wR_ / WR_ : 1.0f;
    const float wide = std::max(WL_, WR_);
    q_ = wide > 0 ? std::min(WL_, WR_) / wide : 1.0f;
    twoCores_ = wL_ > 0 || wR_ > 0 || LeftStyle != RightStyle;
}

GmvAAStroker::Joint GmvAAStroker::StartJoint(GPoint<float> p, GPoint<float> next) const {
    Joint j{};
    j.P = p;
    // The first vertex has no bend: both corners lie straight across the first segment, and each
    // bevel distance equals the full width.
    j.N1 = j.N2 = Normal(p, next);
    j.CornerL = {p.x - j.N1.x * WL_, p.y - j.N1.y * WL_};
    j.CornerR = {p.x + j.N1.x * WR_, p.y + j.N1.y * WR_};
    j.DistL = WL_;
    j.DistR = WR_;
    j.BevelL = WL_;
    j.BevelR = WR_;
    j.BevelSolidL = wL_;
    j.BevelSolidR = wR_;
    j.Tolerance = 0.01f * Dist(p, next);
    return j;
}

GmvAAStroker::Joint GmvAAStroker::ComputeJoint(GPoint<float> p1, GPoint<float> p2, GPoint<float> p3) const {
    Joint j{};
    j.P = p2;
    j.N1 = Normal(p1, p2);
    j.N2 = Normal(p2, p3);
    const GPoint<float> d1{p2.x - p1.x, p2.y - p1.y}, d2{p3.x - p2.x, p3.y - p2.y};
    const float l1 = std::hypot(d1.x, d1.y), l2 = std::hypot(d2.x, d2.y);
    j.Tolerance = 0.01f * (l1 + l2);
    // Turn is true when the cross product d1×d2 is negative; EmitJoin then treats the left side as
    // the outer one.
    j.Turn = (p2.y - p1.y) * (p3.x - p2.x) - (p3.y - p2.y) * (p2.x - p1.x) > 0;
    const bool leftWide = !(WL_ < WR_);
    const float W = leftWide ? WL_ : WR_, side = leftWide ? -1.0f : 1.0f;
    const GPoint<float> a0{p1.x + side * j.N1.x * W, p1.y + side * j.N1.y * W};
    const GPoint<float> b0{p2.x + side * j.N2.x * W, p2.y + side * j.N2.y * W};
    const float cross = d1.x * d2.y - d1.y * d2.x;
    const GPoint<float> plainL{p2.x - j.N1.x * WL_, p2.y - j.N1.y * WL_};
    const GPoint<float> plainR{p2.x + j.N1.x * WR_, p2.y + j.N1.y * WR_};
    // The tolerance is 1% of the two segment lengths, so near-straight bends are taken as parallel
    // instead of having their offset lines intersected far away.
    if (std::fabs(cross) < j.Tolerance) {
        if (d1.x * d2.x + d1.y * d2.y < 0) {
            // Folding back onto itself: a far point along the way in stands for the
            // infinite miter, and the inner side runs into the outgoing segment.
            const GPoint<float> spike{p2.x + 1024 * (p2.x - (p1.x + p3.x) * 0.5f),
                                      p2.y + 1024 * (p2.y - (p1.y + p3.y) * 0.5f)};
            const bool left = j.Turn;  // the outer side takes the far point
            (left ? j.CornerL : j.CornerR) = spike;
            (left ? j.DistL : j.DistR) = Dist(spike, p2);
            (left ? j.CornerR : j.CornerL) = left ? plainR : plainL;
            (left ? j.DistR : j.DistL) = (left ? WR_ : WL_) * MiterLimit;
            (left ? j.SpikeR : j.SpikeL) = true;
        } else {
            j.CornerL = plainL;
            j.CornerR = plainR;
            j.DistL = WL_ * MiterLimit;
            j.DistR = WR_ * MiterLimit;
        }
    } else {
        // The corner is where the wider side's offset lines meet. The narrower side mirrors it
        // through p2, scaled by q_: with WL_ 3 and WR_ 2, a wide corner 6 away gives a narrow one
        // 4 away on the opposite side.
        const float t = ((b0.x - a0.x) * d2.y - (b0.y - a0.y) * d2.x) / cross;
        const GPoint<float> c{a0.x + d1.x * t, a0.y + d1.y * t};
        const GPoint<float> mirrored{p2.x - (c.x - p2.x) * q_, p2.y - (c.y - p2.y) * q_};
        const float dc = Dist(c, p2);
        (leftWide ? j.CornerL : j.CornerR) = c;
        (leftWide ? j.DistL : j.DistR) = dc;
        (leftWide ? j.CornerR : j.CornerL) = mirrored;
        (leftWide ? j.DistR : j.DistL) = dc * q_;
    }
    // W·|N1+N2|/2 is W times the cosine of half the turn, the distance to the middle of the bevel
    // chord: about 0.707·W for a right angle.
    const float d = W * std::hypot(j.N1.x + j.N2.x, j.N1.y + j.N2.y) * 0.5f;
    j.BevelL = leftWide ? d : d * q_;
    j.BevelR = leftWide ? d * q_ : d;
    j.BevelSolidL = j.BevelL * rL_;
    j.BevelSolidR = j.BevelR * rR_;
    return j;
}

// Neighbouring joints count as overlapping when p has a spike, when their corner-to-corner
// segments are nearly parallel, or when those segments cross.
bool GmvAAStroker::Overlaps(const Joint& p, const Joint& q) {
    if (p.SpikeL || p.SpikeR) return true;
    const GPoint<float> a{p.CornerR.x - p.CornerL.x, p.CornerR.y - p.CornerL.y};
    const GPoint<float> b{q.CornerR.x - q.CornerL.x, q.CornerR.y - q.CornerL.y};
    const float den = a.x * b.y - a.y * b.x;
    if (std::fabs(den) < q.Tolerance) return true;
    const GPoint<float> c{q.CornerL.x - p.CornerL.x, q.CornerL.y - p.CornerL.y};
    const float s = (c.x * b.y - c.y * b.x) / den, t = (c.x * a.y - c.y * a.x) / den;
    return s >= 0 && s <= 1 && t >= 0 && t <= 1;
}

void GmvAAStroker::EmitJoin(const Joint& j, bool overlap) {
    const GPoint<float> p = j.P, n1 = j.N1, n2 = j.N2;
    const bool leftOuter = j.Turn;
    const float so = leftOuter ? -1.0f : 1.0f;  // left points are P - offset
    // In these names o is the outer side of the turn and i the inner; the offsets are signed by
    // so.
    const float wo = leftOuter ? wL_ : wR_, Wo = leftOuter ? WL_ : WR_, ao = Wo - wo;
    const float wi = leftOuter ? wR_ : wL_, Wi = leftOuter ? WR_ : WL_;
    const float ro = leftOuter ? rL_ : rR_, ri = leftOuter ? rR_ : rL_;
    const GPoint<float> corner = leftOuter ? j.CornerL : j.CornerR;
    const GPoint<float> innerCorner = leftOuter ? j.CornerR : j.CornerL;
    const float dt = leftOuter ? j.DistL : j.DistR, ds = dt * ro;
    const float bt = leftOuter ? j.BevelL : j.BevelR, bs = leftOuter ? j.BevelSolidL : j.BevelSolidR;
    const float Mo = Wo * MiterLimit, mo = wo * MiterLimit;
    const GPoint<float> cornerSolid{p.x + (corner.x - p.x) * ro, p.y + (corner.y - p.y) * ro};
    // The inner side: its corner, or the incoming segment's plain end when the corner would
    // run into a neighbour's.
    GPoint<float> innerTotal = innerCorner;
    GPoint<float> innerSolid{p.x + (innerCorner.x - p.x) * ri, p.y + (innerCorner.y - p.y) * ri};
    // With overlap, the inner side stops at the incoming segment's plain end, and only after the
    // outer side is done does it jump to the outgoing segment's start.
    if (overlap) {
        innerTotal = {p.x - so * n1.x * Wi, p.y - so * n1.y * Wi};
        innerSolid = {p.x - so * n1.x * wi, p.y - so * n1.y * wi};
    }
    auto section = [&](GPoint<float> outerSolid, GPoint<float> outerTotal) {
        Section s;
        const GPoint<float>& ls = leftOuter ? outerSolid : innerSolid;
        const GPoint<float>& rs = leftOuter ? innerSolid : outerSolid;
        const GPoint<float>& lf = leftOuter ? outerTotal : innerTotal;
        const GPoint<float>& rf = leftOuter ? innerTotal : outerTotal;
        s.LS = AddVertex(ls.x, ls.y, LeftStyle);
        s.RS = twoCores_ ? AddVertex(rs.x, rs.y, RightStyle) : s.LS;
        s.LF = WL_ > wL_ ? AddVertex(lf.x, lf.y, kFringeStyle) : s.LS;
        s.RF = WR_ > wR_ ? AddVertex(rf.x, rf.y, kFringeStyle) : s.RS;
        Advance(s);
    };
    const GPoint<float> endSolid{p.x + so * n1.x * wo, p.y + so * n1.y * wo};
    const GPoint<float> endTotal{p.x + so * n1.x * Wo, p.y + so * n1.y * Wo};
    const GPoint<float> startSolid{p.x + so * n2.x * wo, p.y + so * n2.y * wo};
    const GPoint<float> startTotal{p.x + so * n2.x * Wo, p.y + so * n2.y * Wo};
    const float t = Tolerance > 0 ? Tolerance : 1.0f;
    int32_t kind = JoinKind;
    if (kind == GmvStroker::Join_Miter || kind == GmvStroker::Join_MiterBevel || kind == GmvStroker::Join_MiterRound) {
        // A corner within the miter limit, or a NaN distance, becomes one section at the corner,
        // and kind -1 skips the rest. Past the limit, miter-bevel becomes bevel, miter-round
        // becomes round, and a plain miter is clipped.
        if (!(dt > Mo)) {
            section(cornerSolid, corner);
            kind = -1;
        } else if (kind == GmvStroker::Join_MiterBevel) {
            kind = GmvStroker::Join_Bevel;
        } else if (kind == GmvStroker::Join_MiterRound) {
            kind = GmvStroker::Join_Round;
        }
    }
    if (kind == GmvStroker::Join_Round) {
        section(endSolid, endTotal);
        // No arc is made when the bevel distance is within t/16 of the total width, which means
        // the bend is almost straight.
        if (t / 16 < Wo - bt) {
            const float a1 = std::atan2(so * n1.y, so * n1.x), a2 = std::atan2(so * n2.y, so * n2.x);
            float sweep = leftOuter ? a1 - a2 : a2 - a1;
            if (sweep <= 0) sweep += 2 * kPi;
            if (sweep > 2 * kPi) sweep -= 2 * kPi;
            const int steps = RoundSteps(sweep, Wo);
            for (int i = 1; i <= steps; ++i) {
                const float a = a1 + (leftOuter ? -sweep : sweep) * float(i) / float(steps);
                const GPoint<float> dir{std::cos(a), std::sin(a)};
                AdvanceSide(leftOuter, {p.x + dir.x * wo, p.y + dir.y * wo}, {p.x + dir.x * Wo, p.y + dir.y * Wo});
            }
        }
    } else if (kind == GmvStroker::Join_Bevel || kind == GmvStroker::Join_Miter) {
        // ks and kt are fractions of the way from each plain segment end toward the corner. A
        // bevel keeps the solid edge at the ends (ks 0) and moves only the fringe; a clipped miter
        // goes part way, taken from means of the limit distances. A zero span is replaced by 1 to
        // avoid dividing by zero.
        const float spanS = ds - bs != 0 ? ds - bs : 1.0f, spanT = dt - bt != 0 ? dt - bt : 1.0f;
        float ks = 0, kt = (bs + ao - bt) / spanT;
        if (kind == GmvStroker::Join_Miter) {
            ks = ((mo - bs) + std::min(Mo - ao - bs, ds - bs)) / (2 * spanS);
            kt = ((mo + ao - bt) + (Mo - bt)) / (2 * spanT);
        }
        auto toward = [](GPoint<float> from, GPoint<float> to, float k) {
            return GPoint<float>{from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k};
        };
        section(toward(endSolid, cornerSolid, ks), toward(endTotal, corner, kt));
        if (t / 16 < Wo - bt)
            AdvanceSide(leftOuter, toward(startSolid, cornerSolid, ks), toward(startTotal, corner, kt));
    }
    if (overlap) {
        AdvanceSide(!leftOuter, {p.x - so * n2.x * wi, p.y - so * n2.y * wi},
                    {p.x - so * n2.x * Wi, p.y - so * n2.y * Wi});
    }
}

// Caps make their own triangles and never change current_. Square caps are handled earlier by
// lengthening the line, so only round caps and the fringe of butt caps are built here.
void GmvAAStroker::EmitCap(GPoint<float> p, GPoint<float> dir, int32_t cap, bool end) {
    const float l = std::hypot(dir.x, dir.y);
    if (l <= 0) return;
    const GPoint<float> d{dir.x / l, dir.y / l};  // along the line, away from the cap
    // The line's own normal, whose negative side is the left: at the end the direction is
    // reversed, the sides are not.
    const GPoint<float> n = end ? GPoint<float>{-d.y, d.x} : GPoint<float>{d.y, -d.x};
    const bool fringed = WL_ > wL_ || WR_ > wR_;
    if (cap == GmvStroker::Cap_Round) {
        // Half circles from the left side over the back of the cap to the right side: the
        // solid one between the two solid edges, the fringe one between the two outer edges.
        const float r = (wL_ + wR_) * 0.5f, R = (WL_ + WR_) * 0.5f;
        const GPoint<float> cs{p.x + n.x * (wR_ - wL_) * 0.5f, p.y + n.y * (wR_ - wL_) * 0.5f};
        const GPoint<float> cf{p.x + n.x * (WR_ - WL_) * 0.5f, p.y + n.y * (WR_ - WL_) * 0.5f};
        const int steps = RoundSteps(kPi, R);
        int32_t first = -1, prevS = -1, prevF = -1;
        for (int i = 0; i <= steps; ++i) {
            const float a = kPi * float(i) / float(steps);
            const float c = std::cos(a), s = std::sin(a);
            const GPoint<float> v{-n.x * c - d.x * s, -n.y * c - d.y * s};
            // The first half of the arc takes the left core's style and the rest the right's.
            const int32_t style = 2 * i <= steps ? LeftStyle : RightStyle;
            int32_t S;
            if (twoCores_ || i == 0) {
                S = AddVertex(cs.x + v.x * r, cs.y + v.y * r, style);
            } else {
                S = first;  // no core: every solid point is the cap's centre
            }
            const int32_t F = fringed ? AddVertex(cf.x + v.x * R, cf.y + v.y * R, kFringeStyle) : S;
            if (first < 0) first = S;
            if (prevS >= 0) {
                // Both half circles fan from the first solid vertex, with each fringe step
                // bridging the previous and current solid points.
                AddTriangle(first, prevS, S);
                if (F != S) {
                    AddTriangle(prevS, prevF, F);
                    AddTriangle(prevS, F, S);
                }
            }
            prevS = S;
            prevF = F;
        }
        return;
    }
    if (fringed) {
        // A transparent edge beyond the butt end, half the mean fringe width out.
        const float fringe = ((WL_ - wL_) + (WR_ - wR_)) * 0.5f;
        const GPoint<float> q{p.x - d.x * fringe, p.y - d.y * fringe};
        // The outer section's four vertices are all fringe-styled, so the band from it to the real
        // end section spans only the fringe.
        Section outer;
        outer.LS = AddVertex(q.x - n.x * wL_, q.y - n.y * wL_, kFringeStyle);
        outer.RS = AddVertex(q.x + n.x * wR_, q.y + n.y * wR_, kFringeStyle);
        outer.LF = AddVertex(q.x - n.x * WL_, q.y - n.y * WL_, kFringeStyle);
        outer.RF = AddVertex(q.x + n.x * WR_, q.y + n.y * WR_, kFringeStyle);
        const Section inner = MakeSection(p, n, 1);
        Band(outer, inner);
    }
}

void GmvAAStroker::StrokePolyline() {
    ComputeWidths();
    Finish();
    const uint32_t n = points_.GetSize();
    hasCurrent_ = false;
    joints_.Clear();
    if (n < 2) return;
    // The ring has no caps. Each vertex gets a join with the overlap of itself or its successor.
    if (closed_ && n >= 3) {
        for (uint32_t i = 0; i < n; ++i)
            joints_.PushBack(ComputeJoint(points_[(i + n - 1) % n], points_[i], points_[(i + 1) % n]));
        for (uint32_t i = 0; i < n; ++i) joints_[i].Overlap = Overlaps(joints_[i], joints_[(i + 1) % n]);
        // The ring starts on placeholders that the last cross-section replaces, so that the
        // first band closes it.
        current_ = {-4, -3, -2, -1};
        hasCurrent_ = true;
        const uint32_t first = triangles_.GetSize();
        for (uint32_t i = 0; i < n; ++i) EmitJoin(joints_[i], joints_[(i + n - 1) % n].Overlap || joints_[i].Overlap);
        const int32_t last[4] = {current_.LS, current_.RS, current_.LF, current_.RF};
        for (uint32_t i = first; i < triangles_.GetSize() && i < first + 6; ++i) {
            Triangle& tri = triangles_[i];
            for (int32_t* v : {&tri.A, &tri.B, &tri.C})
                if (*v < 0) *v = last[*v + 4];
        }
        hasCurrent_ = false;
        return;
    }
    const float mean = (wL_ + wR_) * 0.5f;
    // A square cap extends each end outward by the mean solid width: with wL_ and wR_ both 2, by
    // 2.
    auto lengthen = [mean](GPoint<float>& end, GPoint<float> inner) {
        const float l = Dist(end, inner);
        if (l > 0) end = {end.x + (end.x - inner.x) / l * mean, end.y + (end.y - inner.y) / l * mean};
    };
    if (StartCap == GmvStroker::Cap_Square) lengthen(points_[0], points_[1]);
    if (EndCap == GmvStroker::Cap_Square) lengthen(points_[n - 1], points_[n - 2]);
    const GPoint<float> p0 = points_[0], pn = points_[n - 1];
    const GPoint<float> d0{points_[1].x - p0.x, points_[1].y - p0.y};
    const GPoint<float> dn{pn.x - points_[n - 2].x, pn.y - points_[n - 2].y};
    EmitCap(p0, d0, StartCap, false);
    Advance(MakeSection(p0, Normal(p0, points_[1]), 1));
    if (n > 2) {
        joints_.PushBack(StartJoint(p0, points_[1]));
        for (uint32_t i = 1; i < n; ++i) {
            // The last real vertex continues straight on.
            const GPoint<float> next =
                i + 1 < n ? points_[i + 1] : GPoint<float>{2 * pn.x - points_[n - 2].x, 2 * pn.y - points_[n - 2].y};
            joints_.PushBack(ComputeJoint(points_[i - 1], points_[i], next));
            joints_[i - 1].Overlap = Overlaps(joints_[i - 1], joints_[i]);
        }
        for (uint32_t i = 1; i + 1 < n; ++i) EmitJoin(joints_[i], joints_[i - 1].Overlap || joints_[i].Overlap);
    }
    Advance(MakeSection(pn, Normal(points_[n - 2], points_[n - 1]), 1));
    EmitCap(pn, {-dn.x, -dn.y}, EndCap, true);
    // Clearing this stops the next polyline from being banded to this one's last section.
    hasCurrent_ = false;
}
