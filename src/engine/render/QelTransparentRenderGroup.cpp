/*
 * Keeps the transparent render records ordered by squared camera distance in a multimap and draws
 * them by walking it, switching the effect, the pass, the geometry part and the diffuse texture
 * only when each changes. The tracking fields (current shader data and id, last pass, current part
 * and texture) are reset at the start of Render, updated by SwitchEffect and DrawCell, and the
 * effect still begun is ended once after the last piece. Skinned records are held back from the
 * first walk and drawn afterwards in a depth-only pass and then a colour pass. Per-piece constants
 * come from the sun light, the fog and the entity's alpha, and shader textures are cached by file
 * name for the group's life.
 */
#include "engine/render/QelTransparentRenderGroup.h"

#include <algorithm>
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// Scales a colour byte to 0..1; for example 0x80 = 128 gives about 0.502.
constexpr float kColourByte = 0.003921569f;  // 1 / 255

// normalise(-x, y, -z) of a light direction, with z nudged to 0.001 when -x and -z are both
// 0 so that the direction never lies on the up axis alone.
dx::Vector3 TowardsLight(const dx::Vector3& d, float y) {
    dx::Vector3 v{-d.x, y, -d.z};
    // For example d = (0, -1, 0) with y = 1 gives (0, 1, 0), nudged to (0, 1, 0.001), which
    // normalises to about (0, 0.9999995, 0.001).
    if (v.x == 0.0f && v.z == 0.0f) v.z = 0.001f;
    dx::Vec3Normalize(&v, &v);
    return v;
}

}  // namespace

// ---- Records ----

void QelTransparentRenderGroup::Clear() {
    // The cached shader textures in m_Textures are kept; only the records and the per-frame
    // tracking go.
    m_Cells.clear();
    m_pCurrentPart = nullptr;
    m_pCurrentTexture = nullptr;
    ResetMatrices();
    m_bEmpty = 1;
}

void QelTransparentRenderGroup::ResetMatrices() {
    for (Matrix& m : m_Matrices) dx::MatrixIdentity(&m);
}

void QelTransparentRenderGroup::Add(QelRenderMeshItem* cell) {
    // A record without a sub-mesh keys at 0, so it sorts after every positive distance; Render
    // skips it anyway.
    const float distance = cell->subMesh ? cell->subMesh->GetDistanceSq() : 0.0f;
    // A distance that is not a number would break the order; it sorts as the nearest.
    m_Cells.emplace(std::isnan(distance) ? -INFINITY : distance, cell);
    m_bEmpty = 0;
}

void QelTransparentRenderGroup::Drop(QelRenderMeshItem* cell) {
    // The map is keyed by distance, not by record, so every entry is scanned; a record added twice
    // is removed in full, and erase hands back the next iterator.
    for (auto it = m_Cells.begin(); it != m_Cells.end();)
        it = it->second == cell ? m_Cells.erase(it) : std::next(it);
}

std::vector<QelRenderMeshItem*> QelTransparentRenderGroup::GetCells() const {
    std::vector<QelRenderMeshItem*> out;
    // Copies in map order, so the greatest distance comes first.
    for (const auto& [distance, cell] : m_Cells) out.push_back(cell);
    return out;
}

// ---- Render ----

QelTransparentRenderGroup::RenderRules QelTransparentRenderGroup::Rules() const {
    // The base group turns on all four rules; a group of the family can override Rules to turn
    // them off and give its own end texts.
    return {true, true, true, true, u"QelTransparentRenderGroup::Render m_pShaderData->GetFX()->EndPass() Failed (%d)",
            u"QelTransparentRenderGroup::Render m_pShaderData->GetFX()->End() Failed (%d)"};
}

void QelTransparentRenderGroup::LogFailed(Result r, const char16_t* text) const {
    // Logs only a failed result, with the result filling the text's %d.
    if (Failed(r)) QelLogPrintf(plat::RuntimeFormat(text), r);
}

void QelTransparentRenderGroup::Render(QelCamera* camera, int32_t arg1, int32_t arg2) {
    const RenderRules rules = Rules();
    std::vector<QelRenderMeshItem*> deferred;
    // Room for every record, so collecting the skinned ones never reallocates during the walk.
    deferred.reserve(m_Cells.size());
    // Cleared before the early return, so the next drawn piece always sets stream, indices, blend
    // and cull again.
    m_pCurrentPart = nullptr;
    // Without records, camera or device nothing is begun and no state is touched.
    if (m_Cells.empty() || !camera || !D3DDevice()) return;

    // With no shader data, the first SwitchEffect takes its first-lookup path and Begin is called
    // fresh.
    m_nLastShaderId = -1;
    m_nLastPass = -1;
    m_pShaderData = nullptr;
    m_nCurrentShaderId = -1;
    BeginStates();
    for (const auto& [distance, cell] : m_Cells) {
        QelSubMesh* sub = cell->subMesh;
        if (!sub || !sub->GetEntity()) continue;
        if (rules.skipAlphaZero && sub->GetEntity()->GetAlphaValue() == 0) continue;
        // The pass index must be on the sub-mesh before SwitchEffect compares it with the last
        // pass drawn.
        sub->SetPassIndex(cell->pass);
        // A record with a link group above 0 counts as skinned; the deferred list keeps the map's
        // far-to-near order.
        if (rules.deferSkinned && cell->linkGroup > 0) {
            deferred.push_back(cell);
            continue;
        }
        // A piece whose effect cannot be found is skipped; shader data is then null, so the next
        // piece looks its effect up again.
        if (!SetEffectShader(sub, camera, cell)) continue;
        if (rules.preparePalette)
            PrepareCell(camera, sub, cell);
        else
            SetCellConstants(camera, sub, cell);
        DrawCell(sub, rules);
    }
    // The rigid pieces' states end before the deferred passes set their own.
    EndStates();

    if (!deferred.empty()) {
        // Skinned transparent pieces: their depth first, without colour, then their colour
        // over it.
        BeginZPassStates();
        for (QelRenderMeshItem* cell : deferred) {
            QelSubMesh* sub = cell->subMesh;
            // No null checks here: the first walk only deferred records whose sub-mesh and entity
            // exist.
            if (!SetEffectShaderForZPass(sub, camera, cell)) continue;
            PrepareCell(camera, sub, cell);
            DrawCell(sub, rules);
        }
        EndZPassStates();
        // The colour pass draws with depth writes off again, against the depth the pre-pass left.
        BeginStates();
        for (QelRenderMeshItem* cell : deferred) {
            QelSubMesh* sub = cell->subMesh;
            if (!SetEffectShader(sub, camera, cell)) continue;
            PrepareCell(camera, sub, cell);
            DrawCell(sub, rules);
        }
        EndStates();
    }

    // Only the effect begun last is still open; every earlier one was ended when SwitchEffect
    // moved off it.
    if (m_pShaderData) {
        m_pShaderData->ClearTextures();
        m_pCurrentTexture = nullptr;
        dx::Effect* effect = m_pShaderData->GetFX();
        LogFailed(effect->EndPass(), rules.endPassFailed);
        LogFailed(effect->End(), rules.endFailed);
    }
}

bool QelTransparentRenderGroup::DrawCell(QelSubMesh* sub, const RenderRules& rules) {
    QelMeshEntity* entity = sub->GetEntity();
    const QelMaterialInfo* part = sub->GetMaterial();
    const QelVertexBuffer* buffer = entity->GetVertexBuffer(*sub);
    // A piece without a material or a vertex buffer is skipped with no state changed.
    if (!part || !buffer) return false;
    // Consecutive pieces sharing a geometry part reuse its stream, indices, blend and cull.
    if (part != m_pCurrentPart) {
        SetStream(*buffer);
        m_pDevice->SetIndices(part->m_pIndexBuffer);
        if (rules.blendRule) ApplyBlendRule(*entity, *part);
        // Two-sided parts are drawn without culling.
        m_pDevice->SetRenderState(RS_CULLMODE, part->m_bTwoSided ? CULL_NONE : CULL_CCW);
        m_pCurrentPart = part;
    }
    SetCellTextures(sub);
    // Pushes the constants and textures set since BeginPass to the device before the draw.
    if (m_pShaderData) m_pShaderData->GetFX()->CommitChanges();
    // Draws the part's whole index range from 0, with the vertex count from the buffer and the
    // primitive count from the part.
    m_pDevice->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, buffer->GetVertexCount(), 0, part->m_nPrimitiveCount);
    // Recorded so SwitchEffect can skip the pass switch when the next piece has the same pass.
    m_nLastShaderId = sub->GetShaderId();
    m_nLastPass = sub->GetPassIndex();
    return true;
}

void QelTransparentRenderGroup::ApplyBlendRule(const QelMeshEntity& entity, const QelMaterialInfo& part) {
    // Three cases: a transparent entity gets plain alpha blending with no alpha test; an alpha
    // part gets the entity's own blend factors plus the alpha test; any other part gets both the
    // alpha test and plain alpha blending. m_CachedBlend holds the factors last set.
    Device* d = m_pDevice;
    if (entity.IsTransparent()) {
        d->SetRenderState(RS_ALPHATESTENABLE, 0);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        m_CachedBlend[0] = BLEND_SRCALPHA;
        m_CachedBlend[1] = BLEND_INVSRCALPHA;
    } else if (part.m_bAlpha) {
        const uint32_t src = entity.GetSrcBlend();
        const uint32_t dst = entity.GetDestBlend();
        // Only this case compares with the cached factors and skips the blend states when they
        // match; the other two always set them.
        if (src != m_CachedBlend[0] || dst != m_CachedBlend[1]) {
            d->SetRenderState(RS_ALPHABLENDENABLE, 1);
            d->SetRenderState(RS_DESTBLEND, dst);
            d->SetRenderState(RS_SRCBLEND, src);
            m_CachedBlend[0] = src;
            m_CachedBlend[1] = dst;
        }
        // Alpha test on with reference kAlphaRef (30).
        d->SetRenderState(RS_ALPHAREF, kAlphaRef);
        d->SetRenderState(RS_ALPHATESTENABLE, 1);
    } else {
        d->SetRenderState(RS_ALPHAREF, kAlphaRef);
        d->SetRenderState(RS_ALPHATESTENABLE, 1);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        m_CachedBlend[0] = BLEND_SRCALPHA;
        m_CachedBlend[1] = BLEND_INVSRCALPHA;
    }
}

// ---- States ----

void QelTransparentRenderGroup::BeginStates() {
    // Stage 0 modulates texture by diffuse for both colour and alpha; depth writes are off so
    // blended pieces drawn later are not hidden by earlier ones, and stage 1's texture is cleared.
    Device* d = m_pDevice;
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetTexture(1, nullptr);
}

void QelTransparentRenderGroup::EndStates() {
    // Blending, alpha test and stage 0's alpha op are turned off and the texture factor set to
    // white; depth writes stay off.
    Device* d = m_pDevice;
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
}

void QelTransparentRenderGroup::BeginZPassStates() {
    // Stage 0 passes the texture's colour and alpha through alone, colour writes are masked off so
    // only depth is written, and the alpha test keeps failing texels out of the depth.
    Device* d = m_pDevice;
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_COLORWRITEENABLE, 0);
    d->SetTexture(1, nullptr);
}

void QelTransparentRenderGroup::EndZPassStates() {
    Device* d = m_pDevice;
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    // 15 enables the red, green, blue and alpha channels again.
    d->SetRenderState(RS_COLORWRITEENABLE, 15);
}

void QelTransparentRenderGroup::SetStream(const QelVertexBuffer& buffer) {
    // The FVF is cleared before the buffer's own vertex declaration is set; the stream starts at
    // offset 0 with the buffer's stride.
    m_pDevice->SetFVF(0);
    m_pDevice->SetVertexDeclaration(buffer.GetVertexDecl());
    m_pDevice->SetStreamSource(0, buffer.GetD3DVertexBuffer(), 0, buffer.GetStride());
}

// ---- Effects ----

bool QelTransparentRenderGroup::SwitchEffect(QelSubMesh* sub, QelCamera* camera, int32_t firstId,
                                             const char* technique, uint32_t pass, const EffectTexts& texts) {
    const int32_t id = sub->GetShaderId();
    if (m_pShaderData && m_nCurrentShaderId == id) {
        // Same shader and same pass: the open effect and pass are kept as they are.
        if (sub->GetPassIndex() == m_nLastPass) return true;
        dx::Effect* effect = m_pShaderData->GetFX();
        // Same shader, another pass: the pass is switched inside the open Begin.
        LogFailed(effect->EndPass(), texts.passEndPass);
        LogFailed(effect->BeginPass(pass), texts.passBeginPass);
        return true;
    }
    const bool first = m_pShaderData == nullptr;
    if (!first) {
        // The old effect's textures are cleared and the effect ended before another is looked up.
        m_pShaderData->ClearTextures();
        m_pCurrentTexture = nullptr;
        dx::Effect* effect = m_pShaderData->GetFX();
        LogFailed(effect->EndPass(), texts.switchEndPass);
        LogFailed(effect->End(), texts.switchEnd);
    }
    // Both callers pass the sub-mesh's own shader id as firstId, so the first lookup and later
    // ones use the same id.
    const int32_t lookup = first ? firstId : id;
    m_pShaderData = FindShader(lookup);
    if (!m_pShaderData) {
        // Left null, so Render ends nothing for it and the next piece takes the first-lookup path.
        m_nCurrentShaderId = -1;
        return false;
    }
    m_nCurrentShaderId = lookup;
    // Constants go in once per shader change, before Begin.
    SetShaderConstants(camera);
    dx::Effect* effect = m_pShaderData->GetFX();
    LogFailed(effect->SetTechnique(technique), first ? texts.firstTechnique : texts.switchTechnique);
    LogFailed(effect->Begin(nullptr, 0), first ? texts.firstBegin : texts.switchBegin);
    LogFailed(effect->BeginPass(pass), first ? texts.firstBeginPass : texts.switchBeginPass);
    // The texture cache is dropped so the next SetCellTextures sets the diffuse map again.
    if (first) m_pCurrentTexture = nullptr;
    return true;
}

bool QelTransparentRenderGroup::SetEffectShader(QelSubMesh* sub, QelCamera* camera, QelRenderMeshItem* cell) {
    static const EffectTexts texts = {
        u"QelTransparentRenderGroup::SetEffectShader effect->EndPass Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->BeginPass Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->EndPass2 Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->End Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->SetTechnique Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->Begin2 Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->BeginPass2 Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->SetTechnique Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->Begin Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShader effect->BeginPass Failed (%d)",
    };
    return SwitchEffect(sub, camera, sub->GetShaderId(), "Tech0", uint32_t(sub->GetPassIndex()), texts);
}

bool QelTransparentRenderGroup::SetEffectShaderForZPass(QelSubMesh* sub, QelCamera* camera, QelRenderMeshItem* cell) {
    static const EffectTexts texts = {
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->EndPass Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->BeginPass Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->EndPass2 Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->End Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->SetTechnique2 Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->Begin2 Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->BeginPass2 Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->SetTechnique Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->Begin Failed (%d)",
        u"QelTransparentRenderGroup::SetEffectShaderForZPass effect->BeginPass3 Failed (%d)",
    };
    // Same technique and pass as the colour pass; only the failure texts differ.
    return SwitchEffect(sub, camera, sub->GetShaderId(), "Tech0", uint32_t(sub->GetPassIndex()), texts);
}

void QelTransparentRenderGroup::SetShaderConstants(QelCamera* camera) {
    QelShaderData* shader = m_pShaderData;
    if (const QelRender* render = QelRender::GetInstance()) {
        if (shader->HasParam(QelSP::FogDistance)) {
            // Equal fog start and end would divide by zero: the fog then starts and ends at
            // once over a range of 1.
            float range = render->GetFogEnd() - render->GetFogStart();
            // For example fog start 1500 and end 3500 give range 2000 and the vector (1.75,
            // -0.0005, far, 0); x + y·d is (3500 − d)/2000, which is 1 at 1500 and 0 at 3500.
            if (range == 0.0f) range = 1.0f;
            shader->SetVector(QelSP::FogDistance,
                              dx::Vector4{render->GetFogEnd() / range, -1.0f / range, camera->GetFar(), 0.0f});
        }
        if (shader->HasParam(QelSP::FogColor)) {
            // The colour is ARGB: red from bits 16-23, green 8-15, blue 0-7, alpha 24-31; for
            // example 0xFF808080 gives about (0.502, 0.502, 0.502, 1.0).
            const uint32_t c = render->GetFogColor();
            shader->SetVector(QelSP::FogColor,
                              dx::Vector4{float((c >> 16) & 0xff) * kColourByte, float((c >> 8) & 0xff) * kColourByte,
                                          float(c & 0xff) * kColourByte, float(c >> 24) * kColourByte});
        }
        // Eye position and global ambient are set only when a light manager exists.
        if (QelLightMgr::GetInstance()) {
            const dx::Vector3 eye = camera->GetPosition();
            shader->SetVector3(QelSP::EyePosition, eye.x, eye.y, eye.z);
            shader->SetValue16(QelSP::GlobalAmbient, render->GetGlobalAmbient().data());
        }
    }
}

// ---- Constants and textures ----

BaseTexture* QelTransparentRenderGroup::ShaderTexture(const MoString& name) {
    auto it = m_Textures.find(name);
    // A miss loads once; a failed load, or no shader manager, caches an empty handle, so the name
    // is not retried and null comes back each time.
    if (it == m_Textures.end()) {
        QelShaderMgr* shaders = QelShaderMgr::GetInstance();
        it = m_Textures.emplace(name, shaders ? shaders->LoadTxtr(name) : QelRscHandle<QelShaderTxtr>()).first;
    }
    return it->second ? it->second->GetTexture() : nullptr;
}

void QelTransparentRenderGroup::PrepareCell(QelCamera* camera, QelSubMesh* sub, QelRenderMeshItem* cell) {
    QelMeshEntity* entity = sub->GetEntity();
    // The palette goes in only when the effect takes one and the entity fills it; the bone count
    // is clamped to kBonePaletteSize.
    if (m_pShaderData->HasParam(QelSP::JointPalette) &&
        entity->FillBonePalette(BonePalette(), kBonePaletteSize, *sub))
        m_pShaderData->SetJointPalette(BonePalette(), std::min<uint32_t>(entity->GetBoneCount(*sub), kBonePaletteSize));
    SetCellConstants(camera, sub, cell);
}

void QelTransparentRenderGroup::SetCellConstants(QelCamera* camera, QelSubMesh* sub, QelRenderMeshItem* cell) {
    QelLightMgr* lights = QelLightMgr::GetInstance();
    const QelRender* render = QelRender::GetInstance();
    // Without a light manager or render instance the piece keeps the constants of the piece before
    // it.
    if (!lights || !render) return;
    QelShaderData* s = m_pShaderData;
    QelMeshEntity* entity = sub->GetEntity();
    const QelLight& sun = lights->GetSunLight();

    Matrix world;
    entity->GetWorldMatrix(&world, *sub);
    Matrix wvp;
    // World times view-projection, in the row-vector order of the math library.
    dx::MatrixMultiply(&wvp, &world, &ViewProjection());
    s->SetMatrix(QelSP::ModelViewProjection, wvp);
    s->SetMatrix(QelSP::WorldMatrix, world);
    s->SetValue16(QelSP::LightDiffuse, sun.colour);
    // y = -d.y makes this the normalised reverse of the sun's direction, pointing towards the sun.
    const dx::Vector3 towards = TowardsLight(sun.direction, -sun.direction.y);
    s->SetVector3(QelSP::LightDirection, towards.x, towards.y, towards.z);
    // With y near 0 this is the horizontal direction towards the sun; for example d = (1, -1, 0)
    // gives about (-1, 0, 0).
    const dx::Vector3 flat = TowardsLight(sun.direction, 0.00001f);
    s->SetVector3(QelSP::FlatLightDirection, flat.x, flat.y, flat.z);

    const QelMaterialInfo* part = sub->GetMaterial();
    const bool alphaPart = part && part->m_bAlpha;
    // For example a transparent entity with alpha 128 and mesh-data alpha 255 gives 0.502 × 1.0 ≈
    // 0.502.
    const float a = entity->IsTransparent() || alphaPart ? float(entity->GetAlphaValue()) / 255.0f
                                                          : entity->GetAlphaFloat();
    const float m = entity->HasMeshDataAlpha() ? float(entity->GetMeshDataAlpha()) / 255.0f : 1.0f;
    s->SetFloat(QelSP::GlobalAlpha, a * m);

    SetEntityColours(s, entity);
    s->SetVector(QelSP::DamageValues, dx::Vector4{0.0f, 0.0f, 0.0f, 0.0f});

    dx::Vector3 up{-sun.direction.x, -sun.direction.y, -sun.direction.z};
    dx::Vec3Normalize(&up, &up);
    // Sun straight down, (0, -1, 0), gives up.y = 1 and a value of factor squared; a sun below the
    // horizon gives 0.
    const float height = std::max(up.y, 0.0f) * GetHeightAmbientFactor();
    s->SetFloat(QelSP::LightHeightAmbient, height * height);

    // Above option 1 the count goes in as a two-component vector, otherwise as an integer.
    if (render->m_nPointLightOption > 1)
        // The point lights' vector is a process-wide pair that stays zero.
        s->SetVector2(QelSP::PointLightCount, 0.0f, 0.0f);
    else
        s->SetInt(QelSP::PointLightCount, 0);
    SetFeatureSwitches(s, *cell);
    // 1 for records of a character, else 0.
    s->SetFloat(QelSP::PresnelSpecular, cell->character ? 1.0f : 0.0f);
}

void QelTransparentRenderGroup::SetCellTextures(QelSubMesh* sub) {
    QelShaderData* s = m_pShaderData;
    BaseTexture* diffuse = sub->GetDiffuseTexture();
    // The diffuse map is set only when it differs from the one last set and the effect takes it.
    if (diffuse != m_pCurrentTexture && s->HasParam(QelSP::DiffuseMap0)) {
        s->SetTexture(QelSP::DiffuseMap0, diffuse);
        m_pCurrentTexture = diffuse;
    }
    // Merged-mesh entities get only the diffuse map; other pieces get skin and bump maps set every
    // time, without caching.
    if (sub->GetEntity()->GetType() == QelMergeMeshEntity::kType) return;
    if (s->HasParam(QelSP::SkinMap)) s->SetTexture(QelSP::SkinMap, sub->GetSkinTexture());
    if (s->HasParam(QelSP::BumpMap)) s->SetTexture(QelSP::BumpMap, sub->GetBumpTexture());
}
