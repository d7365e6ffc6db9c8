/*
 * A plain three-float value type with componentwise arithmetic, dot product, length and
 * normalisation, and copying to and from float arrays.
 */
#pragma once
// A three-component float vector with the few operations the library needs.
#include <cmath>

namespace Dendra {

struct CVec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr CVec3() = default;
    constexpr CVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    // Reads exactly three floats from p, which must point at that many.
    explicit CVec3(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}

    constexpr CVec3 operator+(const CVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr CVec3 operator-(const CVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr CVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr CVec3 operator-() const { return {-x, -y, -z}; }
    CVec3& operator+=(const CVec3& o) { return *this = *this + o; }
    CVec3& operator-=(const CVec3& o) { return *this = *this - o; }
    // Compares exactly, with no tolerance, so values that differ only by rounding are unequal.
    constexpr bool operator==(const CVec3& o) const { return x == o.x && y == o.y && z == o.z; }

    constexpr float Dot(const CVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    float Length() const { return std::sqrt(Dot(*this)); }
    // Unit length; the zero vector stays zero.
    CVec3 Normalized() const {
        const float len = Length();
        return len > 0.0f ? CVec3(x / len, y / len, z / len) : CVec3();
    }
    void Store(float* p) const {
        p[0] = x;
        p[1] = y;
        p[2] = z;
    }
    // Any index other than 0 or 1 yields z, so 2, -1 and 7 all read z.
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

}  // namespace Dendra
