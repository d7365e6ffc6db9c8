/*
 * Holds a camera's view and projection matrices and the six frustum planes used to cull boxes,
 * each rebuilt lazily behind a dirty byte. The setters raise dirty bytes, UpdateProjection and
 * UpdateFrustum rebuild only what is dirty, and a rebuilt projection marks the frustum dirty in
 * turn. The frustum uses its own culling far distance, so culling can reach nearer or further than
 * the drawn projection. The camera also drives the terrain effect. InitTerrainShader finds it,
 * BeginTerrainTechnique switches technique or pass only when either changes, and EndTerrainShader
 * closes any open pass.
 */
#include "engine/camera/QelCamera.h"

#include <cmath>

#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/scene/QelAABB.h"
#include "engine/shadow/QelPSMGenerator.h"

using namespace plat::d3dx;

QelCamera::QelCamera(const MoString& name, QelWorld* world, int32_t kind)
    : m_nKind(kind), m_strName(name), m_pWorld(world) {
    // Both matrices start as the identity until their first update.
    MatrixIdentity(&m_Projection);
    MatrixIdentity(&m_View);
}

QelCamera::~QelCamera() = default;

void QelCamera::UpdateProjection() {
    if (!m_bProjectionDirty) return;
    if (m_bPerspective) {
        MatrixPerspectiveFovLH(&m_Projection, m_fFieldOfView, m_fAspect, m_fNear, m_fFar);
    } else {
        UpdateOrthoProjection();
    }
    m_bProjectionDirty = 0;
    m_bFrustumDirty = 1;
}

void QelCamera::UpdateOrthoProjection() {
    // The orthographic view is square, m_fOrthoSize wide and high between fixed near and far
    // planes, so the aspect plays no part.
    MatrixOrthoLH(&m_Projection, m_fOrthoSize, m_fOrthoSize, kOrthoNear, kOrthoFar);
    m_bProjectionDirty = 0;
    m_bFrustumDirty = 1;
}

// Each plane is the fourth column plus or minus one of the others, for example left = c4 + c1 and
// right = c4 - c1.
void QelCamera::PlanesFrom(const Matrix& m) {
    const float c1[4] = {m._11, m._21, m._31, m._41};
    const float c2[4] = {m._12, m._22, m._32, m._42};
    const float c3[4] = {m._13, m._23, m._33, m._43};
    const float c4[4] = {m._14, m._24, m._34, m._44};
    auto set = [&](int index, const float* a, float sign) {
        Plane p{c4[0] + sign * a[0], c4[1] + sign * a[1], c4[2] + sign * a[2], c4[3] + sign * a[3]};
        const float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
        // Dividing by the normal's length makes the plane value a true distance; a plane with a
        // zero-length normal is stored unnormalised.
        if (len > 0.0f) p = Plane{p.a / len, p.b / len, p.c / len, p.d / len};
        m_Planes[index] = p;
    };
    set(kLeft, c1, 1.0f);
    set(kRight, c1, -1.0f);
    set(kBottom, c2, 1.0f);
    set(kTop, c2, -1.0f);
    set(kFar, c3, -1.0f);
    set(kNear, c3, 1.0f);
}

void QelCamera::UpdateFrustum() {
    if (!m_bFrustumDirty) return;
    if (!m_bPerspective) {
        UpdateOrthoFrustum();
        return;
    }
    Matrix projection, m;
    // The culling projection uses m_fCullingFar instead of m_fFar, so culling reaches the culling
    // distance whatever the drawn far plane is.
    MatrixPerspectiveFovLH(&projection, m_fFieldOfView, m_fAspect, m_fNear, m_fCullingFar);
    // View times projection gives the planes in world space.
    MatrixMultiply(&m, &m_View, &projection);
    PlanesFrom(m);
    m_bFrustumDirty = 0;
}

void QelCamera::UpdateOrthoFrustum() {
    Matrix projection, m;
    MatrixOrthoLH(&projection, m_fOrthoSize, m_fOrthoSize, kOrthoNear, kOrthoFar);
    MatrixMultiply(&m, &m_View, &projection);
    PlanesFrom(m);
    m_bFrustumDirty = 0;
}

void QelCamera::GetViewMatrix(Matrix* out) {
    Update();
    *out = m_View;
}

const QelCamera::Matrix& QelCamera::GetProjMatrix() {
    // The perspective path rebuilds only when dirty, but the orthographic path rebuilds on every
    // call and marks the frustum dirty each time.
    if (m_bPerspective)
        UpdateProjection();
    else
        UpdateOrthoProjection();
    return m_Projection;
}

int32_t QelCamera::CullAABB(const QelAABB& box) const { return CullBox(box.GetMin(), box.GetMax(), box.IsEmpty()); }

int32_t QelCamera::CullBox(const Vector3& min, const Vector3& max, bool unbounded) const {
    // With culling off every box counts as inside, and a box flagged empty counts as intersecting
    // so it is never culled.
    if (m_bCullingOff) return kInside;
    if (unbounded) return kIntersecting;
    // Centre and half size: a box from (0,0,0) to (2,4,6) gives c = (1,2,3) and h = (1,2,3).
    const Vector3 c{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    const Vector3 h{max.x - c.x, max.y - c.y, max.z - c.z};
    int32_t result = kInside;
    for (const Plane& p : m_Planes) {
        // r is the box's reach along the plane normal and s the centre's signed distance; s <= -r
        // puts the whole box behind the plane. For the plane (1,0,0,0), r = 1 and s = 1, so the
        // box stays inside; with d = -0.5, s = 0.5 and the box intersects.
        const float r = std::fabs(h.x * p.a) + std::fabs(h.y * p.b) + std::fabs(h.z * p.c);
        const float s = p.a * c.x + p.b * c.y + p.c * c.z + p.d;
        if (s <= -r) return kOutside;
        if (s < r) result = kIntersecting;
    }
    return result;
}

void QelCamera::SetFieldOfView() {
    // It takes no argument, always restores the wide field of view, and marks only the projection
    // dirty.
    m_fFieldOfView = kWideFieldOfView;
    m_bProjectionDirty = 1;
}

void QelCamera::SetProjection(float fieldOfView, float aspect, float nearDistance, float farDistance,
                              float cullingFar) {
    m_fFieldOfView = fieldOfView;
    m_fAspect = aspect;
    m_fNear = nearDistance;
    m_fFar = farDistance;
    m_fCullingFar = cullingFar;
    m_bProjectionDirty = 1;
    // Both bytes are raised because the culling far distance shapes the frustum without touching
    // the projection.
    m_bFrustumDirty = 1;
}

void QelCamera::SetAspect(float aspect) {
    m_fAspect = aspect;
    // Only the projection is marked here; UpdateProjection then marks the frustum when it
    // rebuilds.
    m_bProjectionDirty = 1;
}

void QelCamera::SetFar(float distance) {
    m_fFar = distance;
    m_bProjectionDirty = 1;
}

void QelCamera::SetCullingFar(float distance) {
    m_fCullingFar = distance;
    // Only the frustum changes, and the drawn projection keeps its far distance.
    m_bFrustumDirty = 1;
}

void QelCamera::SetPerspective(bool on) {
    m_bPerspective = on ? 1 : 0;
    m_bProjectionDirty = 1;
    m_bFrustumDirty = 1;
}

void QelCamera::SetUpVector(const Vector3& up) {
    m_Up = up;
    m_bViewDirty = 1;
}

bool QelCamera::InitTerrainShader() {
    const QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    // The shader manager answers the model-2 terrain effect (23) below shader model 3.
    m_pTerrainShader = shaders ? shaders->FindShader(kTerrainShader) : nullptr;
    m_nTerrainTechnique = 0;
    // Technique 0 and pass -1 stand for none chosen and no pass open.
    m_nTerrainPass = -1;
    return m_pTerrainShader && m_pTerrainShader->GetFX();
}

void QelCamera::EndTerrainShader() {
    if (m_pTerrainShader && m_pTerrainShader->GetFX() && m_nTerrainPass != -1) {
        m_pTerrainShader->EndPass();
        m_pTerrainShader->ClearTextures();
        m_pTerrainShader->End();
    }
    // The pointer is dropped either way, so BeginTerrainTechnique answers null until
    // InitTerrainShader runs again.
    m_pTerrainShader = nullptr;
    m_nTerrainTechnique = 0;
    m_nTerrainPass = -1;
}

void QelCamera::SetShadowMapParameters(QelShaderData* shader) {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    const QelPSMGenerator* psm = shaders ? shaders->GetPSM() : nullptr;
    // Without a shadow generator, the effect keeps whatever shadow parameters it already held.
    if (!psm) return;
    // The ground's world is the identity: its lookup is the texture matrix itself.
    Matrix texture;
    psm->GetTexMatrix(&texture);
    shader->SetMatrix(QelSP::PSMTransform, texture);
    shader->SetTexture(QelSP::PSM, psm->GetDepthTexture());
    if (QelLightMgr* lights = QelLightMgr::GetInstance()) shader->SetFloat(QelSP::ShadowDarkness, lights->m_fShadowDarkness);
}

QelShaderData* QelCamera::BeginTerrainTechnique(int32_t kind, int32_t pass) {
    QelShaderData* shader = m_pTerrainShader;
    if (!shader || !shader->GetFX()) return nullptr;
    // A technique change closes any open pass and the effect, reloads every per-technique
    // parameter and opens the new pass; a pass change alone only swaps passes and keeps the
    // parameters.
    if (kind != m_nTerrainTechnique) {
        if (m_nTerrainPass != -1) {
            shader->ClearTextures();
            shader->EndPass();
            shader->End();
        }
        // Kind 2 selects splatting, and every other kind the single-texture technique.
        shader->SetTechnique(kind == 2 ? "TerrainSplatting" : "TerrainOneTexture");
        const Vector3 eye = GetPosition();
        shader->SetVector3(QelSP::EyePosition, eye.x, eye.y, eye.z);
        if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
            const QelLight& sun = lights->GetSunLight();
            // The sun's direction is negated and normalised to give the direction from the ground
            // towards the sun.
            Vector3 toSun{-sun.direction.x, -sun.direction.y, -sun.direction.z};
            Vec3Normalize(&toSun, &toSun);
            shader->SetVector3(QelSP::LightDirection, toSun.x, toSun.y, toSun.z);
            shader->SetValue16(QelSP::LightDiffuse, sun.colour);
            shader->SetValue16(QelSP::GlobalAmbient, sun.colourBlocks[0]);
        }
        if (const QelRender* render = QelRender::GetInstance()) {
            shader->SetValue16(QelSP::LightSpecular, render->GetGlobalAmbient().data());
            if (render->m_nShadowMode == kShadowMapMode) SetShadowMapParameters(shader);
        }
        // The effect takes changes inside a pass only.
        shader->Begin();
        shader->BeginPass(uint32_t(pass));
        // CommitChanges follows BeginPass so that the parameters set above reach the pass.
        shader->CommitChanges();
        m_nTerrainTechnique = kind;
        // Once recorded, a later call with the same kind and pass does nothing but return the
        // shader.
        m_nTerrainPass = pass;
    } else if (pass != m_nTerrainPass) {
        if (m_nTerrainPass != -1) shader->EndPass();
        shader->BeginPass(uint32_t(pass));
        m_nTerrainPass = pass;
    }
    return shader;
}
