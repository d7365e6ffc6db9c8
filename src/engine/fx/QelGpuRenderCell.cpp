/*
 * Draws batches of mesh records through a shader effect. Records are added to a cell, sorted by
 * pass, entity, texture and face, then drawn inside a state block that BeginStateBlock and
 * EndStateBlock open and close around the effect's passes. Render picks each record's pass,
 * uploads its bone palette and per-item constants, and DrawItem binds streams and textures only
 * when face or texture change, using the m_pLast caches that ForgetLast and the state blocks
 * reset. The static solid cell adds fog, sun, shadow, rim and point-light constants. The effect
 * cells draw records in name-index order with blend states from each entity's effect material,
 * then draw hooked materials in a second state block around the hook's calls.
 */
#include "engine/fx/QelGpuRenderCell.h"

#include <algorithm>
#include <cmath>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderGroup.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/shadow/QelPSMGenerator.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// Scales one 8-bit channel to 0..1: 255 gives 1.0, 128 about 0.502.
constexpr float kColourByte = 1.0f / 255.0f;
// At most 8 lights reach the shader; the entity's point-light list may add at most 5 after the sun
// slot, leaving the rest for range lights.
constexpr uint32_t kMaxPointLights = 8;
constexpr uint32_t kFirstListPointLights = 5;

void LogFailed(Result r, const char16_t* text) {
    // Only a failed result is logged, with its code filled into the text.
    if (Failed(r)) QelLogPrintf(plat::RuntimeFormat(text), r);
}

bool IsMerged(const QelMeshEntity* entity) { return entity->GetType() == QelMergeMeshEntity::kType; }

// The fog range's two factors; equal start and end would divide by zero, so the fog then
// starts and ends at once over a range of 1.
dx::Vector4 FogFactors(const QelRender& render, float third) {
    // Returns (end/range, -1/range), so end/range - d/range falls linearly with distance d: start
    // 100 and end 300 give (1.5, -0.005), which is 1 at 100 and 0 at 300.
    float range = render.GetFogEnd() - render.GetFogStart();
    if (range == 0.0f) range = 1.0f;
    return {render.GetFogEnd() / range, -1.0f / range, third, 0.0f};
}

dx::Vector4 FogColour(const QelRender& render) {
    // The colour is packed ARGB: bits 16-23 red, 8-15 green, 0-7 blue, and the top byte goes last
    // as alpha; 0x80FF0000 gives (1, 0, 0, 0.502).
    const uint32_t c = render.GetFogColor();
    return {float((c >> 16) & 0xff) * kColourByte, float((c >> 8) & 0xff) * kColourByte, float(c & 0xff) * kColourByte,
            float(c >> 24) * kColourByte};
}

// normalise(-x, y, -z) of a light direction.
dx::Vector3 Reversed(const dx::Vector3& d, float y) {
    // The caller's y replaces the light's own, so a tiny y keeps the vector almost horizontal and
    // pointing against the light's x and z.
    dx::Vector3 v{-d.x, y, -d.z};
    dx::Vec3Normalize(&v, &v);
    return v;
}

const QelLight* SceneLight() {
    QelLightMgr* lights = QelLightMgr::GetInstance();
    // Null when there is no light manager.
    return lights ? &lights->GetSunLight() : nullptr;
}

// The sun's shadow map, when the shader manager has made one.
const QelPSMGenerator* ShadowMap() {
    const QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    return shaders ? shaders->GetPSM() : nullptr;
}

}  // namespace

// ---- Records ----

QelGpuRenderCell::QelGpuRenderCell(QelRenderGroup* owner)
    : m_pOwner(owner), m_pDevice(QelRender::GetD3DDevice()) {
    m_Items.reserve(kReserved);
}

void QelGpuRenderCell::Clear() {
    m_Items.clear();
    // Both the records and the bound-state caches go, so the next render binds everything afresh.
    ForgetLast();
}

void QelGpuRenderCell::AddItem(QelRenderMeshItem* item) { m_Items.push_back(item); }

void QelGpuRenderCell::RemoveItem(QelRenderMeshItem* item) { std::erase(m_Items, item); }

void QelGpuRenderCell::ForgetLast() {
    m_pLastFace = nullptr;
    m_pLastTexture = nullptr;
    m_pLastEntity = nullptr;
}

int32_t QelGpuRenderCell::FinishRender(int32_t clearAfter, int32_t count) {
    ReleaseTextures();
    EndStateBlock();
    // The camera is held only for the length of one Render call.
    m_pCamera = nullptr;
    if (clearAfter)
        Clear();
    else
        ForgetLast();
    // The number of records actually drawn.
    return count;
}

bool QelGpuRenderCell::ItemOrder(const QelRenderMeshItem* a, const QelRenderMeshItem* b) {
    const QelSubMesh* sa = a->subMesh;
    const QelSubMesh* sb = b->subMesh;
    // Orders by pass, then entity, diffuse texture and face by address, then one-sided faces
    // before two-sided ones, so neighbouring records share as much bound state as the caches can
    // reuse.
    if (!sa || !sb) return false;
    if (a->pass != b->pass) return a->pass < b->pass;
    // std::less gives a total order even between unrelated pointers.
    const std::less<const void*> before;
    if (sa->GetEntity() != sb->GetEntity()) return before(sa->GetEntity(), sb->GetEntity());
    if (sa->GetDiffuseTexture() != sb->GetDiffuseTexture())
        return before(sa->GetDiffuseTexture(), sb->GetDiffuseTexture());
    const QelMaterialInfo* fa = sa->GetMaterial();
    const QelMaterialInfo* fb = sb->GetMaterial();
    if (fa != fb) return before(fa, fb);
    return fa && fb && fa->m_bTwoSided < fb->m_bTwoSided;
}

void QelGpuRenderCell::SortItems(std::vector<QelRenderMeshItem*>& items) {
    // Records without a sub-mesh go last, so that the order stays a strict weak order.
    auto tail = std::stable_partition(items.begin(), items.end(), [](const QelRenderMeshItem* i) { return i->subMesh; });
    std::stable_sort(items.begin(), tail, ItemOrder);
}

QelShaderData* QelGpuRenderCell::Shader() const { return m_pOwner ? m_pOwner->GetShaderData() : nullptr; }

dx::Effect* QelGpuRenderCell::Fx() const {
    QelShaderData* s = Shader();
    return s ? s->GetFX() : nullptr;
}

// ---- The draw loop ----

bool QelGpuRenderCell::DrawItem(QelRenderMeshItem* item, bool fxStream) {
    QelSubMesh* sub = item->subMesh;
    const QelMaterialInfo* face = sub->GetMaterial();
    // A merged entity's piece it does not know has no buffer: the record is not drawn.
    const QelVertexBuffer* buffer = VertexBufferOf(*item);
    if (!buffer || !face) return false;
    if (face != m_pLastFace) {
        SetVertexStream(*buffer);
        SetIndexStream(*face);
        SetCullState(sub);
        m_pLastFace = face;
    }
    // Effect cells set texture and blend states from the entity's effect material on every record;
    // overlayB then overrides the blend with plain source-alpha blending.
    if (fxStream) {
        SetSubMeshTexture(sub);
        SetItemStates(sub);
        if (item->overlayB) {
            m_pDevice->SetRenderState(RS_ALPHABLENDENABLE, 1);
            m_pDevice->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
            m_pDevice->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        }
    } else {
        SetItemTextures(item);
        // In reduced mode the per-record states are skipped, leaving those of BeginStateBlock.
        if (!m_bReduced) SetItemStates(sub);
    }
    // Pushes the parameter changes made since the pass began before the draw uses them.
    Fx()->CommitChanges();
    // A triangle list over the whole vertex buffer with the face's primitive count.
    m_pDevice->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, buffer->GetVertexCount(), 0, face->m_nPrimitiveCount);
    return true;
}

int32_t QelGpuRenderCell::Render(QelCamera* camera, int32_t clearAfter, int32_t reserved) {
    // Fetched here when the device did not exist yet at construction.
    if (!m_pDevice) m_pDevice = QelRender::GetD3DDevice();
    if (!camera || m_Items.empty() || !m_pDevice) return 0;
    m_pCamera = camera;
    // Sorted on every render, since records may be added in any order between renders.
    SortItems(m_Items);
    // With no effect nothing is drawn; the records stay for the next render.
    if (!Fx()) {
        m_pCamera = nullptr;
        return 0;
    }
    // Shadow mode 0 selects the reduced path: alpha-tested, pass 0, fewer constants and textures.
    m_bReduced = camera->GetShadowMode() == 0;
    BeginStateBlock();
    SetConstsForPerRender(camera);
    int32_t count = 0;
    for (QelRenderMeshItem* item : m_Items) {
        QelSubMesh* sub = item->subMesh;
        // Records without sub-mesh or entity, not renderable, or whose entity draws hidden are
        // skipped and not counted.
        if (!sub || !sub->GetEntity() || !IsRenderable(item)) continue;
        if (sub->GetEntity()->IsDrawHidden()) continue;
        const uint8_t pass = item->pass;
        // In reduced mode every record uses pass 0: the pass is overwritten only around
        // SetEffectShader and restored at once, so a record of pass 3 is drawn with pass 0 yet
        // keeps 3 for later renders.
        if (m_bReduced) item->pass = 0;
        const bool switched = SetEffectShader(item);
        item->pass = pass;
        if (!switched) continue;
        SetBonePalette(sub);
        SetConstsForPerItem(sub, item);
        if (DrawItem(item, false)) ++count;
    }
    return FinishRender(clearAfter, count);
}

// ---- Base operations ----

void QelGpuRenderCell::SwitchPass(int32_t pass, const char16_t* endFailed, const char16_t* beginFailed) {
    dx::Effect* effect = Fx();
    // Ends the running pass and begins the new one; failures are only logged and m_nCurrentPass is
    // set anyway.
    LogFailed(effect->EndPass(), endFailed);
    LogFailed(effect->BeginPass(uint32_t(pass)), beginFailed);
    m_nCurrentPass = pass;
}

bool QelGpuRenderCell::SetEffectShader(QelRenderMeshItem* item) {
    if (!Fx()) return false;
    if (item->pass != m_nCurrentPass) {
        SwitchPass(item->pass, u"QelGpuRenderCell::SetEffectShader rpEffect->EndPass() Failed (%d)",
                   u"QelGpuRenderCell::SetEffectShader rpEffect->BeginPass() Failed (%d)");
        // The entity cache is cleared so the next record sets its matrices again under the new
        // pass.
        m_pLastEntity = nullptr;
    }
    return true;
}

void QelGpuRenderCell::BeginStateBlock() {
    Device* d = m_pDevice;
    // Blending starts off and alpha testing on; reduced mode also rejects texels with alpha below
    // 128.
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    if (m_bReduced) {
        d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
        d->SetRenderState(RS_ALPHAREF, 128);
    }
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    // The texture and caches are reset so the first record binds everything.
    d->SetTexture(0, nullptr);
    m_pLastEntity = nullptr;
    m_pLastTexture = nullptr;
    if (dx::Effect* effect = Fx()) {
        // Pass 0 is begun so the first SwitchPass has a pass to end; m_nCurrentPass is set to -1
        // so even a first record of pass 0 switches.
        LogFailed(effect->BeginPass(0), u"QelGpuRenderCell::BeginStateBlock() (%d)");
        m_nCurrentPass = -1;
    }
}

void QelGpuRenderCell::EndStateBlock() {
    Device* d = m_pDevice;
    // Restores defaults for later drawing: counter-clockwise culling, white texture factor,
    // blending and alpha test off, identity texture transform.
    m_nCurrentPass = -1;
    m_pLastTexture = nullptr;
    m_pLastEntity = nullptr;
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    Matrix identity;
    dx::MatrixIdentity(&identity);
    d->SetTransform(TS_TEXTURE0, &identity);
    if (dx::Effect* effect = Fx()) LogFailed(effect->EndPass(), u"QelGpuRenderCell::EndStateBlock() (%d)");
}

void QelGpuRenderCell::SetVertexStream(const QelVertexBuffer& buffer) { BindVertexStream(m_pDevice, buffer); }

void QelGpuRenderCell::SetIndexStream(const QelMaterialInfo& face) { BindIndices(m_pDevice, face); }

// The base cell sets no per-render constants.
void QelGpuRenderCell::SetConstsForPerRender(QelCamera* camera) {}

void QelGpuRenderCell::ReleaseTextures() {
    if (QelShaderData* s = Shader()) s->ClearTextures();
    m_pLastTexture = nullptr;
}

void QelGpuRenderCell::SetCullState(QelSubMesh* sub) {
    const QelMaterialInfo* face = sub->GetMaterial();
    SetFxCull(m_pDevice, *face);
    // Alpha testing follows each face: on with a 128 reference, or off.
    if (face->m_bAlphaTest) {
        m_pDevice->SetRenderState(RS_ALPHATESTENABLE, 1);
        m_pDevice->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
        m_pDevice->SetRenderState(RS_ALPHAREF, 128);
    } else {
        m_pDevice->SetRenderState(RS_ALPHATESTENABLE, 0);
    }
}

void QelGpuRenderCell::SkinningStep(QelRenderMeshItem* item) {
    if (item->subMesh) SetBonePalette(item->subMesh);
}

void QelGpuRenderCell::PerCellConstantStep(QelRenderMeshItem* item, int32_t value) {
    if (item->subMesh) SetConstsForPerItem(item->subMesh, item);
}

void QelGpuRenderCell::WriteBonePalette(QelSubMesh* sub, bool wholeEntity) {
    QelShaderData* s = Shader();
    // An effect without a palette parameter gets no bones.
    if (!s || !s->HasParam(QelSP::JointPalette)) return;
    // The palette holds what the effect's array holds (and never more than the shared
    // buffer); an entity with more bones draws with its first ones.
    dx::ParameterDesc desc{};
    // The smaller of the shared buffer and the effect's array length: an array of 40 elements with
    // an entity of 60 bones uploads the first 40.
    uint32_t capacity = QelRenderGroup::kBonePaletteSize;
    if (Succeeded(s->GetFX()->GetParameterDesc(s->GetHandle(QelSP::JointPalette), &desc)) && desc.Elements)
        capacity = std::min(capacity, desc.Elements);
    QelMeshEntity* entity = sub->GetEntity();
    Matrix* palette = QelRenderGroup::BonePalette();
    uint32_t count;
    // For a merged entity drawn whole, the base class's fill is called explicitly and the count is
    // the entity's bone count; otherwise the entity's own fill and its piece's count apply.
    if (wholeEntity && IsMerged(entity)) {
        if (!entity->QelMeshEntity::FillBonePalette(palette, capacity, *sub)) return;
        count = entity->GetEntityBoneCount();
    } else {
        // A merged entity's piece: its own bone subset.
        if (!entity->FillBonePalette(palette, capacity, *sub)) return;
        count = entity->GetBoneCount(*sub);
    }
    // The count never exceeds what the palette was filled for.
    s->SetJointPalette(palette, std::min(count, capacity));
}

// ---- Solid and bump kinds ----

void QelStaticSolidRenderCell::SetCullState(QelSubMesh* sub) { SetFxCull(m_pDevice, *sub->GetMaterial()); }

void QelStaticSolidRenderCell::SetItemTextures(QelRenderMeshItem* item) {
    QelShaderData* s = Shader();
    QelSubMesh* sub = item->subMesh;
    BaseTexture* diffuse = sub->GetDiffuseTexture();
    // The diffuse map is set only when it differs from the last one bound.
    if (diffuse != m_pLastTexture) {
        s->SetTexture(QelSP::DiffuseMap0, diffuse);
        m_pLastTexture = diffuse;
    }
    // Reduced mode and merged entities get only the diffuse map; the other slots keep whatever is
    // bound.
    if (m_bReduced || IsMerged(sub->GetEntity())) return;
    // Binds the sub-mesh's texture when the record's flag is on, otherwise unbinds the slot so a
    // previous record's map does not carry over.
    auto map = [&](int32_t slot, bool on, QelSubMesh::Slot which) {
        QelMeshTxtr* texture = on ? sub->GetTexture(which) : nullptr;
        s->SetTexture(slot, texture ? texture->GetTexture() : nullptr);
    };
    map(QelSP::SpecularMap, item->mixMapA, QelSubMesh::kSpecular);
    map(QelSP::ReflectMap, item->mixMapB, QelSubMesh::kReflect);
    map(QelSP::SkinMap, item->skinDivide, QelSubMesh::kSkin);
    map(QelSP::BumpMap, item->bump, QelSubMesh::kNormal);
}

void QelStaticSolidRenderCell::SetConstsForPerRender(QelCamera* camera) {
    const QelRender* render = QelRender::GetInstance();
    QelShaderData* s = Shader();
    // Reduced mode sets no per-render constants at all.
    if (m_bReduced || !render || !s || !camera) return;
    // The camera's far distance goes in as the third fog component.
    s->SetVector(QelSP::FogDistance, FogFactors(*render, camera->GetFar()));
    s->SetVector(QelSP::FogColor, FogColour(*render));
    if (const QelLight* light = SceneLight()) {
        const dx::Vector3 eye = camera->GetPosition();
        s->SetVector3(QelSP::EyePosition, eye.x, eye.y, eye.z);
        // The shader takes the direction towards the light, the reverse of where it shines.
        dx::Vector3 towards{-light->direction.x, -light->direction.y, -light->direction.z};
        dx::Vec3Normalize(&towards, &towards);
        // A light straight down has no horizontal part; z is nudged to 0.001 to give it one.
        if (towards.x == 0.0f && towards.z == 0.0f) towards.z = 0.001f;
        s->SetVector3(QelSP::LightDirection, towards.x, towards.y, towards.z);
        const dx::Vector3 flat = Reversed(light->direction, 0.00001f);
        s->SetVector3(QelSP::FlatLightDirection, flat.x, flat.y, flat.z);
        s->SetValue16(QelSP::GlobalAmbient, render->GetGlobalAmbient().data());
        if (s->HasParam(QelSP::CubeMap))
            if (QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance()) {
                // Loaded once on first use and reused by every cell afterwards.
                static QelRscHandle<QelMeshTxtr> cube;
                if (!cube) cube = textures->LoadTxtr(u"default_cube.dds", false);
                if (cube) s->SetTexture(QelSP::CubeMap, cube->GetTexture());
            }
        // The shadow depth map and darkness are bound only in shadow mode 3.
        if (camera->GetShadowMode() == 3)
            if (const QelPSMGenerator* psm = ShadowMap()) {
                s->SetTexture(QelSP::PSM, psm->GetDepthTexture());
                if (const QelLightMgr* lights = QelLightMgr::GetInstance())
                    s->SetFloat(QelSP::ShadowDarkness, lights->m_fShadowDarkness);
            }
        s->SetValue16(QelSP::LightSpecular, light->colour);
        // The squared height of the light: towards.y 0.5 with a factor of 1 gives 0.25, and a
        // light from below gives 0.
        const float height = std::max(0.0f, towards.y) * QelRenderGroup::GetHeightAmbientFactor();
        s->SetFloat(QelSP::LightHeightAmbient, height * height);
    }
    // With point lights off the count is 0 here; otherwise SetPointLights sets it per entity.
    if (render->m_nPointLightOption == 0) s->SetInt(QelSP::PointLightCount, 0);
    s->SetFloat(QelSP::GlobalAlpha, 1.0f);
}

void QelStaticSolidRenderCell::SetConstsForPerItem(QelSubMesh* sub, QelRenderMeshItem* item) {
    QelShaderData* s = Shader();
    QelMeshEntity* entity = sub->GetEntity();
    // Feature switches are set for every record, even one of the same entity.
    if (!m_bReduced) QelRenderGroup::SetFeatureSwitches(s, *item);
    // The same entity as the last record already has its matrices and colours set.
    if (entity == m_pLastEntity) {
        // Each piece of a merged entity has its own bone subset.
        if (IsMerged(entity)) SetBonePalette(sub);
        return;
    }
    m_pLastEntity = entity;
    Matrix world;
    // The world matrix is taken per sub-mesh, so pieces of one entity may differ.
    entity->GetWorldMatrix(&world, *sub);
    Matrix wvp;
    dx::MatrixMultiply(&wvp, &world, &QelRenderGroup::ViewProjection());
    s->SetMatrix(QelSP::ModelViewProjection, wvp);
    s->SetMatrix(QelSP::WorldMatrix, world);
    SetBonePalette(sub);
    // Reduced mode needs only the world-view matrix beside the transforms and palette.
    if (m_bReduced) {
        Matrix wv;
        dx::MatrixMultiply(&wv, &world, &QelRenderGroup::View());
        s->SetMatrix(QelSP::WorldViewMatrix, wv);
        return;
    }
    const QelRender* render = QelRender::GetInstance();
    if (const QelLight* light = SceneLight()) {
        if (const QelPSMGenerator* psm = ShadowMap()) {
            Matrix texture, lookup;
            psm->GetTexMatrix(&texture);
            // World times the shadow texture matrix maps a vertex straight to its shadow-map
            // coordinates.
            dx::MatrixMultiply(&lookup, &world, &texture);
            s->SetMatrix(QelSP::PSMTransform, lookup);
        }
        float colour[4];
        entity->GetMeshColour(colour);
        // The tint is the mesh colour's own; the alpha scale the entity's alpha.
        s->SetVector(QelSP::LightDiffuse,
                     dx::Vector4{light->colour[0] * colour[0], light->colour[1] * colour[1],
                                 light->colour[2] * colour[2], light->colour[3] * colour[3] * entity->GetAlphaFloat()});
        // Rim light needs the render's rim switch, a character record and the effect parameter.
        if (render && render->m_bRimLight && item->character && s->HasParam(QelSP::RimLightColorParam)) {
            // An owner with a rim override keeps this fixed weight.
            float w = 0.5f;
            QelSceneNode* owner = entity->GetOwner();
            if (!(owner && owner->IsRimOverride())) {
                const dx::Vector3 flat = Reversed(light->direction, 0.00001f);
                const dx::Vector3 view = m_pCamera ? m_pCamera->GetDirection() : dx::Vector3{0.0f, 0.0f, 1.0f};
                // Weight = facing × (0.6 for a second node, else 0.4) × nearness, where nearness
                // is 1 at distance² 70 or less and 0 at 120: facing 1, second node and distance²
                // 95 give 1 × 0.6 × 0.5 = 0.3.
                const float facing = std::max(0.0f, dx::Vec3Dot(&view, &flat));
                const float near = std::clamp((120.0f - sub->GetDistanceSq()) * 0.02f, 0.0f, 1.0f);
                w = facing * (item->secondNode ? 0.6f : 0.4f) * near;
            }
            s->SetVector(QelSP::RimLightColorParam, dx::Vector4{0.7f * light->colour[0], 0.7f * light->colour[1],
                                                                0.7f * light->colour[2], w});
        }
    }
    QelRenderGroup::SetEntityColours(s, entity);
    float damage[4];
    entity->GetParameterSum(damage);
    s->SetVector(QelSP::DamageValues, dx::Vector4{damage[0], damage[1], damage[2], damage[3]});
    // Point lights are uploaded per entity only when the option is on.
    if (render && render->m_nPointLightOption != 0) SetPointLights(entity);
    s->SetFloat(QelSP::PresnelSpecular, item->character ? 1.0f : 0.0f);
}

void QelStaticSolidRenderCell::SetPointLights(QelMeshEntity* entity) {
    const QelRender* render = QelRender::GetInstance();
    QelShaderData* s = Shader();
    dx::Vector4 pos[kMaxPointLights], diffuse[kMaxPointLights], ambient[kMaxPointLights], atten[kMaxPointLights];
    uint32_t count = 0;
    // The sun point light, when on, takes the first slot with no attenuation.
    if (render->m_bSunPointLight) {
        const dx::Vector3& p = render->m_vSunPointLightPos;
        pos[count] = {p.x, p.y, p.z, 1.0f};
        const float* c = render->m_SunPointLightColour;
        diffuse[count] = {c[0], c[1], c[2], c[3]};
        ambient[count] = {0.0f, 0.0f, 0.0f, 0.0f};
        atten[count] = {0.0f, 0.0f, 0.0f, 0.0f};
        ++count;
    }
    auto take = [&](const QelLightList& list, uint32_t limit) {
        for (const QelLight* light : list) {
            if (count >= limit) break;
            pos[count] = {light->position.x, light->position.y, light->position.z, 1.0f};
            diffuse[count] = {light->colour[0], light->colour[1], light->colour[2], light->colour[3]};
            ambient[count] = {0.0f, 0.0f, 0.0f, 0.0f};
            // Attenuation holds the range and its inverse; a range of 0 gives an inverse of 0
            // instead of dividing.
            atten[count] = {light->range, light->range > 0.0f ? 1.0f / light->range : 0.0f, 0.0f, 0.0f};
            ++count;
        }
    };
    // With the sun in slot 0 the limit is min(8, 6), so 5 point lights at most; range lights then
    // fill up to 8.
    take(entity->GetPointLights(), std::min(kMaxPointLights, count + kFirstListPointLights));
    take(entity->GetRangeLights(), kMaxPointLights);
    const int32_t mode = render->m_nPointLightOption;
    // The count's form depends on the option: 1 an int, 2 (count, 0), any other (0, count).
    if (mode == 1)
        s->SetInt(QelSP::PointLightCount, int32_t(count));
    else if (mode == 2)
        s->SetVector2(QelSP::PointLightCount, float(count), 0.0f);
    else
        s->SetVector2(QelSP::PointLightCount, 0.0f, float(count));
    if (count) {
        s->SetVectorArray(QelSP::PointLightPos, pos, count);
        s->SetVectorArray(QelSP::PointLightDiffuse, diffuse, count);
        s->SetVectorArray(QelSP::PointLightAmbient, ambient, count);
    }
    // Options 3 and up also bind the frame texture once loaded, the attenuation array and an
    // enable flag.
    if (mode >= 3) {
        if (QelShaderMgr* shaders = QelShaderMgr::GetInstance(); shaders && s->HasParam(QelSP::PLFrameTex)) {
            static QelRscHandle<QelShaderTxtr> frame;
            if (!frame) frame = shaders->LoadTxtr(u"PLFrame.ncdds");
            if (frame) s->SetTexture(QelSP::PLFrameTex, frame->GetTexture());
        }
        if (count) s->SetVectorArray(QelSP::PointLightAtten, atten, count);
        s->SetInt(QelSP::PointLightEnableFrame, count ? 1 : 0);
    }
}

void QelStaticBumpRenderCell::BeginStateBlock() {
    QelGpuRenderCell::BeginStateBlock();
    // Set even when there is no effect, where the base leaves the pass as it was.
    m_nCurrentPass = -1;
}

// ---- Effect kinds ----

void QelFxStaticSolidRenderCell::Clear() {
    QelGpuRenderCell::Clear();
    // The hooked list and name index go with the base records.
    m_Hooked.clear();
    m_NameIndex.clear();
}

void QelFxStaticSolidRenderCell::AddItem(QelRenderMeshItem* item) {
    // Entities whose effect material has a hook go to a separate list drawn in the second state
    // block.
    const QelMeshEntity* entity = item->subMesh ? item->subMesh->GetEntity() : nullptr;
    const QelFxMaterial* material = entity ? entity->GetFxMaterial() : nullptr;
    (material && material->hook ? m_Hooked : m_Items).push_back(item);
}

void QelFxStaticSolidRenderCell::RemoveItem(QelRenderMeshItem* item) {
    QelGpuRenderCell::RemoveItem(item);
    std::erase(m_Hooked, item);
    // Every index entry pointing at the record is removed.
    std::erase_if(m_NameIndex, [item](const auto& entry) { return entry.second == item; });
}

std::vector<QelRenderMeshItem*> QelFxStaticSolidRenderCell::GetIndexedItems() const {
    std::vector<QelRenderMeshItem*> out;
    for (const auto& [name, item] : m_NameIndex) out.push_back(item);
    return out;
}

int32_t QelFxStaticSolidRenderCell::Render(QelCamera* camera, int32_t clearAfter, int32_t reserved) {
    if (!m_pDevice) m_pDevice = QelRender::GetD3DDevice();
    // Effect cells draw nothing in shadow mode 0, and never use the reduced path.
    if (!camera || camera->GetShadowMode() == 0 || (m_Items.empty() && m_Hooked.empty()) || !Fx() || !m_pDevice)
        return 0;
    m_pCamera = camera;
    m_bReduced = false;
    BeginStateBlock();
    int32_t count = 0;
    if (!m_Items.empty()) {
        // Rebuilds the name index from m_Items, and the loop then draws in index order.
        SetConstsForPerRender(camera);
        for (const auto& [name, item] : m_NameIndex) {
            QelSubMesh* sub = item->subMesh;
            const QelFxMaterial* material = sub->GetEntity()->GetFxMaterial();
            // Nearly transparent materials, with alpha below 0.1, are skipped.
            if (material && material->a < 0.1f) continue;
            if (!SetEffectShader(item)) continue;
            SetBonePalette(sub);
            SetConstsForPerItem(sub, item);
            if (DrawItem(item, true)) ++count;
        }
        ReleaseTextures();
    }
    // The first block closes even with no plain records, before the hooked records start their
    // own.
    EndStateBlock();
    if (m_Hooked.empty()) {
        m_pCamera = nullptr;
        return count;
    }
    SortItems(m_Hooked);
    BeginStateBlock();
    SetConstsForPerRender(camera);
    const QelRender* render = QelRender::GetInstance();
    // The hook variant is chosen once for the whole render.
    const bool variant = render && render->m_bDrawHookVariant;
    for (QelRenderMeshItem* item : m_Hooked) {
        QelSubMesh* sub = item->subMesh;
        if (!sub || !SetEffectShader(item)) continue;
        QelMeshEntity* entity = sub->GetEntity();
        const QelFxMaterial* material = entity->GetFxMaterial();
        const QelVertexBuffer* buffer = entity->GetVertexBuffer(*sub);
        const QelMaterialInfo* face = sub->GetMaterial();
        // A hooked record whose material lost its hook, or with no buffer or face, is skipped.
        if (!material || !material->hook || !buffer || !face) continue;
        QelFxDrawHook* hook = material->hook;
        SetSubMeshTexture(sub);
        SetItemStates(sub);
        // The hook gets the shader and is begun before the per-item constants; Apply comes after
        // them, so what it sets is the last thing before the commit.
        hook->SetEffect(Shader());
        variant ? hook->BeginVariant() : hook->Begin();
        SetBonePalette(sub);
        SetConstsForPerItem(sub, item);
        variant ? hook->ApplyVariant(camera) : hook->Apply(camera);
        if (face != m_pLastFace) {
            SetVertexStream(*buffer);
            SetIndexStream(*face);
            SetCullState(sub);
            m_pLastFace = face;
        }
        Fx()->CommitChanges();
        m_pDevice->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, buffer->GetVertexCount(), 0, face->m_nPrimitiveCount);
        // Each hook is ended right after its draw; the count includes every hooked draw.
        variant ? hook->EndVariant() : hook->End();
        ++count;
    }
    return FinishRender(clearAfter, count);
}

void QelFxStaticSolidRenderCell::BeginStateBlock() {
    Device* d = m_pDevice;
    // Depth is tested but not written, blending is on and fog off; the 2-component texture
    // transform carries the UV offset.
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    d->SetTexture(1, nullptr);
    if (dx::Effect* effect = Fx()) {
        LogFailed(effect->BeginPass(0), u"QelFxStaticSolidRenderCell::BeginStateBlock() BeginPass Failed (%d)");
        m_nCurrentPass = -1;
    }
}

void QelFxStaticSolidRenderCell::EndStateBlock() {
    Device* d = m_pDevice;
    // Stages 0 and 1 go back to modulating texture with diffuse or the previous stage.
    for (uint32_t stage = 0; stage < 2; ++stage) {
        d->SetTextureStageState(stage, TSS_COLOROP, TOP_MODULATE);
        d->SetTextureStageState(stage, TSS_COLORARG1, TA_TEXTURE);
        d->SetTextureStageState(stage, TSS_COLORARG2, stage == 0 ? TA_DIFFUSE : TA_CURRENT);
        d->SetTextureStageState(stage, TSS_ALPHAOP, TOP_SELECTARG1);
        d->SetTextureStageState(stage, TSS_ALPHAARG1, TA_TEXTURE);
        d->SetTextureStageState(stage, TSS_ALPHAARG2, stage == 0 ? TA_DIFFUSE : TA_CURRENT);
    }
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_FOGENABLE, 1);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    if (dx::Effect* effect = Fx())
        LogFailed(effect->EndPass(), u"QelFxStaticSolidRenderCell::EndStateBlock() EndPass Failed (%d)");
}

int32_t QelFxStaticSolidRenderCell::OverlayPass(const QelRenderMeshItem& item, int32_t pass) {
    // Overlay passes depend on skinning: overlayA gives 4 with bones or 11 without, overlayB 5 or
    // 12, and overlayB wins when both are set.
    const bool bones = item.subMesh->GetEntity()->GetBoneCount(*item.subMesh) != 0;
    if (item.overlayA) pass = bones ? 4 : 11;
    if (item.overlayB) pass = bones ? 5 : 12;
    return pass;
}

bool QelFxStaticSolidRenderCell::SetEffectShader(QelRenderMeshItem* item) {
    if (!Fx()) return false;
    const int32_t pass = OverlayPass(*item, item->pass);
    // Unlike the base, the entity cache is not cleared, since effect cells set matrices on every
    // record.
    if (pass != m_nCurrentPass)
        SwitchPass(pass, u"QelFxStaticSolidRenderCell::SetEffectShader rpEffect->EndPass() Failed (%d)",
                   u"QelFxStaticSolidRenderCell::SetEffectShader rpEffect->BeginPass() Failed (%d)");
    return true;
}

bool QelFxAnimatedSolidRenderCell::SetEffectShader(QelRenderMeshItem* item) {
    if (!Fx()) return false;
    const QelFxMaterial* material = item->subMesh->GetEntity()->GetFxMaterial();
    // The pass comes from the material; with no material and no overlay it is -1 and the current
    // pass stays.
    const int32_t pass = OverlayPass(*item, material ? material->pass : -1);
    if (pass != -1 && pass != m_nCurrentPass)
        SwitchPass(pass, u"QelFxAnimatedSolidRenderCell::SetEffectShader rpEffect->EndPass() Failed (%d)",
                   u"QelFxAnimatedSolidRenderCell::SetEffectShader rpEffect->BeginPass() Failed (%d)");
    return true;
}

void QelFxStaticSolidRenderCell::SetVertexStream(const QelVertexBuffer& buffer) { BindFxVertexStream(m_pDevice, buffer); }

void QelFxStaticSolidRenderCell::SetCullState(QelSubMesh* sub) { SetFxCull(m_pDevice, *sub->GetMaterial()); }

void QelFxStaticSolidRenderCell::SetSubMeshTexture(QelSubMesh* sub) {
    BaseTexture* diffuse = sub->GetDiffuseTexture();
    if (diffuse == m_pLastTexture) return;
    Shader()->SetTexture(QelSP::DiffuseMap0, diffuse);
    m_pLastTexture = diffuse;
}

void QelFxStaticSolidRenderCell::SetItemTextures(QelRenderMeshItem* item) { SetSubMeshTexture(item->subMesh); }

void QelFxStaticSolidRenderCell::SetItemStates(QelSubMesh* sub) {
    Device* d = m_pDevice;
    const QelFxMaterial* material = sub->GetEntity()->GetFxMaterial();
    // Without a material the record draws additive (one, one), colour from the texture and alpha
    // as texture times diffuse.
    if (!material) {
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        d->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        d->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        return;
    }
    d->SetRenderState(RS_ZWRITEENABLE, material->zWrite);
    d->SetRenderState(RS_SRCBLEND, material->srcBlend);
    uint32_t dest = material->destBlend;
    const QelRender* render = QelRender::GetInstance();
    // With the additive override on, destination factors that use alpha become one.
    if (render && render->m_bAdditiveBlendOverride &&
        (dest == BLEND_DESTALPHA || dest == BLEND_INVDESTALPHA || dest == BLEND_SRCALPHA))
        dest = BLEND_ONE;
    d->SetRenderState(RS_DESTBLEND, dest);
    d->SetTextureStageState(0, TSS_COLOROP, material->colorOp);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    // The material's colour reaches the stage as the texture factor.
    d->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
    d->SetTextureStageState(0, TSS_ALPHAOP, material->alphaOp);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, TA_TFACTOR);
    Matrix offset;
    dx::MatrixIdentity(&offset);
    // The offset sits in the matrix's third row, which the 2-component transform adds to (u, v): u
    // 0.25 shifts every U coordinate by 0.25.
    offset._31 = material->u;
    offset._32 = material->v;
    d->SetTransform(TS_TEXTURE0, &offset);
}

void QelFxStaticSolidRenderCell::SetNamed(const char* name, const dx::Vector4& value) {
    // The parameter is looked up by name on every call; a name the effect lacks is skipped.
    if (dx::Handle h = Fx()->GetParameterByName(nullptr, name)) Fx()->SetVector(h, &value);
}

void QelFxStaticSolidRenderCell::SetNamed(const char* name, const Matrix& value) {
    if (dx::Handle h = Fx()->GetParameterByName(nullptr, name)) Fx()->SetMatrix(h, &value);
}

void QelFxStaticSolidRenderCell::SetNamed(const char* name, float value) {
    if (dx::Handle h = Fx()->GetParameterByName(nullptr, name)) Fx()->SetFloat(h, value);
}

void QelFxStaticSolidRenderCell::SetConstsForPerRender(QelCamera* camera) {
    // Rebuilt on every render from the current records.
    m_NameIndex.clear();
    for (QelRenderMeshItem* item : m_Items)
        if (item->subMesh && item->subMesh->GetEntity())
            m_NameIndex.emplace(item->subMesh->GetEntity()->GetName(), item);
    const QelRender* render = QelRender::GetInstance();
    if (!render || !Fx()) return;
    SetNamed("vFogParam", FogFactors(*render, 0.0f));
    SetNamed("vFogColor", FogColour(*render));
    if (const QelLight* light = SceneLight()) {
        SetNamed("vRenderParam", dx::Vector4{200.0f, 0.0f, 0.0f, 0.0f});
        SetNamed("vSpecular", dx::Vector4{light->colour[0], light->colour[1], light->colour[2], light->colour[3]});
    }
}

void QelFxStaticSolidRenderCell::SetConstsForPerItem(QelSubMesh* sub, QelRenderMeshItem* item) {
    QelMeshEntity* entity = sub->GetEntity();
    QelCamera* camera = m_pCamera;
    Matrix world;
    entity->GetWorldMatrix(&world, *sub);
    Matrix wvp = world;
    if (camera) {
        // The camera is brought up to date per record, and the view-projection comes from its own
        // matrices rather than the render group's.
        camera->Update();
        if (camera->IsPerspective())
            camera->UpdateProjection();
        else
            camera->UpdateOrthoProjection();
        Matrix view;
        dx::MatrixMultiply(&view, &world, &camera->GetView());
        dx::MatrixMultiply(&wvp, &view, &camera->GetProjection());
    }
    SetNamed("matWVP", wvp);
    // These records get only the transform.
    if (item->noEffectConstants) return;
    const QelFxMaterial* material = entity->GetFxMaterial();
    if (material) SetNamed("vTFactor", dx::Vector4{material->r, material->g, material->b, material->a});
    // Carries (0, alpha, u offset, v offset), or all zeros without a material.
    SetNamed("vRenderParam", material ? dx::Vector4{0.0f, material->a, material->u, material->v}
                                      : dx::Vector4{0.0f, 0.0f, 0.0f, 0.0f});
    if (!item->overlayB) return;
    // Scene nodes keep no fade of their own yet: the fade stays 0 until the effect nodes give
    // one.
    const float fade = 0.0f;
    SetNamed("fDisappearLerp", fade);
    SetNamed("matWorld", world);
}
