/*
 * Four fixed-function draw lists share one base that holds the device and caches the last face set
 * and the last texture, so stream, indices and item states are rebound only when the face set
 * changes, and the texture only when it differs. Each cell's Render calls BeginStates once, then
 * for each item Prepare (world transform, plus the face-set bindings and the subclass ItemStates)
 * and DrawItem (texture bind and one indexed triangle list), then EndStates. The solid cell sorts
 * its vector lazily, while the alpha and effect cells take the far-first order of their multimaps.
 * The effect cell also draws hooked items in a second pass, wrapped in their hook's calls. Clear
 * empties a cell and drops both caches, so the next draw rebinds everything.
 */
#include "engine/fx/QelFixedRenderCell.h"

#include <algorithm>

#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxParticleVertex.h"
#include "engine/mesh/QelCpuMeshEntity.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneNode.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// Both first arguments of stage 0 are the texture, and only the ops and second arguments vary.
// Each call writes all six states, so nothing of a previous cell's stage 0 survives.
void SetStage0(plat::d3d::Device* d, uint32_t colorOp, uint32_t colorArg2, uint32_t alphaOp, uint32_t alphaArg2) {
    d->SetTextureStageState(0, TSS_COLOROP, colorOp);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_COLORARG2, colorArg2);
    d->SetTextureStageState(0, TSS_ALPHAOP, alphaOp);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d->SetTextureStageState(0, TSS_ALPHAARG2, alphaArg2);
}

// The states every cell's end leaves: the texture factor white, blending, the stage-0 alpha
// and the alpha test off, culling back, lighting and fog off.
void EndCommon(plat::d3d::Device* d) {
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
}

}  // namespace

// A null sub-mesh gives an item with null pointers, distance 0 and key 0. Prepare skips such an
// item. The alpha list would keep it under key 0, and the effect list drops it.
QelFixedRenderItem QelFixedRenderItem::Of(QelSubMesh* sub) {
    QelFixedRenderItem item;
    item.sub = sub;
    if (!sub) return item;
    item.entity = sub->GetEntity();
    item.face = sub->GetMaterial();
    item.distance = sub->GetDistanceSq();
    item.texture = QelRscHandle<QelMeshTxtr>(sub->GetTexture(QelSubMesh::kDiffuse));
    return item;
}

// ---- Shared steps ----

QelFixedRenderCell::QelFixedRenderCell() : m_pDevice(QelRender::GetD3DDevice()) {}

// The constructor may run before the render device exists. Each Render calls this first and
// returns early while the device is still null, which lets the other methods use m_pDevice
// directly.
plat::d3d::Device* QelFixedRenderCell::GetDevice() {
    if (!m_pDevice) m_pDevice = QelRender::GetD3DDevice();
    return m_pDevice;
}

// Forgetting both caches makes the next Prepare rebind stream, indices and item states, and the
// next BindTexture rebind its texture, even when the pointers match.
void QelFixedRenderCell::Clear() {
    m_pLastFace = nullptr;
    m_pLastTexture = nullptr;
}

// Only for skinned entities does the dynamic_cast pick a simple buffer's device copy. Any other
// buffer type, or a simple buffer without a device copy, streams its own D3D buffer at the
// buffer's stride.
void QelFixedRenderCell::BindVertexStream(const QelVertexBuffer& buffer, bool skinned) {
    VertexBuffer* stream = buffer.GetD3DVertexBuffer();
    if (skinned)
        if (const auto* simple = dynamic_cast<const QelSimpleVertexBuffer*>(&buffer); simple && simple->GetDeviceBuffer())
            stream = simple->GetDeviceBuffer();
    m_pDevice->SetStreamSource(0, stream, 0, buffer.GetStride());
}

void QelFixedRenderCell::BindIndices(const QelMaterialInfo& face) { m_pDevice->SetIndices(face.m_pIndexBuffer); }

void QelFixedRenderCell::SetCull(const QelMaterialInfo& face) {
    m_pDevice->SetRenderState(RS_CULLMODE, face.m_bTwoSided ? CULL_NONE : CULL_CCW);
}

// The cache compares raw texture pointers, so a run of items with the same texture, or with none,
// binds only once. Touch runs only on an actual bind.
void QelFixedRenderCell::BindTexture(const QelFixedRenderItem& item) {
    const QelRscHandle<QelMeshTxtr>& texture = item.texture;
    if (texture.GetPtr() == m_pLastTexture) return;
    if (texture) texture->Touch();
    m_pDevice->SetTexture(0, texture ? texture->GetTexture() : nullptr);
    m_pLastTexture = texture.GetPtr();
}

// The world transform is written for every item, because entities sharing a face set differ in
// placement. Only the face-set bindings are cached.
const QelVertexBuffer* QelFixedRenderCell::Prepare(const QelFixedRenderItem& item, bool setFVF) {
    QelMeshEntity* entity = item.entity;
    if (!entity || !item.face || !item.sub) return nullptr;
    const QelVertexBuffer* buffer = entity->GetVertexBuffer(*item.sub);
    if (!buffer) return nullptr;
    const bool skinned = entity->GetBoneCount(*item.sub) != 0;
    // Skinned vertices are drawn with the identity world transform. A QelCpuMeshEntity refreshes
    // its vertices here: format 0 through UpdateVertex, format 1 through UpdateColorVertex, and
    // any other format is left as it is.
    if (skinned) {
        dx::Matrix identity;
        dx::MatrixIdentity(&identity);
        m_pDevice->SetTransform(TS_WORLD, &identity);
        auto* cpu = dynamic_cast<QelCpuMeshEntity*>(entity);
        if (cpu && buffer->GetFormatId() <= 1) {
            if (buffer->GetFormatId() == 0)
                cpu->UpdateVertex();
            else
                cpu->UpdateColorVertex();
        }
    } else {
        QelSceneNode* node = entity->GetOwner();
        dx::Matrix world;
        if (node)
            world = node->GetWorldMatrix();
        else
            dx::MatrixIdentity(&world);
        m_pDevice->SetTransform(TS_WORLD, &world);
    }
    // This comparison is what makes the solid cell's sort pay off: once items are grouped, each
    // face set binds once per pass. setFVF is false for the cells whose ItemStates sets the FVF
    // itself.
    if (item.face != m_pLastFace) {
        BindVertexStream(*buffer, skinned);
        BindIndices(*item.face);
        if (setFVF) m_pDevice->SetFVF(buffer->GetFVF());
        ItemStates(item);
        m_pLastFace = item.face;
    }
    return buffer;
}

// Draws the face set's primitive count of triangles from index 0, with the whole buffer's vertex
// count as the vertex range.
void QelFixedRenderCell::DrawItem(const QelFixedRenderItem& item, const QelVertexBuffer& buffer) {
    BindTexture(item);
    m_pDevice->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, buffer.GetVertexCount(), 0, item.face->m_nPrimitiveCount);
}

// ---- Solid ----

QelFixedSolidRenderCell::QelFixedSolidRenderCell() { m_Items.reserve(100); }

void QelFixedSolidRenderCell::Clear() {
    QelFixedRenderCell::Clear();
    m_Items.clear();
}

// Adding only marks the list unsorted, and the sort waits for the next Render, so many adds cost
// one sort.
void QelFixedSolidRenderCell::AddItem(QelFixedRenderItem item) {
    m_Items.push_back(std::move(item));
    m_bSortNeeded = true;
}

// Matches by sub-mesh pointer and erases the first match only, so a sub-mesh added twice leaves
// one copy.
void QelFixedSolidRenderCell::RemoveItem(const QelFixedRenderItem& item) {
    auto it = std::find_if(m_Items.begin(), m_Items.end(), [&](const QelFixedRenderItem& i) { return i.sub == item.sub; });
    if (it == m_Items.end()) return;
    m_Items.erase(it);
    m_bSortNeeded = true;
}

void QelFixedSolidRenderCell::Render(QelCamera* camera) {
    if (m_Items.empty() || !GetDevice()) return;
    if (m_bSortNeeded) {
        // Items group by face-set pointer (std::less gives a total order over unrelated pointers),
        // then by key, then nearest first. stable_sort keeps the add order among equal items. Two
        // items on one face set at distances 9 and 4 draw the 4 first.
        std::stable_sort(m_Items.begin(), m_Items.end(), [](const QelFixedRenderItem& a, const QelFixedRenderItem& b) {
            if (a.face != b.face) return std::less<const void*>()(a.face, b.face);
            if (a.key != b.key) return a.key < b.key;
            return a.distance < b.distance;
        });
        m_bSortNeeded = false;
    }
    BeginStates();
    for (const QelFixedRenderItem& item : m_Items) {
        const QelVertexBuffer* buffer = Prepare(item, true);
        if (!buffer) continue;
        // The shading flag lights the piece up: its texture doubled.
        if (item.entity->GetShadingFlag()) {
            m_pDevice->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
            m_pDevice->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE2X);
            m_pDevice->SetTextureStageState(0, TSS_COLORARG2, TA_TFACTOR);
        } else {
            // These stage-0 colour states override what BeginStates set and are written for every
            // item, unlike the face-cached states.
            m_pDevice->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
            m_pDevice->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        }
        DrawItem(item, *buffer);
    }
    EndStates();
}

// Lighting and fog on, blending off, stage 0 texture times diffuse for colour and alpha. Stage 1
// is left with no texture bound.
void QelFixedSolidRenderCell::BeginStates() {
    plat::d3d::Device* d = m_pDevice;
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_LIGHTING, 1);
    d->SetRenderState(RS_FOGENABLE, 1);
    SetStage0(d, TOP_MODULATE, TA_DIFFUSE, TOP_MODULATE, TA_DIFFUSE);
    d->SetTexture(1, nullptr);
}

// Unbinding both stages leaves the device out of step with the texture cache, so that cache is
// reset. m_pLastFace is kept, so the next pass rebinds stream and indices only if its first face
// set differs.
void QelFixedSolidRenderCell::EndStates() {
    plat::d3d::Device* d = m_pDevice;
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    m_pLastTexture = nullptr;
}

// Runs only on a face-set change, so alpha testing holds per face set. With the test on, pixels
// whose alpha is below 128 are discarded.
void QelFixedSolidRenderCell::ItemStates(const QelFixedRenderItem& item) {
    SetCull(*item.face);
    if (item.face->m_bAlphaTest) {
        m_pDevice->SetRenderState(RS_ALPHATESTENABLE, 1);
        m_pDevice->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
        m_pDevice->SetRenderState(RS_ALPHAREF, 128);
    } else {
        m_pDevice->SetRenderState(RS_ALPHATESTENABLE, 0);
    }
}

// ---- Alpha ----

void QelFixedAlphaRenderCell::Clear() {
    QelFixedRenderCell::Clear();
    m_Items.clear();
}

// Keyed by the squared distance the queue stored. The greater<float> order draws farthest first,
// and equal distances keep their insertion order.
void QelFixedAlphaRenderCell::AddItem(QelFixedRenderItem item) {
    const float key = item.distance;
    m_Items.emplace(key, std::move(item));
}

// Of reads the distance again, so an item whose distance changed after it was added is not found
// here.
void QelFixedAlphaRenderCell::RemoveItem(const QelFixedRenderItem& item) { m_Items.erase(item.distance); }

void QelFixedAlphaRenderCell::Render(QelCamera* camera) {
    if (m_Items.empty() || !GetDevice()) return;
    BeginStates();
    for (const auto& [distance, item] : m_Items)
        if (const QelVertexBuffer* buffer = Prepare(item, false)) DrawItem(item, *buffer);
    EndStates();
}

// Source-alpha blending. Stage 0 colour is texture times diffuse, and alpha is texture times the
// texture factor's alpha, which ItemStates sets per face set.
void QelFixedAlphaRenderCell::BeginStates() {
    plat::d3d::Device* d = m_pDevice;
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    SetStage0(d, TOP_MODULATE, TA_DIFFUSE, TOP_MODULATE, TA_TFACTOR);
    d->SetRenderState(RS_LIGHTING, 1);
    d->SetRenderState(RS_FOGENABLE, 1);
    d->SetTexture(1, nullptr);
}

void QelFixedAlphaRenderCell::EndStates() { EndCommon(m_pDevice); }

// The FVF is set here because Prepare runs with setFVF false. A transparent entity with alpha 200
// gets factor 0xC8000000, which scales texture alpha by 200/255, and an alpha reference of 199.
void QelFixedAlphaRenderCell::ItemStates(const QelFixedRenderItem& item) {
    plat::d3d::Device* d = m_pDevice;
    const QelVertexBuffer* buffer = item.entity->GetVertexBuffer(*item.sub);
    d->SetFVF(buffer->GetFVF());
    SetCull(*item.face);
    if (item.entity->IsTransparent()) {
        const uint32_t alpha = item.entity->GetAlphaValue();
        d->SetRenderState(RS_TEXTUREFACTOR, alpha << 24);
        d->SetRenderState(RS_ALPHATESTENABLE, 1);
        d->SetRenderState(RS_ALPHAREF, alpha == 128 ? 128 : alpha - 1);
    } else if (item.face->m_bAlpha) {
        d->SetRenderState(RS_ALPHATESTENABLE, 0);
        d->SetRenderState(RS_TEXTUREFACTOR, 0x80000000u);
    } else {
        d->SetRenderState(RS_TEXTUREFACTOR, 0x0000FFFFu);
    }
}

// ---- Effect meshes ----

void QelFixedFxRenderCell::Clear() {
    QelFixedRenderCell::Clear();
    m_Items.clear();
    m_Hooked.clear();
    // Forgetting the blend cache makes the first material after a clear always write its blend
    // states.
    m_bBlendSet = false;
}

// Both lists use the far-first distance order of the alpha cell.
void QelFixedFxRenderCell::AddItem(QelFixedRenderItem item) {
    const QelFxMaterial* material = item.entity ? item.entity->GetFxMaterial() : nullptr;
    if (!material) return;
    const float key = item.distance;
    (material->hook ? m_Hooked : m_Items).emplace(key, std::move(item));
}

// The plain list is tried first, and the hooked list only when nothing was erased there. A
// distance present in both lists is removed from the plain one alone.
void QelFixedFxRenderCell::RemoveItem(const QelFixedRenderItem& item) {
    if (m_Items.erase(item.distance) == 0) m_Hooked.erase(item.distance);
}

// Each list gets its own BeginStates/EndStates bracket, so what the plain pass leaves is reset
// before the hooks run.
void QelFixedFxRenderCell::Render(QelCamera* camera) {
    if ((m_Items.empty() && m_Hooked.empty()) || !GetDevice()) return;
    if (!m_Items.empty()) {
        BeginStates();
        for (const auto& [distance, item] : m_Items)
            if (const QelVertexBuffer* buffer = Prepare(item, false)) DrawItem(item, *buffer);
        EndStates();
    }
    if (m_Hooked.empty()) return;
    // The variant choice is read once per pass, so every hooked item in the pass uses the same set
    // of hook calls.
    const QelRender* render = QelRender::GetInstance();
    const bool variant = render && render->m_bDrawHookVariant;
    BeginStates();
    for (const auto& [distance, item] : m_Hooked) {
        // Hooked items skip Prepare: no world transform or skinning update happens here.
        // ItemStates runs for every item rather than per face set, and the texture is bound before
        // the hook's Begin.
        const QelFxMaterial* material = item.entity ? item.entity->GetFxMaterial() : nullptr;
        if (!material || !material->hook || !item.face || !item.sub) continue;
        const QelVertexBuffer* buffer = item.entity->GetVertexBuffer(*item.sub);
        if (!buffer) continue;
        QelFxDrawHook* hook = material->hook;
        BindTexture(item);
        ItemStates(item);
        variant ? hook->BeginVariant() : hook->Begin();
        variant ? hook->ApplyVariant(camera) : hook->Apply(camera);
        // Only stream and indices are face-cached here. The FVF is set for every item, after the
        // hook's Apply.
        if (item.face != m_pLastFace) {
            BindVertexStream(*buffer, item.entity->GetBoneCount(*item.sub) != 0);
            BindIndices(*item.face);
            m_pLastFace = item.face;
        }
        m_pDevice->SetFVF(buffer->GetFVF());
        m_pDevice->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, buffer->GetVertexCount(), 0,
                                        item.face->m_nPrimitiveCount);
        variant ? hook->EndVariant() : hook->End();
    }
    EndStates();
}

// Depth writes off and no culling for the pass. TTFF_COUNT2 makes stage 0 run its texture
// coordinates through the texture matrix that ItemStates sets.
void QelFixedFxRenderCell::BeginStates() {
    plat::d3d::Device* d = m_pDevice;
    d->SetRenderState(RS_ZWRITEENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetTexture(1, nullptr);
    d->SetRenderState(RS_LIGHTING, 1);
    d->SetRenderState(RS_FOGENABLE, 1);
}

// Restores z-writes and culling, and sets both stages to texture times current colour with texture
// alpha, regardless of what the pass started with.
void QelFixedFxRenderCell::EndStates() {
    plat::d3d::Device* d = m_pDevice;
    d->SetRenderState(RS_ZWRITEENABLE, 1);
    d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_CULLMODE, CULL_CCW);
    d->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    for (uint32_t stage = 0; stage < 2; ++stage) {
        d->SetTextureStageState(stage, TSS_COLOROP, TOP_MODULATE);
        d->SetTextureStageState(stage, TSS_COLORARG1, TA_TEXTURE);
        d->SetTextureStageState(stage, TSS_COLORARG2, TA_CURRENT);
        d->SetTextureStageState(stage, TSS_ALPHAOP, TOP_SELECTARG1);
        d->SetTextureStageState(stage, TSS_ALPHAARG1, TA_TEXTURE);
    }
    d->SetRenderState(RS_LIGHTING, 0);
    d->SetRenderState(RS_FOGENABLE, 0);
}

// Without an effect material the item gets additive ONE/ONE blending, colour from the texture and
// alpha as texture times diffuse. Forgetting the blend cache makes the next material rewrite its
// pair.
void QelFixedFxRenderCell::ItemStates(const QelFixedRenderItem& item) {
    plat::d3d::Device* d = m_pDevice;
    const QelFxMaterial* material = item.entity->GetFxMaterial();
    if (!material) {
        d->SetRenderState(RS_SRCBLEND, BLEND_ONE);
        d->SetRenderState(RS_DESTBLEND, BLEND_ONE);
        SetStage0(d, TOP_SELECTARG1, TA_DIFFUSE, TOP_MODULATE, TA_DIFFUSE);
        m_bBlendSet = false;
        return;
    }
    // The material's z-write flag overrides the pass's depth-write-off for this item and the items
    // after it, until another item writes it again.
    d->SetRenderState(RS_ZWRITEENABLE, material->zWrite);
    // The blend pair is written only when it differs from the last pair this cell wrote.
    if (!m_bBlendSet || m_LastBlend[0] != material->srcBlend || m_LastBlend[1] != material->destBlend) {
        d->SetRenderState(RS_SRCBLEND, material->srcBlend);
        d->SetRenderState(RS_DESTBLEND, material->destBlend);
        m_LastBlend[0] = material->srcBlend;
        m_LastBlend[1] = material->destBlend;
        m_bBlendSet = true;
    }
    // A colour track from a file can make a channel NaN, which packs as 0.
    const uint32_t factor = QelFxPackColor(material->r, material->g, material->b, material->a);
    d->SetRenderState(RS_TEXTUREFACTOR, factor);
    SetStage0(d, material->colorOp, TA_TFACTOR, material->alphaOp, TA_TFACTOR);
    // An identity matrix with u and v in _31 and _32 shifts 2D texture coordinates. With u 0.25, a
    // coordinate of 0.5 samples at 0.75.
    dx::Matrix offset;
    dx::MatrixIdentity(&offset);
    offset._31 = material->u;
    offset._32 = material->v;
    d->SetTransform(TS_TEXTURE0, &offset);
}

// ---- Extra ----

void QelFixedExtraRenderCell::Clear() {
    QelFixedRenderCell::Clear();
    m_Items.clear();
}

// Items draw in add order with no sort, and RemoveItem keeps them until Clear.
void QelFixedExtraRenderCell::Render(QelCamera* camera) {
    if (m_Items.empty() || !GetDevice()) return;
    BeginStates();
    for (const QelFixedRenderItem& item : m_Items)
        if (const QelVertexBuffer* buffer = Prepare(item, false)) DrawItem(item, *buffer);
    EndStates();
}

// Colour is the texture alone and alpha is texture times factor alpha, kept at 128 or above, then
// blended. The blend cache is forgotten because the source-alpha pair was just written outside it.
void QelFixedExtraRenderCell::BeginStates() {
    plat::d3d::Device* d = m_pDevice;
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    SetStage0(d, TOP_SELECTARG1, TA_DIFFUSE, TOP_MODULATE, TA_TFACTOR);
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
    d->SetRenderState(RS_ALPHAREF, 128);
    d->SetRenderState(RS_LIGHTING, 1);
    d->SetRenderState(RS_FOGENABLE, 1);
    d->SetTexture(1, nullptr);
    m_bBlendSet = false;
}

void QelFixedExtraRenderCell::EndStates() { EndCommon(m_pDevice); }

// The factor is white with the entity's alpha in the top byte, so alpha 200 gives 0xC8FFFFFF. Only
// face sets flagged alpha take their blend pair from the entity; the others keep the pass's pair
// or the last pair written.
void QelFixedExtraRenderCell::ItemStates(const QelFixedRenderItem& item) {
    plat::d3d::Device* d = m_pDevice;
    d->SetFVF(item.entity->GetVertexBuffer(*item.sub)->GetFVF());
    SetCull(*item.face);
    d->SetRenderState(RS_TEXTUREFACTOR, uint32_t(item.entity->GetAlphaValue()) << 24 | 0xFFFFFFu);
    if (!item.face->m_bAlpha) return;
    const uint32_t src = item.entity->GetSrcBlend();
    const uint32_t dst = item.entity->GetDestBlend();
    if (m_bBlendSet && m_LastBlend[0] == src && m_LastBlend[1] == dst) return;
    d->SetRenderState(RS_SRCBLEND, src);
    d->SetRenderState(RS_DESTBLEND, dst);
    m_LastBlend[0] = src;
    m_LastBlend[1] = dst;
    m_bBlendSet = true;
}
