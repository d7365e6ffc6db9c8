/*
 * Geometry of the oriented box: separating-axis tests between two boxes and against a ray, the
 * eight corners, moving a box through a matrix, fitting a box to eight points along the
 * eigenvectors of their covariance, and merging two boxes. Transform, FitPoints and Merge each
 * build their whole result before storing it. Transform and FitPoints work in a local copy and
 * write *out once at the end, so out may point at the source box. Transform and Merge take their
 * bounds from GetCorners, and FitPoints takes its axes from JacobiEigenvectors.
 */
#include "engine/scene/QelOBB.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/QelVecMath.h"

using namespace qelmath;

// The axes are stored as given, with no normalisation, and e.x, e.y, e.z become extent[0..2];
// valid, min, max and corners keep their defaults.
QelOBB::QelOBB(const Vector3& c, const Vector3 axes[3], const Vector3& e) : centre(c) {
    for (int i = 0; i < 3; ++i) axis[i] = axes[i];
    extent[0] = e.x;
    extent[1] = e.y;
    extent[2] = e.z;
}

// R[i][j] is the cosine between a's axis i and b's axis j, so it expresses b's axes in a's frame,
// and t is the centre offset T in a's frame. T's sign does not matter, because every test compares
// absolute values.
bool QelOBB::Intersect(const QelOBB& b) const {
    const QelOBB& a = *this;
    const Vector3 T = Sub(a.centre, b.centre);
    float R[3][3], absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = Dot(a.axis[i], b.axis[j]);
            absR[i][j] = std::fabs(R[i][j]);
        }
    float t[3];
    for (int i = 0; i < 3; ++i) t[i] = Dot(T, a.axis[i]);

    // Axes A0..A2: the centre distance along a's axis i against a's half extent plus b's radius on
    // that axis, which is b's extents weighted by |R[i][j]|.
    for (int i = 0; i < 3; ++i) {
        const float rb = b.extent[0] * absR[i][0] + b.extent[1] * absR[i][1] + b.extent[2] * absR[i][2];
        if (std::fabs(t[i]) > a.extent[i] + rb) return false;
    }
    // Axes B0..B2: T is projected on b's axis directly, and a's radius uses the column of absR.
    for (int j = 0; j < 3; ++j) {
        const float ra = a.extent[0] * absR[0][j] + a.extent[1] * absR[1][j] + a.extent[2] * absR[2][j];
        if (std::fabs(Dot(T, b.axis[j])) > ra + b.extent[j]) return false;
    }
    // Axes Ai x Bj, with cyclic indices. For i=0, j=1 (i1=1, i2=2, j1=2, j2=0): ra = a.e1|R21| +
    // a.e2|R11|, rb = b.e2|R00| + b.e0|R02|, and the distance is |t2 R11 - t1 R21|.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = a.extent[i1] * absR[i2][j] + a.extent[i2] * absR[i1][j];
            const float rb = b.extent[j1] * absR[i][j2] + b.extent[j2] * absR[i][j1];
            if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
        }
    }
    return true;
}

// Treats the ray as a half-line from origin. The first loop rejects it when the origin is outside
// a slab and the direction does not point back toward it (dA*wA >= 0). For example, extent 1 and
// dA 3 fail with wA 0.5 but go on with wA -0.5.
bool QelOBB::TestRay(const Vector3& origin, const Vector3& direction) const {
    const Vector3 D = Sub(origin, centre);
    float dA[3], wA[3];
    for (int i = 0; i < 3; ++i) {
        dA[i] = Dot(D, axis[i]);
        wA[i] = Dot(direction, axis[i]);
        if (std::fabs(dA[i]) > extent[i] && dA[i] * wA[i] >= 0.0f) return false;
    }
    // The other three separating axes are direction x Ai. |Ai . (direction x D)| is compared with
    // the box's projected radius. An unnormalised direction scales both sides alike.
    const Vector3 X = Cross(direction, D);
    const float aw0 = std::fabs(wA[0]), aw1 = std::fabs(wA[1]), aw2 = std::fabs(wA[2]);
    if (std::fabs(Dot(axis[0], X)) > extent[1] * aw2 + extent[2] * aw1) return false;
    if (std::fabs(Dot(axis[1], X)) > extent[0] * aw2 + extent[2] * aw0) return false;
    if (std::fabs(Dot(axis[2], X)) > extent[0] * aw1 + extent[1] * aw0) return false;
    return true;
}

// The slab method. e is the centre's offset along axis i and f the direction's component on it. t1
// and t2 are the ray parameters where it crosses the planes at e +/- extent, in units of the
// direction's length.
bool QelOBB::IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) const {
    *distance = 0.0f;
    float tmin = -kFloatMax, tmax = kFloatMax;
    const Vector3 toCentre = Sub(centre, origin);
    for (int i = 0; i < 3; ++i) {
        const float e = Dot(axis[i], toCentre);
        const float f = Dot(axis[i], direction);
        if (std::fabs(f) > kParallel) {
            // Example: a box of extent 1 at the origin, origin at x=-5, direction +x. Then e=5 and
            // f=1, giving t1=6 and t2=4, swapped to 4 and 6, so tmin becomes 4.
            float t1 = (e + extent[i]) / f;
            float t2 = (e - extent[i]) / f;
            if (t1 > t2) std::swap(t1, t2);
            tmin = std::max(tmin, t1);
            tmax = std::min(tmax, t2);
            // The slabs leave no common interval, or the box lies wholly behind the origin.
            if (tmin > tmax || tmax < 0.0f) return false;
        } else if (-e - extent[i] > 0.0f || extent[i] - e < 0.0f) {
            return false;
        }
    }
    *distance = tmin > 0.0f ? tmin : tmax;
    return true;
}

// Corners 0 to 3 go round the face at -e2 on A2 and corners 4 to 7 round the +e2 face in the same
// order, so corners k and k+4 share an edge.
void QelOBB::GetCorners(Vector3 out[8]) const {
    static constexpr float kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (int k = 0; k < 8; ++k) {
        Vector3 p = centre;
        for (int i = 0; i < 3; ++i) p = Add(p, Scale(axis[i], kSigns[k][i] * extent[i]));
        out[k] = p;
    }
}

// r is m with its translation row and fourth column cleared, so TransformCoord through r applies
// only the 3x3 part and w no longer depends on the point. The translation is added to the centre
// alone, because the axes are directions.
void QelOBB::Transform(const Matrix& m, const QelOBB& source, QelOBB* out) {
    Matrix r = m;
    r._41 = r._42 = r._43 = 0.0f;
    r._14 = r._24 = r._34 = 0.0f;
    const Vector3 t{m._41, m._42, m._43};
    QelOBB result = source;
    result.centre = Add(TransformCoord(source.centre, r), t);
    for (int i = 0; i < 3; ++i) {
        const Vector3 v = TransformCoord(source.axis[i], r);
        // Extents scale with the length of each turned axis: under a uniform scale of 2, a unit
        // axis comes out with length 2 and an extent of 1 becomes 2.
        const float len = std::sqrt(LengthSq(v));
        result.extent[i] = len * source.extent[i];
        Vector3 n;
        plat::d3dx::Vec3Normalize(&n, &v);
        result.axis[i] = n;
    }
    Vector3 c[8];
    result.GetCorners(c);
    // min and max become the world axis-aligned bound of the transformed box's eight corners.
    result.min = result.max = c[0];
    for (int k = 1; k < 8; ++k) {
        result.min = {std::min(result.min.x, c[k].x), std::min(result.min.y, c[k].y), std::min(result.min.z, c[k].z)};
        result.max = {std::max(result.max.x, c[k].x), std::max(result.max.y, c[k].y), std::max(result.max.z, c[k].z)};
    }
    *out = result;
}

// a is a working copy of the matrix, and v starts as the identity and collects every rotation, so
// its columns end as the eigenvectors. d holds the running diagonal. Each sweep's diagonal updates
// build up in z and are folded into b at the sweep's end.
bool QelOBB::JacobiEigenvectors(const float matrix[3][3], float v[3][3], float d[3]) {
    float a[3][3], b[3], z[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            a[i][j] = matrix[i][j];
            v[i][j] = i == j ? 1.0f : 0.0f;
        }
    for (int i = 0; i < 3; ++i) {
        b[i] = d[i] = a[i][i];
        z[i] = 0.0f;
    }
    // Each sweep visits the off-diagonal pairs (0,1), (0,2) and (1,2).
    for (int sweep = 1; sweep <= kJacobiSweeps; ++sweep) {
        float sum = 0.0f;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) sum += std::fabs(a[p][q]);
        if (sum == 0.0f) return true;
        // The first three sweeps rotate only the larger elements.
        const float threshold = sweep < 4 ? 0.2f * sum / 9.0f : 0.0f;
        // With an off-diagonal sum of 0.9, the first three sweeps skip elements of 0.02 or less.
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                const float g = 100.0f * std::fabs(a[p][q]);
                // After the fourth sweep, an element so small that 100 times it leaves both
                // diagonal entries unchanged in float is zeroed without a rotation.
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0f;
                } else if (std::fabs(a[p][q]) > threshold) {
                    float h = d[q] - d[p];
                    float t;
                    // When h dwarfs the element, t is taken as a[p][q]/h, which avoids squaring a
                    // huge theta.
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = a[p][q] / h;
                    } else {
                        const float theta = 0.5f * h / a[p][q];
                        // t is the smaller-magnitude root of t^2 + 2 theta t - 1 = 0, so each
                        // rotation turns by at most 45 degrees.
                        t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
                        if (theta < 0.0f) t = -t;
                    }
                    const float c = 1.0f / std::sqrt(1.0f + t * t);
                    const float s = t * c;
                    const float tau = s / (1.0f + c);
                    // h is what diagonal p loses and q gains.
                    h = t * a[p][q];
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    a[p][q] = 0.0f;
                    // Only the upper triangle of a is kept, so the three loops pick each pair by
                    // where j falls relative to p and q. With (p,q) = (0,2), j=1 uses a[0][1] and
                    // a[1][2].
                    auto rotate = [&](float (*m)[3], int i, int j, int k, int l) {
                        const float g2 = m[i][j], h2 = m[k][l];
                        m[i][j] = g2 - s * (h2 + g2 * tau);
                        m[k][l] = h2 + s * (g2 - h2 * tau);
                    };
                    for (int j = 0; j < p; ++j) rotate(a, j, p, j, q);
                    for (int j = p + 1; j < q; ++j) rotate(a, p, j, j, q);
                    for (int j = q + 1; j < 3; ++j) rotate(a, p, j, q, j);
                    for (int j = 0; j < 3; ++j) rotate(v, j, p, j, q);
                }
            }
        // The sweep's accumulated changes are folded into b, and d restarts from them.
        for (int p = 0; p < 3; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0f;
        }
    }
    // The sweeps ran out: v and d hold whatever the rotations reached.
    return false;
}

void QelOBB::FitPoints(const Vector3 points[8], QelOBB* out) {
    Vector3 mean{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; ++k) mean = Add(mean, points[k]);
    // The covariance is the population one, divided by 8.
    mean = Scale(mean, 1.0f / 8.0f);
    float cov[3][3] = {};
    for (int k = 0; k < 8; ++k) {
        const Vector3 d = Sub(points[k], mean);
        const float c[3] = {d.x, d.y, d.z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) cov[i][j] += c[i] * c[j];
    }
    for (auto& row : cov)
        for (float& x : row) x /= 8.0f;

    float vectors[3][3], values[3];
    // The box is built from whatever the rotations reached.
    JacobiEigenvectors(cov, vectors, values);
    // Starting from *out keeps the caller's valid and corners values.
    QelOBB result = *out;
    for (int i = 0; i < 3; ++i) result.axis[i] = {vectors[0][i], vectors[1][i], vectors[2][i]};

    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = kFloatMax;
        hi[i] = -kFloatMax;
        for (int k = 0; k < 8; ++k) {
            // min and max are filled with these projections on the axes, not with world
            // coordinates.
            const float p = Dot(points[k], result.axis[i]);
            lo[i] = std::min(lo[i], p);
            hi[i] = std::max(hi[i], p);
        }
    }
    result.min = {lo[0], lo[1], lo[2]};
    result.max = {hi[0], hi[1], hi[2]};
    result.centre = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        // This works because the eigenvectors of a symmetric matrix form an orthonormal set.
        // Example: projections from 2 to 6 on axis 0 add 4*A0 to the centre and give extent 2.
        result.centre = Add(result.centre, Scale(result.axis[i], (lo[i] + hi[i]) * 0.5f));
        result.extent[i] = (hi[i] - lo[i]) * 0.5f;
    }
    *out = result;
}

void QelOBB::Merge(const QelOBB& other) {
    // The corners are taken before the axes are overwritten, because GetCorners reads the current
    // axes and extents. c is only a reference point for the projections further down.
    Vector3 corners16[16];
    GetCorners(corners16);
    other.GetCorners(corners16 + 8);
    const Vector3 c = Scale(Add(centre, other.centre), 0.5f);

    auto orientation = [](const QelOBB& box) {
        Matrix m;
        plat::d3dx::MatrixIdentity(&m);
        m._11 = box.axis[0].x, m._12 = box.axis[0].y, m._13 = box.axis[0].z;
        m._21 = box.axis[1].x, m._22 = box.axis[1].y, m._23 = box.axis[1].z;
        m._31 = box.axis[2].x, m._32 = box.axis[2].y, m._33 = box.axis[2].z;
        Quaternion q;
        plat::d3dx::QuaternionRotationMatrix(&q, &m);
        return q;
    };
    const Quaternion q0 = orientation(*this);
    Quaternion q1 = orientation(other);
    // q and -q are the same rotation. Flipping q1 into q0's hemisphere makes the sum average over
    // the short arc; without the flip, q1 = -q0 would sum to zero.
    if (q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w < 0.0f) q1 = {-q1.x, -q1.y, -q1.z, -q1.w};
    Quaternion sum{q0.x + q1.x, q0.y + q1.y, q0.z + q1.z, q0.w + q1.w};
    plat::d3dx::QuaternionNormalize(&sum, &sum);
    Matrix r;
    plat::d3dx::MatrixRotationQuaternion(&r, &sum);
    axis[0] = {r._11, r._12, r._13};
    axis[1] = {r._21, r._22, r._23};
    axis[2] = {r._31, r._32, r._33};

    // The min and max vectors take the other box's only where this box has none.
    const Vector3 zero{0.0f, 0.0f, 0.0f};
    auto isZero = [&](const Vector3& v) { return v.x == zero.x && v.y == zero.y && v.z == zero.z; };
    if (isZero(min)) min = other.min;
    if (isZero(max)) max = other.max;

    // Each corner's offset from c is projected on the blended axes. Example: projections from -3
    // to 5 on axis 0 move the centre 1 along A0 and set extent 4.
    float lo[3] = {kFloatMax, kFloatMax, kFloatMax}, hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    for (const Vector3& p : corners16) {
        const Vector3 d = Sub(p, c);
        for (int i = 0; i < 3; ++i) {
            const float s = Dot(d, axis[i]);
            lo[i] = std::min(lo[i], s);
            hi[i] = std::max(hi[i], s);
        }
    }
    centre = c;
    for (int i = 0; i < 3; ++i) {
        centre = Add(centre, Scale(axis[i], (lo[i] + hi[i]) * 0.5f));
        extent[i] = (hi[i] - lo[i]) * 0.5f;
    }
}

// Centre and axes stay; the extents are compared index by index, whatever the two boxes'
// orientations.
void QelOBB::GrowExtents(const QelOBB& other) {
    for (int i = 0; i < 3; ++i) extent[i] = std::max(extent[i], other.extent[i]);
}
