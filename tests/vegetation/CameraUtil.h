#pragma once
// Cameras for the culling tests: a look-at modelview and a perspective projection for row
// vectors, as the game's renderer builds them.
#include <cmath>

#include "vegetation/camera/CCameraView.h"
#include "vegetation/core/CVec3.h"

namespace vegtest {

inline Dendra::CVec3 Cross(const Dendra::CVec3& a, const Dendra::CVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Camera {
    float position[3];
    float projection[16];
    float modelview[16];
    float nearD, farD;

    // Looking from eye along dir, with up the rough up direction; fovY in radians.
    Camera(Dendra::CVec3 eye, Dendra::CVec3 dir, Dendra::CVec3 up, float fovY, float n, float f) : nearD(n), farD(f) {
        eye.Store(position);
        const Dendra::CVec3 z = dir.Normalized();
        const Dendra::CVec3 x = Cross(up, z).Normalized();
        const Dendra::CVec3 y = Cross(z, x);
        const float m[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0,
                             -x.Dot(eye), -y.Dot(eye), -z.Dot(eye), 1};
        for (int i = 0; i < 16; ++i) modelview[i] = m[i];
        const float ys = 1.0f / std::tan(fovY / 2), q = f / (f - n);
        const float p[16] = {ys, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -n * q, 0};
        for (int i = 0; i < 16; ++i) projection[i] = p[i];
    }

    bool Apply(Dendra::CCameraView& view) const { return view.Set(position, projection, modelview, nearD, farD); }
};

}  // namespace vegtest
