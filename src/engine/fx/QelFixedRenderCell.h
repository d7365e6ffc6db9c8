#pragma once
// The fixed-function render cells: the simple render queue's four draw lists on machines that
// skin on the processor. Each keeps the pieces of one kind, sets the device states of its kind
// once per pass and draws every piece with one indexed triangle list: the solid cell sorted by
// face set, the alpha cell and the effect cell from far to near, and the extra cell (the
// static list) in the order given.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/mesh/QelSubMeshDrawList.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelRscHandle.h"
#include "platform/render/Device.h"

class QelMeshEntity;
class QelMaterialInfo;
class QelVertexBuffer;

// One queued piece: its entity, its face set, the squared camera distance the queue stored,
// its diffuse texture (counted) and a second sort key the queue leaves 0.
struct QelFixedRenderItem {
    QelSubMesh* sub = nullptr;
    QelMeshEntity* entity = nullptr;
    const QelMaterialInfo* face = nullptr;
    float distance = 0.0f;
    QelRscHandle<QelMeshTxtr> texture;
    uint32_t key = 0;

    // From a sub-mesh; an item without entity or face set when the sub-mesh has none.
    static QelFixedRenderItem Of(QelSubMesh* sub);
};

class QelFixedRenderCell : public QelSubMeshDrawList {
public:
    // Position, normal and one texture coordinate set.
    static constexpr uint32_t kFVF = 0x112;

    QelFixedRenderCell();
    void Clear() override;
    void Add(QelSubMesh* sub) override { AddItem(QelFixedRenderItem::Of(sub)); }
    void Remove(QelSubMesh* sub) override { RemoveItem(QelFixedRenderItem::Of(sub)); }
    void Draw(QelCamera* camera) override { Render(camera); }

    virtual void AddItem(QelFixedRenderItem item) = 0;
    virtual void RemoveItem(const QelFixedRenderItem& item) = 0;
    virtual void Render(QelCamera* camera) = 0;

protected:
    virtual void BeginStates() = 0;
    virtual void EndStates() = 0;
    // Stream 0: a skinned entity's skinned output when it has one, else the buffer.
    void BindVertexStream(const QelVertexBuffer& buffer, bool skinned);
    void BindIndices(const QelMaterialInfo& face);
    virtual void ItemStates(const QelFixedRenderItem& item) = 0;
    void BindTexture(const QelFixedRenderItem& item);
    // Cull none for a two-sided face set, else counter-clockwise.
    void SetCull(const QelMaterialInfo& face);

    // Steps 1 and 2 of every draw: the world transform (identity for a skinned entity, which
    // is skinned here when it skins on the processor) and, on a new face set, the stream,
    // the indices and the item states. The buffer drawn from; null when there is none.
    const QelVertexBuffer* Prepare(const QelFixedRenderItem& item, bool setFVF);
    void DrawItem(const QelFixedRenderItem& item, const QelVertexBuffer& buffer);
    plat::d3d::Device* GetDevice();

    plat::d3d::Device* m_pDevice;
    uint32_t m_nFVF = kFVF;
    const QelMaterialInfo* m_pLastFace = nullptr;
    const QelMeshTxtr* m_pLastTexture = nullptr;
};

class QelFixedSolidRenderCell : public QelFixedRenderCell {
public:
    QelFixedSolidRenderCell();
    void Clear() override;
    void AddItem(QelFixedRenderItem item) override;
    void RemoveItem(const QelFixedRenderItem& item) override;
    void Render(QelCamera* camera) override;
    const std::vector<QelFixedRenderItem>& GetItems() const { return m_Items; }

protected:
    void BeginStates() override;
    void EndStates() override;
    void ItemStates(const QelFixedRenderItem& item) override;

    std::vector<QelFixedRenderItem> m_Items;
    bool m_bSortNeeded = false;
};

// Ordered by distance, farthest first.
using QelFixedDistanceList = std::multimap<float, QelFixedRenderItem, std::greater<float>>;

class QelFixedAlphaRenderCell : public QelFixedRenderCell {
public:
    void Clear() override;
    void AddItem(QelFixedRenderItem item) override;
    // Every item with the same distance key goes.
    void RemoveItem(const QelFixedRenderItem& item) override;
    void Render(QelCamera* camera) override;
    const QelFixedDistanceList& GetItems() const { return m_Items; }

protected:
    void BeginStates() override;
    void EndStates() override;
    void ItemStates(const QelFixedRenderItem& item) override;

    QelFixedDistanceList m_Items;
};

class QelFixedFxRenderCell : public QelFixedRenderCell {
public:
    void Clear() override;
    // Into the hooked list when the entity's effect material has a draw hook; an entity
    // without an effect material is not kept.
    void AddItem(QelFixedRenderItem item) override;
    void RemoveItem(const QelFixedRenderItem& item) override;
    void Render(QelCamera* camera) override;
    const QelFixedDistanceList& GetItems() const { return m_Items; }
    const QelFixedDistanceList& GetHookedItems() const { return m_Hooked; }

protected:
    void BeginStates() override;
    void EndStates() override;
    void ItemStates(const QelFixedRenderItem& item) override;

    QelFixedDistanceList m_Items;
    QelFixedDistanceList m_Hooked;
    uint32_t m_LastBlend[2] = {0, 0};
    bool m_bBlendSet = false;
};

class QelFixedExtraRenderCell : public QelFixedRenderCell {
public:
    void Clear() override;
    void AddItem(QelFixedRenderItem item) override { m_Items.push_back(std::move(item)); }
    // The extra cell keeps what it was given until it is cleared.
    void RemoveItem(const QelFixedRenderItem& item) override {}
    void Render(QelCamera* camera) override;
    const std::vector<QelFixedRenderItem>& GetItems() const { return m_Items; }

protected:
    void BeginStates() override;
    void EndStates() override;
    void ItemStates(const QelFixedRenderItem& item) override;

    std::vector<QelFixedRenderItem> m_Items;
    uint32_t m_LastBlend[2] = {0, 0};
    bool m_bBlendSet = false;
};
