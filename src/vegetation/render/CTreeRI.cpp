/*
 * Turns a tree's CCore geometry into GPU buffers: one vertex and index buffer for each geometry
 * kind, with every LOD packed one after another. Each kind also gets a CDrawTable that records,
 * for each material and LOD, where its draw starts and how long it runs. InitGraphics loads the
 * material textures from the search paths, builds branches, fronds, leaf cards and leaf meshes,
 * and then deletes the source geometry. Draw calls that name a missing material or run out of
 * range are reported and left out. InitBillboardSystem must follow InitGraphics, because it
 * refuses to run until InitGraphics has recorded a billboard technique, and it may run only once.
 */
#include "vegetation/render/CTreeRI.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/CTmpBlock.h"
#include "vegetation/core/Memory.h"

namespace Dendra {

namespace {

constexpr int32_t kFloat = VERTEX_ATTRIB_TYPE_FLOAT;
constexpr int32_t kByte = VERTEX_ATTRIB_TYPE_UNSIGNED_BYTE;
constexpr int32_t kTex0 = VERTEX_ATTRIB_SEMANTIC_TEXCOORD0;

// 12 + 16 + 16 + 12 = 56 bytes, matching SBranchVertex; branches and fronds both use it.
const SVertexAttribDesc c_asBranchFormat[] = {
    {VERTEX_ATTRIB_SEMANTIC_POS, kFloat, 3}, {kTex0, kFloat, 4},     {kTex0 + 1, kFloat, 4}, {kTex0 + 2, kByte, 4},
    {kTex0 + 3, kByte, 4},                   {kTex0 + 4, kByte, 4},  {VERTEX_ATTRIB_END, 0, 0},
};
// 16 + 16 + 12 + 8 = 52 bytes, matching SLeafMeshVertex.
const SVertexAttribDesc c_asLeafMeshFormat[] = {
    {VERTEX_ATTRIB_SEMANTIC_POS, kFloat, 4}, {kTex0, kFloat, 4},     {kTex0 + 1, kByte, 4}, {kTex0 + 2, kByte, 4},
    {kTex0 + 3, kByte, 4},                   {kTex0 + 4, kFloat, 2}, {VERTEX_ATTRIB_END, 0, 0},
};
// 16 + 12 + 32 = 60 bytes, matching SLeafCardVertex.
const SVertexAttribDesc c_asLeafCardFormat[] = {
    {VERTEX_ATTRIB_SEMANTIC_POS, kFloat, 4}, {kTex0, kByte, 4},      {kTex0 + 1, kByte, 4}, {kTex0 + 2, kByte, 4},
    {kTex0 + 3, kFloat, 4},                  {kTex0 + 4, kFloat, 4}, {VERTEX_ATTRIB_END, 0, 0},
};

// Five floats, the 20 bytes a vertex that InitBillboardSystem allocates.
const SVertexAttribDesc c_asBillboardFormat[] = {
    {VERTEX_ATTRIB_SEMANTIC_POS, kFloat, 4}, {kTex0, kFloat, 1}, {VERTEX_ATTRIB_END, 0, 0}};

// Indexed by geometry kind, for the skipped-draw-call messages.
const char* const c_apKindNames[CTreeRI::NUM_KINDS] = {"branches", "fronds", "leaf cards", "leaf meshes"};
// The four corners of a unit card around its centre; the triangles 0-1-2 and 0-2-3 cover it.
const float c_afCorners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};

// These layouts must match the format tables field for field; the static_asserts hold the sizes.
struct SBranchVertex {
    float m_afPosition[3];
    float m_afLayer0[4];
    float m_afLayer1[4];
    uint8_t m_aucLayer2[4];
    uint8_t m_aucLayer3[4];
    uint8_t m_aucLayer4[4];
};
static_assert(sizeof(SBranchVertex) == 56);

struct SLeafMeshVertex {
    float m_afPosition[4];
    float m_afLayer0[4];
    uint8_t m_aucLayer1[4];
    uint8_t m_aucLayer2[4];
    uint8_t m_aucLayer3[4];
    float m_afLayer4[2];
};
static_assert(sizeof(SLeafMeshVertex) == 52);

struct SLeafCardVertex {
    float m_afPosition[4];
    uint8_t m_aucLayer0[4];
    uint8_t m_aucLayer1[4];
    uint8_t m_aucLayer2[4];
    float m_afLayer3[4];
    float m_afLayer4[4];
};
static_assert(sizeof(SLeafCardVertex) == 60);

// The wind scalar of a vertex or card from its fifth wind byte: 127 is the still middle.
float WindScalar(const uint8_t* wind) {
    if (!wind) return 0.0f;
    const uint8_t b = wind[4];
    // Byte 255 gives 10, byte 0 gives -10, and byte 128 gives about 0.04; the source needs at
    // least five bytes.
    return b == 127 ? 0.0f : (float(b) * 2.0f / 255.0f - 1.0f) * 10.0f;
}

// A missing source gives three zero bytes.
void Copy3(uint8_t* out, const uint8_t* in) {
    if (in)
        std::memcpy(out, in, 3);
    else
        std::memset(out, 0, 3);
}

// Leaf cards and any other kind give no LODs and a count of zero, which callers treat as nothing
// to build.
const CCore::SIndexedTriangles* IndexedLods(const CCore::SGeometry& g, CCore::EGeometryKind kind, int32_t& count) {
    switch (kind) {
        case CCore::BRANCHES: count = g.m_nNumBranchLods; return g.m_pBranches;
        case CCore::FRONDS: count = g.m_nNumFrondLods; return g.m_pFronds;
        case CCore::LEAF_MESHES: count = g.m_nNumLeafMeshLods; return g.m_pLeafMeshes;
        default: count = 0; return nullptr;
    }
}

}  // namespace

// ---- CDrawTable ----

bool CDrawTable::Init(int32_t numLods, int32_t materialSlots) {
    // Any earlier block is freed first, so a failed Init leaves an empty table.
    Release();
    if (numLods <= 0 || materialSlots <= 0) return false;
    const uint64_t records = uint64_t(numLods) * uint64_t(materialSlots);
    // Records, then the materials in use, then the flags: the 32-bit parts stay aligned.
    const uint64_t bytes = 20 * records + uint64_t(numLods) + 1 + 4 * uint64_t(materialSlots);
    if (bytes > Memory::kMaxBlockBytes) return false;
    m_pBlock = TrackedNewBytes(size_t(bytes));
    if (!m_pBlock) return false;
    m_uiBytes = uint32_t(bytes);
    m_nNumLods = numLods;
    m_nMaterialSlots = materialSlots;
    m_pRecords = reinterpret_cast<SDrawRecord*>(m_pBlock);
    for (uint64_t i = 0; i < records; ++i) ::new (&m_pRecords[i]) SDrawRecord();
    m_pMaterialsInUse = reinterpret_cast<int32_t*>(m_pBlock + 20 * records);
    m_pLodHasGeometry = m_pBlock + 20 * records + 4 * uint64_t(materialSlots);
    std::memset(m_pLodHasGeometry, 0, size_t(numLods) + 1);
    m_nNumMaterialsInUse = 0;
    return true;
}

void CDrawTable::Release() {
    TrackedDeleteBytes(m_pBlock);
    m_pBlock = nullptr;
    m_pRecords = nullptr;
    m_pMaterialsInUse = nullptr;
    m_pLodHasGeometry = nullptr;
    m_nNumLods = m_nMaterialSlots = m_nNumMaterialsInUse = 0;
    m_uiBytes = 0;
}

// Keeps the in-use list sorted ascending without duplicates: {1, 4} with 3 inserted becomes {1, 3,
// 4}. A full list drops the new entry, but slots are sized to the highest material plus one, so
// each distinct material fits.
void CDrawTable::InsertMaterial(int32_t material) {
    int32_t at = 0;
    while (at < m_nNumMaterialsInUse && m_pMaterialsInUse[at] < material) ++at;
    if (at < m_nNumMaterialsInUse && m_pMaterialsInUse[at] == material) return;
    if (m_nNumMaterialsInUse >= m_nMaterialSlots) return;
    for (int32_t i = m_nNumMaterialsInUse; i > at; --i) m_pMaterialsInUse[i] = m_pMaterialsInUse[i - 1];
    m_pMaterialsInUse[at] = material;
    ++m_nNumMaterialsInUse;
}

// ---- CTreeRI ----

CTreeRI::~CTreeRI() {
    TrackedDelete(m_pBillboardGeometry);
    m_pBillboardGeometry = nullptr;
}

// Leaf cards, and any kind not listed, take the card format.
const SVertexAttribDesc* CTreeRI::VertexFormat(EGeometryKind kind) {
    switch (kind) {
        case BRANCHES:
        case FRONDS: return c_asBranchFormat;
        case LEAF_MESHES: return c_asLeafMeshFormat;
        default: return c_asLeafCardFormat;
    }
}

const SVertexAttribDesc* CTreeRI::BillboardVertexFormat() { return c_asBillboardFormat; }

bool CTreeRI::InitBillboardSystem(int32_t cells, bool horizontalActive) {
    if (m_nMaxBillboardsPerCell != -1 || m_nNumBillboardCells != -1 || !m_bBillboardTechnique) {
        SetError("CTreeRI::InitBillboardSystem, function already called for this object");
        return false;
    }
    // Vertical billboards get 40 slots a cell; without them there is no buffer to build.
    m_nMaxBillboardsPerCell = HasVerticalBillboards() ? 40 : 0;
    m_nNumBillboardCells = cells;
    m_bHorzBillboardsInBuffer = HasHorizontalBillboard() && horizontalActive;
    if (!HasVerticalBillboards()) return true;
    m_pBillboardGeometry = TrackedNew<CGeometryBufferRI>(true, false);
    if (!m_pBillboardGeometry || !m_pBillboardGeometry->SetFormat(c_asBillboardFormat)) return true;
    // Kinds × cells × 40 billboards × 4 vertices: 2 kinds and 10 cells give 3200 vertices, or
    // 64000 zeroed bytes. A negative cell count counts as zero.
    const uint64_t vertices = uint64_t(BillboardKinds()) * uint64_t(cells > 0 ? cells : 0) * 40 * 4;
    CTmpBlock block(vertices * 20, "InitBillboardSystem, vertices");
    if (!block.As<uint8_t>()) return false;
    std::memset(block.As<uint8_t>(), 0, size_t(vertices * 20));
    bool ok = m_pBillboardGeometry->AppendVertices(block.As<uint8_t>(), uint32_t(vertices));
    ok = m_pBillboardGeometry->EndVertices() && ok;
    return ok;
}

bool CTreeRI::InitGraphics(bool leafCardsAsQuads, const CArray<CStrBuf256>& searchPaths,
                           const CShaderTechniqueRI* const* techniques) {
    // A second call records an error but still reports success.
    if (m_bGraphicsInitialized) {
        SetError("CTreeRI::InitGraphics called redundantly");
        return true;
    }
    m_bLeafCardsAsQuads = leafCardsAsQuads;
    if (!OwnsFileImage()) {
        SetError("CTreeRI::InitGraphics, no geometry present (CCore::DeleteGeometry called too early?");
        return false;
    }
    // Every kind is attempted even after an earlier failure; the results are combined.
    bool ok = InitMaterials(searchPaths);
    ok = InitIndexedKind(BRANCHES) && ok;
    ok = InitIndexedKind(FRONDS) && ok;
    ok = InitLeafCards() && ok;
    ok = InitIndexedKind(LEAF_MESHES) && ok;
    // The source geometry is deleted whether or not the build succeeded.
    DeleteGeometry(true);
    m_bBillboardTechnique = techniques && techniques[TECHNIQUE_BILLBOARDS];
    if (!ok) SetError("CTreeRI::InitGraphics, failed to initialize material and/or geometry");
    m_bGraphicsInitialized = ok;
    return ok;
}

bool CTreeRI::InitMaterials(const CArray<CStrBuf256>& searchPaths) {
    const SGeometry& g = GetGeometry();
    if (g.m_nNumMaterials <= 0 || !g.m_pMaterials) return true;
    char line[600];
    // The tree name, then each texture found, is printed as it loads.
    std::snprintf(line, sizeof line, "[%s]\n", GetName());
    PrintToStdout(line);
    m_aMaterials.clear();
    m_aMaterials.resize(uint32_t(g.m_nNumMaterials));
    if (m_aMaterials.size() != uint32_t(g.m_nNumMaterials)) return false;
    bool ok = true;
    for (int32_t i = 0; i < g.m_nNumMaterials; ++i) {
        SMaterialRenderState& state = m_aMaterials[uint32_t(i)];
        state.m_sInfo = g.m_pMaterials[i];
        for (int j = 0; j < StMaterialInfo::NUM_TEXTURE_LAYERS; ++j) {
            CStrBuf256& name = state.m_sInfo.m_astrTextureLayers[j];
            if (name.Length() == 0) continue;
            const char* file = name.c_str();
            // Only the part after the last '/' or '\' is kept: "a/b.png" is searched for as
            // "b.png" in each folder.
            for (const char* p = file; *p; ++p)
                if (*p == '/' || *p == '\\') file = p + 1;
            bool found = false;
            for (const CStrBuf256& folder : searchPaths) {
                CStrBuf256 path;
                path.Format("%s%s", folder.c_str(), file);
                // A path that does not fit would name another file.
                if (path.Length() != folder.Length() + std::strlen(file)) continue;
                // The first folder that loads the file wins, and the layer's name becomes that
                // full path.
                if (state.m_acTextures[j].Load(path.c_str())) {
                    std::snprintf(line, sizeof line, "  [material %d, tex layer %d] - [%s]\n", int(i), j, path.c_str());
                    PrintToStdout(line);
                    name = path;
                    found = true;
                    break;
                }
            }
            // A layer found in no folder makes the result false, but the other layers still load.
            if (!found) ok = false;
        }
    }
    return ok;
}

bool CTreeRI::InitIndexedKind(EGeometryKind kind) {
    int32_t numLods = 0;
    const SIndexedTriangles* lods = IndexedLods(GetGeometry(), kind, numLods);
    if (numLods <= 0 || !lods) return true;
    CGeometryBufferRI& buffer = m_acGeometry[kind];
    CDrawTable& table = m_acDrawTables[kind];
    const int32_t numMaterials = GetGeometry().m_nNumMaterials;

    // Draw calls that leave their LOD or name a material the tree lacks are skipped: drawing
    // them would read outside the buffers.
    auto valid = [&](const SIndexedTriangles& lod, int32_t l, int32_t d, int64_t total) {
        const SDrawCall& c = lod.m_pDrawCalls[d];
        const char* why = nullptr;
        if (c.m_nMaterialIndex < 0 || c.m_nMaterialIndex >= numMaterials)
            why = "names a material the tree does not have";
        else if (c.m_nStart < 0 || c.m_nCount < 0 || int64_t(c.m_nStart) + c.m_nCount > total)
            why = "runs past the LOD's indices";
        else
            for (int32_t k = c.m_nStart; k < c.m_nStart + c.m_nCount && !why; ++k) {
                const uint32_t index = lod.m_pIndices32 ? lod.m_pIndices32[k] : lod.m_pIndices16[k];
                if (index >= uint32_t(lod.m_nNumVertices)) why = "names a vertex the LOD does not have";
            }
        if (why)
            SetError("CTreeRI::InitGraphics, [%s] %s LOD %d draw call %d %s; skipped", GetName(), c_apKindNames[kind],
                     int(l), int(d), why);
        return why == nullptr;
    };

    // First pass: marks which draw calls are kept and totals the vertices, kept indices and
    // material slots, so the buffer and table can be sized before anything is written.
    std::vector<std::vector<bool>> keep{size_t(numLods)};
    // Slots start at one and rise to the highest kept material index plus one.
    int32_t slots = 1;
    bool any32 = false;
    uint64_t totalVertices = 0, totalIndices = 0;
    for (int32_t l = 0; l < numLods; ++l) {
        const SIndexedTriangles& lod = lods[l];
        if (!lod.HasGeometry()) continue;
        // One LOD with 32-bit indices forces 32-bit indices for the whole buffer.
        any32 = any32 || lod.m_pIndices32;
        totalVertices += uint64_t(lod.m_nNumVertices);
        keep[size_t(l)].resize(size_t(lod.m_nNumDrawCalls));
        // The LOD's index count: what its draw calls cover together.
        int64_t total = 0;
        for (int32_t d = 0; d < lod.m_nNumDrawCalls; ++d)
            total += lod.m_pDrawCalls[d].m_nCount > 0 ? lod.m_pDrawCalls[d].m_nCount : 0;
        for (int32_t d = 0; d < lod.m_nNumDrawCalls; ++d) {
            if (!valid(lod, l, d, total)) continue;
            keep[size_t(l)][size_t(d)] = true;
            totalIndices += uint64_t(lod.m_pDrawCalls[d].m_nCount);
            if (lod.m_pDrawCalls[d].m_nMaterialIndex + 1 > slots) slots = lod.m_pDrawCalls[d].m_nMaterialIndex + 1;
        }
    }
    if (!buffer.SetFormat(VertexFormat(kind))) {
        buffer.EndVertices();
        buffer.EndIndices();
        return false;
    }
    // Indices are offset by earlier LODs' vertices, so the largest is the total minus one; 65535
    // vertices still fit in 16 bits.
    const bool use16 = !any32 && totalVertices <= 65535;
    buffer.SetIndexSize(use16 ? 2 : 4);
    if (totalVertices > UINT32_MAX || totalIndices > UINT32_MAX) return false;
    bool ok = buffer.Reserve(uint32_t(totalVertices), uint32_t(totalIndices));
    ok = table.Init(numLods, slots) && ok;
    if (!ok) return false;

    for (int32_t l = 0; l < numLods; ++l) {
        const SIndexedTriangles& lod = lods[l];
        if (!lod.HasGeometry()) continue;
        // Earlier LODs' vertices come first, so this LOD's indices are shifted by base: with 100
        // vertices before, index 5 becomes 105.
        const uint32_t base = buffer.NumVertices();
        uint32_t start = buffer.NumIndices();
        uint64_t lodIndices = 0;
        for (int32_t d = 0; d < lod.m_nNumDrawCalls; ++d)
            if (keep[size_t(l)][size_t(d)]) lodIndices += uint64_t(lod.m_pDrawCalls[d].m_nCount);
        // Indices and vertices are packed straight into the buffer's reserved staging block.
        void* indices = nullptr;
        if (lodIndices > 0) {
            indices = lodIndices <= UINT32_MAX ? buffer.AppendIndexSpace(uint32_t(lodIndices)) : nullptr;
            if (!indices) ok = false;
        }
        auto* indices16 = static_cast<uint16_t*>(indices);
        auto* indices32 = static_cast<uint32_t*>(indices);
        // Kept calls are packed one after another in this LOD's block, closing the gaps left by
        // skipped calls; each record starts at start plus written.
        uint32_t written = 0;
        for (int32_t d = 0; d < lod.m_nNumDrawCalls; ++d) {
            if (!keep[size_t(l)][size_t(d)]) continue;
            const SDrawCall& c = lod.m_pDrawCalls[d];
            SDrawRecord& r = table.Record(c.m_nMaterialIndex, l);
            // The record holds the material, its first index in the buffer, its count, and the
            // extra values, the first shifted by base.
            r = {c.m_nMaterialIndex, int32_t(start + written), c.m_nCount, int32_t(base) + c.m_nExtra0, c.m_nExtra1};
            table.SetLodHasGeometry(l);
            table.InsertMaterial(c.m_nMaterialIndex);
            // When index space could not be had, records and flags are still made, but no indices
            // are written.
            if (!indices) continue;
            const int32_t first = c.m_nStart, end = c.m_nStart + c.m_nCount;
            // Four copies cover 32- or 16-bit sources written into 16- or 32-bit indices.
            if (lod.m_pIndices32 && use16)
                for (int32_t k = first; k < end; ++k) indices16[written++] = uint16_t(lod.m_pIndices32[k] + base);
            else if (lod.m_pIndices32)
                for (int32_t k = first; k < end; ++k) indices32[written++] = lod.m_pIndices32[k] + base;
            else if (use16)
                for (int32_t k = first; k < end; ++k) indices16[written++] = uint16_t(lod.m_pIndices16[k] + base);
            else
                for (int32_t k = first; k < end; ++k) indices32[written++] = lod.m_pIndices16[k] + base;
        }

        const uint32_t n = uint32_t(lod.m_nNumVertices);
        const bool windData = lod.m_pWindData != nullptr;
        // The LOD's wind value goes into the fourth component of the secondary position, or zero
        // without wind data.
        const float lodWind = windData ? lod.m_fWindValue : 0.0f;
        if (kind == LEAF_MESHES) {
            auto* v = static_cast<SLeafMeshVertex*>(buffer.AppendVertexSpace(n));
            if (!v) {
                ok = false;
                continue;
            }
            for (uint32_t i = 0; i < n; ++i) {
                SLeafMeshVertex& out = v[i];
                const float* p = lod.m_pPositions + 3 * i;
                // Without secondary positions the primary ones are used.
                const float* s = lod.m_pSecondaryPositions ? lod.m_pSecondaryPositions + 3 * i : p;
                // Six wind bytes a vertex; the first four are copied and the fifth gives the wind
                // scalar.
                const uint8_t* wind = windData ? lod.m_pWindData + 6 * i : nullptr;
                out = SLeafMeshVertex{{p[0], p[1], p[2], WindScalar(wind)}, {s[0], s[1], s[2], lodWind}, {}, {}, {}, {}};
                Copy3(out.m_aucLayer1, lod.m_pNormals ? lod.m_pNormals + 3 * i : nullptr);
                // A missing per-vertex byte is written as 255.
                out.m_aucLayer1[3] = lod.m_pVertexBytes ? lod.m_pVertexBytes[i] : 255;
                Copy3(out.m_aucLayer2, lod.m_pTangents ? lod.m_pTangents + 3 * i : nullptr);
                // The tangent's fourth byte is 255 when the sixth wind byte is set.
                out.m_aucLayer2[3] = wind && wind[5] != 0 ? 255 : 0;
                if (wind) std::memcpy(out.m_aucLayer3, wind, 4);
                if (lod.m_pTexCoords) {
                    out.m_afLayer4[0] = lod.m_pTexCoords[2 * i];
                    out.m_afLayer4[1] = lod.m_pTexCoords[2 * i + 1];
                }
            }
        } else {
            auto* v = static_cast<SBranchVertex*>(buffer.AppendVertexSpace(n));
            if (!v) {
                ok = false;
                continue;
            }
            for (uint32_t i = 0; i < n; ++i) {
                SBranchVertex& out = v[i];
                const float* p = lod.m_pPositions + 3 * i;
                const float* s = lod.m_pSecondaryPositions ? lod.m_pSecondaryPositions + 3 * i : p;
                const uint8_t* wind = windData ? lod.m_pWindData + 6 * i : nullptr;
                out = SBranchVertex{{p[0], p[1], p[2]}, {s[0], s[1], s[2], lodWind}, {}, {}, {}, {}};
                if (lod.m_pTexCoords) {
                    out.m_afLayer1[0] = lod.m_pTexCoords[2 * i];
                    out.m_afLayer1[1] = lod.m_pTexCoords[2 * i + 1];
                }
                // The second pair holds frond values for fronds and second texture coordinates
                // otherwise.
                const float* second = kind == FRONDS ? lod.m_pFrondValues : lod.m_pTexCoords2;
                if (second) {
                    out.m_afLayer1[2] = second[2 * i];
                    out.m_afLayer1[3] = second[2 * i + 1];
                }
                Copy3(out.m_aucLayer2, lod.m_pNormals ? lod.m_pNormals + 3 * i : nullptr);
                out.m_aucLayer2[3] = lod.m_pVertexBytes ? lod.m_pVertexBytes[i] : 255;
                Copy3(out.m_aucLayer3, lod.m_pTangents ? lod.m_pTangents + 3 * i : nullptr);
                if (wind) std::memcpy(out.m_aucLayer4, wind, 4);
            }
        }
    }
    ok = buffer.EndVertices() && ok;
    // Indices are closed only when some were planned or written.
    if (buffer.NumIndices() > 0 || totalIndices > 0) ok = buffer.EndIndices() && ok;
    return ok;
}

// Each card becomes four vertices all at its centre; the corner offsets ride in the fourth layer.
// In quad mode there is no index buffer, and records give vertex ranges.
bool CTreeRI::InitLeafCards() {
    const SGeometry& g = GetGeometry();
    const int32_t numLods = g.m_nNumLeafCardLods;
    if (numLods <= 0 || !g.m_pLeafCards) return true;
    CGeometryBufferRI& buffer = m_acGeometry[LEAF_CARDS];
    CDrawTable& table = m_acDrawTables[LEAF_CARDS];
    const bool quads = m_bLeafCardsAsQuads;
    const int32_t numMaterials = g.m_nNumMaterials;

    std::vector<std::vector<bool>> keep{size_t(numLods)};
    int32_t slots = 1;
    uint64_t totalCards = 0;
    for (int32_t l = 0; l < numLods; ++l) {
        const SLeafCards& lod = g.m_pLeafCards[l];
        // A LOD with no draw-call array gets no flags.
        keep[size_t(l)].resize(size_t(lod.m_nNumDrawCalls > 0 && lod.m_pDrawCalls ? lod.m_nNumDrawCalls : 0));
        if (lod.HasGeometry()) totalCards += uint64_t(lod.m_nNumCards > 0 ? lod.m_nNumCards : 0);
        for (int32_t d = 0; d < int32_t(keep[size_t(l)].size()); ++d) {
            const SDrawCall& c = lod.m_pDrawCalls[d];
            const char* why = nullptr;
            if (c.m_nMaterialIndex < 0 || c.m_nMaterialIndex >= numMaterials)
                why = "names a material the tree does not have";
            else if (c.m_nStart < 0 || c.m_nCount < 0 || int64_t(c.m_nStart) + c.m_nCount > lod.m_nNumCards)
                why = "runs past the LOD's cards";
            if (why) {
                SetError("CTreeRI::InitGraphics, [%s] %s LOD %d draw call %d %s; skipped", GetName(),
                         c_apKindNames[LEAF_CARDS], int(l), int(d), why);
                continue;
            }
            keep[size_t(l)][size_t(d)] = true;
            if (c.m_nMaterialIndex + 1 > slots) slots = c.m_nMaterialIndex + 1;
        }
    }
    if (!buffer.SetFormat(VertexFormat(LEAF_CARDS))) {
        buffer.EndVertices();
        return false;
    }
    // 16383 cards need 65532 vertices and fit in 16 bits; 16384 need 65536 and take 32.
    const bool use16 = 4 * totalCards <= 65535;
    if (!quads) buffer.SetIndexSize(use16 ? 2 : 4);
    // This bound on the index count also bounds the 4 × cards vertices.
    if (6 * totalCards > UINT32_MAX) return false;
    bool ok = buffer.Reserve(uint32_t(4 * totalCards), quads ? 0 : uint32_t(6 * totalCards));
    ok = table.Init(numLods, slots) && ok;
    if (!ok) return false;

    const bool yUp = CCoordSys::Current().IsYAxisUp();
    for (int32_t l = 0; l < numLods; ++l) {
        const SLeafCards& lod = g.m_pLeafCards[l];
        const uint32_t verticesBefore = buffer.NumVertices();
        const uint32_t indicesBefore = buffer.NumIndices();
        for (int32_t d = 0; d < int32_t(keep[size_t(l)].size()); ++d) {
            if (!keep[size_t(l)][size_t(d)]) continue;
            const SDrawCall& c = lod.m_pDrawCalls[d];
            SDrawRecord& r = table.Record(c.m_nMaterialIndex, l);
            if (quads)
                r = {c.m_nMaterialIndex, int32_t(verticesBefore) + 4 * c.m_nStart, 4 * c.m_nCount, 0, 0};
            else
                r = {c.m_nMaterialIndex, int32_t(indicesBefore) + 6 * c.m_nStart, 6 * c.m_nCount,
                     int32_t(uint64_t(indicesBefore) * 2 / 3), 4 * c.m_nCount};
            table.SetLodHasGeometry(l);
            table.InsertMaterial(c.m_nMaterialIndex);
        }
        // A LOD without geometry still has its draw records, but gets no vertices.
        if (!lod.HasGeometry() || lod.m_nNumCards <= 0) continue;
        const uint32_t cards = uint32_t(lod.m_nNumCards);
        auto* v = static_cast<SLeafCardVertex*>(buffer.AppendVertexSpace(4 * cards));
        if (!v) ok = false;
        const float lodWind = lod.m_pWindData ? lod.m_fWindValue : 0.0f;
        for (uint32_t card = 0; card < cards && v; ++card) {
            const float* centre = lod.m_pCenters + 3 * card;
            // The three pair arrays give width and height, two scales, and a pivot; any missing
            // array reads as zero.
            const float width = lod.m_apPairs[0] ? lod.m_apPairs[0][2 * card] : 0.0f;
            const float height = lod.m_apPairs[0] ? lod.m_apPairs[0][2 * card + 1] : 0.0f;
            const float s0 = lod.m_apPairs[1] ? lod.m_apPairs[1][2 * card] : 0.0f;
            const float s1 = lod.m_apPairs[1] ? lod.m_apPairs[1][2 * card + 1] : 0.0f;
            const float px = lod.m_apPairs[2] ? lod.m_apPairs[2][2 * card] : 0.0f;
            const float py = lod.m_apPairs[2] ? lod.m_apPairs[2][2 * card + 1] : 0.0f;
            // Five wind bytes a card; WindScalar reads the fifth.
            const uint8_t* wind = lod.m_pWindData ? lod.m_pWindData + 5 * card : nullptr;
            // s0 = 2 and s1 = 1 give 0.5; equal scales give exactly 1.
            const float ratio = s1 == 0.0f ? 0.0f : (s0 == s1 ? 1.0f : s1 / s0);
            float radius = 0.0f;
            // The radius is the longest distance from the pivot to a corner: width 2, height 1 and
            // pivot 0 give √1.25 ≈ 1.12; pivot x 0.5 moves it to √4.25 ≈ 2.06.
            for (const auto& corner : c_afCorners) {
                const float x = corner[0] * width - width * px, y = corner[1] * height - height * py;
                radius = std::fmax(radius, std::sqrt(x * x + y * y));
            }
            for (uint32_t k = 0; k < 4; ++k) {
                SLeafCardVertex& out = v[4 * card + k];
                out = SLeafCardVertex{{centre[0], centre[1], centre[2], WindScalar(wind)}, {}, {}, {}, {}, {}};
                // Normals and tangents have three bytes for each corner, twelve a card.
                Copy3(out.m_aucLayer0, lod.m_pNormals ? lod.m_pNormals + 12 * card + 3 * k : nullptr);
                out.m_aucLayer0[3] = lod.m_pCardBytes ? lod.m_pCardBytes[card] : 255;
                Copy3(out.m_aucLayer1, lod.m_pTangents ? lod.m_pTangents + 12 * card + 3 * k : nullptr);
                if (wind) std::memcpy(out.m_aucLayer2, wind, 4);
                // Corner 1 with no pivot, width 2, height 1 and s0 1 gives (1, 0.5), or (0.5, 1)
                // when y is up.
                const float dx = c_afCorners[k][0] - px, dy = c_afCorners[k][1] - py;
                out.m_afLayer3[0] = yUp ? dy * s0 * height : dx * width * s0;
                out.m_afLayer3[1] = yUp ? dx * width * s0 : dy * s0 * height;
                out.m_afLayer3[2] = ratio;
                out.m_afLayer3[3] = lodWind;
                if (lod.m_pTexCoords) {
                    // Two texture coordinates for each corner, eight a card; the extra array holds
                    // one float for each corner.
                    out.m_afLayer4[0] = lod.m_pTexCoords[8 * card + 2 * k];
                    out.m_afLayer4[1] = lod.m_pTexCoords[8 * card + 2 * k + 1];
                }
                out.m_afLayer4[2] = lod.m_pExtra ? lod.m_pExtra[4 * card + k] : 0.0f;
                out.m_afLayer4[3] = radius;
            }
        }
        if (!quads) {
            void* indices = buffer.AppendIndexSpace(6 * cards);
            if (!indices) {
                ok = false;
                continue;
            }
            auto* indices16 = static_cast<uint16_t*>(indices);
            auto* indices32 = static_cast<uint32_t*>(indices);
            for (uint32_t card = 0; card < cards; ++card) {
                // Card 3 of a LOD starting at vertex 40 gives b = 52 and indices 52, 53, 54, 52,
                // 54, 55.
                const uint32_t b = verticesBefore + 4 * card;
                const uint32_t six[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
                for (int k = 0; k < 6; ++k) {
                    if (use16)
                        indices16[6 * card + k] = uint16_t(six[k]);
                    else
                        indices32[6 * card + k] = six[k];
                }
            }
        }
    }
    ok = buffer.EndVertices() && ok;
    // Quad mode has no indices to close.
    if (!quads) ok = buffer.EndIndices() && ok;
    return ok;
}

}  // namespace Dendra
