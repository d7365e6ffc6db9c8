/*
 * Keeps a sub-mesh's textures, their names, its scroll and its draw records. Setters store a name
 * through NameOf, then Assign loads it from the shared texture manager into the handle at slot
 * minus one; the diffuse setter adds the fallback. PublishRenderEntry fills the two draw records
 * and ReleaseRenderEntries empties them.
 */
#include "engine/mesh/QelSubMesh.h"

#include "common/log/QelLog.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "platform/time/Clock.h"

namespace {

constexpr char16_t kFallbackTexture[] = u"null.bmp";

}  // namespace

QelSubMesh::QelSubMesh() : m_nScrollTime(plat::GetTickCount()) {}

QelSubMesh::~QelSubMesh() {
    m_nLiveMarker = 0;
    ReleaseRenderEntries();
}

// Slot to name index: 1 diffuse to 0, 2 "_s" to 1, 3 normal to 6, 4 "_un"/"_en" to 2, 5 "_x" to 5,
// 6 glow to 4, 7 "_r" to 3; index 7 is never reached.
MoString& QelSubMesh::NameOf(Slot slot) {
    // The names keep their own order.
    static constexpr int kNameIndex[8] = {0, 0, 1, 6, 2, 5, 4, 3};
    return m_Names[kNameIndex[slot]];
}

void QelSubMesh::Assign(Slot slot, const MoString& name) {
    QelMeshTxtrMgr* textures = QelMeshTxtrMgr::GetInstance();
    // Without a texture manager the slot gets an empty handle, so its texture is dropped.
    QelRscHandle<QelMeshTxtr> loaded =
        textures ? textures->LoadTxtr(name, m_bDynamicTextures != 0) : QelRscHandle<QelMeshTxtr>();
    // The same texture leaves the slot's count alone; another one takes the slot's place.
    m_Textures[slot - 1] = loaded;
}

bool QelSubMesh::SetDiffuse(const MoString& name, bool storeName, const char16_t* emptyLine) {
    if (name.empty()) {
        QelLogPrintf(plat::RuntimeFormat(emptyLine));
        return false;
    }
    if (storeName) NameOf(kDiffuse) = name;
    Assign(kDiffuse, name);
    // A name that loads nothing falls back; the answer is false only when the fallback fails as
    // well.
    if (!HasTexture(kDiffuse)) Assign(kDiffuse, kFallbackTexture);
    return HasTexture(kDiffuse);
}

bool QelSubMesh::SetDiffuseTex(const MoString& name) {
    return SetDiffuse(name, true, u"[QelSubMesh::SetDiffuseTex] strTex is Null");
}

bool QelSubMesh::ReplaceDiffuseTexPtr(const MoString& name) {
    return SetDiffuse(name, false, u"[QelSubMesh::ReplaceDiffuseTexPtr] strTex is Null");
}

bool QelSubMesh::SetSecondary(Slot slot, const MoString& name) {
    if (name.empty()) return false;
    NameOf(slot) = name;
    Assign(slot, name);
    return true;
}

void QelSubMesh::AdvanceScroll(float* u, float* v) {
    const uint32_t now = plat::GetTickCount();
    // The unsigned difference stays right across a tick-count wrap. Worked: 500 ms at speed 0.3
    // adds 0.15, so 0.9 becomes 1.05 and then 0.05; only one 1.0 comes off, so a step adding more
    // than 1.0 leaves the offset above 1.0.
    const float seconds = float(now - m_nScrollTime) * 0.001f;
    m_fScrollU += m_fScrollSpeedU * seconds;
    if (m_fScrollU > 1.0f) m_fScrollU -= 1.0f;
    m_fScrollV += m_fScrollSpeedV * seconds;
    if (m_fScrollV > 1.0f) m_fScrollV -= 1.0f;
    m_nScrollTime = now;
    m_fScrollFactor = kScrollFactor;
    if (u) *u = m_fScrollU;
    if (v) *v = m_fScrollV;
}

// No owner counts as not skinned.
void QelSubMesh::SetSkinned() { m_nSkinned = m_pOwner && m_pOwner->GetEntityBoneCount() != 0 ? 1 : 0; }

void QelSubMesh::SetMaterial(QelMaterialInfo* material) {
    m_pMaterial = material;
    SetSkinned();
}

void QelSubMesh::GetWorldMatrix(plat::d3dx::Matrix* out) {
    if (m_pOwner)
        m_pOwner->GetWorldMatrix(out, *this);
    else
        plat::d3dx::MatrixIdentity(out);
}

void QelSubMesh::GetNodeWorldMatrix(plat::d3dx::Matrix* out) {
    QelSceneNode* node = m_pOwner ? m_pOwner->GetOwner() : nullptr;
    if (node)
        *out = node->GetWorldMatrix();
    else
        plat::d3dx::MatrixIdentity(out);
}

QelRenderMeshItem* QelSubMesh::PublishRenderEntry(RenderEntry entry, QelRenderMeshItem* item) {
    QelRenderMeshItem* expected = nullptr;
    // Stores the item only while the entry is empty; when it is not, expected receives the record
    // already there, which is what comes back.
    if (m_pRenderEntries[entry].compare_exchange_strong(expected, item, std::memory_order_acq_rel,
                                                         std::memory_order_acquire))
        return item;
    return expected;
}

void QelSubMesh::ReleaseRenderEntries() {
    // Exchanging to null before the release means each record is released once, even if this runs
    // a second time.
    for (auto& slot : m_pRenderEntries)
        if (QelRenderMeshItem* item = slot.exchange(nullptr, std::memory_order_acq_rel)) QelRenderMeshItem::Release(item);
}
