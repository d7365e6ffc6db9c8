#pragma once
// The oriented box: a centre, three unit axes and the half extents along them, with the
// engine's box and ray tests. The min and max vectors mean what their producer makes of
// them (an axis-aligned bound after Transform, the projections on the axes after
// FitPoints); the corner array is not maintained by the operations here.
#include <cstdint>

#include "platform/render/D3DXMath.h"

class QelOBB {
public:
    using Vector3 = plat::d3dx::Vector3;
    using Matrix = plat::d3dx::Matrix;
    static constexpr float kFloatMax = 3.4028235e38f;
    // Below this |axis . direction| a ray runs parallel to the slab.
    static constexpr float kParallel = 0.0001f;
    static constexpr int kJacobiSweeps = 50;

    QelOBB() = default;
    QelOBB(const Vector3& centre, const Vector3 axes[3], const Vector3& extents);
    virtual ~QelOBB() = default;
    QelOBB(const QelOBB&) = default;
    QelOBB& operator=(const QelOBB&) = default;

    // The separating-axis test of this box (A) against b (B): 15 axes, no epsilon, in the
    // order A0..A2, B0..B2, then Ai x Bj. True when no axis separates them.
    bool Intersect(const QelOBB& b) const;
    // Whether the ray (origin, direction not normalised) meets the box.
    bool TestRay(const Vector3& origin, const Vector3& direction) const;
    // The slab test: true with the entry distance (the exit distance when the origin is
    // inside), false on a miss. The distance is set to 0 first.
    bool IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) const;
    // C +/- e0 A0 +/- e1 A1 +/- e2 A2, signs of (A0, A1, A2): 0 (-,-,-), 1 (+,-,-),
    // 2 (+,+,-), 3 (-,+,-), 4 (-,-,+), 5 (+,-,+), 6 (+,+,+), 7 (-,+,+).
    void GetCorners(Vector3 out[8]) const;
    // The source box through m: centre and axes through m's rotation and scale part, half
    // extents scaled by the length of each turned axis, min and max the axis-aligned bound
    // of the result's corners.
    static void Transform(const Matrix& m, const QelOBB& source, QelOBB* out);
    // The box of eight points along the eigenvectors of their covariance.
    static void FitPoints(const Vector3 points[8], QelOBB* out);
    // Eigenvectors of a symmetric 3x3 matrix by cyclic Jacobi rotations, as the columns of
    // `vectors`; false when 50 sweeps did not bring the off-diagonal sum to exactly 0.
    static bool JacobiEigenvectors(const float matrix[3][3], float vectors[3][3], float values[3]);
    // This box grown to hold both: averaged centre, blended orientation, extents over all
    // sixteen corners.
    void Merge(const QelOBB& other);
    // Each half extent becomes the larger of the two boxes'.
    void GrowExtents(const QelOBB& other);

    uint8_t valid = 1;
    Vector3 min{0.0f, 0.0f, 0.0f};
    Vector3 max{0.0f, 0.0f, 0.0f};
    Vector3 centre{0.0f, 0.0f, 0.0f};
    Vector3 axis[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    Vector3 corners[8] = {};
    float extent[3] = {0.0f, 0.0f, 0.0f};
};

// A collision box of a scene node: its box in the node's frame and that box in the world,
// refreshed from the node's world matrix on every update.
struct QelBoxPair {
    QelOBB local;
    QelOBB world;
};
