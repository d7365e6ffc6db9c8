/*
 * Applies a per-channel multiply-and-add colour transform to packed ARGB pixels, composes two
 * transforms, and tests for the identity.
 */
#include "movieplayer/kernel/GmvColorTransform.h"

#include <algorithm>

void GmvColorTransform::SetIdentity() { *this = GmvColorTransform(); }

bool GmvColorTransform::IsIdentity() const {
    for (const auto& channel : M)
        if (channel[0] != 1.0f || channel[1] != 0.0f) return false;
    return true;
}

GmvColorTransform& GmvColorTransform::Concatenate(const GmvColorTransform& other) {
    for (int c = 0; c < 4; ++c) {
        // The add must be computed while M[c][0] still holds this transform's multiply. Then
        // x·m·om + m·oa + a equals this applied after other.
        M[c][1] = other.M[c][1] * M[c][0] + M[c][1];
        M[c][0] = M[c][0] * other.M[c][0];
    }
    return *this;
}

uint32_t GmvColorTransform::Transform(uint32_t argb) const {
    const int shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        // shifts[c] picks the channel's byte. The float result is clamped and then truncated, so
        // 254.9 becomes 254.
        const float v = float((argb >> shifts[c]) & 0xFF) * M[c][0] + M[c][1];
        out |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << shifts[c];
    }
    return out;
}
