/*
 * Holds the four coordinate conventions as compile-time constant objects, plus the process-wide
 * current one. SetCoordSys alone changes the current one, keeping the id and the object pointer in
 * step. The rotation helpers build a rotation about the matrix's Z or Y axis and multiply it in
 * front; each system maps up and out onto those axes by whether Y is up.
 */
#include "vegetation/coords/CCoordSys.h"

#include <cmath>
#include <cstring>

#include "vegetation/tree/CCore.h"

namespace Dendra {

namespace {

constexpr CCoordSys::SAxisMap kIdentity{{0, 1, 2}, {1.0f, 1.0f, 1.0f}};

constinit const CCoordSys g_sys0("Right-handed, Z up", false, false, kIdentity, kIdentity, CVec3(0, 1, 0),
                                 CVec3(1, 0, 0), CVec3(0, 0, 1));
// Here (x, y, z) goes to standard (x, -z, y), so Y-up (0, 1, 0) becomes (0, 0, 1); the second map
// brings it back to (x, y, z).
constinit const CCoordSys g_sys1("Right-handed, Y up", false, true, {{0, 2, 1}, {1.0f, -1.0f, 1.0f}},
                                 {{0, 2, 1}, {1.0f, 1.0f, -1.0f}}, CVec3(0, 0, -1), CVec3(1, 0, 0),
                                 CVec3(0, 1, 0));
constinit const CCoordSys g_sys2("Left-handed, Z up", true, false, {{0, 1, 2}, {1.0f, -1.0f, 1.0f}},
                                 {{0, 1, 2}, {1.0f, -1.0f, 1.0f}}, CVec3(0, -1, 0), CVec3(1, 0, 0),
                                 CVec3(0, 0, 1));
constinit const CCoordSys g_sys3("Left-handed, Y up", true, true, {{0, 2, 1}, {1.0f, 1.0f, 1.0f}},
                                 {{0, 2, 1}, {1.0f, 1.0f, 1.0f}}, CVec3(0, 0, 1), CVec3(1, 0, 0),
                                 CVec3(0, 1, 0));

const CCoordSys* const g_apSystems[4] = {&g_sys0, &g_sys1, &g_sys2, &g_sys3};

constinit const CCoordSys* g_pCurrent = &g_sys0;
constinit int g_nRuntimeId = 0;

// R x M for an n x n matrix stored row by row.
void MultiplyInFront(const float* r, float* m, int n) {
    // m is read throughout the product, so the result goes to a local first; sixteen floats suit
    // any n up to 4.
    float out[16];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) sum += r[i * n + k] * m[k * n + j];
            out[i * n + j] = sum;
        }
    std::memcpy(m, out, sizeof(float) * size_t(n * n));
}

void RotateZ(float* m, int n, float angle) {
    // For row vectors a positive angle turns X toward Y: at pi/2, (1, 0, 0) times the matrix is
    // (0, 1, 0).
    const float c = std::cos(angle), s = std::sin(angle);
    if (n == 4) {
        const float r[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        MultiplyInFront(r, m, 4);
    } else {
        const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        MultiplyInFront(r, m, 3);
    }
}

void RotateY(float* m, int n, float angle) {
    // For row vectors (1, 0, 0) goes to (c, 0, -s), so a positive angle turns X toward minus Z.
    const float c = std::cos(angle), s = std::sin(angle);
    if (n == 4) {
        const float r[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
        MultiplyInFront(r, m, 4);
    } else {
        const float r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
        MultiplyInFront(r, m, 3);
    }
}

}  // namespace

// Up is the matrix's Y axis when Y is up and its Z axis otherwise; out is the other of the two.
void CCoordSys::RotateUpAxis(float* m, float angle) const { m_bYUp ? RotateY(m, 4, angle) : RotateZ(m, 4, angle); }
void CCoordSys::RotateUpAxis3(float* m, float angle) const { m_bYUp ? RotateY(m, 3, angle) : RotateZ(m, 3, angle); }
void CCoordSys::RotateOutAxis(float* m, float angle) const { m_bYUp ? RotateZ(m, 4, angle) : RotateY(m, 4, angle); }
void CCoordSys::RotateOutAxis3(float* m, float angle) const { m_bYUp ? RotateZ(m, 3, angle) : RotateY(m, 3, angle); }

bool CCoordSys::SetCoordSys(int id) {
    // An out-of-range id is reported through CCore::SetError and changes neither global.
    if (id < 0 || id > 3) {
        CCore::SetError("CCoordSys::SetCoordSys, invalid coordinate system id %d; keeping %d", id, g_nRuntimeId);
        return false;
    }
    g_nRuntimeId = id;
    g_pCurrent = g_apSystems[id];
    return true;
}

int CCoordSys::GetCoordSys() { return g_nRuntimeId; }

const CCoordSys* CCoordSys::GetCoordSysObject(int id) { return id >= 0 && id <= 3 ? g_apSystems[id] : nullptr; }

bool CCoordSys::IsDefaultCoordSys() { return g_pCurrent == &g_sys0; }

const CCoordSys& CCoordSys::Current() { return *g_pCurrent; }

void CCoordSys::RotateExtentsAboutUp(float* box, float angle) {
    // Rotating in front of the identity makes r the up-axis rotation itself.
    float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    g_pCurrent->RotateUpAxis3(r, angle);
    // The four corners that span the two axes across the up axis, with the up axis' extent
    // carried by one of them, give the exact box of the rotated box.
    const int up = g_pCurrent->IsYAxisUp() ? 1 : 2;
    const int a = 0, b = up == 2 ? 1 : 2;
    float corners[4][3];
    // Across the two axes, the corners take (min, min), (max, max), (min, max) and (max, min). A
    // rotation about up keeps the up component, so corner 1 carries its maximum and the others its
    // minimum.
    const int pick[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};  // (a side, b side) per corner
    for (int i = 0; i < 4; ++i) {
        corners[i][a] = box[pick[i][0] * 3 + a];
        corners[i][b] = box[pick[i][1] * 3 + b];
        corners[i][up] = box[(i == 1 ? 3 : 0) + up];
    }
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (auto& c : corners)
        for (int i = 0; i < 3; ++i) {
            // Each corner multiplies r as a column vector. With Z up, the box 0 to 1 in X and Y
            // turned by pi/2 becomes X 0 to 1 and Y -1 to 0.
            const float v = r[i * 3 + 0] * c[0] + r[i * 3 + 1] * c[1] + r[i * 3 + 2] * c[2];
            if (v < lo[i]) lo[i] = v;
            if (v > hi[i]) hi[i] = v;
        }
    for (int i = 0; i < 3; ++i) {
        box[i] = lo[i];
        box[3 + i] = hi[i];
    }
}

}  // namespace Dendra
