/*
 * Strokes a polyline by walking one side of it: forward along the offset side from a start cap to
 * an end cap, then back along the other, so one closed path holds the stroke of an open line. A
 * closed polyline instead gets one path per side, each a ring of joins. Points are collected with
 * AddPoint, cleaned by Finish, which also stores each segment's length in its start point, and
 * turned into outline edges by Stroke. JoinAt picks the join per corner; MiterJoin, RoundJoin and
 * CapAt write the points, and RoundSteps decides how finely arcs are cut from the output
 * tolerance.
 */
#include "movieplayer/shape/GmvStroker.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

float Dist(float ax, float ay, float bx, float by) { return std::hypot(bx - ax, by - ay); }

bool Coincide(const GmvStroker::Point& a, const GmvStroker::Point& b) {
    return Dist(a.x, a.y, b.x, b.y) <= GmvStroker::kCoincide;
}

// The callers drop a whole path or polyline when any one point is NaN or infinite, rather than
// stroking its finite part.
bool PathIsFinite(const GmvFlattenedShape& s, const GmvFlatPath& p) {
    for (int32_t i = 0; i < p.Count; ++i) {
        const GPoint<float>& q = s.GetPathPoint(p, i);
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    }
    return true;
}

}  // namespace

// Before the new point goes in, the previous one is dropped if it coincides with the one before
// it. A run of coincident points thus collapses to its last point, and only the newest pair can
// still coincide.
void GmvStroker::AddPoint(float x, float y) {
    const uint32_t n = points_.GetSize();
    if (n >= 2 && Coincide(points_[n - 1], points_[n - 2])) points_.PopBack();
    points_.PushBack({x, y, 0});
}

void GmvStroker::StrokeShape(const GmvFlattenedShape& input, int32_t lineStyle, GmvFlattenedShape* output,
                             bool bothSides) {
    Clear();
    for (uint32_t k = 0; k < input.GetPathCount(); ++k) {
        const GmvFlatPath& p = input.GetPath(k);
        // A negative line style takes every path; otherwise only paths of that style are stroked.
        if (p.Count <= 0 || (lineStyle >= 0 && p.LineStyle != lineStyle)) continue;
        if (!PathIsFinite(input, p)) {
            ++skipped_;
            continue;
        }
        const GPoint<float>& first = input.GetPathPoint(p, 0);
        int32_t from = 0;
        const uint32_t n = points_.GetSize();
        // A path that starts where the collected polyline ends continues it, skipping its
        // duplicate first point. Any other path ends the polyline, which is stroked before the new
        // one starts.
        if (n && Dist(points_[n - 1].x, points_[n - 1].y, first.x, first.y) <= kCoincide) {
            from = 1;
        } else if (n) {
            // One-sided strokes (bothSides false) always close the polyline back to its first
            // point.
            Finish(!bothSides);
            Stroke(output, bothSides);
            Clear();
        }
        for (int32_t i = from; i < p.Count; ++i) {
            const GPoint<float>& q = input.GetPathPoint(p, i);
            AddPoint(q.x, q.y);
        }
    }
    if (points_.GetSize() > 1) {
        Finish(!bothSides);
        Stroke(output, bothSides);
    }
    Clear();
}

// Unlike StrokeShape, one non-finite point rejects the whole polyline and nothing is written for
// it.
void GmvStroker::StrokePolyline(const GPoint<float>* points, uint32_t count, GmvFlattenedShape* output,
                                bool bothSides) {
    Clear();
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            ++skipped_;
            Clear();
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) AddPoint(points[i].x, points[i].y);
    Finish(!bothSides);
    Stroke(output, bothSides);
    Clear();
}

// Cleans up the collected points in place. It adds a copy of the first point when closing, marks
// the line closed when the ends meet, and fills each point's len with the length of its outgoing
// segment. It then removes points that coincide with a neighbour, so the joins and caps never
// divide by a zero segment length.
void GmvStroker::Finish(bool close) {
    uint32_t n = points_.GetSize();
    if (close && n >= 1) {
        if (n >= 2 && Coincide(points_[n - 1], points_[n - 2])) points_.PopBack();
        const Point first = points_[0];
        points_.PushBack(first);
        n = points_.GetSize();
    }
    if (n <= 1) {
        Closed = 0;
        return;
    }
    Closed = Coincide(points_[n - 1], points_[0]) ? 1 : 0;
    for (uint32_t i = 0; i + 1 < n; ++i)
        points_[i].len = Dist(points_[i].x, points_[i].y, points_[i + 1].x, points_[i + 1].y);
    // Drop points that coincide with the last one, keeping the last in its place.
    while (n >= 2 && points_[n - 2].len <= kCoincide) {
        const Point last = points_[n - 1];
        points_.PopBack();
        points_.PopBack();
        points_.PushBack(last);
        n = points_.GetSize();
        if (n >= 2) points_[n - 2].len = Dist(points_[n - 2].x, points_[n - 2].y, last.x, last.y);
    }
    // For a closed line the duplicate end points are removed, and the last point's len becomes the
    // closing segment back to point 0. With fewer than three points left there is no area to ring,
    // so it is stroked as open.
    if (Closed) {
        while (n > 2) {
            Point& last = points_[n - 1];
            last.len = Dist(last.x, last.y, points_[0].x, points_[0].y);
            if (last.len > kCoincide) break;
            points_.PopBack();
            n = points_.GetSize();
        }
        if (n >= 1) points_[n - 1].len = Dist(points_[n - 1].x, points_[n - 1].y, points_[0].x, points_[0].y);
        if (n < 3) Closed = 0;
    }
}

void GmvStroker::Stroke(GmvFlattenedShape* out, bool bothSides) {
    const uint32_t n = points_.GetSize();
    if (n < 2) return;
    if (!Closed) {
        out->BeginPath(0, -1, -1);
        CapAt(points_[0], points_[1], StartCap, out);
        for (uint32_t i = 1; i + 1 < n; ++i) JoinAt(points_[i - 1], points_[i], points_[i + 1], out);
        CapAt(points_[n - 1], points_[n - 2], EndCap, out);
        // When n is 2 the start value is 0, so the return walk writes nothing between the two
        // caps.
        for (uint32_t i = n - 2; i >= 1; --i) JoinAt(points_[i + 1], points_[i], points_[i - 1], out);
        out->ClosePath();
        return;
    }
    // The sign of the width given to SetWidth picks which side of a closed ring is outlined when
    // only one side is wanted. A width of 0 with bothSides false writes nothing.
    if (bothSides || Width > 0) {
        out->BeginPath(0, -1, -1);
        for (uint32_t i = 0; i < n; ++i) JoinAt(points_[(i + n - 1) % n], points_[i], points_[(i + 1) % n], out);
        out->ClosePath();
    }
    if (bothSides || Width < 0) {
        out->BeginPath(0, -1, -1);
        for (uint32_t i = n; i-- > 0;) JoinAt(points_[(i + 1) % n], points_[i], points_[(i + n - 1) % n], out);
        out->ClosePath();
    }
}

// theta is the half-angle of an arc step whose chord strays at most a quarter of the tolerance
// from the circle. For example, half-width 10 and tolerance 1 give acos(10/10.25), about 0.221, so
// a half turn (pi) gets trunc(pi/0.442) = 7 inner points. A zero tolerance or a NaN gives the
// maximum.
int GmvStroker::RoundSteps(float angle, float tolerance) const {
    const float w = HalfWidth;
    const float theta = std::acos(w / (w + tolerance * 0.25f));
    if (!(theta > 0) || !std::isfinite(angle)) return kMaxRoundSteps;
    const float k = std::trunc(angle / (2 * theta));
    if (!(k < float(kMaxRoundSteps))) return kMaxRoundSteps;
    return k < 0 ? 0 : int(k);
}

void GmvStroker::RoundJoin(const Point& p1, float ox1, float oy1, float ox2, float oy2, GmvFlattenedShape* out) {
    const float w = HalfWidth;
    const float a0 = std::atan2(oy1, ox1);
    float a1 = std::atan2(oy2, ox2);
    // The arc always runs with increasing angle from the first offset to the second, wrapping once
    // through 2*pi.
    if (a1 < a0) a1 += 2 * kPi;
    const int k = RoundSteps(a1 - a0, out->Tolerance);
    const float step = (a1 - a0) / float(k + 1);
    out->LineTo(p1.x + ox1, p1.y + oy1);
    for (int i = 1; i <= k; ++i) {
        const float a = a0 + float(i) * step;
        out->LineTo(p1.x + w * std::cos(a), p1.y + w * std::sin(a));
    }
    out->LineTo(p1.x + ox2, p1.y + oy2);
}

// p is the line's end point and q its neighbour, so t points outward along the last segment. The
// cap runs from one side of the end (a) to the other (b). A square cap pushes both corners out by
// the half-width; a round cap adds a half circle between them.
void GmvStroker::CapAt(const Point& p, const Point& q, int32_t cap, GmvFlattenedShape* out) {
    const float w = HalfWidth;
    const float l = Dist(q.x, q.y, p.x, p.y);
    const float tx = (p.x - q.x) / l, ty = (p.y - q.y) / l;
    float ax = p.x + w * ty, ay = p.y - w * tx;
    float bx = p.x - w * ty, by = p.y + w * tx;
    if (cap == Cap_Square) {
        ax += w * tx;
        ay += w * ty;
        bx += w * tx;
        by += w * ty;
    }
    out->LineTo(ax, ay);
    if (cap == Cap_Round) {
        const float a0 = std::atan2(ay - p.y, ax - p.x);
        const int k = RoundSteps(kPi, out->Tolerance);
        const float step = kPi / float(k + 1);
        for (int i = 1; i <= k; ++i) {
            const float a = a0 + float(i) * step;
            out->LineTo(p.x + w * std::cos(a), p.y + w * std::sin(a));
        }
    }
    out->LineTo(bx, by);
}

void GmvStroker::JoinAt(const Point& p0, const Point& p1, const Point& p2, GmvFlattenedShape* out) {
    const float w = HalfWidth;
    const float l1 = Dist(p0.x, p0.y, p1.x, p1.y);
    const float l2 = Dist(p1.x, p1.y, p2.x, p2.y);
    // Each offset is the half-width times the segment direction turned a quarter turn, so both lie
    // on the same side of the line.
    const float ox1 = w * (p1.y - p0.y) / l1, oy1 = w * (p0.x - p1.x) / l1;
    const float ox2 = w * (p2.y - p1.y) / l2, oy2 = w * (p1.x - p2.x) / l2;
    const float eps = (l1 + l2) * 0.01f;
    // turn is minus the cross product of the two segment directions. A positive turn puts the
    // offset side on the inside of the corner. There only the offset lines' intersection is kept,
    // while it lies within the shorter segment's length of p1; otherwise the corner is beveled.
    const float turn = (p2.x - p1.x) * (p1.y - p0.y) - (p1.x - p0.x) * (p2.y - p1.y);
    if (turn > 0) {
        MiterJoin(p0, p1, p2, ox1, oy1, ox2, oy2, Join_MiterBevel, (l1 < l2 ? l1 : l2) / w, eps, 0, out);
        return;
    }
    const float l = std::hypot((ox1 + ox2) * 0.5f, (oy1 + oy2) * 0.5f);
    // l is the half-width times the cosine of half the turn angle. When w - l is below an eighth
    // of the tolerance, the corner is nearly straight, so round and bevel joins emit a single
    // point. With w 10 and tolerance 1, that covers turns under about 18 degrees.
    if ((Join == Join_Round || Join == Join_Bevel) && out->Tolerance * 0.25f * 0.5f > w - l) {
        const float dax = p1.x - p0.x, day = p1.y - p0.y, dbx = p2.x - p1.x, dby = p2.y - p1.y;
        const float cross = dax * dby - day * dbx;
        if (std::fabs(cross) >= eps) {
            // s is where the first offset line, p0+o1 moving along da, meets the second offset
            // line through p1+o2 along db.
            const float s = ((p1.x + ox2 - p0.x - ox1) * dby - (p1.y + oy2 - p0.y - oy1) * dbx) / cross;
            out->LineTo(p0.x + ox1 + s * dax, p0.y + oy1 + s * day);
        } else {
            out->LineTo(p1.x + ox1, p1.y + oy1);
        }
        return;
    }
    switch (Join) {
        case Join_Miter:
        case Join_MiterBevel:
        case Join_MiterRound:
            MiterJoin(p0, p1, p2, ox1, oy1, ox2, oy2, Join, MiterLimit, eps, l, out);
            break;
        case Join_Round:
            RoundJoin(p1, ox1, oy1, ox2, oy2, out);
            break;
        default:
            out->LineTo(p1.x + ox1, p1.y + oy1);
            out->LineTo(p1.x + ox2, p1.y + oy2);
            break;
    }
}

// Writes the miter tip where the two offset lines meet, as long as it lies within w*limit of p1. A
// right angle with w 10 puts it about 14.1 from p1, well inside the default limit of 4, that is
// 40. Past the limit, the join type decides what replaces the tip.
void GmvStroker::MiterJoin(const Point& p0, const Point& p1, const Point& p2, float ox1, float oy1, float ox2,
                           float oy2, int type, float limit, float eps, float l, GmvFlattenedShape* out) {
    const float w = HalfWidth;
    const float a1x = p1.x + ox1, a1y = p1.y + oy1;
    const float b0x = p1.x + ox2, b0y = p1.y + oy2;
    const float dax = p1.x - p0.x, day = p1.y - p0.y, dbx = p2.x - p1.x, dby = p2.y - p1.y;
    const float cross = dax * dby - day * dbx;
    const float m = w * limit;
    bool reversal = false;
    float xx = 0, xy = 0, d = 0;
    if (std::fabs(cross) >= eps) {
        const float s = ((b0x - p0.x - ox1) * dby - (b0y - p0.y - oy1) * dbx) / cross;
        xx = p0.x + ox1 + s * dax;
        xy = p0.y + oy1 + s * day;
        d = Dist(xx, xy, p1.x, p1.y);
        if (d <= m) {
            out->LineTo(xx, xy);
            return;
        }
    } else {
        // Nearly parallel: a straight continuation when P0 and P2 lie on either side of the
        // line through A1 along the offset.
        const float side0 = (p0.x - a1x) * oy1 - (p0.y - a1y) * ox1;
        const float side2 = (p2.x - a1x) * oy1 - (p2.y - a1y) * ox1;
        if ((side0 < 0) != (side2 < 0)) {
            out->LineTo(a1x, a1y);
            return;
        }
        // The segments are parallel and turn back on each other, so the offset lines never meet
        // and there is no tip to clip.
        reversal = true;
    }
    switch (type) {
        case Join_MiterBevel:
            out->LineTo(a1x, a1y);
            out->LineTo(b0x, b0y);
            break;
        case Join_MiterRound:
            RoundJoin(p1, ox1, oy1, ox2, oy2, out);
            break;
        default:
            if (reversal) {
                // For a reversal, the two points sit w*limit forward along the first segment and
                // w*limit back along the second, squaring off the turn.
                out->LineTo(p1.x + ox1 - limit * oy1, p1.y + oy1 + limit * ox1);
                out->LineTo(p1.x + ox2 + limit * oy2, p1.y + oy2 - limit * ox2);
            } else {
                // The clip line crosses the bisector at distance m from p1. The midpoint of a1 and
                // b0 lies at l and the tip at d, so f is how far along each offset edge the clip
                // falls. For example, m 40, l 2 and d 80 give f = 38/78, about 0.49.
                const float f = (m - l) / (d - l);
                out->LineTo(a1x + f * (xx - a1x), a1y + f * (xy - a1y));
                out->LineTo(b0x + f * (xx - b0x), b0y + f * (xy - b0y));
            }
            break;
    }
}
