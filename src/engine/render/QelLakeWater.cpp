/*
 * Draws each lake region as a flat quad at its water height with the predefined lake effect.
 * Render first checks that the lake is enabled, has regions and has a camera, then finds a scene
 * manager. It culls by distance only when that manager has no sea, and skips the frame when the
 * manager reports the camera under water. It then advances the lake clock, builds the
 * view-projection and reflection view-projection, and sets the fog, texture, wind, wave and light
 * constants before drawing. Initialize enables the lake only with pixel shader 2 and then checks
 * the shader. SetRegions keeps the bounding box that the cull reads.
 */
#include "engine/render/QelLakeWater.h"

#include <cmath>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderFx.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/Device.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// π/180; SetWindAngle uses it to turn the wind angle in degrees into the radians that
// MatrixRotationZ takes.
constexpr float kDegreesToRadians = 0.017453292f;
// The lake clock's unit: one per 1000 s of frames.
constexpr float kClockScale = 0.001f;
// Render sets this technique on the effect at the start of every frame.
constexpr const char* kTechnique = "LakeWater";
// The lake vertex declaration of the shader manager's table.
constexpr size_t kLakeDeclaration = 9;

// Position followed by a single texture coordinate; Render passes sizeof(LakeVertex) as the stride
// to DrawPrimitiveUP.
struct LakeVertex {
    float x, y, z, u, v;
};
// Catches any padding that would make the stride disagree with the five packed floats.
static_assert(sizeof(LakeVertex) == 20);

// Unpacks an ARGB word into an RGBA vector in [0,1]; 0x80FF0000 gives (1, 0, 0, 0.502).
dx::Vector4 ColourBytes(uint32_t colour) {
    return {float((colour >> 16) & 0xff) / 255.0f, float((colour >> 8) & 0xff) / 255.0f, float(colour & 0xff) / 255.0f,
            float((colour >> 24) & 0xff) / 255.0f};
}

}  // namespace

// The identity matrices keep both view-projections defined before the first Render, and
// SetWindAngle builds m_WindDirection from the 45-degree member default.
QelLakeWater::QelLakeWater() : QelShaderEffect(u"LakeWater") {
    quality_ = 3;
    dx::MatrixIdentity(&m_WorldViewProjection);
    dx::MatrixIdentity(&m_ReflectionViewProjection);
    SetWindAngle(m_fWindAngle);
}

// With start 100 and end 500 the span is 400, giving (1.25, -0.0025, 0, 0); when start equals end,
// the span is forced to 1 so nothing is divided by zero.
dx::Vector4 QelLakeWater::FogParam(float start, float end) {
    float span = end - start;
    if (span == 0.0f) span = 1.0f;
    return {end / span, -1.0f / span, 0.0f, 0.0f};
}

// Reports success even when _CreateShaderParam fails; the shader is checked only when the lake
// ends up enabled.
bool QelLakeWater::Initialize() {
    const QelRender* render = QelRender::GetInstance();
    SetEnabled(render && render->HasPixelShader2() ? 1 : 0);
    if (m_bLakeEnabled) RestoreDeviceObjects();
    return true;
}

// A request to enable is still refused without a renderer or without pixel shader 2.
void QelLakeWater::SetEnabled(uint8_t enabled) {
    const QelRender* render = QelRender::GetInstance();
    m_bLakeEnabled = enabled && render && render->HasPixelShader2() ? 1 : 0;
}

void QelLakeWater::SetRegions(const std::vector<QelWaterBox>& regions) {
    m_Regions = regions;
    // A new box holds the origin; an emptied one takes the first region as it is.
    QelAABB bounds;
    bounds.SetEmpty();
    // An empty list leaves the box empty, but Render returns early on empty regions, so the cull
    // never reads it.
    for (const QelWaterBox& region : m_Regions) bounds.Merge(region.box);
    m_BoundBox = bounds;
}

// Every containing region is visited, so with overlapping regions the last match supplies the
// height and any match above the point sets under-water.
void QelLakeWater::UpdateCameraState(const Vector3& point, float* height) {
    m_bUnderWater = 0;
    m_bOverLake = 0;
    for (const QelWaterBox& region : m_Regions) {
        if (!region.Contains(point.x, point.z)) continue;
        m_bOverLake = 1;
        if (height) *height = region.height;
        if (region.height > point.y) m_bUnderWater = 1;
    }
}

// Unlike UpdateCameraState, only the first region containing the point in x/z decides the answer.
bool QelLakeWater::IsUnderWater(const Vector3& point) const {
    for (const QelWaterBox& region : m_Regions)
        if (region.Contains(point.x, point.z)) return region.height > point.y;
    return false;
}

int32_t QelLakeWater::GetOptionLevel() const {
    const QelRender* render = QelRender::GetInstance();
    // Zero when no renderer exists.
    return render ? render->m_nLakeWater : 0;
}

bool QelLakeWater::_CreateShaderParam() {
    // Cleared first so that either failure below leaves the technique flag false.
    m_bTechnique = false;
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    QelShaderData* shader = shaders ? shaders->FindShader(kShader) : nullptr;
    if (!shader) {
        QelLogPrintf(u"[QelLakeWater::_CreateShaderParam] FxFile is NULL");
        return false;
    }
    if (!shader->GetFX()) {
        QelLogPrintf(u"[QelLakeWater::_CreateShaderParam] FX is NULL");
        return false;
    }
    m_bTechnique = true;
    return true;
}

void QelLakeWater::SetDullColour(const float colour[4]) {
    // The caller must pass at least four floats.
    for (int i = 0; i < 4; ++i) m_DullColour[i] = colour[i];
}

void QelLakeWater::SetWindAngle(float degrees) {
    m_fWindAngle = degrees;
    dx::MatrixRotationZ(&m_WindDirection, degrees * kDegreesToRadians);
}

// The pass value must be a QelCamera pointer cast to an integer; a zero value makes Render return
// at once.
void QelLakeWater::Apply(uintptr_t pass) { Render(reinterpret_cast<QelCamera*>(pass)); }

void QelLakeWater::Render(QelCamera* camera) {
    if (!m_bLakeEnabled || m_Regions.empty() || !camera) return;
    QelWorld* world = camera->GetWorld();
    QelRender* render = QelRender::GetInstance();
    // The camera's world is tried first, then the renderer's current world as a fallback.
    m_pExtSceneMgr = world ? world->GetExtSceneMgr() : nullptr;
    if (!m_pExtSceneMgr && render && render->GetCurrentWorld()) m_pExtSceneMgr = render->GetCurrentWorld()->GetExtSceneMgr();
    if (!m_pExtSceneMgr || !render) return;

    const Vector3 eye = camera->GetPosition();
    if (!m_pExtSceneMgr->m_bSea) {
        const Vector3& lo = m_BoundBox.GetMin();
        const Vector3& hi = m_BoundBox.GetMax();
        const float cx = (lo.x + hi.x) * 0.5f - eye.x, cy = (lo.y + hi.y) * 0.5f - eye.y,
                    cz = (lo.z + hi.z) * 0.5f - eye.z;
        const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
        // Distance from the eye to the box centre minus half the box diagonal. With the centre
        // 2000 away and a box 800 by 0 by 600, the half-diagonal is 500, so beyond is 1500, which
        // does not exceed kCullDistance, and the lake is drawn.
        const float beyond = std::sqrt(cx * cx + cy * cy + cz * cz) - std::sqrt(ex * ex + ey * ey + ez * ez) * 0.5f;
        if (beyond > kCullDistance) return;
    }
    // The whole lake is skipped while the manager reports the camera under water, whatever the
    // regions say.
    if (m_pExtSceneMgr->m_bUnderWater) return;

    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    Device* device = render->GetDevice();
    dx::Effect* fx = shaders ? shaders->FindShaderEffect(kShader) : nullptr;
    if (!device || !fx) return;
    // The declaration and alpha blending are set before the effect begins and are not restored
    // after the draw.
    device->SetVertexDeclaration(shaders->GetDeclaration(kLakeDeclaration));
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);

    m_fElapsedTime += render->GetElapsedTime() * kClockScale;
    // Past kClockWrap the clock restarts at zero rather than subtracting the wrap.
    if (m_fElapsedTime > kClockWrap) m_fElapsedTime = 0.0f;

    dx::Matrix view;
    camera->GetViewMatrix(&view);
    const dx::Matrix& projection = camera->GetProjMatrix();
    // No world matrix is applied, because the quads below are built directly in world coordinates
    // from the region boxes.
    dx::MatrixMultiply(&m_WorldViewProjection, &view, &projection);
    // The reflection uses the manager's mirrored view with the camera's own projection.
    dx::MatrixMultiply(&m_ReflectionViewProjection, &m_pExtSceneMgr->GetReflectionView(), &projection);
    m_CameraPos = eye;

    auto param = [fx](const char* name) { return fx->GetParameterByName(nullptr, name); };
    fx->SetTechnique(kTechnique);
    BeginShaderFx(fx);
    // Pass 0 is used when the lake-water option is 1 or above, and pass 1 otherwise.
    BeginShaderFxPass(fx, render->m_nLakeWater >= 1 ? 0 : 1);
    const dx::Vector4 fogParam = FogParam(render->GetFogStart(), render->GetFogEnd());
    fx->SetVector(param("g_vFogParam"), &fogParam);
    const dx::Vector4 fogColour = ColourBytes(render->GetFogColor());
    fx->SetVector(param("g_vFogColor"), &fogColour);
    fx->SetTexture(param("texLakeBump"), m_pExtSceneMgr->GetBumpTexture());
    fx->SetTexture(param("texReflection"), shaders->GetLakeReflection());
    fx->SetTexture(param("texRefraction"), shaders->GetLakeRefraction());
    fx->SetMatrix(param("g_mWorldViewProjection"), &m_WorldViewProjection);
    fx->SetMatrix(param("g_mWorldReflectionViewProjection"), &m_ReflectionViewProjection);
    fx->SetMatrix(param("g_mWindDirection"), &m_WindDirection);
    fx->SetFloat(param("g_fWindForce"), m_fWindForce);
    fx->SetFloat(param("g_fWaveLength"), m_fWaveLength);
    fx->SetFloat(param("g_fWaveHeight"), m_fWaveHeight);
    fx->SetFloat(param("g_fElapsedTime"), m_fElapsedTime);
    fx->SetInt(param("g_ifresnelMode"), m_nFresnelMode);
    fx->SetFloat(param("g_fDrawMode"), m_fDrawMode);
    fx->SetFloat(param("g_fdullBlendFactor"), m_fDullBlendFactor);
    fx->SetFloat(param("g_fSpecPerturb"), m_fSpecPerturb);
    fx->SetFloat(param("g_fSpecPower"), m_fSpecPower);
    fx->SetFloat(param("g_fSpecAdd"), m_fSpecAdd);
    fx->SetValue(param("g_vAlphaMinMax"), m_AlphaMinMax, sizeof(m_AlphaMinMax));
    const dx::Vector4 cameraPos{eye.x, eye.y, eye.z, 1.0f};
    fx->SetVector(param("g_vCameraPos"), &cameraPos);
    // Without a light manager, the light points straight up and is white; with one, the sun
    // direction is negated so that it points toward the sun.
    dx::Vector4 lightPos{0.0f, 1.0f, 0.0f, 1.0f};
    dx::Vector4 diffuse{1.0f, 1.0f, 1.0f, 1.0f}, specular{1.0f, 1.0f, 1.0f, 1.0f};
    if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
        const Vector3& sun = lights->m_vSunDirection;
        lightPos = {-sun.x, -sun.y, -sun.z, 1.0f};
        const float* c = lights->GetSunLight().colour;
        diffuse = {c[0], c[1], c[2], c[3]};
        specular = diffuse;
    }
    fx->SetVector(param("g_vLightPos"), &lightPos);
    const dx::Vector4 dull{m_DullColour[0], m_DullColour[1], m_DullColour[2], m_DullColour[3]};
    fx->SetVector(param("g_cDullColor"), &dull);
    const auto& ambient = render->GetGlobalAmbient();
    const dx::Vector4 ambientColour{ambient[0], ambient[1], ambient[2], ambient[3]};
    fx->SetVector(param("g_cAmbientColor"), &ambientColour);
    fx->SetVector(param("g_cDiffuseColor"), &diffuse);
    fx->SetVector(param("g_cSpecularColor"), &specular);
    fx->CommitChanges();

    // Each region becomes a two-triangle strip: u runs 0 to 1 along x, and v is 1 at the box's max
    // z and 0 at its min z.
    for (const QelWaterBox& region : m_Regions) {
        const Vector3& lo = region.box.GetMin();
        const Vector3& hi = region.box.GetMax();
        const float h = region.height;
        const LakeVertex quad[4] = {
            {lo.x, h, hi.z, 0.0f, 1.0f},
            {hi.x, h, hi.z, 1.0f, 1.0f},
            {lo.x, h, lo.z, 0.0f, 0.0f},
            {hi.x, h, lo.z, 1.0f, 0.0f},
        };
        fx->CommitChanges();
        device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(LakeVertex));
    }
    // The three texture slots are cleared before the pass ends, so later users of the effect do
    // not inherit this frame's bump map and targets.
    fx->SetTexture(param("texLakeBump"), nullptr);
    fx->SetTexture(param("texReflection"), nullptr);
    fx->SetTexture(param("texRefraction"), nullptr);
    EndShaderFxPass(fx);
    EndShaderFx(fx);
}
