#pragma once
// The render cells of the Solid, Bump and FxGpu groups: each group owns one for rigid and one
// for skinned pieces. A cell keeps the records its group queued for the frame, sorts them so
// that passes, entities, textures and index buffers change as rarely as possible, sets the
// states and constants of its kind of material and issues one indexed draw per record.
//
// The solid and bump kinds light meshes through the effect's semantics; the effect kinds draw
// effect meshes with their effect material through the effect's named parameters, in entity
// name order, and leave them out of a reduced pass (a camera whose shadow mode is 0).
#include <cstdint>
#include <map>
#include <vector>

#include "common/string/MoString.h"
#include "engine/render/QelRenderCellContainer.h"
#include "platform/render/D3DXEffect.h"
#include "platform/render/D3DXMath.h"

class QelRenderGroup;
class QelShaderData;
class QelSubMesh;
class QelMeshEntity;

class QelGpuRenderCell : public QelFxRenderCellContainer {
public:
    using Matrix = plat::d3dx::Matrix;
    static constexpr size_t kReserved = 3000;

    explicit QelGpuRenderCell(QelRenderGroup* owner);
    ~QelGpuRenderCell() override = default;

    void Clear() override;
    void AddItem(QelRenderMeshItem* item) override;
    void RemoveItem(QelRenderMeshItem* item) override;
    // The number of draws issued; the third argument is not read.
    int32_t Render(QelCamera* camera, int32_t clearAfter, int32_t reserved) override;

    // Whether a goes before b: pass byte, entity, diffuse texture, face set, two-sided flag;
    // false when either has no sub-mesh.
    static bool ItemOrder(const QelRenderMeshItem* a, const QelRenderMeshItem* b);
    static void SortItems(std::vector<QelRenderMeshItem*>& items);

    const std::vector<QelRenderMeshItem*>& GetItems() const { return m_Items; }
    int32_t GetCurrentPass() const { return m_nCurrentPass; }

protected:
    virtual void BeginStateBlock();
    virtual void EndStateBlock();
    virtual bool SetEffectShader(QelRenderMeshItem* item);
    virtual bool IsRenderable(QelRenderMeshItem* item) { return true; }
    virtual void SetItemStates(QelSubMesh* sub) {}
    virtual void SetVertexStream(const QelVertexBuffer& buffer);
    virtual void SetIndexStream(const QelMaterialInfo& face);
    virtual void SetConstsForPerRender(QelCamera* camera);
    virtual void ReleaseTextures();
    virtual void SetConstsForPerItem(QelSubMesh* sub, QelRenderMeshItem* item) = 0;
    virtual void SetBonePalette(QelSubMesh* sub) {}
    virtual void SetCullState(QelSubMesh* sub);
    virtual void SetSubMeshTexture(QelSubMesh* sub) {}
    virtual void SetItemTextures(QelRenderMeshItem* item) {}

    // The constant steps of the effect kinds' fixed order.
    void SkinningStep(QelRenderMeshItem* item) override;
    void SharedConstantStep(int32_t value) override { SetConstsForPerRender(nullptr); }
    void PerCellConstantStep(QelRenderMeshItem* item, int32_t value) override;

    QelShaderData* Shader() const;
    plat::d3dx::Effect* Fx() const;
    bool IsReducedPass() const { return m_bReduced; }
    // The pass switch: EndPass and BeginPass with the kind's lines when the pass changes.
    void SwitchPass(int32_t pass, const char16_t* endFailed, const char16_t* beginFailed);
    // The entity's bone matrices into the shared palette, at most as many as the effect's
    // "JointPalette" holds, and set; `wholeEntity` ignores a merged entity's subsets.
    void WriteBonePalette(QelSubMesh* sub, bool wholeEntity);
    // The draw of one record whose states are set: streams on a new face set, commit, draw.
    // False when the record cannot be drawn (its buffer is unknown).
    bool DrawItem(QelRenderMeshItem* item, bool fxStream);
    void ForgetLast();
    // The end of a draw: textures and states released, then the records cleared or kept.
    int32_t FinishRender(int32_t clearAfter, int32_t count);

    std::vector<QelRenderMeshItem*> m_Items;
    QelRenderGroup* m_pOwner;
    plat::d3d::Device* m_pDevice;
    int32_t m_nCurrentPass = -1;
    const QelMeshEntity* m_pLastEntity = nullptr;
    const QelMaterialInfo* m_pLastFace = nullptr;
    plat::d3d::BaseTexture* m_pLastTexture = nullptr;
    QelCamera* m_pCamera = nullptr;
    bool m_bReduced = false;
};

// The lit kinds: the semantic constants of the solid meshes.
class QelStaticSolidRenderCell : public QelGpuRenderCell {
public:
    using QelGpuRenderCell::QelGpuRenderCell;

protected:
    void SetConstsForPerRender(QelCamera* camera) override;
    void SetConstsForPerItem(QelSubMesh* sub, QelRenderMeshItem* item) override;
    void SetCullState(QelSubMesh* sub) override;
    void SetItemTextures(QelRenderMeshItem* item) override;
    void SetPointLights(QelMeshEntity* entity);
};

class QelAnimatedSolidRenderCell : public QelStaticSolidRenderCell {
public:
    using QelStaticSolidRenderCell::QelStaticSolidRenderCell;

protected:
    void SetBonePalette(QelSubMesh* sub) override { WriteBonePalette(sub, false); }
};

class QelStaticBumpRenderCell : public QelStaticSolidRenderCell {
public:
    using QelStaticSolidRenderCell::QelStaticSolidRenderCell;

protected:
    void BeginStateBlock() override;
};

class QelAnimatedBumpRenderCell : public QelStaticBumpRenderCell {
public:
    using QelStaticBumpRenderCell::QelStaticBumpRenderCell;

protected:
    void SetBonePalette(QelSubMesh* sub) override { WriteBonePalette(sub, true); }
};

// The effect kinds: a general list drawn in entity-name order and a hooked list of entities
// whose effect material draws itself.
class QelFxStaticSolidRenderCell : public QelGpuRenderCell {
public:
    using QelGpuRenderCell::QelGpuRenderCell;

    void Clear() override;
    void AddItem(QelRenderMeshItem* item) override;
    void RemoveItem(QelRenderMeshItem* item) override;
    int32_t Render(QelCamera* camera, int32_t clearAfter, int32_t reserved) override;

    const std::vector<QelRenderMeshItem*>& GetHookedItems() const { return m_Hooked; }
    // The name index's records in its order.
    std::vector<QelRenderMeshItem*> GetIndexedItems() const;

protected:
    void BeginStateBlock() override;
    void EndStateBlock() override;
    bool SetEffectShader(QelRenderMeshItem* item) override;
    void SetItemStates(QelSubMesh* sub) override;
    void SetVertexStream(const QelVertexBuffer& buffer) override;
    void SetConstsForPerRender(QelCamera* camera) override;
    void SetConstsForPerItem(QelSubMesh* sub, QelRenderMeshItem* item) override;
    void SetCullState(QelSubMesh* sub) override;
    void SetSubMeshTexture(QelSubMesh* sub) override;
    void SetItemTextures(QelRenderMeshItem* item) override;

    // The pass of a record: the base pass, then overlay A (4 with bones, 11 without), then
    // overlay B (5 or 12).
    static int32_t OverlayPass(const QelRenderMeshItem& item, int32_t pass);
    void SetNamed(const char* name, const plat::d3dx::Vector4& value);
    void SetNamed(const char* name, const Matrix& value);
    void SetNamed(const char* name, float value);

    std::vector<QelRenderMeshItem*> m_Hooked;
    std::multimap<MoString, QelRenderMeshItem*> m_NameIndex;
};

class QelFxAnimatedSolidRenderCell : public QelFxStaticSolidRenderCell {
public:
    using QelFxStaticSolidRenderCell::QelFxStaticSolidRenderCell;

protected:
    bool SetEffectShader(QelRenderMeshItem* item) override;
    void SetBonePalette(QelSubMesh* sub) override { WriteBonePalette(sub, false); }
};
