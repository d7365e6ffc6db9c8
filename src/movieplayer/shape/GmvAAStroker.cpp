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
    return int32_t(vertices_.GetSize() - 1);
}

void GmvAAStroker::AddTriangle(int32_t a, int32_t b, int32_t c) {
    if (a != b && b != c && a != c) triangles_.PushBack({a, b, c});
}

void GmvAAStroker::AddPoint(float x, float y) {
    const GPoint<float> p{x, y};
    if (!Finite(p)) return;
    if (points_.GetSize() >= 1 && Dist(points_.Back(), p) <= GmvStroker::kCoincide) return;
    points_.PushBack(p);
}

void GmvAAStroker::StrokePaths(const GmvFlattenedShape& shape, int32_t lineStyle) {
    Clear();
    for (uint32_t k = 0; k < shape.GetPathCount(); ++k) {
        const GmvFlatPath& p = shape.GetPath(k);
        if (p.Count <= 0 || (lineStyle >= 0 && p.LineStyle != lineStyle)) continue;
        const GPoint<float>& first = shape.GetPathPoint(p, 0);
        int32_t from = 0;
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
    if (points_.GetSize() >= 2) StrokePolyline();
    points_.Clear();
}

void GmvAAStroker::Finish() {
    closed_ = false;
    uint32_t n = points_.GetSize();
    if (n >= 4 && Dist(points_[0], points_[n - 1]) <= GmvStroker::kCoincide) {
        points_.PopBack();
        closed_ = true;
    }
}

GmvAAStroker::Section GmvAAStroker::MakeSection(GPoint<float> p, GPoint<float> n, float k) {
    Section s;
    const bool twoCores = wL_ > 0 || wR_ > 0 || LeftStyle != RightStyle;
    s.LS = AddVertex(p.x - n.x * wL_ * k, p.y - n.y * wL_ * k, LeftStyle);
    s.RS = twoCores ? AddVertex(p.x + n.x * wR_ * k, p.y + n.y * wR_ * k, RightStyle) : s.LS;
    s.LF = WL_ > wL_ ? AddVertex(p.x - n.x * WL_ * k, p.y - n.y * WL_ * k, kFringeStyle) : s.LS;
    s.RF = WR_ > wR_ ? AddVertex(p.x + n.x * WR_ * k, p.y + n.y * WR_ * k, kFringeStyle) : s.RS;
    return s;
}

void GmvAAStroker::Band(const Section& a, const Section& b) {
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
    if (hasCurrent_) Band(current_, s);
    current_ = s;
    hasCurrent_ = true;
}

int GmvAAStroker::RoundSteps(float angle, float radius) const {
    const float t = Tolerance > 0 ? Tolerance : 1.0f;
    const float r = radius > 0 ? radius : 1.0f;
    const float step = 2.0f * std::acos(r / (r + t / 4));
    if (!(step > 0)) return 1;
    const float n = angle / step + 1;
    return n >= float(GmvStroker::kMaxRoundSteps) ? GmvStroker::kMaxRoundSteps : std::max(1, int(n));
}

void GmvAAStroker::EmitJoin(GPoint<float> p, GPoint<float> n1, GPoint<float> n2) {
    const float dot = n1.x * n2.x + n1.y * n2.y;
    const float total = std::max(WL_, WR_);
    if (1 + dot < 1e-4f) {
        // Folding back onto itself: the incoming segment's plain end, then the outgoing
        // one's start, so that the join stays as wide as the line and nothing runs away.
        Advance(MakeSection(p, n1, 1));
        Advance(MakeSection(p, n2, 1));
        return;
    }
    if (JoinKind == GmvStroker::Join_Round || (JoinKind == GmvStroker::Join_MiterRound && 1 + dot < 2.0f / (MiterLimit * MiterLimit))) {
        const float a1 = std::atan2(n1.y, n1.x);
        float sweep = std::atan2(n2.y, n2.x) - a1;
        while (sweep > kPi) sweep -= 2 * kPi;
        while (sweep < -kPi) sweep += 2 * kPi;
        const int steps = RoundSteps(std::fabs(sweep), total);
        for (int i = 0; i <= steps; ++i) {
            const float a = a1 + sweep * float(i) / float(steps);
            Advance(MakeSection(p, {std::cos(a), std::sin(a)}, 1));
        }
        return;
    }
    // Miter: the offsets along the bisector, as long as the limit allows.
    GPoint<float> m{n1.x + n2.x, n1.y + n2.y};
    const float ml = std::hypot(m.x, m.y);
    m = {m.x / ml, m.y / ml};
    const float k = 1.0f / std::max(m.x * n1.x + m.y * n1.y, 1e-4f);
    if (k <= MiterLimit || JoinKind == GmvStroker::Join_Miter) {
        Advance(MakeSection(p, m, std::min(k, JoinKind == GmvStroker::Join_Miter ? MiterLimit : k)));
        return;
    }
    // Bevel.
    Advance(MakeSection(p, n1, 1));
    Advance(MakeSection(p, n2, 1));
}

void GmvAAStroker::EmitCap(GPoint<float> p, GPoint<float> dir, int32_t cap) {
    const float l = std::hypot(dir.x, dir.y);
    if (l <= 0) return;
    const GPoint<float> d{dir.x / l, dir.y / l};  // along the line, away from the cap
    const GPoint<float> n{d.y, -d.x};
    const float fringe = ((WL_ - wL_) + (WR_ - wR_)) * 0.5f;
    if (cap == GmvStroker::Cap_Round) {
        const float R = (WL_ + WR_) * 0.5f, r = (wL_ + wR_) * 0.5f;
        const int steps = RoundSteps(kPi, R);
        const int32_t center = AddVertex(p.x, p.y, LeftStyle);
        int32_t prevS = -1, prevF = -1;
        for (int i = 0; i <= steps; ++i) {
            // From the left offset over the back of the cap to the right one.
            const float a = kPi * float(i) / float(steps);
            const float c = std::cos(a), s = std::sin(a);
            const GPoint<float> v{-n.x * c - d.x * s, -n.y * c - d.y * s};
            const int32_t S = r > 0 ? AddVertex(p.x + v.x * r, p.y + v.y * r, LeftStyle) : center;
            const int32_t F = R > r ? AddVertex(p.x + v.x * R, p.y + v.y * R, kFringeStyle) : S;
            if (prevS >= 0) {
                AddTriangle(center, prevS, S);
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
    if (fringe > 0) {
        // A transparent edge beyond the butt end.
        const GPoint<float> q{p.x - d.x * fringe, p.y - d.y * fringe};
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
    wL_ = std::max(0.0f, LeftWidth);
    wR_ = std::max(0.0f, RightWidth);
    WL_ = wL_ + std::max(0.0f, LeftFringe);
    WR_ = wR_ + std::max(0.0f, RightFringe);
    Finish();
    const uint32_t n = points_.GetSize();
    hasCurrent_ = false;
    if (n < 2) return;
    if (closed_ && n >= 3) {
        // A ring: a join at every vertex, the first one again at the end to close it.
        for (uint32_t i = 0; i <= n; ++i) {
            const GPoint<float> prev = points_[(i + n - 1) % n], p = points_[i % n], next = points_[(i + 1) % n];
            EmitJoin(p, Normal(prev, p), Normal(p, next));
        }
        hasCurrent_ = false;
        return;
    }
    GPoint<float> p0 = points_[0], pn = points_[n - 1];
    const GPoint<float> d0{points_[1].x - p0.x, points_[1].y - p0.y};
    const GPoint<float> dn{pn.x - points_[n - 2].x, pn.y - points_[n - 2].y};
    const float mean = (wL_ + wR_) * 0.5f;
    if (StartCap == GmvStroker::Cap_Square) {
        const float l = std::hypot(d0.x, d0.y);
        if (l > 0) p0 = {p0.x - d0.x / l * mean, p0.y - d0.y / l * mean};
    }
    if (EndCap == GmvStroker::Cap_Square) {
        const float l = std::hypot(dn.x, dn.y);
        if (l > 0) pn = {pn.x + dn.x / l * mean, pn.y + dn.y / l * mean};
    }
    EmitCap(p0, d0, StartCap);
    Advance(MakeSection(p0, Normal(p0, points_[1]), 1));
    for (uint32_t i = 1; i + 1 < n; ++i)
        EmitJoin(points_[i], Normal(points_[i - 1], points_[i]), Normal(points_[i], points_[i + 1]));
    Advance(MakeSection(pn, Normal(points_[n - 2], points_[n - 1]), 1));
    EmitCap(pn, {-dn.x, -dn.y}, EndCap);
    hasCurrent_ = false;
}
