#pragma once
// The axis-aligned box of the engine's culling, picking and box tests: a minimum and a
// maximum corner, the eight corners computed on demand, and an empty flag.
//
// Corner order (n the minimum, x the maximum component, as (x, y, z)): 0 (n, n, n),
// 1 (n, x, n), 2 (x, x, n), 3 (x, n, n), 4 (x, x, x), 5 (n, x, x), 6 (n, n, x), 7 (x, n, x).
//
// A default box is a copy of an all-zero template: a point at the origin that is not
// empty. Entities and scene nodes start from SetEmpty instead.
#include <cstdint>

#include "platform/render/D3DXMath.h"

class QelAABB {
public:
    using Vector3 = plat::d3dx::Vector3;

    QelAABB() = default;
    QelAABB(const Vector3& min, const Vector3& max) { Set(min, max); }
    virtual ~QelAABB() = default;
    QelAABB(const QelAABB&) = default;
    QelAABB& operator=(const QelAABB&) = default;

    // Min and max at the origin, empty, corners clean.
    void SetEmpty();
    // Not empty afterwards; the corners are recomputed when next asked for.
    void Set(const Vector3& min, const Vector3& max);
    void SetMin(const Vector3& v);
    void SetMax(const Vector3& v);
    // The empty flag alone; the corners stay as they are.
    void SetEmptyFlag(bool empty) { empty_ = empty ? 1 : 0; }

    void UpdateCorners();
    const Vector3* GetCorners();
    Vector3 GetCorner(uint32_t index);
    Vector3 GetCenter() const;
    // The half diagonal.
    float GetRadius() const;

    // An empty other box changes nothing; an empty box takes the other's extent and is no
    // longer empty; otherwise the component-wise bounds of both.
    void Merge(const QelAABB& other);

    const Vector3& GetMin() const { return min_; }
    const Vector3& GetMax() const { return max_; }
    bool IsEmpty() const { return empty_ != 0; }
    bool AreCornersDirty() const { return cornersDirty_ != 0; }

private:
    Vector3 min_{0.0f, 0.0f, 0.0f};
    Vector3 max_{0.0f, 0.0f, 0.0f};
    Vector3 corners_[8] = {};
    uint8_t empty_ = 0;
    uint8_t cornersDirty_ = 0;
};
