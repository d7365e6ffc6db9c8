#pragma once
// One drawable piece of a mesh entity, as the render queue and its groups see it: its entity
// and geometry part, its textures, the flags that choose its passes, its container index, and
// what the queue writes every frame (the squared camera distance, the shader id and pass it is
// drawn with). It owns its two draw records: the colour one and the shadow one, made by the
// queue on the piece's first visit and kept across frames.
//
// The records are published with an atomic exchange, because the worker pool's threads add
// entities at once: a thread that finds a record already there uses it. Releasing a record
// first asks the group that holds it to drop it, under that group's lock, so no group draws a
// freed record; the destructor releases both.
//
// The mesh subsystem's sub-mesh class implements the getters over its texture handles and
// material record.
#include <atomic>
#include <cstdint>

#include "platform/render/Device.h"

class QelMeshEntity;
class QelMaterialInfo;
struct QelRenderMeshItem;

class QelSubMesh {
public:
    enum RenderEntry : int { kColourEntry = 0, kShadowEntry = 1 };

    QelSubMesh() = default;
    virtual ~QelSubMesh();
    QelSubMesh(const QelSubMesh&) = delete;
    QelSubMesh& operator=(const QelSubMesh&) = delete;

    // ---- What the queue and the groups read ----
    virtual QelMeshEntity* GetEntity() const = 0;
    virtual const QelMaterialInfo* GetMaterial() const = 0;
    virtual plat::d3d::BaseTexture* GetDiffuseTexture() const = 0;
    virtual plat::d3d::BaseTexture* GetMembraneBumpTexture() const = 0;
    virtual plat::d3d::BaseTexture* GetBumpTexture() const = 0;
    virtual plat::d3d::BaseTexture* GetSkinTexture() const = 0;
    // The glow meshes' UV-animation texture (null without one), its current offset and the
    // blend value.
    virtual plat::d3d::BaseTexture* GetUvAnimTexture() const = 0;
    virtual void GetUvOffset(float* u, float* v) const = 0;
    virtual float GetUvBlend() const = 0;
    // The two mix-map flags and the three flags behind skin divide, map blend and the glow
    // variant.
    virtual bool GetFlagA() const = 0;
    virtual bool GetFlagB() const = 0;
    virtual bool GetSkinDivideFlag() const = 0;
    virtual bool GetMapBlendFlag() const = 0;
    virtual bool GetGlowVariantFlag() const = 0;
    // 0 or 1: the container of its group that draws it.
    virtual uint8_t GetContainerIndex() const = 0;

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
    float m_fDistanceSq = 0.0f;
    int32_t m_nShaderId = -1;
    int32_t m_nPassIndex = -1;
    std::atomic<QelRenderMeshItem*> m_pRenderEntries[2] = {nullptr, nullptr};
};
