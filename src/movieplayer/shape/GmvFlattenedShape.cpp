/*
 * Builds flattened polylines from path commands and answers questions about them. Each BeginPath
 * opens a record whose First indexes the shared point pages, and LineTo, CurveTo and ClosePath
 * grow its Count, so points only land after a successful BeginPath. Curves are split at their
 * midpoints until the control point lies near enough to the chord. Once built, the points can be
 * snapped, scaled or mapped in place, measured and hit-tested, and paths with non-finite points
 * can be cut from the path list.
 */
#include "movieplayer/shape/GmvFlattenedShape.h"

#include <cmath>

#include "movieplayer/load/GmvLogSink.h"

void GmvFlattenedShape::Reset() {
    points_.Clear();
    paths_.Clear();
    current_ = nullptr;
    // The extremes start inverted so that the first fill style seen in BeginPath sets both; only
    // the two fill styles widen the range, never the line style.
    MinStyle = INT_MAX;
    MaxStyle = INT_MIN + 1;
    Factor1 = Factor2 = 1.0f;
    Extra1 = Extra2 = 0;
    dropped_ = 0;
}

void GmvFlattenedShape::Release() {
    Reset();
    points_.Release();
    paths_.Release();
}

void GmvFlattenedShape::BeginPath(int32_t left, int32_t right, int32_t line) {
    GmvFlatPath* p = paths_.Append();
    current_ = p;
    // A failed append leaves current_ null, so every point until the next BeginPath is dropped.
    if (!p) return;
    *p = {this, 0, int32_t(points_.GetSize()), left, right, line};
    for (int32_t s : {left, right}) {
        if (s < 0) continue;
        if (s < MinStyle) MinStyle = s;
        if (s > MaxStyle) MaxStyle = s;
    }
}

void GmvFlattenedShape::BeginPathAt(int32_t left, int32_t right, int32_t line, float x, float y) {
    BeginPath(left, right, line);
    AddPoint(x, y);
}

void GmvFlattenedShape::AddPoint(float x, float y) {
    // Without a current path (its page could not be had) the point has nowhere to go.
    if (!current_) return;
    if (points_.PushBack({x, y})) ++current_->Count;
}

void GmvFlattenedShape::LineTo(float x, float y) { AddPoint(x, y); }

void GmvFlattenedShape::CurveTo(float cx, float cy, float ax, float ay) {
    if (!current_ || current_->Count == 0) {
        AddPoint(ax, ay);
        return;
    }
    const GPoint<float> p0 = points_.Back();
    const GPoint<float> p1{cx, cy}, p2{ax, ay};
    if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(cx) || !std::isfinite(cy) ||
        !std::isfinite(ax) || !std::isfinite(ay)) {
        // Nothing can be measured: both points go in as they are, so that the path shows
        // what it holds and DropNonFinitePaths removes it.
        AddPoint(cx, cy);
        AddPoint(ax, ay);
        return;
    }
    // Twice the area of the triangle of start, control and end point: below 0.0001 the points
    // count as collinear and the curve becomes a line to its end.
    if (std::fabs((p2.x - p1.x) * (p1.y - p0.y) - (p2.y - p1.y) * (p1.x - p0.x)) < 0.0001f) {
        AddPoint(ax, ay);
        return;
    }
    FlattenCurve(p0, p1, p2, 0);
}

void GmvFlattenedShape::FlattenCurve(GPoint<float> p0, GPoint<float> p1, GPoint<float> p2, int depth) {
    for (;;) {
        // a is twice the triangle's area, so a*a divided by the squared chord length is the
        // squared distance of the control point from the chord; the split stops once that is at
        // most Flatness, (Tolerance/4)^2. With tolerance 1, a control point 0.25 from the chord
        // ends it.
        const float a = std::fabs((p1.x - p2.x) * (p2.y - p0.y) - (p1.y - p2.y) * (p2.x - p0.x));
        const float cx = p2.x - p0.x, cy = p2.y - p0.y;
        if (a <= 0.0001f || a * a <= (cx * cx + cy * cy) * Flatness || depth >= kMaxCurveDepth) {
            AddPoint(p2.x, p2.y);
            return;
        }
        // Midpoint split: the first half is flattened by recursion and the second half by the next
        // pass of the loop, so only one side deepens the stack, and both count the new depth.
        const GPoint<float> q0{(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f};
        const GPoint<float> q1{(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f};
        const GPoint<float> m{(q0.x + q1.x) * 0.5f, (q0.y + q1.y) * 0.5f};
        ++depth;
        FlattenCurve(p0, q0, m, depth);
        p0 = m;
        p1 = q1;
    }
}

void GmvFlattenedShape::ClosePath() {
    if (!current_ || current_->Count <= 1) return;
    const GPoint<float> first = points_[uint32_t(current_->First)];
    AddPoint(first.x, first.y);
}

void GmvFlattenedShape::SnapShortSegments(float d) {
    for (uint32_t k = 0; k < paths_.GetSize(); ++k) {
        const GmvFlatPath& p = paths_[k];
        if (p.Count <= 2) continue;
        auto at = [&](int32_t i) -> GPoint<float>& { return points_[uint32_t(p.First + i)]; };
        // An interior point closer than d to its predecessor, by the sum of the axis distances, is
        // moved onto it, so a run of short steps collapses onto its first point: with d = 1,
        // (0,0), (0.3,0), (5,0) become (0,0), (0,0), (5,0).
        for (int32_t i = 1; i <= p.Count - 2; ++i) {
            if (std::fabs(at(i).x - at(i - 1).x) + std::fabs(at(i).y - at(i - 1).y) < d) at(i) = at(i - 1);
        }
        // The last point never moves; the one before it is pulled onto it instead, so the path
        // still ends where it did.
        const int32_t last = p.Count - 1;
        if (std::fabs(at(last).x - at(last - 1).x) + std::fabs(at(last).y - at(last - 1).y) < d)
            at(last - 1) = at(last);
    }
}

void GmvFlattenedShape::GetBounds(float* minX, float* minY, float* maxX, float* maxY) const {
    // With no points the box comes out as min 1, max 0, a minimum above its maximum.
    if (points_.IsEmpty()) {
        *minX = *minY = 1;
        *maxX = *maxY = 0;
        return;
    }
    *minX = *maxX = points_[0].x;
    *minY = *maxY = points_[0].y;
    for (uint32_t i = 1; i < points_.GetSize(); ++i) {
        const GPoint<float>& q = points_[i];
        if (q.x < *minX) *minX = q.x;
        if (q.x > *maxX) *maxX = q.x;
        if (q.y < *minY) *minY = q.y;
        if (q.y > *maxY) *maxY = q.y;
    }
}

void GmvFlattenedShape::ExtendBounds(const GmvFlatPath& path, float* minX, float* minY, float* maxX,
                                     float* maxY) const {
    for (int32_t i = 0; i < path.Count; ++i) {
        const GPoint<float>& q = GetPathPoint(path, i);
        if (q.x < *minX) *minX = q.x;
        if (q.x > *maxX) *maxX = q.x;
        if (q.y < *minY) *minY = q.y;
        if (q.y > *maxY) *maxY = q.y;
    }
}

void GmvFlattenedShape::ScaleTranslate(float sx, float sy, float tx, float ty) {
    for (uint32_t i = 0; i < points_.GetSize(); ++i) {
        GPoint<float>& q = points_[i];
        q = {tx + sx * q.x, ty + sy * q.y};
    }
}

bool GmvFlattenedShape::HitTest(float x, float y, bool nonZero) const {
    int32_t v = 0;
    for (uint32_t k = 0; k < paths_.GetSize(); ++k) {
        const GmvFlatPath& p = paths_[k];
        if (p.LeftStyle == p.RightStyle || p.Count < 2) continue;
        for (int32_t i = 0; i + 1 < p.Count; ++i) {
            const GPoint<float>& a = GetPathPoint(p, i);
            const GPoint<float>& b = GetPathPoint(p, i + 1);
            if (a.y == b.y) continue;
            const bool up = b.y > a.y;
            const GPoint<float>& lo = up ? a : b;
            const GPoint<float>& hi = up ? b : a;
            const int32_t s = up ? 1 : -1;
            if (!(lo.y <= y && y < hi.y)) continue;
            // Positive when the point lies right of the segment, so only segments left of it
            // count: for (0,0) to (0,10) and the point (5,5), 5*10 - 0 = 50, counted.
            if ((x - hi.x) * (hi.y - lo.y) - (hi.x - lo.x) * (y - hi.y) <= 0) continue;
            // Non-zero adds or subtracts each styled side's index plus one, signed by the
            // segment's direction; even-odd flips the parity per styled side, so a segment between
            // two fills flips it twice and changes nothing.
            if (nonZero) {
                if (p.LeftStyle >= 0) v += s * (p.LeftStyle + 1);
                if (p.RightStyle >= 0) v -= s * (p.RightStyle + 1);
            } else {
                if (p.LeftStyle >= 0) v ^= 1;
                if (p.RightStyle >= 0) v ^= 1;
            }
        }
    }
    return v != 0;
}

uint32_t GmvFlattenedShape::DropNonFinitePaths(GmvLogSink* log) {
    uint32_t kept = 0;
    uint32_t removed = 0;
    for (uint32_t k = 0; k < paths_.GetSize(); ++k) {
        const GmvFlatPath p = paths_[k];
        bool finite = true;
        for (int32_t i = 0; i < p.Count && finite; ++i) {
            const GPoint<float>& q = GetPathPoint(p, i);
            finite = std::isfinite(q.x) && std::isfinite(q.y);
        }
        if (finite) {
            paths_[kept++] = p;
        } else {
            ++removed;
        }
    }
    paths_.Truncate(kept);
    // current_ follows the last kept path, so later points never land in a dropped record; the
    // points of dropped paths stay in the pages.
    current_ = kept ? &paths_[kept - 1] : nullptr;
    dropped_ += removed;
    if (removed && log) log->LogError("Error: GmvFlattenedShape - %d path(s) with a non-finite point dropped\n", int(removed));
    return removed;
}
