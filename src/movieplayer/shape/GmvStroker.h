#pragma once
// Turns polylines into the outline of the area a stroke of a given width covers, with joins
// at corners and caps at open ends. Outlines are closed paths with fill style 0 on the left
// and none on the right, written so that a non-zero fill gives exactly the covered area.
#include <cstdint>

#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvPagedArray.h"

class GmvStroker {
public:
    enum Join : int32_t { Join_Miter = 0, Join_MiterBevel = 1, Join_MiterRound = 2, Join_Round = 3, Join_Bevel = 4 };
    enum Cap : int32_t { Cap_Butt = 0, Cap_Square = 1, Cap_Round = 2 };
    static constexpr float kCoincide = 0.0001f;
    // A round join or cap is cut into at most this many steps, whatever the tolerance: the
    // step angle shrinks towards 0 as the tolerance does.
    static constexpr int kMaxRoundSteps = 64;

    struct Point {
        float x, y, len;
    };

    void SetWidth(float signedHalfWidth) {
        Width = signedHalfWidth;
        HalfWidth = signedHalfWidth < 0 ? -signedHalfWidth : signedHalfWidth;
    }
    void StrokeShape(const GmvFlattenedShape& input, int32_t lineStyle, GmvFlattenedShape* output, bool bothSides);
    void StrokePolyline(const GPoint<float>* points, uint32_t count, GmvFlattenedShape* output, bool bothSides);

    void AddPoint(float x, float y);
    void Finish(bool close);
    void Stroke(GmvFlattenedShape* output, bool bothSides);
    void Clear() {
        points_.Clear();
        Closed = 0;
    }
    void Release() {
        points_.Release();
        Closed = 0;
    }
    uint32_t GetPointCount() const { return points_.GetSize(); }
    const Point& GetPoint(uint32_t i) const { return points_[i]; }
    size_t MemoryUsed() const { return points_.MemoryUsed(); }
    // Paths left out because they held a non-finite point.
    uint32_t GetSkippedPaths() const { return skipped_; }

    float Width = 1.0f;
    float HalfWidth = 1.0f;
    int32_t Join = Join_Round;
    int32_t StartCap = Cap_Round;
    int32_t EndCap = Cap_Round;
    float MiterLimit = 4.0f;
    uint8_t Closed = 0;

private:
    void JoinAt(const Point& p0, const Point& p1, const Point& p2, GmvFlattenedShape* out);
    void MiterJoin(const Point& p0, const Point& p1, const Point& p2, float ox1, float oy1, float ox2, float oy2,
                   int type, float limit, float eps, float l, GmvFlattenedShape* out);
    void RoundJoin(const Point& p1, float ox1, float oy1, float ox2, float oy2, GmvFlattenedShape* out);
    void CapAt(const Point& p, const Point& q, int32_t cap, GmvFlattenedShape* out);
    int RoundSteps(float angle, float tolerance) const;

    GmvPagedArray<Point, 64, 16> points_;
    uint32_t skipped_ = 0;
};
