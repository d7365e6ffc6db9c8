// The patch's level-of-detail mesh: its two right-isosceles base triangles are binary
// triangle trees, split (never merged) more finely near the viewer, with forced splits of
// their neighbours so that two triangles sharing an edge always split it alike, across patch
// borders too. The leaves become a 16-bit index list over the patch's own vertex buffer.
//
// The node pool and the LOD table are process-wide: the pool is made by the first patch
// that loads (possibly on the loader thread), and both are otherwise used by the main
// thread only.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"

using plat::d3dx::Vector3;

namespace {

// Serialises creating and freeing the pool, so that GetTriPool can read the atomic pointer without
// taking the lock.
std::mutex g_poolLock;
std::atomic<QelTessPool*> g_pool{nullptr};
std::atomic<float> g_lodThreshold{QelPatch::kDefaultLodThreshold};
// The table and the threshold it was filled with.
std::atomic<int32_t> g_lodTable[QelPatch::kLodTableSize];
std::atomic<float> g_tableThreshold{0.0f};

int32_t TableRule(uint64_t index, float threshold) {
    const float v = float(index) * threshold;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return int32_t(v);
}

// The neighbour that pointed at a split triangle points at the child on its side.
void Relink(QelTessNode* neighbour, const QelTessNode* from, QelTessNode* to) {
    // A null neighbour is an edge with nothing across it. Only the first link that matches is
    // changed.
    if (!neighbour) return;
    if (neighbour->baseNeighbour == from)
        neighbour->baseNeighbour = to;
    else if (neighbour->leftNeighbour == from)
        neighbour->leftNeighbour = to;
    else if (neighbour->rightNeighbour == from)
        neighbour->rightNeighbour = to;
}

// The vertex of the inspection quads: a position only.
struct GridVertex {
    float x, y, z;
};

}  // namespace

// ---- Process-wide state --------------------------------------------------------------------------

QelTessPool::QelTessPool() : m_Nodes(static_cast<QelTessNode*>(::operator new(sizeof(QelTessNode) * kSize))) {}

// A bump allocator: it hands out nodes in order and returns null once all kSize are taken. Nothing
// shown here gives a single node back.
QelTessNode* QelTessPool::Allocate() {
    if (m_nNext >= kSize) return nullptr;
    QelTessNode* node = m_Nodes.get() + m_nNext++;
    *node = QelTessNode{};
    return node;
}

QelTessPool* QelPatch::GetTriPool() { return g_pool.load(std::memory_order_acquire); }

void QelPatch::FreeTriPool() {
    std::lock_guard<std::mutex> lock(g_poolLock);
    // After the exchange, GetTriPool returns null, and SplitTri stops splitting instead of using
    // freed nodes.
    delete g_pool.exchange(nullptr, std::memory_order_acq_rel);
}

void QelPatch::CreateTriPool() {
    // This fast path takes no lock. The check is repeated under the lock, so two threads that
    // arrive at once make only one pool.
    if (QelPatch::GetTriPool()) return;
    std::lock_guard<std::mutex> lock(g_poolLock);
    if (g_pool.load(std::memory_order_acquire)) return;
    g_pool.store(new QelTessPool, std::memory_order_release);
}

float QelPatch::GetLodThreshold() { return g_lodThreshold.load(std::memory_order_relaxed); }

void QelPatch::SetLodThreshold(float threshold) { g_lodThreshold.store(threshold, std::memory_order_relaxed); }

void QelPatch::FillLodTable(float threshold) {
    // Entry i holds TableRule(i, threshold). The threshold is stored so that indices past the
    // table follow the same rule.
    for (uint32_t i = 0; i < kLodTableSize; ++i) g_lodTable[i].store(TableRule(i, threshold), std::memory_order_relaxed);
    g_tableThreshold.store(threshold, std::memory_order_relaxed);
}

int32_t QelPatch::LodTableEntry(uint32_t index) {
    // Far patches of a large window reach past the table; its own rule goes on there.
    if (index < kLodTableSize) return g_lodTable[index].load(std::memory_order_relaxed);
    // This uses the threshold the table was filled with, not the current g_lodThreshold, so
    // entries inside and past the table agree.
    return TableRule(index, g_tableThreshold.load(std::memory_order_relaxed));
}

// ---- Tessellation ------------------------------------------------------------------------------

void QelPatch::ReleaseWhenIdle() {
    // A patch without a scene manager, or one in edit mode, is never released here.
    if (!m_pSceneMgr || m_pSceneMgr->m_bEditMode) return;
    // The unsigned tick difference stays correct across counter wraparound. The patch is released
    // only after it has been idle for longer than the delay.
    if (plat::GetTickCount() - m_dwLastUse.load() <= m_pSceneMgr->m_dwPatchReleaseDelay) return;
    ReleaseDeviceObjects();
    ReleaseObjects();
}

void QelPatch::ResetTess() {
    {
        // The loader thread may be running this patch's Load.
        QelAutoLock lock(m_csLoad, "Terrain\\QelPatch", __LINE__);
        ReleaseWhenIdle();
    }
    // The bases lose their children and outer links; each becomes the other's base neighbour
    // across the diagonal they share.
    m_LeftBase = {};
    m_RightBase = {};
    m_LeftBase.baseNeighbour = &m_RightBase;
    m_RightBase.baseNeighbour = &m_LeftBase;
    m_bTessellated = 0;
}

void QelPatch::Tessellate() {
    if (!IsReady()) return;
    const int32_t x = m_nOriginCol;
    const int32_t z = m_nOriginRow;
    const int32_t s = int32_t(CellsPerSide());
    // The hypotenuse of each base runs from (x, z+s) to (x+s, z); the apexes are (x, z) and (x+s,
    // z+s). Node numbers start at 1, and node n has children 2n and 2n+1.
    TessellateTri(&m_LeftBase, x, z + s, x + s, z, x, z, 1);
    TessellateTri(&m_RightBase, x + s, z, x, z + s, x + s, z + s, 1);
    m_bTessellated = 1;
    m_bIndicesDirty = 1;
}

void QelPatch::TessellateTri(QelTessNode* tri, int32_t leftX, int32_t leftY, int32_t rightX, int32_t rightY,
                             int32_t apexX, int32_t apexY, uint32_t node) {
    // The total vertex row count of the zone, used to flip a row into the z of world space.
    const uint32_t vertexRows = m_rpParentZone ? m_rpParentZone->m_nVertsZ : 0;
    // The right child is taken by the loop; only the left one recurses.
    for (;;) {
        if (!IsReady() || !tri) return;
        const int32_t centreX = (leftX + rightX) >> 1;
        const int32_t centreY = (leftY + rightY) >> 1;
        const int32_t dx = std::abs(leftX - rightX);
        const int32_t dy = std::abs(leftY - rightY);
        // The centre is the midpoint of the hypotenuse. With s = 16, the left base gives centre
        // (8,8) and dx = dy = 16. Splitting stops once the hypotenuse spans at most one cell, or
        // the node number reaches kMaxTessNode.
        if (std::max(dx, dy) <= 1 || node >= kMaxTessNode) return;
        // Rows are flipped, so with 257 vertex rows a centreY of 8 becomes z 248.
        if (!ShouldSplit(centreX, float(uint32_t(int64_t(vertexRows) - centreY - 1)), dx, dy)) return;
        SplitTri(tri);
        // The left child's corners are (apex, old left, centre); the loop then gives the right
        // child (old right, apex, centre). This keeps each child's right angle at the old centre.
        TessellateTri(tri->leftChild, apexX, apexY, leftX, leftY, centreX, centreY, node * 2);
        tri = tri->rightChild;
        leftX = rightX;
        leftY = rightY;
        rightX = apexX;
        rightY = apexY;
        apexX = centreX;
        apexY = centreY;
        node = node * 2 + 1;
    }
}

// The XZ distance from the viewer to the centre is truncated, then divided by the cell size to get
// a table index. The table gives the largest extent allowed at that distance. For example, with
// cell size 2 and distance 100, the index is 50; with threshold 0.5 the limit is 25, so extent 32
// splits and 16 does not, unless the centre lies inside the full-detail distance.
bool QelPatch::ShouldSplit(int32_t cx, float cz, int32_t dx, int32_t dy) const {
    if (!m_pSceneMgr || !m_rpParentZone) return false;
    // Edit mode measures from the camera; otherwise it measures from the view position.
    const Vector3& viewer = m_pSceneMgr->m_bEditMode ? m_pSceneMgr->m_vCameraPos : m_pSceneMgr->m_vViewPos;
    const float c = m_rpParentZone->GetCellSize();
    // A zero cell size would divide by zero, so nothing splits.
    if (c == 0.0f) return false;
    const float ex = c * float(cx) - viewer.x;
    const float ez = c * cz - viewer.z;
    const float root = std::sqrt(ex * ex + ez * ez);
    // A viewer far beyond any zone (or not a number) is as far as can be.
    const int64_t dist = root < 2147483520.0f ? int64_t(root) : INT32_MAX;
    const float cells = float(dist) / c;
    // A negative index (from a negative cell size) or a huge one maps to the farthest index.
    const uint64_t index = cells >= 0.0f && cells < 4.0e9f ? uint64_t(cells) : uint64_t(4.0e9);
    const int32_t lod = LodTableEntry(uint32_t(std::min<uint64_t>(index, UINT32_MAX)));
    return dx > lod || dy > lod || m_rpParentZone->m_fFullDetailDistance > float(dist);
}

void QelPatch::SplitTri(QelTessNode* tri) {
    // A triangle that is already split needs nothing more.
    if (tri->leftChild) return;
    // A base neighbour that is not this triangle's partner is one level coarser: it splits
    // first, so that this triangle gets a partner of its own size.
    if (tri->baseNeighbour && tri->baseNeighbour->baseNeighbour != tri) SplitTri(tri->baseNeighbour);
    // A split is a whole diamond or nothing: with the pool nearly used up, a triangle split
    // without its partner would leave a crack along their shared edge.
    if (tri->baseNeighbour && tri->baseNeighbour->baseNeighbour != tri) return;
    QelTessPool* pool = GetTriPool();
    // An unsplit partner splits along with this triangle, so four nodes are needed instead of two.
    const uint32_t need = tri->baseNeighbour && !tri->baseNeighbour->leftChild ? 4 : 2;
    if (!pool || pool->GetFree() < need) return;
    QelTessNode* left = pool->Allocate();
    QelTessNode* right = pool->Allocate();
    tri->leftChild = left;
    tri->rightChild = right;
    // Each child inherits one of the parent's legs as its base, and the two children are each
    // other's neighbours on the inner side.
    left->baseNeighbour = tri->leftNeighbour;
    left->leftNeighbour = right;
    right->baseNeighbour = tri->rightNeighbour;
    right->rightNeighbour = left;
    Relink(tri->leftNeighbour, tri, left);
    Relink(tri->rightNeighbour, tri, right);
    if (QelTessNode* base = tri->baseNeighbour) {
        // With the partner already split, its children and this triangle's children face each
        // other across the shared hypotenuse and are cross-linked here.
        if (base->leftChild) {
            base->leftChild->rightNeighbour = tri->rightChild;
            base->rightChild->leftNeighbour = tri->leftChild;
            tri->leftChild->rightNeighbour = base->rightChild;
            tri->rightChild->leftNeighbour = base->leftChild;
        } else {
            // Splitting the partner reaches the branch above, from its side, and links the four
            // children.
            SplitTri(base);
        }
    } else {
        // With no partner, the children have nothing across the hypotenuse.
        tri->leftChild->rightNeighbour = nullptr;
        tri->rightChild->leftNeighbour = nullptr;
    }
    if (m_rpParentZone) ++m_rpParentZone->m_nTessSplits;
}

// ---- Indices -----------------------------------------------------------------------------------

void QelPatch::BuildIndices() {
    if (!IsReady()) return;
    m_nIndexCount = 0;
    m_pIndices.clear();
    // The reservation equals the capacity that EmitTriIndices stops at.
    m_pIndices.reserve(size_t(m_nVertsX) * m_nVertsZ * 6);
    const int32_t s = int32_t(CellsPerSide());
    // These are the same corners as in Tessellate, but local to the patch (0 to s), since the
    // indices address this patch's own vertex buffer.
    EmitTriIndices(&m_LeftBase, 0, s, s, 0, 0, 0);
    EmitTriIndices(&m_RightBase, s, 0, 0, s, s, s);
    m_nIndexCount = uint32_t(m_pIndices.size());
}

void QelPatch::EmitTriIndices(QelTessNode* tri, int32_t leftX, int32_t leftY, int32_t rightX, int32_t rightY,
                              int32_t apexX, int32_t apexY) {
    // The row stride of the vertex buffer.
    const uint16_t w = uint16_t(m_nVertsX);
    // The index buffer holds this many; a mesh that would need more is cut there.
    const size_t capacity = size_t(m_nVertsX) * m_nVertsZ * 6;
    while (IsReady() && tri) {
        if (tri->leftChild) {
            const int32_t centreX = (leftX + rightX) >> 1;
            const int32_t centreY = (leftY + rightY) >> 1;
            EmitTriIndices(tri->leftChild, apexX, apexY, leftX, leftY, centreX, centreY);
            tri = tri->rightChild;
            leftX = rightX;
            leftY = rightY;
            rightX = apexX;
            rightY = apexY;
            apexX = centreX;
            apexY = centreY;
            continue;
        }
        // Only whole triangles are written, so the list stays a multiple of three.
        if (m_pIndices.size() + 3 > capacity) return;
        if (m_rpParentZone) ++m_rpParentZone->m_nTessTriangles;
        // Index = row × width + column, in 16-bit arithmetic: with w = 17, vertex (3,2) is 37.
        // Corners go in the order apex, right, left.
        m_pIndices.push_back(uint16_t(w * uint16_t(apexY) + uint16_t(apexX)));
        m_pIndices.push_back(uint16_t(w * uint16_t(rightY) + uint16_t(rightX)));
        m_pIndices.push_back(uint16_t(w * uint16_t(leftY) + uint16_t(leftX)));
        return;
    }
}

// ---- Drawing -----------------------------------------------------------------------------------

void QelPatch::Apply(uintptr_t pass) {
    // A patch with m_bDraw cleared submits nothing.
    if (m_bDraw) Render(pass);
}

void QelPatch::Render(uintptr_t pass) {
    // A dirty patch with no indices yet goes on, so its list can be built.
    if (!IsReady() || (m_nIndexCount == 0 && !m_bIndicesDirty) || !m_pVB) return;
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    if (!shaders || !device) return;
    plat::d3d::IndexBuffer* indices = shaders->FindTerrainIB(uint32_t(m_nPatchRow), uint32_t(m_nPatchCol));
    if (!indices) {
        // One buffer per patch row and column lives in the shader manager, sized at vertsX ×
        // vertsZ × 6 indices of 2 bytes. A new buffer holds no indices, so it forces a rebuild.
        shaders->CreateTerrainIB(uint32_t(m_nPatchRow), uint32_t(m_nPatchCol), m_nVertsX * m_nVertsZ * 6 * 2);
        indices = shaders->FindTerrainIB(uint32_t(m_nPatchRow), uint32_t(m_nPatchCol));
        if (!indices) return;
        m_bIndicesDirty = 1;
    }
    if (m_bIndicesDirty) {
        BuildIndices();
        void* data = nullptr;
        // On a failed lock the dirty flag stays set, so the build and upload are tried again on
        // the next draw.
        if (plat::d3d::Failed(indices->Lock(0, m_nIndexCount * 2, &data, 0)) || !data) return;
        if (m_nIndexCount) std::memcpy(data, m_pIndices.data(), size_t(m_nIndexCount) * 2);
        indices->Unlock();
        m_bIndicesDirty = 0;
    }
    // The stream and indices are bound before the renderer check, so they stay bound even when
    // there is no renderer.
    device->SetStreamSource(0, m_pVB, 0, uint32_t(sizeof(QelPatchVertex)));
    device->SetIndices(indices);
    if (!m_pRenderer) return;
    // Prepare chooses the drawer from the detail state before either draw path runs.
    m_pRenderer->Prepare(m_nDetailState);
    const uint32_t triangles = m_nIndexCount / 3;
    // The clip-plane pass draws only the lake path and collects no lights.
    if (m_pSceneMgr && m_pSceneMgr->m_bClipPlanePass) {
        m_pRenderer->DrawLake(triangles, pass, m_nVertexCount);
        return;
    }
    const QelRender* render = QelRender::GetInstance();
    if (render && render->m_bPatchLights)
        if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
            int32_t pointVersion = 0, rangeVersion = 0;
            // Lights touching the patch bounds are gathered into the patch's own lists each draw,
            // and the renderer is handed pointers to them.
            QelLightMgr::CollectPointLights(&m_PointLights, &pointVersion, lights, m_TerrainBounds.GetMin(),
                                            m_TerrainBounds.GetMax());
            QelLightMgr::CollectRangeLights(&m_RangeLights, &rangeVersion, lights, m_TerrainBounds.GetMin(),
                                            m_TerrainBounds.GetMax());
            m_pRenderer->SetLights(&m_PointLights, &m_RangeLights);
        }
    m_pRenderer->Draw(pass, m_nVertexCount, triangles);
}

// For each cell, the inspection view draws one flat quad per height layer entry. The colour comes
// from the texture factor, chosen by the active view mode.
void QelPatch::DrawLayerGrid() {
    const QelRender* render = QelRender::GetInstance();
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    if (!render || !render->m_bDrawInspection || !device || !m_pSceneMgr || !m_rpParentZone || !m_pMHGrid) return;
    using namespace plat::d3d;
    const QelTerrainSceneMgr& m = *m_pSceneMgr;
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    // With textures unbound, both stages output the texture factor for colour and alpha.
    for (uint32_t stage = 0; stage < 2; ++stage) {
        device->SetTextureStageState(stage, TSS_COLOROP, TOP_SELECTARG1);
        device->SetTextureStageState(stage, TSS_COLORARG1, TA_TFACTOR);
        device->SetTextureStageState(stage, TSS_ALPHAOP, TOP_SELECTARG1);
        device->SetTextureStageState(stage, TSS_ALPHAARG1, TA_TFACTOR);
    }
    device->SetFVF(FVF_XYZ);
    const uint32_t s = CellsPerSide();
    // Both bounds are checked so that row and column + 1 are always valid vertices.
    for (uint32_t r = 0; r + 1 < m_nVertsZ && r < s; ++r) {
        for (uint32_t c = 0; c + 1 < m_nVertsX && c < s; ++c) {
            const QelMHGridCell* cell = GetCell(r, c);
            const QelPatchVertex* corners[4] = {GetVertex(r, c), GetVertex(r, c + 1), GetVertex(r + 1, c + 1),
                                                GetVertex(r + 1, c)};
            if (!cell || !corners[0] || !corners[1] || !corners[2] || !corners[3]) continue;
            bool grass = false;
            if (m_pGrassMask)
                for (uint32_t k = 0; k < 8; ++k) grass |= m_pGrassMask[size_t(c + r * s) * 8 + k] == 1;
            for (size_t n = 0; n < cell->vMGrid.size(); ++n) {
                const QelHeightLayerEntry& e = cell->vMGrid[n];
                // The filters use -1 for "any". The first entry can be hidden on its own.
                if (m.m_bSkipFirstLayer && n == 0) continue;
                if (m.m_nSelectedMask != -1 && e.mask != m.m_nSelectedMask) continue;
                if (m.m_nSelectedLayer != -1 && int64_t(n) != m.m_nSelectedLayer) continue;
                float raise = 0.5f;
                uint32_t colour = 0;
                if (m.m_bViewLayerValues) {
                    // In the values view, mask-1 entries are coloured by their value and raised by
                    // 1 instead of 0.5.
                    const bool valued = e.mask == 1;
                    colour = m_rpParentZone->GetMaskColour(valued ? e.value : e.mask);
                    if (valued) raise = 1.0f;
                } else if (m.m_bViewTown) {
                    colour = m_rpParentZone->GetMaskColour(e.town);
                } else if (m.m_bViewGrass) {
                    colour = grass ? 0x4000ff00u : 0u;
                } else {
                    colour = m_rpParentZone->GetMaskColour(e.mask);
                }
                GridVertex quad[4];
                for (int k = 0; k < 4; ++k) {
                    const float* p = corners[k]->position;
                    // The first entry lies on the vertex height; the others store heights offset
                    // by 32767, so 32867 gives 100.
                    const float y = n == 0 ? p[1] : float(e.height) - 32767.0f;
                    quad[k] = {p[0], y + raise + m.m_fInspectionOffset, p[2]};
                }
                device->SetRenderState(RS_TEXTUREFACTOR, colour);
                // A fan of two triangles over the corners (r,c), (r,c+1), (r+1,c+1), (r+1,c).
                device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, uint32_t(sizeof(GridVertex)));
            }
        }
    }
}
