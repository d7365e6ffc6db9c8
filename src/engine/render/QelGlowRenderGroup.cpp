/*
 * Supplies the Glow group's steps for the transparent group's render loop: its rules, begin and
 * end states, the vertex stream, the effect switch, and the per-view and per-cell shader
 * constants. Each cell gets a model-view-projection matrix, the node's scale and a fixed glow
 * colour. It also gets the UV-animation constants when its sub-mesh has a UV texture. Finally it
 * gets a world-view matrix with a rotation, from CameraFacingRotation, that turns the glow towards
 * the camera as two successive axis-angle turns.
 */
#include "engine/render/QelGlowRenderGroup.h"

#include <algorithm>
#include <cmath>

#include "engine/camera/QelCamera.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderData.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

dx::Vector3 Sub(const dx::Vector3& a, const dx::Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

dx::Vector3 Normalised(const dx::Vector3& v) {
    dx::Vector3 out;
    dx::Vec3Normalize(&out, &v);
    return out;
}

// acos of a dot product of unit vectors, which rounding may push just past +-1.
float ClampedAcos(float dot) { return std::acos(std::clamp(dot, -1.0f, 1.0f)); }

// R x the rotation about the axis by the angle; nothing for a zero axis (the two directions
// are already parallel).
void RotateBy(dx::Matrix* r, const dx::Vector3& axis, float angle) {
    if (dx::Vec3Length(&axis) == 0.0f) return;
    const dx::Vector3 unit = Normalised(axis);
    dx::Matrix turn;
    dx::MatrixRotationAxis(&turn, &unit, angle);
    dx::Matrix product;
    // The turn is multiplied on the right, so with D3DX's row vectors it applies after the
    // rotations already in r.
    dx::MatrixMultiply(&product, r, &turn);
    *r = product;
}

}  // namespace

QelTransparentRenderGroup::RenderRules QelGlowRenderGroup::Rules() const {
    // All four rule flags are off; the two texts are logged when the group's EndPass or End fails.
    return {false, false, false, false, u"QelGlowRenderGroup::Render m_pShaderData->GetFX()->EndPass Failed (%d)",
            u"QelGlowRenderGroup::Render m_pShaderData->GetFX()->End Failed (%d)"};
}

void QelGlowRenderGroup::BeginStates() {
    Device* d = m_pDevice;
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
}

void QelGlowRenderGroup::EndStates() {
    Device* d = m_pDevice;
    // Restores counter-clockwise culling, lighting and blending off. It also sets a white texture
    // factor and disables the stage-0 alpha op, neither of which BeginStates changed.
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_LIGHTING, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
}

void QelGlowRenderGroup::SetStream(const QelVertexBuffer& buffer) {
    m_pDevice->SetFVF(buffer.GetFVF());
    m_pDevice->SetVertexDeclaration(m_pDeclaration);
    // Stream 0 from offset 0 with the buffer's own stride; no other stream is set.
    m_pDevice->SetStreamSource(0, buffer.GetD3DVertexBuffer(), 0, buffer.GetStride());
}

bool QelGlowRenderGroup::SetEffectShader(QelSubMesh* sub, QelCamera* camera, QelRenderMeshItem* cell) {
    // Built once for all calls; SwitchEffect reads the ten texts by their position in this list.
    static const EffectTexts texts = {
        u"QelGlowRenderGroup::SetEffectShader effect->EndPass3 Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->BeginPass3 Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->EndPass Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->End Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->SetTechnique2 Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->Begin2 Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->BeginPass2 Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->SetTechnique Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->Begin Failed (%d)",
        u"QelGlowRenderGroup::SetEffectShader effect->BeginPass Failed (%d)",
    };
    // The cell's glowVariant flag is the only input here that changes the pass.
    return SwitchEffect(sub, camera, m_nShaderId, "ObjectGlow", cell->glowVariant ? 2u : 1u, texts);
}

void QelGlowRenderGroup::SetViewConstants(QelCamera* camera) {
    const Vector3 eye = camera->GetPosition();
    m_pShaderData->SetVector3(QelSP::EyePosition, eye.x, eye.y, eye.z);
}

void QelGlowRenderGroup::SetCellTextures(QelSubMesh* sub) {
    QelShaderData* s = m_pShaderData;
    // Each texture is set only when the current effect declares its parameter. The UV texture also
    // needs the sub-mesh to have one; otherwise the parameter keeps whatever the previous cell
    // set.
    if (s->HasParam(QelSP::GlowCubeMap)) s->SetTexture(QelSP::GlowCubeMap, ShaderTexture(kCubeTexture));
    if (s->HasParam(QelSP::EllipsoidUVAniTex))
        if (BaseTexture* uv = sub->GetUvAnimTexture()) s->SetTexture(QelSP::EllipsoidUVAniTex, uv);
}

void QelGlowRenderGroup::SetCellConstants(QelCamera* camera, QelSubMesh* sub, QelRenderMeshItem* cell) {
    QelMeshEntity* entity = sub->GetEntity();
    QelSceneNode* node = entity ? entity->GetOwner() : nullptr;
    // Without an entity or owning node nothing is set, and the effect keeps the previous cell's
    // constants.
    if (!node) return;
    QelShaderData* s = m_pShaderData;
    const Matrix world = node->GetWorldMatrix();
    Matrix m;
    // World times view-projection: with row vectors, the vertex goes through the world matrix
    // first.
    dx::MatrixMultiply(&m, &world, &ViewProjection());
    s->SetMatrix(QelSP::ModelViewProjection, m);
    const Vector3& scale = node->GetScale();
    s->SetVector3(QelSP::EllipsoidScale, scale.x, scale.y, scale.z);
    s->SetValue16(QelSP::GlowColor, kGlowColour);

    Matrix view;
    camera->GetViewMatrix(&view);
    // The world-view matrix, UV offset and one-dimensional blend are set only for UV-animated
    // sub-meshes; others leave the earlier values in place.
    if (sub->GetUvAnimTexture()) {
        dx::MatrixMultiply(&m, &world, &view);
        s->SetMatrix(QelSP::WorldViewMatrix, m);
        float u = 0.0f, v = 0.0f;
        sub->GetUvOffset(&u, &v);
        s->SetVector2(QelSP::UVCoord, u, v);
        s->SetFloat(QelSP::OneDBlend, sub->GetUvBlend());
    }
    const Matrix rotation =
        CameraFacingRotation(camera->GetDirection(), camera->GetPosition(), camera->GetLookAt(), node->GetWorldPos());
    Matrix turned;
    // Order is world, then the camera-facing rotation, then view.
    dx::MatrixMultiply(&turned, &world, &rotation);
    dx::MatrixMultiply(&m, &turned, &view);
    s->SetMatrix(QelSP::WorldViewCamRotate, m);
}

QelGlowRenderGroup::Matrix QelGlowRenderGroup::CameraFacingRotation(const Vector3& direction, const Vector3& eye,
                                                                    const Vector3& lookAt, const Vector3& position) {
    Matrix r;
    dx::MatrixIdentity(&r);
    const Vector3 look = Normalised(direction);
    const Vector3 up{0.0f, 1.0f, 0.0f};
    Vector3 right;
    // right is up × look, so it is horizontal. It has zero length when the camera looks straight
    // up or down.
    dx::Vec3Cross(&right, &up, &look);
    right = Normalised(right);
    const Vector3 toGlow = Normalised(Sub(position, eye));

    // The plane through the eye, the look-at point and the look-at point moved right.
    const Vector3 toTarget = Sub(lookAt, eye);
    // toSide is toTarget moved one unit right, so the normal equals toTarget × right. It is zero
    // when right is zero or parallel to toTarget.
    const Vector3 toSide{toTarget.x + right.x, toTarget.y + right.y, toTarget.z + right.z};
    Vector3 normal;
    dx::Vec3Cross(&normal, &toTarget, &toSide);
    // Degenerate plane: the identity is returned and the glow is not turned.
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return r;
    const Vector3 n = Normalised(normal);
    const Vector3 fromEye = Sub(position, eye);
    // s is the glow's signed distance from the plane; subtracting s·n leaves the part of fromEye
    // lying in the plane.
    const float s = dx::Vec3Dot(&n, &fromEye);
    // The glow's position projected into the plane, seen from the eye.
    const Vector3 k = Normalised(Vector3{fromEye.x - s * n.x, fromEye.y - s * n.y, fromEye.z - s * n.z});

    // First turn, from k to the look direction about k × look. When k already equals look, a1 is 0
    // and the turn is skipped.
    const float a1 = ClampedAcos(dx::Vec3Dot(&look, &k));
    if (a1 > 0.0f) {
        Vector3 axis;
        dx::Vec3Cross(&axis, &k, &look);
        RotateBy(&r, axis, a1);
    }
    // Second turn, from toGlow to k about toGlow × k, which covers the glow's offset out of the
    // plane. A glow lying in the plane has s of 0, so k equals toGlow and a2 is 0.
    const float a2 = ClampedAcos(dx::Vec3Dot(&k, &toGlow));
    if (a2 > 0.0f) {
        Vector3 axis;
        dx::Vec3Cross(&axis, &toGlow, &k);
        RotateBy(&r, axis, a2);
    }
    return r;
}
