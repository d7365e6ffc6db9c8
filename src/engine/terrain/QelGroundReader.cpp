#include "engine/terrain/QelGroundReader.h"

#include "engine/terrain/QelTerrainSceneMgr.h"

QelGroundReader::QelGroundReader(const QelTerrainSceneMgr& terrain) {
    m_pPatches = terrain.GetPatches();
    m_bValid = m_pPatches && QelZoneGridOf(terrain, &m_Grid);
}

void QelGroundReader::SetRegion(float minX, float minZ, float maxX, float maxZ) {
    m_afRegion[0] = minX;
    m_afRegion[1] = minZ;
    m_afRegion[2] = maxX;
    m_afRegion[3] = maxZ;
    m_bObjectsNear = false;
    if (!m_bValid) return;
    // A ray straight down meets a patch's box only inside the box's x and z extent (the patch
    // tree's test), and only a patch with pick nodes gives it object surfaces. A box that is
    // not a number counts as near.
    for (uint64_t i = 0, n = uint64_t(m_Grid.patchRows) * m_Grid.patchCols; i < n; ++i) {
        const QelPatch& patch = m_pPatches[i];
        if (!patch.GetNodeTree() || patch.m_PickNodeNames.empty()) continue;
        QelAABB box;
        patch.CopyBoundBox(&box);
        const plat::d3dx::Vector3& lo = box.GetMin();
        const plat::d3dx::Vector3& hi = box.GetMax();
        const bool apart = lo.x > maxX || hi.x < minX || lo.z > maxZ || hi.z < minZ;
        if (!apart) {
            m_bObjectsNear = true;
            return;
        }
    }
}

bool QelGroundReader::FullHeight(QelPatch& ground, float x, float z, QelPatch** patch, float* height,
                                 plat::d3dx::Vector3* normal) {
    // The patch's query takes its own locks: the shade lock is let go first, so that no two
    // terrain locks are ever held together here.
    ReleaseShade();
    float h = 0.0f;
    plat::d3dx::Vector3 n{};
    bool onObject = false;
    if (!ground.GetHeight(x, z, &h, &n, &onObject)) return false;
    *patch = &ground;
    *height = h;
    *normal = n;
    return true;
}

void QelGroundReader::HoldShade(QelPatchRenderer* renderer) {
    ReleaseShade();
    m_ShadeLock.emplace(renderer->GetShadeLock(), QelPatchRenderer::kLockSite, 738);
    m_pShadeRenderer = renderer;
}
