/*
 * Builds a perspective shadow map each frame. RenderShadowMap takes the sun direction and a focus
 * point, PrepareFrame empties the caster and receiver lists and builds a world-space frustum, the
 * scene walk is handed this generator, and BuildLightViewProj fits a warped light matrix around
 * the eye frustum and the caster boxes. Boxes are kept in eye space. SetShadowPass(true) points
 * the device at the map's surfaces, and SetShadowPass(false) restores the targets saved by Restore
 * and the viewport saved by the begin call, so begin must come first. Restore must fully succeed
 * before Render does anything.
 */
#include "engine/shadow/QelPSMGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/QelVecMath.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/Device.h"

using namespace qelmath;
using namespace plat::d3d;
using plat::d3dx::MatrixMultiply;

namespace {

// The shadow-only camera's name: "shadow-only camera" in the game's own language.
constexpr const char16_t* kShadowCameraName = u"\uadf8\ub9bc\uc790\uc804\uc6a9\uce74\uba54\ub77c";
// Added to the focus's x and z when the terrain asks for the camera eye as the focus.
constexpr float kFocusOffset = 50.0f;
// N1 = 1 + sqrt(200): the fixed near and far limits of the warp.
const float kN1 = 1.0f + std::sqrt(200.0f);

// Fills the matrix row by row in the order given; the fourth row carries the translation for row
// vectors.
QelPSMGenerator::Matrix Rows(std::initializer_list<float> values) {
    QelPSMGenerator::Matrix m;
    std::copy(values.begin(), values.end(), &m.m[0][0]);
    return m;
}

bool IsFinite(const QelPSMGenerator::Matrix& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

// Only a normal float passes, so a zero, subnormal, infinite or NaN width is refused before it
// becomes a divisor.
bool HasExponent(float value) { return std::fpclassify(value) == FP_NORMAL; }

// Render states take a 32-bit value, and the bias floats are handed over as their bit pattern.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A last column of (0, 0, 0, 1) keeps w at exactly 1 for row vectors, which AffineBox relies on.
bool IsAffine(const QelPSMGenerator::Matrix& m) {
    return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}

bool IsFinite(const QelPSMGenerator::Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The box of the eight corners of [lo, hi] transformed by an affine `m` (false, and nothing
// made, for another matrix or a box that is not finite), equal to boxing the corners
// transformed one by one, bit for bit but for a zero's sign: a transformed coordinate is
// ((x m0 + y m1) + z m2) + m3 with w exactly 1, and rounded addition is monotonic, so the
// smallest (largest) sum over the corners is the one of the smallest (largest) terms. Every
// entity of the shadow walk passes here: six products per coordinate instead of 32.
bool AffineBox(const QelPSMGenerator::Vector3& lo, const QelPSMGenerator::Vector3& hi,
               const QelPSMGenerator::Matrix& m, QelPSMGenerator::Box* out) {
    if (!IsAffine(m) || !IsFinite(lo) || !IsFinite(hi)) return false;
    float low[3], high[3];
    for (int c = 0; c < 3; ++c) {
        // These are each column's x, y and z terms at both ends of the box; a negative entry makes
        // the hi end the smaller product. Example: lo.x = 1, hi.x = 3, entry −2 gives −2 and −6,
        // so the low bound takes −6.
        const float x0 = lo.x * m.m[0][c], x1 = hi.x * m.m[0][c];
        const float y0 = lo.y * m.m[1][c], y1 = hi.y * m.m[1][c];
        const float z0 = lo.z * m.m[2][c], z1 = hi.z * m.m[2][c];
        // The corner-by-corner boxing starts from these bounds.
        low[c] = std::min(3.3e33f, std::min(x0, x1) + std::min(y0, y1) + std::min(z0, z1) + m.m[3][c]);
        high[c] = std::max(-3.3e33f, std::max(x0, x1) + std::max(y0, y1) + std::max(z0, z1) + m.m[3][c]);
    }
    *out = {{low[0], low[1], low[2]}, {high[0], high[1], high[2]}};
    return true;
}

// The corners of a box (corner k takes maximum x when bit 0 of k is clear and minimum x when
// set, the same with bit 1 for y and bit 2 for z) transformed by `m` as TransformCoord transforms
// each (the same products and sums in the same order, so bit for bit the same points): the
// corners share their products, so each coordinate is three additions. The light matrix
// takes the corners of every caster and receiver box of the frame through here.
void TransformedCorners(const QelPSMGenerator::Box& box, const QelPSMGenerator::Matrix& m,
                        QelPSMGenerator::Vector3 out[8]) {
    // [0]: the maximum (the corner's bit clear), [1]: the minimum; then the column.
    float x[2][4], y[2][4], z[2][4];
    for (int c = 0; c < 4; ++c) {
        x[0][c] = box.max.x * m.m[0][c];
        x[1][c] = box.min.x * m.m[0][c];
        y[0][c] = box.max.y * m.m[1][c];
        y[1][c] = box.min.y * m.m[1][c];
        z[0][c] = box.max.z * m.m[2][c];
        z[1][c] = box.min.z * m.m[2][c];
    }
    for (int k = 0; k < 8; ++k) {
        // For example, k = 5 gives i = 1, j = 0, l = 1: minimum x, maximum y, minimum z.
        const int i = k & 1, j = (k >> 1) & 1, l = (k >> 2) & 1;
        float r[4];
        for (int c = 0; c < 4; ++c) r[c] = x[i][c] + y[j][c] + z[l][c] + m.m[3][c];
        // An affine matrix gives w 1, whose inverse is exactly 1: no division to make.
        const float inv = r[3] == 1.0f ? 1.0f : r[3] != 0.0f ? 1.0f / r[3] : 0.0f;
        out[k] = {r[0] * inv, r[1] * inv, r[2] * inv};
    }
}

// Position followed by one texture pair, matching FVF_XYZ | FVF_TEX1 and the stride passed to
// DrawPrimitiveUP.
struct BlobVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(BlobVertex) == 20);

}  // namespace

QelPSMGenerator::QelPSMGenerator() {
    plat::d3dx::MatrixIdentity(&m_View);
    plat::d3dx::MatrixIdentity(&m_LightViewProj);
    m_pShadowCamera = std::make_unique<QelGameCamera>(MoString(kShadowCameraName), nullptr);
}

QelPSMGenerator::~QelPSMGenerator() { Release(); }

// ---- Device objects ----------------------------------------------------------------------------

int32_t QelPSMGenerator::Restore(Device* device) {
    // The flag is set before any check, so a failed attempt is not retried; Release then drops
    // whatever that attempt acquired.
    if (m_bRestored) return 0;
    m_bRestored = 1;
    QelDebugPrintHook("(!)%s(%d)\n", "QelLib::QelPSMGenerator::Restore", __LINE__);
    QelRender* render = QelRender::GetInstance();
    // The current colour and depth targets are saved here for SetShadowPass(false) to put back.
    if (!render || !render->IsDepthTexture() || !device) return int32_t(E_FAIL);
    if (Failed(device->GetRenderTarget(0, &m_pSavedColour)) || !m_pSavedColour) return int32_t(E_FAIL);
    if (Failed(device->GetDepthStencilSurface(&m_pSavedDepth)) || !m_pSavedDepth) return int32_t(E_FAIL);
    if (Failed(device->CreateTexture(kMapSize, kMapSize, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT,
                                     &m_pColourTexture, nullptr)) ||
        !m_pColourTexture)
        return int32_t(E_FAIL);
    if (Failed(device->CreateTexture(kMapSize, kMapSize, 1, USAGE_DEPTHSTENCIL, FMT_D24S8, POOL_DEFAULT,
                                     &m_pDepthTexture, nullptr)) ||
        !m_pDepthTexture)
        return int32_t(E_FAIL);
    if (Failed(m_pColourTexture->GetSurfaceLevel(0, &m_pColourSurface)) || !m_pColourSurface) return int32_t(E_FAIL);
    if (Failed(m_pDepthTexture->GetSurfaceLevel(0, &m_pDepthSurface)) || !m_pDepthSurface) return int32_t(E_FAIL);
    // Only a full success sets m_nReady, which Render requires.
    m_nReady = 1;
    return 0;
}

int32_t QelPSMGenerator::Release() {
    if (!m_bRestored) return 0;
    QelDebugPrintHook("(!)%s(%d)\n", "QelLib::QelPSMGenerator::Release", __LINE__);
    m_bRestored = 0;
    // Releases the interface and nulls the pointer, so null members are skipped and nothing is
    // released twice.
    auto drop = [](auto*& object) {
        if (object) object->Release();
        object = nullptr;
    };
    drop(m_pColourSurface);
    drop(m_pDepthSurface);
    drop(m_pColourTexture);
    drop(m_pDepthTexture);
    drop(m_pSavedColour);
    drop(m_pSavedDepth);
    m_nReady = 0;
    return 0;
}

void QelPSMGenerator::CreateShadowQueue() {
    if (!m_pQueue) m_pQueue = std::make_unique<QelShaderRenderQueue>();
}

// ---- Frame -------------------------------------------------------------------------------------

int32_t QelPSMGenerator::Render(QelCamera* camera, Device* device, QelSceneMgr* scene) {
    if (!m_nReady) return kNotReady;
    // The pass begun inside RenderShadowMap is ended here only on success; a failing frame has
    // already ended its pass or never began one. The result is 0 either way.
    if (m_bRestored && Succeeded(Result(RenderShadowMap(device, camera, scene)))) SetShadowPass(device, false);
    return 0;
}

int32_t QelPSMGenerator::RenderShadowMap(Device* device, QelCamera* camera, QelSceneMgr* scene) {
    QelLightMgr* environment = QelLightMgr::GetInstance();
    if (!environment || !camera) return int32_t(E_FAIL);
    // The light vector points toward the sun, and its y is raised to at least kMinLightHeight
    // before normalizing.
    Vector3 light = Scale(environment->GetSunLight().direction, -1.0f);
    light.y = std::max(light.y, kMinLightHeight);

    camera->Update();
    const Matrix view = camera->GetView();
    if (camera->IsPerspective())
        camera->UpdateProjection();
    else
        camera->UpdateOrthoProjection();
    const Matrix projection = camera->GetProjection();

    Vector3 focus = m_FixedFocus;
    // When the focus follows the camera and the terrain uses the camera eye, the focus is the eye
    // nudged by the direction's horizontal part plus kFocusOffset in x and z; otherwise it is the
    // look-at point.
    if (m_nFocusFollowsCamera) {
        QelWorld* world = camera->GetWorld();
        QelRender* render = QelRender::GetInstance();
        if (!world && render) world = render->GetCurrentWorld();
        QelTerrainSceneMgr* terrain = world ? world->GetTerrainSceneMgr() : nullptr;
        if (terrain && terrain->m_bUseCameraEye) {
            const Vector3 eye = camera->GetPosition();
            const Vector3 direction = camera->GetDirection();
            focus = {eye.x + direction.x + kFocusOffset, eye.y, eye.z + direction.z + kFocusOffset};
        } else {
            focus = camera->GetLookAt();
        }
    }

    plat::d3dx::Vec3Normalize(&light, &light);
    m_LightVector = light;
    // Counted before PrepareFrame empties the list, to tell whether the last frame left a map to
    // clear.
    const size_t previousCasters = m_CasterEntities.size();
    PrepareFrame(view, projection, focus, light);

    if (scene && scene->GetRoot()) scene->GetRoot()->AddEntitiesShadowMapRecursive(this, QelSceneMgr::kWalkClipState);

    BuildLightViewProj(view, projection);
    QelDebugScreenText(40, 14, "PSM Cover  %4.0fm", (m_fFar - m_fNear) * 0.1f);
    QelDebugScreenText(40, 15, "[S] Caster  %4d", int32_t(m_CasterBoxes.size()));

    // A light matrix that is not finite (the eye looking straight along the light) would
    // fill the map and every receiver's lookup with garbage: such a frame has no casters.
    const bool noCasters = m_CasterEntities.empty() || !IsFinite(m_LightViewProj);
    // With no casters now and none last frame, nothing is drawn and no pass begins. With none now
    // but some last frame, the pass begins only to clear the map's depth and then ends; the
    // cleared list sends the next such frame to the first return.
    if (noCasters && previousCasters == 0) return int32_t(E_FAIL);
    if (Failed(Result(SetShadowPass(device, true)))) return int32_t(E_FAIL);
    if (noCasters) {
        m_CasterEntities.clear();
        SetShadowPass(device, false);
        return int32_t(E_FAIL);
    }

    // Without a queue from CreateShadowQueue, the pass stays begun with a cleared map.
    if (m_pQueue) {
        QelRender* render = QelRender::GetInstance();
        m_pQueue->ResetShaders();
        m_pQueue->Clear();
        QelGameCamera* shadow = m_pShadowCamera.get();
        if (render) {
            // Casters are drawn with the eye view and the warped light projection that
            // BuildLightViewProj gave the shadow camera.
            render->SetViewMatrix(shadow->GetView());
            render->SetProjMatrix(shadow->GetProjection());
        }
        for (QelEntity* entity : m_CasterEntities) m_pQueue->AddShadowCaster(entity, shadow);
        if (!render || !render->BeginScene()) return int32_t(E_FAIL);
        m_pQueue->RenderShadowCasters(shadow);
        render->EndSceneForShadow();
    }
    return 0;
}

void QelPSMGenerator::SetNearFar() {
    // The cosine between the light and the eye's viewing axis, which is the third column of the
    // view matrix.
    m_fCosGamma = Dot(m_LightVector, Vector3{m_View.m[0][2], m_View.m[1][2], m_View.m[2][2]});
    if (m_ReceiverBoxes.empty()) {
        m_fNear = kNoReceiverNear;
        m_fFar = kNoReceiverFar;
        return;
    }
    // Receiver boxes are in eye space, so z is depth; the depth range is then clamped to
    // [kNoReceiverNear, kNoReceiverFar].
    float nearest = 1e32f, farthest = 0.0f;
    for (const Box& box : m_ReceiverBoxes) {
        nearest = std::min(nearest, box.min.z);
        farthest = std::max(farthest, box.max.z);
    }
    m_fNear = std::max(nearest, kNoReceiverNear);
    m_fFar = std::min(farthest, kNoReceiverFar);
}

void QelPSMGenerator::BuildLightViewProj(const Matrix& view, const Matrix& projection) {
    SetNearFar();
    if (m_CasterBoxes.empty()) return;

    // Light space is built inside eye space: up is the light, left is perpendicular to the light
    // and the view axis, and forward completes the frame, giving each point its left, up and
    // forward coordinates.
    Vector3 up;
    plat::d3dx::Vec3TransformNormal(&up, &m_LightVector, &view);
    Vector3 left = Cross(up, Vector3{0.0f, 0.0f, -1.0f});
    plat::d3dx::Vec3Normalize(&left, &left);
    const Vector3 forward = Cross(up, left);
    Matrix lightSpace = Rows({left.x, up.x, forward.x, 0.0f, left.y, up.y, forward.y, 0.0f, left.z, up.z, forward.z,
                              0.0f, 0.0f, 0.0f, 0.0f, 1.0f});

    // The points in light space: the corners of the projection's frustum, then the corners
    // of every caster box.
    std::vector<Vector3>& points = m_Points;
    points.clear();
    points.reserve(8 * (m_CasterBoxes.size() + 1));
    QelFrustum eyeFrustum;
    eyeFrustum.FromMatrix(projection);
    // The frustum comes from the projection alone, so its corners are in eye space like the caster
    // boxes.
    for (int k = 0; k < 8; ++k) points.push_back(TransformCoord(eyeFrustum.corners[k], lightSpace));
    for (const Box& box : m_CasterBoxes) {
        Vector3 corners[8];
        TransformedCorners(box, lightSpace, corners);
        points.insert(points.end(), corners, corners + 8);
    }
    Vector3 lo{3.3e33f, 3.3e33f, 3.3e33f}, hi{-3.3e33f, -3.3e33f, -3.3e33f};
    for (const Vector3& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }

    // nOpt grows as the light nears the view axis, and when sinGamma is 0 the matrix becomes
    // non-finite, which RenderShadowMap treats as a frame without casters. m_fNearWeight 0 gives n
    // = 0.1, and 1 gives nOpt.
    const float sinGamma = std::sqrt(std::max(0.0f, 1.0f - m_fCosGamma * m_fCosGamma));
    const float n0 = m_fNear + std::sqrt(m_fNear * m_fFar);
    const float nOpt = (n0 + kN1) / (2.0f * sinGamma) + 0.1f;
    const float n = 0.1f + m_fNearWeight * (nOpt - 0.1f);
    // The warp's eye is centred over the points in x and y and sits n behind the nearest, so a
    // positive n puts every point in front of it.
    const Vector3 origin{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, lo.z - n};

    // These are the largest slopes seen from that eye, so a near plane 2·maxX·n wide holds every
    // point. Example: q = (3, 0, 6) gives slope 0.5, and with n = 2 the width is at least 2.
    float maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f;
    for (const Vector3& p : points) {
        const Vector3 q = Sub(p, origin);
        maxX = std::max(maxX, std::fabs(q.x / q.z));
        maxY = std::max(maxY, std::fabs(q.y / q.z));
        maxZ = std::max(maxZ, q.z);
    }
    Matrix translation, perspective, step;
    plat::d3dx::MatrixTranslation(&translation, -origin.x, -origin.y, -origin.z);
    plat::d3dx::MatrixPerspectiveLH(&perspective, 2.0f * maxX * n, 2.0f * maxY * n, n, maxZ);
    // With row vectors, the order is light space first, then the shift, then the perspective.
    MatrixMultiply(&step, &lightSpace, &translation);
    MatrixMultiply(&lightSpace, &step, &perspective);

    // After the divide, warped depth becomes the map's y (0 → −1, 1 → 1) and warped y becomes the
    // map's depth (1 − y)/2; x is kept.
    const Matrix permutation = Rows({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -0.5f, 1.5f, 1});
    Matrix ortho, permuted;
    plat::d3dx::MatrixOrthoLH(&ortho, 2.0f, 1.0f, 0.5f, 2.5f);
    MatrixMultiply(&permuted, &permutation, &ortho);
    MatrixMultiply(&step, &lightSpace, &permuted);
    lightSpace = step;

    // Narrows x and y to the receivers' rectangle within [−1, 1] and stretches it over the map.
    // Example: receivers spanning −0.5 to 0.5 in x give w = 1, cx = 0 and a doubling.
    if (m_nUnitCubeClip && !m_ReceiverBoxes.empty()) {
        Vector3 clo{3.3e33f, 3.3e33f, 3.3e33f}, chi{-3.3e33f, -3.3e33f, -3.3e33f};
        for (const Box& box : m_ReceiverBoxes) {
            Vector3 corners[8];
            TransformedCorners(box, lightSpace, corners);
            for (const Vector3& p : corners) {
                clo = {std::min(clo.x, p.x), std::min(clo.y, p.y), std::min(clo.z, p.z)};
                chi = {std::max(chi.x, p.x), std::max(chi.y, p.y), std::max(chi.z, p.z)};
            }
        }
        chi.x = std::min(chi.x, 1.0f);
        chi.y = std::min(chi.y, 1.0f);
        clo.x = std::max(clo.x, -1.0f);
        clo.y = std::max(clo.y, -1.0f);
        const float w = chi.x - clo.x, h = chi.y - clo.y;
        if (HasExponent(w) && HasExponent(h)) {
            const float cx = (chi.x + clo.x) * 0.5f, cy = (chi.y + clo.y) * 0.5f;
            const Matrix clip = Rows({2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1, 0, -2.0f * cx / w, -2.0f * cy / h, 0, 1});
            MatrixMultiply(&step, &lightSpace, &clip);
            lightSpace = step;
        }
    }
    // The finished matrix takes world space through the eye view into the map, and RenderShadowMap
    // checks it with IsFinite.
    MatrixMultiply(&m_LightViewProj, &view, &lightSpace);
    m_pShadowCamera->SetMatrices(view, lightSpace);
}

void QelPSMGenerator::GetTexMatrix(Matrix* out) const {
    // Converts clip x and y to texture coordinates: halved, y flipped, and shifted by kTexOffset
    // in the translation row so the shift survives the divide.
    const Matrix t = Rows({0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, kTexOffset, kTexOffset, 0, 1});
    MatrixMultiply(out, &m_LightViewProj, &t);
}

int32_t QelPSMGenerator::SetShadowPass(Device* device, bool begin) {
    if (!device) return int32_t(E_FAIL);
    if (begin) {
        // The end call restores this saved viewport, so each begin needs a matching end.
        device->GetViewport(&m_SavedViewport);
        if (Failed(device->SetRenderTarget(0, m_pColourSurface))) return int32_t(E_FAIL);
        if (Failed(device->SetDepthStencilSurface(m_pDepthSurface))) return int32_t(E_FAIL);
        // Only depth is cleared, and colour writes are switched off below.
        device->Clear(0, nullptr, CLEAR_ZBUFFER, 0xff000000u, 1.0f, 0);
        const Viewport viewport{kMapBorder, kMapBorder, kMapViewport, kMapViewport, 0.0f, 1.0f};
        device->SetViewport(&viewport);
        device->SetRenderState(RS_COLORWRITEENABLE, 0);
        // Depth bias is counted in kDepthBiasUnit steps; both biases return to 0 on the end call.
        device->SetRenderState(RS_DEPTHBIAS, FloatBits(float(m_nDepthBias) * kDepthBiasUnit));
        device->SetRenderState(RS_SLOPESCALEDEPTHBIAS, FloatBits(m_fSlopeScaleBias));
        device->SetRenderState(RS_CULLMODE, CULL_CCW);
        device->SetRenderState(RS_ALPHABLENDENABLE, 0);
        device->SetRenderState(RS_ALPHATESTENABLE, 0);
        device->SetRenderState(RS_ZWRITEENABLE, 1);
        device->SetRenderState(RS_ZENABLE, 1);
        device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        device->SetRenderState(RS_TEXTUREFACTOR, 0xffffffffu);
        device->SetRenderState(RS_DITHERENABLE, 0);
        device->SetRenderState(RS_SPECULARENABLE, 0);
        device->SetRenderState(RS_FILLMODE, FILL_SOLID);
        device->SetRenderState(RS_POINTSPRITEENABLE, 0);
        device->SetRenderState(RS_POINTSCALEENABLE, 0);
        device->SetRenderState(RS_FOGENABLE, 0);
        device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
        device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        device->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_WRAP);
        device->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_WRAP);
        device->SetSamplerState(0, SAMP_ADDRESSW, TADDRESS_WRAP);
        device->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        device->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
        device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
        device->SetTextureStageState(0, TSS_TEXCOORDINDEX, 0);
        return 0;
    }
    // Restores the biases, viewport, fog, main targets and colour writes, then clears the main
    // target and depth with kEndClearColour before the renderer's defaults are reapplied.
    device->SetRenderState(RS_DEPTHBIAS, 0);
    device->SetRenderState(RS_SLOPESCALEDEPTHBIAS, 0);
    device->SetViewport(&m_SavedViewport);
    device->SetRenderState(RS_FOGENABLE, 1);
    if (Failed(device->SetRenderTarget(0, m_pSavedColour))) return int32_t(E_FAIL);
    if (Failed(device->SetDepthStencilSurface(m_pSavedDepth))) return int32_t(E_FAIL);
    device->SetRenderState(RS_COLORWRITEENABLE, 0xf);
    device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, kEndClearColour, 1.0f, 0);
    device->SetRenderState(RS_FILLMODE, FILL_SOLID);
    device->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    if (QelRender* render = QelRender::GetInstance()) render->SetDefaultRenderStates();
    return 0;
}

void QelPSMGenerator::DrawBlobShadow(QelSceneNode* node) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    QelFxTxtrMgr* textures = QelFxTxtrMgr::GetInstance();
    BaseTexture* texture = textures ? textures->GetShadow02Texture() : nullptr;
    if (!device || !texture || !node) return;
    // Draws one alpha-blended, textured quad in world space with the fixed pipeline; only texture,
    // blending and lighting are reset afterwards.
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ZWRITEENABLE, 1);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_COLORARG2, TA_CURRENT);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAARG2, TA_CURRENT);
    device->SetFVF(FVF_XYZ | FVF_TEX1);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    Matrix identity;
    plat::d3dx::MatrixIdentity(&identity);
    device->SetTransform(TS_WORLD, &identity);
    device->SetTexture(0, texture);
    const Vector3 p = node->GetWorldPos();
    // A square of side 2·kBlobHalfSize, kBlobDrop below the node; the strip order (−,−), (−,+),
    // (+,−), (+,+) makes two triangles, with v = 1 on the low-z edge.
    const float y = p.y - kBlobDrop, s = kBlobHalfSize;
    const BlobVertex quad[4] = {
        {p.x - s, y, p.z - s, 0.0f, 1.0f},
        {p.x - s, y, p.z + s, 0.0f, 0.0f},
        {p.x + s, y, p.z - s, 1.0f, 1.0f},
        {p.x + s, y, p.z + s, 1.0f, 0.0f},
    };
    device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(BlobVertex));
    device->SetTexture(0, nullptr);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_LIGHTING, 1);
}

void QelPSMGenerator::PrepareFrame(const Matrix& view, const Matrix& projection, const Vector3& focus,
                                   const Vector3& lightVector) {
    m_Focus = focus;
    m_CasterEntities.clear();
    m_CasterBoxes.clear();
    m_ReceiverBoxes.clear();
    m_CasterEntities.reserve(kCasterReserve);
    // The negated light vector is the way shadows travel, which the sweep test of off-screen
    // casters uses.
    m_SweepDirection = Scale(lightVector, -1.0f);
    m_View = view;
    Matrix viewProjection;
    plat::d3dx::MatrixMultiply(&viewProjection, &view, &projection);
    // View times projection gives a world-space frustum for classifying entity boxes.
    m_ViewFrustum.FromMatrix(viewProjection);
}

int32_t QelPSMGenerator::ClassifyBox(const QelAABB& box, bool casts) const {
    // A box never grown (a node without geometry of its own, such as a scene's root) bounds
    // nothing: as for the camera's test its extent is unknown, and the walk goes on to the
    // children, whose boxes decide.
    if (box.IsEmpty()) return kCrossing;
    const Vector3 centre = box.GetCenter();
    const float radius = box.GetRadius();
    // A box whose bounding sphere lies wholly beyond m_fCoverRadius of the focus is dropped.
    if (std::sqrt(LengthSq(Sub(m_Focus, centre))) > radius + m_fCoverRadius) return kIgnore;
    const int32_t r = m_ViewFrustum.ClassifyBox(box.GetMin(), box.GetMax());
    // Inside or crossing boxes, and every non-caster, keep the frustum's answer; a caster outside
    // the view stays only if its sphere, swept along the shadow direction, reaches the view.
    if (r == kInside || r == kCrossing || !casts) return r;
    return m_ViewFrustum.IsSphereSweepVisible(centre, radius, m_SweepDirection) ? kShadowEnters : kIgnore;
}

void QelPSMGenerator::AddShadowEntity(QelEntity* entity, bool casts, bool receives, int32_t shadowClass) {
    if (!casts && !receives) return;
    const int32_t state = entity->GetLoadState();
    // Only load states 0 and 2 go on, and casters wider than kMaxCasterRadius are dropped.
    if (state != 0 && state != 2) return;
    QelAABB& box = *entity->GetBoundBox();
    if (casts && box.GetRadius() > kMaxCasterRadius) return;
    Box eye;
    // The eye-space box comes from AffineBox when possible, otherwise from all eight corners
    // through TransformCoord.
    if (!AffineBox(box.GetMin(), box.GetMax(), m_View, &eye)) {
        eye = {{3.3e33f, 3.3e33f, 3.3e33f}, {-3.3e33f, -3.3e33f, -3.3e33f}};
        const Vector3* corners = box.GetCorners();
        for (int k = 0; k < 8; ++k) {
            const Vector3 p = TransformCoord(corners[k], m_View);
            eye.min = {std::min(eye.min.x, p.x), std::min(eye.min.y, p.y), std::min(eye.min.z, p.z)};
            eye.max = {std::max(eye.max.x, p.x), std::max(eye.max.y, p.y), std::max(eye.max.z, p.z)};
        }
    }
    // The class decides only which box lists grow: inside or crossing feeds both lists as the
    // flags say, and shadow-enters feeds only the caster list.
    if (shadowClass == kInside || shadowClass == kCrossing) {
        if (casts) m_CasterBoxes.push_back(eye);
        if (receives) m_ReceiverBoxes.push_back(eye);
    } else if (shadowClass == kShadowEnters) {
        if (!casts) return;
        m_CasterBoxes.push_back(eye);
    }
    if (casts) m_CasterEntities.push_back(entity);
}
