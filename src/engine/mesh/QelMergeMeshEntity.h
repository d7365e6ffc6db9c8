#pragma once
// The merged mesh entity (type 21): the skinned part meshes of a character's subtree drawn as
// one entity. Each merged sub-mesh has its own vertex buffer, index record and bone map (the
// palette of at most 62 bones it was built for); the render queue reads them through the
// piece operations of QelMeshEntity, and reads the entity's own two mix-map flags and its
// bump flag in place of the pieces'.
//
// What is built here: the entity's data and slots, the merge itself (collection and ordering
// of the source sub-meshes, bone palettes and bone maps, merged vertex and index buffers, the
// DXT5 atlases that characters wearing the same parts share by name, or one simple texture).
//
// Ownership: the entity owns its bone maps, merged vertex buffers and merged index records
// (index m of each belongs to merged sub-mesh m) and, while one atlas is merged, its bone
// palettes. The source part meshes, their sub-meshes and textures stay their entities'.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mesh/QelMeshEntity.h"
#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelAABB.h"
#include "platform/render/ImageCodec.h"

class QelBoneNode;
class QelMaterialInfo;
class QelNode;

// One collected source sub-mesh: its diffuse texture's image information and its place in
// the atlas.
struct QelMergeSubMeshInfo {
    plat::d3dx::ImageInfo image{};
    QelSubMesh* sub = nullptr;
    uint8_t placed = 0;
    uint8_t duplicate = 0;
    uint8_t reused = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t w = 0;
    uint16_t h = 0;
    uint16_t atlas = 0;
};

// The skeleton bones one merged sub-mesh draws with (ascending ids, no repeats) and the infos
// whose geometry goes into it.
struct QelMergeBonePalette {
    std::vector<uint16_t> bones;
    std::vector<int32_t> infos;
};

// A merged sub-mesh's bones: the palette slot of each skeleton bone id (0.0 outside the
// palette), the bone node of each slot, the slots in use and the merged buffer's links.
struct QelMergeBoneMap {
    std::vector<float> slotOfBone;
    std::vector<QelBoneNode*> nodes;
    uint16_t slotCount = 0;
    uint16_t boneLinks = 0;
};

class QelMergeMeshEntity : public QelMeshEntity {
public:
    static constexpr int32_t kType = 21;
    // The most bones a palette gathers from several part meshes.
    static constexpr size_t kMaxPaletteBones = 62;

    QelMergeMeshEntity();
    explicit QelMergeMeshEntity(const MoString& name);
    // The merge products released, then the mesh entity.
    ~QelMergeMeshEntity() override;

    int32_t GetType() const override { return kType; }
    // The merged bounds moved by the owner's world matrix (recomputed when it changed).
    void UpdateWorldBox() override;
    // The identity for a merged sub-mesh whose bone map has bone links, else the owner's
    // world matrix.
    void GetWorldMatrix(Matrix* out, const QelSubMesh& sub) override;
    // One skinning matrix per slot of the sub-mesh's bone map, at most `capacity`; identities
    // for a map without links; false for a sub-mesh the entity does not list.
    bool FillBonePalette(Matrix* palette, uint32_t capacity, const QelSubMesh& sub) override;
    // The piece's merged vertex buffer, links and slot count; null or 0 for a sub-mesh the
    // entity does not list.
    QelVertexBuffer* GetVertexBuffer(const QelSubMesh& sub) const override;
    uint8_t GetLinkGroup(const QelSubMesh& sub) const override;
    uint16_t GetBoneCount(const QelSubMesh& sub) const override;
    // Skinned through its bone maps: it has no mesh data of its own to say so.
    bool HasBoneLinks() const override;
    // The customization's colours: the first is the skin colour (shader vector 1), the second
    // the hair colour (shader vector 2) that the render queue reads.
    void SetFirstCustomizeColor(const float colour[4]) { SetShaderVector1(colour[0], colour[1], colour[2], colour[3]); }
    void SetSecondCustomizeColor(const float colour[4]) { SetShaderVector2(colour[0], colour[1], colour[2], colour[3]); }

    virtual bool GetMixMapFlagA() const { return m_MapFlags[0] != 0; }
    virtual bool GetMixMapFlagB() const { return m_MapFlags[1] != 0; }
    virtual bool GetBumpFlag() const { return m_MapFlags[3] != 0; }

    // The index of a sub-mesh in the entity's list, -1 when absent.
    int32_t IndexOfPart(const QelSubMesh& sub) const;
    // The slot count of bone map `index`, 0 past the end.
    uint16_t GetSubMeshValue(int32_t index) const;
    // The bone maps, merged vertex buffers, merged index records and palettes deleted and
    // emptied.
    void ReleaseAll();
    // Flag 6 on every source entity: its sub-meshes are drawn by this entity.
    void MarkPartsUpdated();

    // Merges the skinned part meshes of the owner's subtree at a detail level (0 none, 1 full,
    // 2 half). `expected` (0: none) is the number of infos the half-detail twin collected;
    // `force` accepts a merge that does not reduce the sub-mesh count; `yield` gives up the
    // time slice between steps; `simple` draws every piece with one simple texture. False
    // (with its line) leaves whatever was built for the caller to delete.
    bool MergeMesh(uint16_t expected, int32_t level, bool force, bool yield, bool simple);

    // ---- The steps of a merge ----
    // The source sub-meshes under `node` appended to the infos (see the source for the rules):
    // false for a null or never-merge node, an entity of the node that may not be merged, or
    // a node without children; the children's own results do not count.
    bool _CollectSubMeshInfo(QelNode* node);
    // The infos in their merge order: taller first, then wider, then in collection order.
    void SortInfos();
    // The palettes of one atlas's infos; their number.
    uint16_t _BuildBonePalettes(uint16_t atlas);
    // A bone map per palette of the atlas, from the skeleton instance's bones; false without
    // a skeleton instance.
    bool _MergeBone(uint16_t atlas);
    // A merged vertex buffer and index record per palette of the atlas, under the class-wide
    // merge lock; false (with its line) when a source cannot be merged or a buffer cannot be
    // made.
    bool _MergeBuffer(uint16_t atlas);

    // The atlases the infos need (0 refused, 3 too many) and their sizes, at the reduction
    // level of the free address space; each info gets its atlas.
    uint16_t _CalcMergeTexSize();
    // The same at a given memory tier (1 to 3).
    uint16_t CalcMergeTexSizeAt(int32_t tier);

    // ---- Placing the diffuse textures in an atlas ----
    // The search rectangle of a split cell.
    struct Rect32 {
        int32_t left, top, right, bottom;
    };
    // Checks the atlas's diffuse textures, then places and copies each into the atlas's
    // diffuse region; false (with its line) on a size check, a position past the limits, a
    // cell outside the atlas, a failed copy or the 500th pass.
    bool _MergeDiffuseTex(plat::d3d::Texture* atlasTexture, uint16_t atlas);
    // The largest square cell aligned at (x, y), at most 512/q.
    bool _ComputeTexSizeAndLimit(uint16_t x, uint16_t y, uint16_t* cw, uint16_t* ch, Rect32* rect);
    // Places the first unplaced texture of the cell's size there, or splits the cell.
    bool _CopyTexture(plat::d3d::Texture* atlasTexture, uint16_t atlas, uint16_t* x, uint16_t* y, uint16_t cw,
                      uint16_t ch, bool maySplit, int32_t* placed, Rect32* rect);
    // The position past a cell: squares in Z order within their 2 x 2 block, tall and wide
    // cells side by side.
    void _StartTexPos(uint16_t* x, uint16_t* y, uint16_t w, uint16_t h, uint16_t atlas);
    // A source texture into the atlas at (x, y, w, h): DXT5 block rows when the source is DXT5
    // and at least as large, else the box-filtered copy; under the render device's lock.
    bool _CopySurface(plat::d3d::BaseTexture* source, plat::d3d::Texture* atlasTexture, uint32_t sourceLevels,
                      uint16_t x, uint16_t y, uint16_t w, uint16_t h, bool notDxt5, uint16_t atlas, int32_t skip);
    // The atlas texture of `atlas`: one registered under its name (the half-detail twin's for
    // a full-detail merge) with its rectangles, or a new one placed and copied; empty on failure.
    QelRscHandle<QelMeshTxtr> _MergeTexture(uint16_t atlas);
    // The infos' "_s", "_r" and "_un"/"_en" maps at half size into the atlas's right half.
    bool _MergeExtraTex(plat::d3d::Texture* atlasTexture, uint16_t atlas);
    // "SimpleMerge_" + the source's name: the source (the first info's diffuse texture for an
    // empty name) in the left half of a texture twice as wide, white on the right.
    QelRscHandle<QelMeshTxtr> _CreateSimpleTexture(uint16_t atlas, const MoString& name);
    // The simple texture of `name` on every merged sub-mesh.
    void ReplaceSimpleTexture(const MoString& name);
    uint16_t GetReuseFlag(uint16_t atlas) const { return m_Reused[atlas]; }
    uint16_t GetTextureDivisor() const { return m_nTextureDivisor; }
    const uint8_t* GetMapFlags() const { return m_MapFlags; }

    void SetReduction(uint16_t level, uint16_t extra) {
        m_nReductionLevel = level;
        m_nExtraReduction = extra;
    }
    void SetDiffuseWidth(uint16_t atlas, uint16_t width) { m_DiffuseWidth[atlas] = width; }
    void SetMipLevels(uint16_t atlas, uint16_t levels) { m_MipLevels[atlas] = levels; }

    // One merged sub-mesh per palette of the atlas just merged, each over the next merged
    // index record and with the atlas texture of that name; the palettes then go.
    void _AddMergedSubMeshes(const MoString& textureName);

    std::vector<QelMergeSubMeshInfo>& Infos() { return m_Infos; }
    const std::vector<std::unique_ptr<QelMergeBonePalette>>& GetPalettes() const { return m_Palettes; }
    const std::vector<std::unique_ptr<QelMergeBoneMap>>& GetBoneMaps() const { return m_BoneMaps; }
    const std::vector<std::unique_ptr<QelVertexBuffer>>& GetMergedBuffers() const { return m_MergedBuffers; }
    const std::vector<std::unique_ptr<QelMaterialInfo>>& GetMergedIndices() const { return m_MergedIndices; }
    const QelAABB& GetMergedBounds() const { return m_MergedBounds; }
    void SetAtlasSize(uint16_t atlas, uint16_t width, uint16_t height) {
        m_AtlasWidth[atlas] = width;
        m_AtlasHeight[atlas] = height;
    }
    void SetMapFlag(int index, uint8_t on) { m_MapFlags[index] = on; }
    uint16_t GetAtlasWidth(uint16_t atlas) const { return m_AtlasWidth[atlas]; }
    uint16_t GetAtlasHeight(uint16_t atlas) const { return m_AtlasHeight[atlas]; }
    uint16_t GetDiffuseWidth(uint16_t atlas) const { return m_DiffuseWidth[atlas]; }
    uint16_t GetHalfHeight(uint16_t atlas) const { return m_HalfHeight[atlas]; }
    uint16_t GetMipLevels(uint16_t atlas) const { return m_MipLevels[atlas]; }
    uint16_t GetReductionLevel() const { return m_nReductionLevel; }
    uint16_t GetExtraReduction() const { return m_nExtraReduction; }
    void SetTextureDivisor(uint16_t divisor) { m_nTextureDivisor = divisor; }
    // The state value the scene node hands from a merged entity to its successor.
    uint32_t GetStateValue() const { return m_nStateValue; }
    void SetStateValue(uint32_t value) { m_nStateValue = value; }

    // The lock every merged entity takes while it builds buffers or atlas textures.
    static QelThreadLock& MergeLock();

protected:
    // The index of `sub` in the list, or -1.
    int32_t Find(const QelSubMesh& sub) const;
    const QelMergeBoneMap* MapOf(const QelSubMesh& sub) const;

    std::vector<QelMergeSubMeshInfo> m_Infos;
    std::vector<std::unique_ptr<QelMergeBonePalette>> m_Palettes;
    std::vector<std::unique_ptr<QelMergeBoneMap>> m_BoneMaps;
    std::vector<std::unique_ptr<QelVertexBuffer>> m_MergedBuffers;
    std::vector<std::unique_ptr<QelMaterialInfo>> m_MergedIndices;
    uint16_t m_AtlasWidth[2] = {2048, 2048};
    uint16_t m_AtlasHeight[2] = {2048, 2048};
    uint16_t m_DiffuseWidth[2] = {1024, 1024};
    uint16_t m_HalfHeight[2] = {0, 0};
    uint16_t m_MipLevels[2] = {7, 7};
    uint16_t m_Reused[2] = {0, 0};
    uint16_t m_nTextureDivisor = 1;
    uint16_t m_nReductionLevel = 1;
    uint16_t m_nExtraReduction = 0;
    uint8_t m_bTallCell = 0;
    uint8_t m_MapFlags[4] = {0, 0, 0, 0};
    QelAABB m_MergedBounds;
    uint32_t m_nStateValue = 0;
    // The passes of the last placement.
    uint32_t m_nLastPasses = 0;

public:
    uint32_t GetLastPasses() const { return m_nLastPasses; }
};
