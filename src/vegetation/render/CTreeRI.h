#pragma once
// A base tree as the render interface draws it: the tree model plus one vertex and one index
// buffer per geometry kind (all LODs of a kind share them), a draw table per kind that
// precomputes every draw, and the materials with their loaded textures.
#include <cstdint>

#include "vegetation/buffers/CGeometryBufferRI.h"
#include "vegetation/core/CArray.h"
#include "vegetation/core/CStrBuf.h"
#include "vegetation/textures/CTextureRI.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

class CShaderTechniqueRI;

// A material with its five texture layers loaded.
struct SMaterialRenderState {
    StMaterialInfo m_sInfo;
    CTextureRI m_acTextures[StMaterialInfo::NUM_TEXTURE_LAYERS];
};

struct SDrawRecord {
    int32_t m_nMaterial = -1;  // -1: nothing to draw
    int32_t m_nStart = 0;
    int32_t m_nCount = 0;
    int32_t m_nLowestVertex = 0;
    int32_t m_nNumVertices = 0;
};
static_assert(sizeof(SDrawRecord) == 20);

// The draws of one geometry kind: record (material m, LOD l) at m x LOD count + l.
class CDrawTable {
public:
    CDrawTable() = default;
    CDrawTable(const CDrawTable&) = delete;
    CDrawTable& operator=(const CDrawTable&) = delete;
    ~CDrawTable() { Release(); }

    bool Init(int32_t numLods, int32_t materialSlots);
    void Release();

    int32_t NumLods() const { return m_nNumLods; }
    int32_t MaterialSlots() const { return m_nMaterialSlots; }
    SDrawRecord& Record(int32_t material, int32_t lod) { return m_pRecords[material * m_nNumLods + lod]; }
    const SDrawRecord& Record(int32_t material, int32_t lod) const { return m_pRecords[material * m_nNumLods + lod]; }
    // LOD -1 has no geometry.
    bool LodHasGeometry(int32_t lod) const {
        return m_pLodHasGeometry && lod >= -1 && lod < m_nNumLods && m_pLodHasGeometry[lod + 1] != 0;
    }
    void SetLodHasGeometry(int32_t lod) { m_pLodHasGeometry[lod + 1] = 1; }
    // Ascending, without repeats.
    int32_t NumMaterialsInUse() const { return m_nNumMaterialsInUse; }
    const int32_t* MaterialsInUse() const { return m_pMaterialsInUse; }
    void InsertMaterial(int32_t material);
    uint32_t AllocationBytes() const { return m_uiBytes; }

private:
    int32_t m_nNumLods = 0;
    int32_t m_nMaterialSlots = 0;
    uint8_t* m_pBlock = nullptr;
    uint32_t m_uiBytes = 0;
    SDrawRecord* m_pRecords = nullptr;
    int32_t* m_pMaterialsInUse = nullptr;
    int32_t m_nNumMaterialsInUse = 0;
    uint8_t* m_pLodHasGeometry = nullptr;
};

class CTreeRI : public CTree {
public:
    enum { NUM_KINDS = 4 };
    // The standard techniques handed to InitGraphics, by kind, then the billboards.
    enum { TECHNIQUE_BILLBOARDS = 4, NUM_STANDARD_TECHNIQUES = 5 };

    CTreeRI() = default;
    ~CTreeRI() override;

    // Once per tree. searchPaths are folder prefixes tried in order for each texture;
    // techniques holds NUM_STANDARD_TECHNIQUES entries or is null.
    bool InitGraphics(bool leafCardsAsQuads, const CArray<CStrBuf256>& searchPaths,
                      const CShaderTechniqueRI* const* techniques);

    // Sizes the billboard buffer for `cells` cell slots of 40 instances; the horizontal
    // billboard takes room of its own when the tree has one and they are drawn.
    bool InitBillboardSystem(int32_t cells, bool horizontalActive);
    // The billboards of one instance: 1 for the vertical one, 2 with the horizontal one.
    int32_t BillboardKinds() const { return (HasVerticalBillboards() ? 1 : 0) + (m_bHorzBillboardsInBuffer ? 1 : 0); }
    static const SVertexAttribDesc* BillboardVertexFormat();

    // The attribute list of a kind's vertices.
    static const SVertexAttribDesc* VertexFormat(EGeometryKind kind);

    bool IsGraphicsInitialized() const { return m_bGraphicsInitialized; }
    bool LeafCardsAsQuads() const { return m_bLeafCardsAsQuads; }
    bool HasBillboardTechnique() const { return m_bBillboardTechnique; }
    CGeometryBufferRI& GeometryBuffer(EGeometryKind kind) { return m_acGeometry[kind]; }
    const CGeometryBufferRI& GeometryBuffer(EGeometryKind kind) const { return m_acGeometry[kind]; }
    const CDrawTable& DrawTable(EGeometryKind kind) const { return m_acDrawTables[kind]; }
    const CArray<SMaterialRenderState>& MaterialStates() const { return m_aMaterials; }

    // The billboard system's buffer and settings.
    CGeometryBufferRI* m_pBillboardGeometry = nullptr;
    int32_t m_nMaxBillboardsPerCell = -1;
    int32_t m_nNumBillboardCells = -1;
    bool m_bHorzBillboardsInBuffer = false;

private:
    bool InitMaterials(const CArray<CStrBuf256>& searchPaths);
    bool InitIndexedKind(EGeometryKind kind);
    bool InitLeafCards();

    CArray<SMaterialRenderState> m_aMaterials;
    CDrawTable m_acDrawTables[NUM_KINDS];
    CGeometryBufferRI m_acGeometry[NUM_KINDS];
    bool m_bLeafCardsAsQuads = false;
    bool m_bBillboardTechnique = false;
    bool m_bGraphicsInitialized = false;
};

}  // namespace Dendra
