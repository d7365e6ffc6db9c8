#pragma once
// One drawable piece of a mesh entity: one sub-mesh record of the mesh (its index data, flags
// and texture names) with up to seven textures, each a counted handle on a mesh texture
// shared by name, the names they were set from, a texture-coordinate scroll, its skinned
// flag, and the two draw records of the render queue.
//
// Texture slots: 1 diffuse (with the "null.bmp" fallback), 2 the "_s" texture, 3 the normal
// map, 4 the "_un" or "_en" texture, 5 the "_x" texture, 6 the glow texture, 7 the "_r"
// texture. A setter given the texture its slot holds changes no count.
//
// What the render queue and its groups read are the virtual getters; they stay virtual for
// the queue's tests, which drive it with sub-meshes of their own. The queue writes the
// squared camera distance, the shader id and the pass every frame.
//
// Draw records are published with an atomic exchange, because the worker pool's threads add
// entities at once: a thread that finds a record already there uses it. Releasing a record
// first asks the group that holds it to drop it, under that group's lock, so no group draws a
// freed record; the destructor releases both.
//
// No lock of its own: the owner entity's lock guards the list that holds it.
#include <atomic>
#include <cstdint>

#include "common/string/MoString.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelRscHandle.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

class QelMeshEntity;
class QelMaterialInfo;
struct QelRenderMeshItem;

class QelSubMesh {
public:
    enum RenderEntry : int { kColourEntry = 0, kShadowEntry = 1 };
    // The slots, 1 to 7, and the names they keep.
    enum Slot : int { kDiffuse = 1, kSpecular = 2, kNormal = 3, kSkin = 4, kCross = 5, kGlow = 6, kReflect = 7 };
    static constexpr uint32_t kLiveMarker = 0x12345699;
    static constexpr float kScrollSpeedV = 0.3f;
    static constexpr float kScrollFactor = 0.5f;

    // The scroll time from the tick count.
    QelSubMesh();
    // The marker to 0, the draw records released, then the names and the handles.
    virtual ~QelSubMesh();
    QelSubMesh(const QelSubMesh&) = delete;
    QelSubMesh& operator=(const QelSubMesh&) = delete;

    // ---- What the queue and the groups read ----
    virtual QelMeshEntity* GetEntity() const { return m_pOwner; }
    virtual const QelMaterialInfo* GetMaterial() const { return m_pMaterial; }
    virtual plat::d3d::BaseTexture* GetDiffuseTexture() const { return TextureOf(kDiffuse); }
    virtual plat::d3d::BaseTexture* GetMembraneBumpTexture() const { return TextureOf(kCross); }
    virtual plat::d3d::BaseTexture* GetBumpTexture() const { return TextureOf(kNormal); }
    virtual plat::d3d::BaseTexture* GetSkinTexture() const { return TextureOf(kSkin); }
    // The glow meshes' scrolling texture (null without one), its current offset and the
    // blend value.
    virtual plat::d3d::BaseTexture* GetUvAnimTexture() const { return TextureOf(kGlow); }
    virtual void GetUvOffset(float* u, float* v) const {
        *u = m_fScrollU;
        *v = m_fScrollV;
    }
    virtual float GetUvBlend() const { return m_fScrollFactor; }
    // The two mix-map flags: the sub-mesh holds its "_s" and its "_r" texture.
    virtual bool GetFlagA() const { return HasTexture(kSpecular); }
    virtual bool GetFlagB() const { return HasTexture(kReflect); }
    // Skin divide: the sub-mesh holds its "_un"/"_en" texture. Map blend and the glow variant
    // are tied to no stored value of the sub-mesh.
    virtual bool GetSkinDivideFlag() const { return HasTexture(kSkin); }
    virtual bool GetMapBlendFlag() const { return false; }
    virtual bool GetGlowVariantFlag() const { return false; }
    // 0 or 1: the container of its group that draws it (its skinned flag).
    virtual uint8_t GetContainerIndex() const { return m_nSkinned ? 1 : 0; }

    // ---- Textures ----
    // An empty name: "[QelSubMesh::SetDiffuseTex] strTex is Null", false, slot and name kept.
    // Otherwise the name is stored, the texture loaded (the "null.bmp" texture when it
    // cannot be), and the answer is whether slot 1 holds a texture.
    bool SetDiffuseTex(const MoString& name);
    // The same without storing the name.
    bool ReplaceDiffuseTexPtr(const MoString& name);
    // An empty name is false without a line; otherwise the name is stored and the texture
    // loaded into the slot, true even when nothing loaded.
    bool SetTexS(const MoString& name) { return SetSecondary(kSpecular, name); }
    bool SetNormalTex(const MoString& name) { return SetSecondary(kNormal, name); }
    bool SetTexUnEn(const MoString& name) { return SetSecondary(kSkin, name); }
    bool SetTexX(const MoString& name) { return SetSecondary(kCross, name); }
    bool SetGlowTex(const MoString& name) { return SetSecondary(kGlow, name); }
    bool SetTexR(const MoString& name) { return SetSecondary(kReflect, name); }
    // Drop the slot's texture; its name stays.
    void ReleaseDiffuseTex() { Release(kDiffuse); }
    void ReleaseTexS() { Release(kSpecular); }
    void ReleaseTexUnEn() { Release(kSkin); }
    void ReleaseTexR() { Release(kReflect); }
    // Stores a slot's name without loading (the names-only attachment).
    void SetTextureName(Slot slot, const MoString& name) { NameOf(slot) = name; }
    const MoString& GetTextureName(Slot slot) const { return const_cast<QelSubMesh*>(this)->NameOf(slot); }
    QelMeshTxtr* GetTexture(Slot slot) const { return m_Textures[slot - 1].GetPtr(); }
    bool HasTexture(Slot slot) const { return m_Textures[slot - 1].GetPtr() != nullptr; }

    // ---- The rest ----
    // One scroll step: unsigned tick difference x 0.001 s at the two speeds, 1.0 taken off
    // once from an offset above 1.0; the scroll factor back to 0.5. Answers the offset.
    void AdvanceScroll(float* u, float* v);
    // Skinned when the owner's bone count is not 0.
    void SetSkinned();
    void SetMaterial(QelMaterialInfo* material);
    // The owner's world matrix for this piece; the owner's node's world matrix.
    void GetWorldMatrix(plat::d3dx::Matrix* out);
    void GetNodeWorldMatrix(plat::d3dx::Matrix* out);
    void SetOwner(QelMeshEntity* owner) { m_pOwner = owner; }
    void SetDynamicTextures(uint8_t on) { m_bDynamicTextures = on; }
    uint8_t GetDynamicTextures() const { return m_bDynamicTextures; }
    uint32_t GetLiveMarker() const { return m_nLiveMarker; }
    int32_t GetSkinned() const { return m_nSkinned; }
    void SetScrollSpeed(float u, float v) {
        m_fScrollSpeedU = u;
        m_fScrollSpeedV = v;
    }
    void SetScrollFactor(float factor) { m_fScrollFactor = factor; }

    // ---- What the queue writes ----
    float GetDistanceSq() const { return m_fDistanceSq; }
    void SetDistanceSq(float d) { m_fDistanceSq = d; }
    int32_t GetShaderId() const { return m_nShaderId; }
    void SetShaderId(int32_t id) { m_nShaderId = id; }
    int32_t GetPassIndex() const { return m_nPassIndex; }
    void SetPassIndex(int32_t pass) { m_nPassIndex = pass; }

    // ---- The draw records ----
    QelRenderMeshItem* GetRenderEntry(RenderEntry entry) const {
        return m_pRenderEntries[entry].load(std::memory_order_acquire);
    }
    QelRenderMeshItem* GetColourCell() const { return GetRenderEntry(kColourEntry); }
    QelRenderMeshItem* GetShadowCell() const { return GetRenderEntry(kShadowEntry); }
    // Files a new record unless another thread filed one first; answers the record in place
    // (the caller frees its own when that is not it).
    QelRenderMeshItem* PublishRenderEntry(RenderEntry entry, QelRenderMeshItem* item);
    // The colour record, then the shadow record: each leaves its group, is freed and is
    // forgotten.
    void ReleaseRenderEntries();

private:
    plat::d3d::BaseTexture* TextureOf(Slot slot) const {
        QelMeshTxtr* t = m_Textures[slot - 1].GetPtr();
        return t ? t->GetTexture() : nullptr;
    }
    MoString& NameOf(Slot slot);
    // The slot gets the texture of the name (a handle it already holds stays as it is).
    void Assign(Slot slot, const MoString& name);
    bool SetDiffuse(const MoString& name, bool storeName, const char16_t* emptyLine);
    bool SetSecondary(Slot slot, const MoString& name);
    void Release(Slot slot) { m_Textures[slot - 1].Reset(); }

    uint32_t m_nLiveMarker = kLiveMarker;
    QelMeshEntity* m_pOwner = nullptr;
    QelMaterialInfo* m_pMaterial = nullptr;
    int32_t m_nReserved = 0;
    QelRscHandle<QelMeshTxtr> m_Textures[7];
    // Diffuse, "_s", "_un"/"_en", "_r", glow, "_x", normal map, and a spare that stays empty.
    MoString m_Names[8];
    uint8_t m_bDynamicTextures = 0;
    float m_fScrollU = 0.0f;
    float m_fScrollV = 0.0f;
    uint32_t m_nScrollTime = 0;
    float m_fScrollSpeedU = 0.0f;
    float m_fScrollSpeedV = kScrollSpeedV;
    float m_fScrollFactor = kScrollFactor;
    int32_t m_nSkinned = 0;
    int32_t m_nReservedPair[2] = {-1, -1};

    float m_fDistanceSq = 0.0f;
    int32_t m_nShaderId = -1;
    int32_t m_nPassIndex = -1;
    std::atomic<QelRenderMeshItem*> m_pRenderEntries[2] = {nullptr, nullptr};
};
