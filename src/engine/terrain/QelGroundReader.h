#pragma once
// Many ground questions in a row over one region, as the grass refill asks them for thousands
// of blades: the answers of QelTerrainSceneMgr::GetPatch, the highest-surface
// QelPatch::GetHeight and QelPatch::GetShadeColor, bit for bit, without their per-point
// costs. The zone's grid is read once; the patch, the cell and its triangle come straight
// from the patch's arrays; a shade grid's lock is taken once for a run of points on one patch
// and held until the points move to another patch or the reader goes; and the object
// surfaces (a ray down through the patch tree, which allocates and walks it) are looked for
// only where a patch with pick nodes stands over the region: a ray down anywhere else meets
// none. The caller keeps the zone alive meanwhile (the refill runs under the device lock).
#include <cstdint>
#include <optional>

#include "common/thread/QelAutoLock.h"
#include "engine/terrain/QelCellTriangle.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelZoneGrid.h"

class QelTerrainSceneMgr;

class QelGroundReader {
public:
    explicit QelGroundReader(const QelTerrainSceneMgr& terrain);
    QelGroundReader(const QelGroundReader&) = delete;
    QelGroundReader& operator=(const QelGroundReader&) = delete;

    // False without a zone or patches: every question then finds no patch.
    bool IsValid() const { return m_bValid; }
    const QelZoneGrid& Grid() const { return m_Grid; }

    // The points that follow lie in [minX, maxX] x [minZ, maxZ]: decides whether a patch with
    // pick nodes stands over that region. Without a region, and for a point outside it, the
    // object surfaces are looked for.
    void SetRegion(float minX, float minZ, float maxX, float maxZ);

    // The highest surface at (x, z) and the patch under it, where GetPatch finds a patch and
    // its GetHeight answers; false (nothing written) where either does not.
    bool Height(float x, float z, QelPatch** patch, float* height, plat::d3dx::Vector3* normal) {
        if (!m_bValid) return false;
        uint32_t patchRow = 0, patchColumn = 0;
        if (!m_Grid.PatchIndex(x, z, &patchRow, &patchColumn)) return false;
        QelPatch& ground = m_pPatches[patchColumn + size_t(patchRow) * m_Grid.patchCols];
        if (!ground.IsReady()) return false;
        uint32_t row = 0, column = 0;
        float fx = 0.0f, fz = 0.0f;
        if (!m_Grid.Cell(x, z, &patchRow, &patchColumn, &row, &column, &fx, &fz)) return false;
        // The cell's corners, as QelPatch::GetVertex finds them.
        const QelRscHandle<QelTZone>& zone = ground.GetZone();
        if (ground.m_pVertices.empty() || !zone || !zone->m_bGridReady) return false;
        const uint64_t stride = uint64_t(zone->GetCellsPerPatch()) + 1;
        const uint64_t first = uint64_t(column) + uint64_t(row) * stride;
        // The far corner lies one row and one column on; every corner is inside when it is.
        if (first + stride + 1 >= ground.m_pVertices.size()) return false;
        const QelPatchVertex* v = ground.m_pVertices.data() + first;
        float h = 0.0f;
        plat::d3dx::Vector3 n{};
        if (!QelCellTriangleHeight(v[0], v[1], v[stride], v[stride + 1], row, column, fx, fz, x, z, &h, &n))
            return false;
        const QelMHGridCell* cell = ground.GetCell(row, column);
        // A missing cell (logged) and object surfaces go the patch's own way.
        const bool objects = m_bObjectsNear || !(x >= m_afRegion[0] && z >= m_afRegion[1] && x <= m_afRegion[2] &&
                                                 z <= m_afRegion[3]);
        if (!cell || (objects && !cell->vMGrid.empty())) return FullHeight(ground, x, z, patch, height, normal);
        *patch = &ground;
        *height = h;
        *normal = n;
        return true;
    }

    // The shade colour at (x, z) on `patch` (its renderer's grid value / 255 in all four);
    // `out` untouched for a patch without a renderer.
    void Shade(const QelPatch& patch, float x, float z, float out[4]) {
        QelPatchRenderer* renderer = patch.GetRenderer();
        if (!renderer) return;
        float localX = x, localZ = z;
        if (m_bValid) m_Grid.LocalPos(x, z, &localX, &localZ);
        uint8_t shade = QelPatchRenderer::kNoShade;
        if (patch.GetZone()) {
            if (renderer != m_pShadeRenderer) HoldShade(renderer);
            shade = renderer->ShadeHeld(*patch.GetZone().GetPtr(), localX, localZ);
        }
        const float b = float(shade) / 255.0f;
        for (int i = 0; i < 4; ++i) out[i] = b;
    }

    // Lets go of the shade lock the last Shade took.
    void ReleaseShade() {
        m_ShadeLock.reset();
        m_pShadeRenderer = nullptr;
    }

private:
    bool FullHeight(QelPatch& ground, float x, float z, QelPatch** patch, float* height, plat::d3dx::Vector3* normal);
    void HoldShade(QelPatchRenderer* renderer);

    QelZoneGrid m_Grid;
    QelPatch* m_pPatches = nullptr;
    bool m_bValid = false;
    bool m_bObjectsNear = true;
    float m_afRegion[4] = {0.0f, 0.0f, -1.0f, -1.0f};
    QelPatchRenderer* m_pShadeRenderer = nullptr;
    std::optional<QelAutoLock> m_ShadeLock;
};
