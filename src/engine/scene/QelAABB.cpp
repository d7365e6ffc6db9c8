/*
 * Keeps a box's extent and its flags in step. Each setter that moves the minimum or the maximum
 * marks the corners dirty, and the corner getters rebuild them only when next asked, through
 * UpdateCorners.
 */
#include "engine/scene/QelAABB.h"

#include <algorithm>
#include <cmath>

void QelAABB::SetEmpty() {
    min_ = max_ = Vector3{0.0f, 0.0f, 0.0f};
    empty_ = 1;
    cornersDirty_ = 0;
}

void QelAABB::Set(const Vector3& min, const Vector3& max) {
    min_ = min;
    max_ = max;
    empty_ = 0;
    cornersDirty_ = 1;
}

void QelAABB::SetMin(const Vector3& v) {
    min_ = v;
    empty_ = 0;
    cornersDirty_ = 1;
}

void QelAABB::SetMax(const Vector3& v) {
    max_ = v;
    empty_ = 0;
    cornersDirty_ = 1;
}

void QelAABB::UpdateCorners() {
    if (!cornersDirty_) return;
    const Vector3& n = min_;
    const Vector3& x = max_;
    corners_[0] = {n.x, n.y, n.z};
    corners_[1] = {n.x, x.y, n.z};
    corners_[2] = {x.x, x.y, n.z};
    corners_[3] = {x.x, n.y, n.z};
    corners_[4] = {x.x, x.y, x.z};
    corners_[5] = {n.x, x.y, x.z};
    corners_[6] = {n.x, n.y, x.z};
    corners_[7] = {x.x, n.y, x.z};
    cornersDirty_ = 0;
}

const QelAABB::Vector3* QelAABB::GetCorners() {
    UpdateCorners();
    return corners_;
}

// The index is masked into the eight corners, so 9 gives corner 1.
QelAABB::Vector3 QelAABB::GetCorner(uint32_t index) { return GetCorners()[index & 7]; }

QelAABB::Vector3 QelAABB::GetCenter() const {
    return {(min_.x + max_.x) * 0.5f, (min_.y + max_.y) * 0.5f, (min_.z + max_.z) * 0.5f};
}

// Example: min (0,0,0) and max (2,2,1) give the half (1,1,0.5) and the radius sqrt(1+1+0.25) =
// 1.5.
float QelAABB::GetRadius() const {
    const Vector3 half{(max_.x - min_.x) * 0.5f, (max_.y - min_.y) * 0.5f, (max_.z - min_.z) * 0.5f};
    return std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
}

void QelAABB::Merge(const QelAABB& other) {
    if (other.empty_) return;
    // An empty box takes the other's bounds whole rather than folding in the origin point it
    // holds.
    if (empty_) {
        min_ = other.min_;
        max_ = other.max_;
        empty_ = 0;
        cornersDirty_ = 1;
        return;
    }
    // Example: (0,0,0)-(1,1,1) merged with (-1,0.5,0)-(0.5,2,1) gives (-1,0,0)-(1,2,1).
    min_ = {std::min(min_.x, other.min_.x), std::min(min_.y, other.min_.y), std::min(min_.z, other.min_.z)};
    max_ = {std::max(max_.x, other.max_.x), std::max(max_.y, other.max_.y), std::max(max_.z, other.max_.z)};
    cornersDirty_ = 1;
}
