// Billboards of distant trees: each base tree's billboard vertex buffer is split into cell
// slots written when a cell becomes visible or changes; per tree one index list covers the
// slots of every visible cell, so each tree draws all its billboards with one call.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/CTmpBlock.h"
#include "vegetation/forest/CForestInstance.h"
#include "vegetation/render/CForestRI.h"
#include "vegetation/render/DX9.h"
#include "vegetation/render/SForestCullResultsRI.h"

namespace Dendra {

using namespace plat::d3d;

namespace {

// Each cell slot holds 40 billboards per slot kind, four vertices each, so a slot spans 40 *
// SlotKinds * 4 vertices: 160 for a tree with only vertical billboards, 320 for one that also
// keeps horizontal ones.
constexpr int32_t kBillboardsPerCell = 40;

// Five floats per vertex: the instance position, the corner number with a rotation fraction added,
// and the instance scale; the static_assert pins the 20-byte stride with no padding.
struct SBillboardVertex {
    float m_afPos[3];
    float m_fCorner;
    float m_fScale;
};
static_assert(sizeof(SBillboardVertex) == 20);

// Indices per billboard: two triangles, or one quad.
uint32_t IndicesPerBillboard(bool quads) { return quads ? 4u : 6u; }

// The kinds a tree keeps per instance in its slots; at least 1, so an empty tree sizes as the
// vertical kind alone.
int32_t SlotKinds(const CTreeRI& tree) { return std::max(tree.BillboardKinds(), 1); }

}  // namespace

// Finds or inserts the tree's record, zeroes its count and vertex range, and gives it a
// zero-filled 32-bit index buffer sized for the largest list UpdateBillboardIbos can write. Later
// frames then only overwrite indices in place. Example: 100 cells, triangles (6 indices) and two
// slot kinds give 40 * 100 * 6 * 2 = 48000 indices, or 192000 bytes.
SBillboardIbo* SForestCullResultsRI::MakeBillboardIbo(CTreeRI* tree, int32_t cellCapacity, bool quads) {
    SBillboardIbo* record = m_mBillboardIbos.FindOrInsert(tree);
    if (!record) return nullptr;
    record->m_nCount = 0;
    record->m_nLowestVertex = 0;
    record->m_nVertexRange = 0;
    record->m_cBuffer.ClearIndices();
    record->m_cBuffer.SetIndexSize(4);
    const uint64_t count = uint64_t(kBillboardsPerCell) * uint64_t(std::max(cellCapacity, 0)) *
                           IndicesPerBillboard(quads) * uint64_t(SlotKinds(*tree));
    // The byte size count * 4 must fit in 32 bits. For a zero or oversized count, or a failed
    // allocation, the record comes back with its indices cleared and no buffer appended.
    if (count == 0 || count > UINT32_MAX / 4) return record;
    CTmpBlock block(count * 4, "UpdateBillboardIbos, indices");
    if (!block.As<uint32_t>()) return record;
    // Zero fill, so indices past the written count still name a valid vertex, vertex 0.
    std::memset(block.As<uint32_t>(), 0, size_t(count * 4));
    // EndIndices runs only after a successful append.
    if (record->m_cBuffer.AppendIndices(block.As<uint32_t>(), uint32_t(count))) record->m_cBuffer.EndIndices();
    return record;
}

// Drops every existing record, then makes one for each tree among the first numTrees of the
// registry that has vertical billboards, or a horizontal one when horizontal is requested. Each
// record takes its quad or triangle layout from the tree's own LeafCardsAsQuads. The base class
// initialisation runs last.
bool SForestCullResultsRI::InitBillboardIndexBuffers(const CArray<CTree*>* registry, int32_t numTrees,
                                                     int32_t cellCapacity, int32_t maxInstancesPerTreePerCell,
                                                     bool horizontal) {
    DestroyBillboardIbos();
    if (registry) {
        // Clamped to the registry size; a negative numTrees visits no tree.
        const uint32_t n = std::min(registry->size(), uint32_t(std::max(numTrees, 0)));
        for (uint32_t i = 0; i < n; ++i) {
            auto* tree = static_cast<CTreeRI*>((*registry)[i]);
            if (!tree->HasVerticalBillboards() && !(tree->HasHorizontalBillboard() && horizontal)) continue;
            MakeBillboardIbo(tree, cellCapacity, tree->LeafCardsAsQuads());
        }
    }
    return SForestCullResults::InitBillboardIndexBuffers(registry, numTrees, cellCapacity,
                                                         maxInstancesPerTreePerCell, horizontal);
}

// The order matters: the cull fills the visible, new and released cell lists that UpdateBillboards
// consumes.
bool CForestRI::CullAndUpdate(const CCameraView& view, SForestCullResultsRI& results, bool sorted) {
    CullAndComputeLOD(view, results, sorted);
    m_nNumVisibleCells = int32_t(results.m_aVisibleCells.size());
    return UpdateBillboards(results);
}

// Manages the pool of free billboard slots. Released cells hand their slot back, and new cells
// take one from the end of the free list. Vertices are written only for new cells that got a slot.
// The index lists are rebuilt whenever the set of cells changed. A cell left without a slot keeps
// -1, so neither its vertices nor its indices are written.
bool CForestRI::UpdateBillboards(SForestCullResultsRI& results) {
    CArray<int32_t>& free = GetFreeBillboardSlots();
    for (CTreeCell* cell : results.m_aReleasedCells) {
        // Releases run before assignments, so a new cell can reuse a slot freed in the same call.
        // A released cell whose frame stamp equals the current cull frame keeps its slot.
        if (cell->m_nBillboardSlot == -1 || cell->m_nFrameStamp == GetCullFrame()) continue;
        free.push_back(cell->m_nBillboardSlot);
        cell->m_nBillboardSlot = -1;
    }
    bool reported = false;
    for (CTreeCell* cell : results.m_aNewCells) {
        if (cell->m_nBillboardSlot != -1) continue;
        if (free.empty()) {
            // The overflow error is reported once per call, however many new cells miss a slot.
            if (!reported)
                CCore::SetError("CForestRI::UpdateBillboards(), exceeded preset limit of %d billboard cells; use "
                                "CForest::SetHint(HINT_MAX_NUM_VISIBLE_CELLS) to adjust",
                                GetHint(HINT_MAX_NUM_VISIBLE_CELLS));
            reported = true;
            continue;
        }
        // The slot is popped from the back of the free list, last freed first used.
        cell->m_nBillboardSlot = free[free.size() - 1];
        free.resize(free.size() - 1);
    }
    // A second pass runs after every assignment, writing vertices only into cells that hold a
    // slot.
    for (CTreeCell* cell : results.m_aNewCells)
        if (cell->m_nBillboardSlot != -1) UpdateBillboardVbos(*cell);
    // Destroying the records makes UpdateBillboardIbos build fresh ones through MakeBillboardIbo.
    if (results.m_bAnyDirty) results.DestroyBillboardIbos();
    if (!results.m_aNewCells.empty() || !results.m_aReleasedCells.empty()) UpdateBillboardIbos(results);
    return true;
}

// The horizontal billboard counts only when the tree has one, the render info enables them and the
// tree's buffer holds them. A tree with both kinds in use gives 2, an empty tree 0.
int32_t CForestRI::BillboardsPerInstance(const CTreeRI& tree) const {
    const bool horizontal =
        tree.HasHorizontalBillboard() && m_sRenderInfo.m_bHorzBillboardsActive && tree.m_bHorzBillboardsInBuffer;
    return (tree.HasVerticalBillboards() ? 1 : 0) + (horizontal ? 1 : 0);
}

// For each tree in the cell, builds four vertices per billboard per instance. Vertical corners are
// numbered 0–3 at the instance position; horizontal corners are numbered 4–7, lifted along the up
// axis. Each instance's quads are consecutive, vertical before horizontal. The block is written at
// the start of the cell's slot in the tree's billboard vertex buffer.
void CForestRI::UpdateBillboardVbos(const CTreeCell& cell) {
    const CCoordSys& sys = CCoordSys::Current();
    const CVec3& up = sys.UpAxis();
    for (const auto& entry : cell.m_mInstances) {
        const auto* tree = static_cast<const CTreeRI*>(entry.first);
        const int32_t n = BillboardsPerInstance(*tree);
        if (n == 0) continue;
        const bool vertical = tree->HasVerticalBillboards();
        // The horizontal kind is present exactly when n is larger than the vertical count alone.
        const bool horizontal = n > (vertical ? 1 : 0);
        int32_t d = int32_t(entry.second.size());
        // Too many instances are reported and clamped to the tree's per-cell limit; a negative
        // limit writes none.
        if (d > tree->m_nMaxBillboardsPerCell) {
            CCore::SetError("CForestRI::UpdateBillboardVbos, instance count, %d, for base tree [%s] in cell [%d, %d] "
                            "exceeded limit of [%d]",
                            d, tree->GetName(), cell.m_nRow, cell.m_nCol, tree->m_nMaxBillboardsPerCell);
            d = std::max(tree->m_nMaxBillboardsPerCell, 0);
        }
        if (d == 0) continue;
        // Four vertices per billboard: 10 instances with both kinds give 4 * 10 * 2 = 80 vertices.
        const uint32_t count = uint32_t(4 * d * n);
        CTmpBlock block(uint64_t(count) * sizeof(SBillboardVertex), "UpdateBillboardVbos");
        auto* out = block.As<SBillboardVertex>();
        if (!out) continue;
        const float* corner = tree->GetGeometry().m_sHorzBillboard.m_afPositions;
        // The lift is the up-axis component of the first horizontal billboard corner, scaled per
        // instance below.
        const float h = horizontal ? sys.UpComponent(corner[0], corner[1], corner[2]) : 0.0f;
        for (int32_t i = 0; i < d; ++i) {
            const CForestInstance& inst = entry.second[uint32_t(i)];
            // The rotation byte 0–255 becomes an angle in radians times a fixed factor. At byte
            // 255 the result is about 0.95, so the fraction never reaches 1 and the floor of
            // m_fCorner is still the corner number.
            const float f = float(inst.m_ucRotAngle) / 255.0f * 6.2831855f * 0.1511972f;
            // Writes four vertices and advances out past them, so consecutive calls fill
            // consecutive quads.
            auto quad = [&](const float* pos, float base) {
                for (int c = 0; c < 4; ++c, ++out) {
                    std::memcpy(out->m_afPos, pos, sizeof out->m_afPos);
                    out->m_fCorner = base + float(c) + f;
                    out->m_fScale = inst.m_fScale;
                }
            };
            if (vertical) quad(inst.m_afPos, 0.0f);
            if (horizontal) {
                const float lifted[3] = {inst.m_afPos[0] + up.x * h * inst.m_fScale,
                                         inst.m_afPos[1] + up.y * h * inst.m_fScale,
                                         inst.m_afPos[2] + up.z * h * inst.m_fScale};
                quad(lifted, 4.0f);
            }
        }
        if (!tree->m_pBillboardGeometry || !tree->m_pBillboardGeometry->HasVertexBuffer()) {
            CCore::SetError("CGeometryBufferRI::OverwriteVertices, cannot be called until a VB is established with "
                            "AppendVertices() + EndVertices()");
            continue;
        }
        // The slot's first vertex is slot * 40 * kinds * 4. Example: slot 3 of a two-kind tree
        // starts at vertex 960.
        const uint32_t first = uint32_t(cell.m_nBillboardSlot) * uint32_t(kBillboardsPerCell * SlotKinds(*tree) * 4);
        tree->m_pBillboardGeometry->OverwriteVertices(first, count, block.As<SBillboardVertex>());
    }
}

// Rebuilds each billboard tree's index list over the slots of every visible cell. It records the
// lowest vertex and the vertex span, so RenderBillboards can draw the tree in one indexed call. A
// quad at vertex v gives v, v+1, v+2, v+3 in quad mode, or the two triangles v, v+1, v+2 and v,
// v+2, v+3.
bool CForestRI::UpdateBillboardIbos(SForestCullResultsRI& results) {
    bool ok = true;
    const int32_t cells = GetHint(HINT_MAX_NUM_VISIBLE_CELLS);
    for (CTree* base : GetBaseTrees()) {
        auto* tree = static_cast<CTreeRI*>(base);
        if (!tree->HasVerticalBillboards() &&
            !(tree->HasHorizontalBillboard() && m_sRenderInfo.m_bHorzBillboardsActive))
            continue;
        auto found = results.m_mBillboardIbos.find(tree);
        SBillboardIbo* record = found != results.m_mBillboardIbos.end()
                                    ? &found->second
                                    : results.MakeBillboardIbo(tree, cells, m_bLeafCardsAsQuads);
        if (!record) {
            ok = false;
            continue;
        }
        const int32_t k = SlotKinds(*tree);
        const int32_t n = BillboardsPerInstance(*tree);
        // The per-cell cap counts every slot kind: the instance limit times SlotKinds.
        const int32_t limit = std::max(tree->m_nMaxBillboardsPerCell, 0) * k;
        const uint32_t per = IndicesPerBillboard(m_bLeafCardsAsQuads);
        // Uses the same formula as MakeBillboardIbo's index count, so the list written here
        // matches a buffer built with the same cell count and quad flag.
        const uint64_t capacity = uint64_t(kBillboardsPerCell) * per * uint64_t(std::max(cells, 0)) * uint64_t(k);
        CTmpBlock block(capacity * 4, "UpdateBillboardIbos");
        uint32_t* indices = block.As<uint32_t>();
        uint32_t written = 0;
        // lowest starts at INT32_MAX, so the first drawn cell sets it.
        int64_t lowest = INT32_MAX, highest = 0;
        bool any = false;
        for (CTreeCell* cell : results.m_aVisibleCells) {
            const int32_t s = cell->m_nBillboardSlot;
            // When the block could not be allocated, every cell is skipped, and the tree ends with
            // a count of 0.
            if (s == -1 || !indices) continue;
            auto arr = cell->m_mInstances.find(tree);
            if (arr == cell->m_mInstances.end() || arr->second.empty()) continue;
            int32_t b = int32_t(arr->second.size()) * n;
            if (b > limit) {
                CCore::SetError("Billboard count of [%d] exceeds max of [%d]", b, limit);
                b = limit;
            }
            // Starts at the same slot offset UpdateBillboardVbos writes to, so the indices name
            // that cell's vertices.
            int64_t j = int64_t(kBillboardsPerCell) * k * 4 * s;
            // A slot past the capacity would index beyond the vertex buffer.
            if (uint64_t(written) + uint64_t(b) * per > capacity) continue;
            any = true;
            lowest = std::min(lowest, j);
            for (int32_t q = 0; q < b; ++q, j += 4) {
                const uint32_t v = uint32_t(j);
                if (m_bLeafCardsAsQuads) {
                    for (uint32_t x : {v, v + 1, v + 2, v + 3}) indices[written++] = x;
                } else {
                    for (uint32_t x : {v, v + 1, v + 2, v, v + 2, v + 3}) indices[written++] = x;
                }
            }
            // highest is one past the cell's last vertex. Example with one kind: slots 2 and 5
            // start at vertices 320 and 800; three billboards in slot 5 give highest 812 and a
            // range of 492.
            highest = std::max(highest, j);
        }
        if (!any) {
            // Nothing of this tree is visible: the last frame's range must not be drawn again.
            record->m_nCount = 0;
            continue;
        }
        record->m_nCount = int32_t(written);
        record->m_nLowestVertex = int32_t(lowest);
        record->m_nVertexRange = int32_t(highest - lowest);
        // A failure here keeps ok false for the whole call, while later trees are still processed.
        ok = record->m_cBuffer.OverwriteIndices(indices, written) && ok;
    }
    return ok;
}

// Binds the billboard technique and uploads the per-view constants once: azimuth trigonometry, a
// tangent basis, light colours and the horizontal fade. It then walks the base trees, setting each
// tree's LOD profile, material texture, image table, wind and horizontal dimensions. Each tree
// with a non-empty index list is drawn with one indexed call.
bool CForestRI::RenderBillboards(const SForestCullResultsRI& results, const CCameraView& view) {
    if (results.m_aVisibleCells.empty()) return true;
    Device* device = DX9::Device();
    const CShaderTechniqueRI& technique = m_acTechniques[KIND_BILLBOARDS][TECH_STANDARD];
    if (!device || !technique.IsLoaded() || !technique.Bind()) return false;
    device->SetRenderState(RS_CULLMODE, CULL_NONE);
    const CCoordSys& sys = CCoordSys::Current();
    const bool horzActive = m_sRenderInfo.m_bHorzBillboardsActive;
    const float a = view.m_fCameraAzimuth;
    bool ok = m_acConstants[C_CAMERA_AZIMUTH_TRIG].Set4f(std::sin(-a), std::cos(a), std::sin(a), 0.0f);

    // The right vector is at azimuth plus π; a left-handed system mirrors the angle to π − b,
    // which equals −a.
    float b = a + 3.1415927f;
    if (sys.IsLeftHanded()) b = 3.1415927f - b;
    const CVec3 r = sys.FromStandard(CVec3(std::cos(b), std::sin(b), 0.0f));
    const CVec3& u = sys.UpAxis();
    // c is the cross product up × right, giving the third basis row.
    CVec3 c(u.y * r.z - u.z * r.y, u.z * r.x - u.x * r.z, u.x * r.y - u.y * r.x);
    // c is negated when exactly one of Y-up and left-handedness holds.
    if (sys.IsYAxisUp() != sys.IsLeftHanded()) c = c * -1.0f;
    const float tangents[12] = {r.x, r.y, r.z, 0.0f, u.x, u.y, u.z, 0.0f, c.x, c.y, c.z, 0.0f};
    ok = m_acConstants[C_BB_TANGENTS].SetArray4f(tangents, 3) && ok;

    const StMaterialInfo& light = m_sRenderInfo.m_sLightMaterial;
    ok = m_acConstants[C_MATERIAL_AMBIENT].Set4fv(light.m_afAmbient) && ok;
    ok = m_acConstants[C_MATERIAL_DIFFUSE].Set4fv(light.m_afDiffuse) && ok;
    // With horizontal billboards disabled the fade is 0, whatever the view holds.
    ok = m_acConstants[C_HORZ_BB_FADE].Set1f(horzActive ? view.m_fHorzFadeValue : 0.0f) && ok;

    // Counters: 0 billboards, 1 textures bound, 2 draw calls, 3 trees drawn, 4 triangles.
    int32_t* stats = m_sStats.m_aanCounts[SForestRenderStats::BILLBOARDS];
    bool first = true;
    for (CTree* base : GetBaseTrees()) {
        auto* tree = static_cast<CTreeRI*>(base);
        const bool horizontal = tree->HasHorizontalBillboard() && horzActive;
        if (!tree->HasVerticalBillboards() && !horizontal) continue;
        auto found = results.m_mBillboardIbos.find(tree);
        if (found == results.m_mBillboardIbos.end()) continue;
        const SBillboardIbo& record = found->second;
        const CCore::SGeometry& g = tree->GetGeometry();
        const CCore::SLodProfile& p = tree->GetLodProfile();
        // A disabled profile uploads 0, 999999, and twice and three times that.
        ok = (p.m_bEnabled ? m_acConstants[C_LOD_PROFILE].Set4f(p.m_fNear, p.m_fFar, p.m_fBillboardStart,
                                                                p.m_fBillboardEnd)
                           : m_acConstants[C_LOD_PROFILE].Set4f(0.0f, 999999.0f, 2 * 999999.0f, 3 * 999999.0f)) &&
             ok;
        const int32_t material = g.m_sVertBillboards.m_nMaterialIndex;
        if (material >= 0 && uint32_t(material) < tree->MaterialStates().size())
            stats[1] += BindMaterial(tree->MaterialStates()[uint32_t(material)], true);
        const CCore::SVerticalBillboards& vb = g.m_sVertBillboards;
        if (vb.m_nNumImages > 0 && vb.m_pImages) {
            ok = m_acConstants[C_NUM_360_IMAGES].Set1f(float(vb.m_nNumImages)) && ok;
            ok = m_acConstants[C_VERT_BB_DIMENSIONS].Set4f(vb.m_fWidth * 0.5f, -vb.m_fWidth * 0.5f, vb.m_fTop,
                                                           vb.m_fBottom) && ok;
            int32_t images = vb.m_nNumImages;
            // The image table is truncated to the render info's maximum; a negative maximum
            // uploads none.
            if (images > m_sRenderInfo.m_nMaxBillboardImages) {
                CCore::SetError("CForestRI::RenderBillboards, tried to upload %d billboards for a base tree, but %d "
                                "was the max set in CForestRI:SetRenderInfo(); truncating",
                                images, m_sRenderInfo.m_nMaxBillboardImages);
                images = std::max(m_sRenderInfo.m_nMaxBillboardImages, 0);
            }
            ok = m_acConstants[C_360_TEXCOORDS].SetArray4f(vb.m_pImages, uint32_t(images)) && ok;
            ok = UploadWindShaderConstants(tree->GetWind()) && ok;
        }
        if (horizontal) {
            const float* q = g.m_sHorzBillboard.m_afPositions;
            // The positions are read three floats per corner. The upload is the first axis of
            // corners 0 and 1 and the depth-axis component of corners 0 and 2, where the depth
            // axis is index 2 for Y-up and 1 otherwise.
            const int depth = sys.IsYAxisUp() ? 2 : 1;
            ok = m_acConstants[C_HORZ_BB_DIMENSIONS].Set4f(q[0], q[3], q[depth], q[6 + depth]) && ok;
            ok = m_acConstants[C_HORZ_BB_TEXCOORDS].Set4fv(g.m_sHorzBillboard.m_afRect) && ok;
        }
        // The constants above are uploaded even when the draw is then skipped.
        if (!record.m_cBuffer.HasIndexBuffer() || record.m_nCount == 0 || !tree->m_pBillboardGeometry) continue;
        const CGeometryBufferRI& vertices = *tree->m_pBillboardGeometry;
        // The vertex format is bound only for the first tree that reaches a draw; later trees
        // reuse it.
        if (first) {
            ok = vertices.BindVertexFormat() && ok;
            first = false;
        }
        if (!vertices.BindVertexBuffer() || !record.m_cBuffer.BindIndexBuffer()) {
            ok = false;
            continue;
        }
        const uint32_t count = uint32_t(record.m_nCount);
        // Quads use 4 indices per billboard and 2 triangles each; triangle lists use 6 indices per
        // billboard.
        if (m_bLeafCardsAsQuads) {
            ok = CGeometryBufferDirectX9::RenderIndexed(PRIMITIVE_QUADS, count, 0, uint32_t(record.m_nLowestVertex),
                                                        uint32_t(record.m_nVertexRange)) && ok;
            stats[0] += int32_t(count / 4);
            stats[4] += int32_t(count / 2);
        } else {
            ok = CGeometryBufferDirectX9::RenderIndexed(PRIMITIVE_TRIANGLES, count, 0,
                                                        uint32_t(record.m_nLowestVertex),
                                                        uint32_t(record.m_nVertexRange)) && ok;
            stats[0] += int32_t(count / 6);
            stats[4] += int32_t(count / 3);
        }
        ++stats[3];
        CGeometryBufferRI::UnBindIndexBuffer();
        CGeometryBufferRI::UnBindVertexBuffer();
        ++stats[2];
    }
    // The shaders are cleared, so whatever draws next sets its own.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    return ok;
}

}  // namespace Dendra
