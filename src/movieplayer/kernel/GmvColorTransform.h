#pragma once
#include <cstdint>

// A colour transform: per channel (red, green, blue, alpha) a multiply and an add.
class GmvColorTransform {
public:
    float M[4][2] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}};

    void SetIdentity();
    // True only when every value is exactly the identity's.
    bool IsIdentity() const;
    // Makes this transform apply `other` first.
    GmvColorTransform& Concatenate(const GmvColorTransform& other);
    // Each channel c x multiply + add, clamped to 0..255 and truncated.
    uint32_t Transform(uint32_t argb) const;
};
