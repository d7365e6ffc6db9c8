// The terrain manager's coordinate services: patches and cells under a point, map positions,
// heights and ground positions, the view position, the world grid, mask kinds and doors.
// Rows count from the zone's far edge (z = cell size x (vertex rows - 1)); truncation is
// toward zero everywhere, so a small negative x is still column 0.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "common/log/QelLog.h"
#include "engine/loading/QelBGEntity.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/terrain/QelZoneGrid.h"

using plat::d3dx::Vector3;

namespace {

int32_t TruncSaturated(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// The largest number of layer records a query at one point gives.
constexpr uint32_t kMaxLayers = QelPatch::kPickRecords + 1;

}  // namespace

// The outputs are left unchanged when there is no zone.
bool QelTerrainSceneMgr::ZoneGeometry(float* cellSize, uint32_t* cellsPerPatch, uint32_t* vertexRowsLessOne) const {
    if (!m_spZone) return false;
    *cellSize = m_spZone->GetCellSize();
    *cellsPerPatch = m_spZone->GetCellsPerPatch();
    *vertexRowsLessOne = m_spZone->m_nVertsZ - 1;
    return true;
}

// This copies the zone's sizes into a QelZoneGrid, which does the patch and cell arithmetic for
// the wrappers below.
bool QelZoneGridOf(const QelTerrainSceneMgr& terrain, QelZoneGrid* grid) {
    const QelRscHandle<QelTZone>& zone = terrain.GetZone();
    if (!zone) return false;
    grid->cellSize = zone->GetCellSize();
    grid->cellsPerPatch = zone->GetCellsPerPatch();
    grid->vertexRowsLessOne = zone->m_nVertsZ - 1;
    grid->patchRows = zone->m_nPatchRows;
    grid->patchCols = zone->m_nPatchCols;
    return true;
}

// ---- Patches -----------------------------------------------------------------------------------

bool QelTerrainSceneMgr::GetPatchIndex(float x, float z, uint32_t* row, uint32_t* column) const {
    QelZoneGrid grid;
    return QelZoneGridOf(*this, &grid) && grid.PatchIndex(x, z, row, column);
}

QelPatch* QelTerrainSceneMgr::GetPatch(float x, float z) const {
    uint32_t row = 0, column = 0;
    // GetPatchByIndex takes the column first and the row second.
    return GetPatchIndex(x, z, &row, &column) ? GetPatchByIndex(column, row) : nullptr;
}

// The world cell index is the patch index times the cells per patch, plus the local index. With 16
// cells per patch, patch row 2 and local row 3 give row 35.
bool QelTerrainSceneMgr::CellCenter(const QelPatch& patch, uint32_t row, uint32_t column, float* x, float* z) const {
    const int64_t c = m_spZone ? m_spZone->GetCellsPerPatch() : 0;
    if (c == 0 || patch.m_nPatchRow < 0 || patch.m_nPatchCol < 0) return false;
    CellCenterToWorld(int32_t(patch.m_nPatchRow * c + row), int32_t(patch.m_nPatchCol * c + column), x, z);
    return true;
}

QelPatch* QelTerrainSceneMgr::GetPatchByIndex(uint32_t column, uint32_t row) const {
    // Patches are stored row-major, at column + row * m_nPatchCols. Any index out of range gives
    // null.
    if (!m_spZone || !m_pPatches || row >= m_spZone->m_nPatchRows || column >= m_spZone->m_nPatchCols) return nullptr;
    return &m_pPatches[column + size_t(row) * m_spZone->m_nPatchCols];
}

// ---- Cells ----------------------------------------------------------------------------------------

bool QelTerrainSceneMgr::CellOf(float x, float z, uint32_t* patchRow, uint32_t* patchColumn, uint32_t* row,
                                uint32_t* column, float* fx, float* fz) const {
    QelZoneGrid grid;
    return QelZoneGridOf(*this, &grid) && grid.Cell(x, z, patchRow, patchColumn, row, column, fx, fz);
}

bool QelTerrainSceneMgr::WorldToCell(float x, float z, uint32_t* row, uint32_t* column, float* fx, float* fz) const {
    uint32_t patchRow = 0, patchColumn = 0;
    return CellOf(x, z, &patchRow, &patchColumn, row, column, fx, fz);
}

QelPatch* QelTerrainSceneMgr::GetCellAt(float x, float z, uint32_t* row, uint32_t* column, float* fx,
                                        float* fz) const {
    uint32_t patchRow = 0, patchColumn = 0;
    if (!CellOf(x, z, &patchRow, &patchColumn, row, column, fx, fz)) return nullptr;
    return GetPatchByIndex(patchColumn, patchRow);
}

void QelTerrainSceneMgr::PatchLocalPos(float x, float z, float* localX, float* localZ) const {
    QelZoneGrid grid;
    if (QelZoneGridOf(*this, &grid)) grid.LocalPos(x, z, localX, localZ);
}

void QelTerrainSceneMgr::WorldToCellIndex(float x, float z, int32_t* row, int32_t* column) const {
    float s = 0.0f;
    uint32_t c = 0, v = 0;
    // With cell size 4 and 257 vertex rows, the far edge is at z = 1024. Then z = 1020 gives row
    // 1, and x = -2 gives column 0 because of truncation. A z beyond the far edge gives a negative
    // row. Nothing is written when there is no zone.
    if (!ZoneGeometry(&s, &c, &v)) return;
    *column = TruncSaturated(x / s);
    *row = TruncSaturated((s * float(v) - z) / s);
}

void QelTerrainSceneMgr::CellCenterToWorld(int32_t row, int32_t column, float* x, float* z) const {
    QelZoneGrid grid;
    if (QelZoneGridOf(*this, &grid)) grid.CellCenter(row, column, x, z);
}

void QelTerrainSceneMgr::WorldGridToPatchIndex(uint32_t gridRow, uint32_t gridColumn, uint32_t* patchRow,
                                               uint32_t* patchColumn) const {
    const uint32_t c = m_spZone ? m_spZone->GetCellsPerPatch() : 0;
    // The outputs are left unchanged when there is no zone or no cells per patch.
    if (c == 0) return;
    *patchRow = gridRow / c;
    *patchColumn = gridColumn / c;
}

Vector3 QelTerrainSceneMgr::WorldToMapPos(const Vector3& world) const {
    // The map flips z against the zone depth, cell size times m_nCellsZ. With cell size 4 and 256
    // cells, world z = 1000 becomes map y = 24. The map z is the height plus 32767. Without a zone
    // the depth is 0, so map y = -z.
    const float mapDepth = m_spZone ? m_spZone->GetCellSize() * float(m_spZone->m_nCellsZ) : 0.0f;
    return {world.x, mapDepth - world.z, world.y + 32767.0f};
}

// The last layer record's height is used when the patch returns layers. Otherwise the cell's own
// height is computed.
bool QelTerrainSceneMgr::GroundHeight(float x, float z, float* y) const {
    QelPatch* patch = GetPatch(x, z);
    if (!patch) return false;
    QelLayerRecord records[kMaxLayers];
    uint32_t count = 0;
    if (patch->GetHeight(records, x, z, &count) && count > 0) {
        *y = records[count - 1].height;
        return true;
    }
    return patch->CalcCellHeight(x, z, y, nullptr, nullptr);
}

// This reverses WorldToMapPos for x and z. The map z is ignored, and y comes from the ground under
// the point.
bool QelTerrainSceneMgr::MapToGroundPos(const Vector3& mapPos, Vector3* out) const {
    const float mapDepth = m_spZone ? m_spZone->GetCellSize() * float(m_spZone->m_nCellsZ) : 0.0f;
    out->x = mapPos.x;
    out->z = mapDepth - mapPos.y;
    return GroundHeight(out->x, out->z, &out->y);
}

bool QelTerrainSceneMgr::GetGroundPos(const Vector3& world, Vector3* out) const {
    *out = world;
    // When no patch lies under the point, out keeps world's y and false is returned.
    return GroundHeight(world.x, world.z, &out->y);
}

// ---- Heights ------------------------------------------------------------------------------------

bool QelTerrainSceneMgr::GetHeight(float x, float z, uint32_t* count, QelLayerRecord* records) const {
    QelPatch* patch = GetPatch(x, z);
    return patch && patch->GetHeight(records, x, z, count);
}

bool QelTerrainSceneMgr::GetTerrainInfo(float x, float z, float* height, uint8_t* mask, Vector3* normal) const {
    QelPatch* patch = GetPatch(x, z);
    return patch && patch->CalcCellHeight(x, z, height, mask, normal);
}

std::array<float, 4> QelTerrainSceneMgr::GetTerrainColor(float x, float z) const {
    std::array<float, 4> colour{};
    if (QelPatch* patch = GetPatch(x, z)) patch->GetVertexColor(x, z, colour.data());
    return colour;
}

void QelTerrainSceneMgr::GetLightmapValue(float x, float z, float out[4]) const {
    if (QelPatch* patch = GetPatch(x, z)) patch->GetShadeColor(x, z, out);
}

bool QelTerrainSceneMgr::GetNearestLayer(Vector3* position, uint16_t* serverHeight) const {
    QelPatch* patch = GetPatch(position->x, position->z);
    return patch && patch->GetNearestLayer(position, serverHeight);
}

// The bounding box of the four points is sampled every 5 units, with each sample clamped to the
// box's far edge; for example, x from 0 to 12 samples 0, 5, 10 and 12. The result is the spread
// between the highest and lowest heights, and *top is set to the highest. A sample outside every
// patch returns 9999. If no sample gives a height, the result is 199998 and *top stays 0.
float QelTerrainSceneMgr::GetHeightRangeUnder(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                              const Vector3& p3, float* top) const {
    *top = 0.0f;
    const float minX = std::min({p0.x, p1.x, p2.x, p3.x});
    const float maxX = std::max({p0.x, p1.x, p2.x, p3.x});
    const float minZ = std::min({p0.z, p1.z, p2.z, p3.z});
    const float maxZ = std::max({p0.z, p1.z, p2.z, p3.z});
    float lowest = 99999.0f;
    float highest = -99999.0f;
    // A step too small to move the sample (a range beyond float precision) ends the walk.
    for (float x = minX; x < maxX + 5.0f && x + 5.0f != x; x += 5.0f) {
        const float sx = std::min(x, maxX);
        for (float z = minZ; z < maxZ + 5.0f && z + 5.0f != z; z += 5.0f) {
            const float sz = std::min(z, maxZ);
            QelPatch* patch = GetPatch(sx, sz);
            if (!patch) return 9999.0f;
            float h = 0.0f;
            if (!patch->CalcCellHeight(sx, sz, &h, nullptr, nullptr)) continue;
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    }
    if (highest > -9999.0f) *top = highest;
    return std::fabs(highest - lowest);
}

// ---- View -----------------------------------------------------------------------------------------

void QelTerrainSceneMgr::SetViewPos(const Vector3& position) {
    // Patch requests read the view position from the loader thread.
    QelBGEntity::StorePosition(&m_vViewPos.x, position.x, position.y, position.z);
    if (!m_spZone) return;
    // A refresh is flagged only once the position is more than m_fRefreshDistance from the last
    // refresh point. The point then moves, so slow drift accumulates until it crosses that
    // distance.
    const float dx = position.x - m_vLastRefreshPos.x;
    const float dy = position.y - m_vLastRefreshPos.y;
    const float dz = position.z - m_vLastRefreshPos.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > m_spZone->m_fRefreshDistance) {
        m_vLastRefreshPos = position;
        m_nViewRefreshState = 1;
    }
}

void QelTerrainSceneMgr::SetCameraViewPos(const Vector3& position) {
    m_vCameraPos = position;
    if (!m_spZone) return;
    // In edit mode the camera position drives the refresh test. Otherwise the view position stored
    // by SetViewPos drives it.
    const Vector3 tested = m_bEditMode ? position : m_vViewPos;
    const float dx = tested.x - m_vLastRefreshPos.x;
    const float dy = tested.y - m_vLastRefreshPos.y;
    const float dz = tested.z - m_vLastRefreshPos.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > m_spZone->m_fRefreshDistance) {
        m_vLastRefreshPos = tested;
        m_nViewRefreshState = 1;
    }
}

// ---- World grid ----------------------------------------------------------------------------------

bool QelTerrainSceneMgr::CreateWorldGrid() {
    // The grid is square, with m_nCellsX cells per side, and a second call keeps the existing
    // grid. For example, 512 cells per side give 262144 cells.
    if (!m_pWorldGrid.empty()) return true;
    if (!m_spZone) return false;
    const uint64_t side = m_spZone->m_nCellsX;
    const uint64_t cells = side * side;
    if (cells == 0 || side > QelZoneCaps::kMaxCellsPerSide || cells > QelZoneCaps::kMaxWorldGridCells) {
        QelLogPrintf(u"[QelTerrainSceneMgr::CreateWorldGrid] a grid of %u x %u cells is not made", uint32_t(side),
                     uint32_t(side));
        return false;
    }
    try {
        m_pWorldGrid.assign(size_t(cells), QelMHGridCell{});
    } catch (const std::bad_alloc&) {
        m_pWorldGrid.clear();
        QelLogPrintf(u"[QelTerrainSceneMgr::CreateWorldGrid] no memory for %u x %u cells", uint32_t(side),
                     uint32_t(side));
        return false;
    }
    return true;
}

QelMHGridCell* QelTerrainSceneMgr::GetWorldGrid(int32_t column, int32_t row) const {
    constexpr const char16_t* kFunction = u"QelLib::QelTerrainSceneMgr::GetWorldGrid";
    // While the world grid is empty, the cell is taken from the patch's own grid instead, and the
    // error is logged only once per process.
    if (m_pWorldGrid.empty()) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true)) QelLogWriteError(kFunction, 6184, u"ERROR m_pWorldGrid NULL!!");
        const uint32_t c = m_spZone ? m_spZone->GetCellsPerPatch() : 0;
        if (c == 0 || column < 0 || row < 0) return nullptr;
        QelPatch* patch = GetPatchByIndex(uint32_t(column) / c, uint32_t(row) / c);
        // The patch must be ready and must have a grid.
        if (!patch || !patch->IsReady() || !patch->m_pMHGrid) return nullptr;
        return patch->GetCell(uint32_t(row) % c, uint32_t(column) % c);
    }
    if (!m_spZone) {
        QelLogWriteError(kFunction, 6192, u"m_spZone load Fail");
        return nullptr;
    }
    const int64_t side = m_spZone->m_nCellsX;
    // Column and row are checked apart: column N is not the next row's first cell.
    if (column < 0 || row < 0 || column >= side || row >= side ||
        size_t(column) + size_t(row) * size_t(side) >= m_pWorldGrid.size()) {
        QelLogWriteError(kFunction, 6198, u"m_pMask buffer overrun !!");
        return nullptr;
    }
    // This returns a writable cell from a const method.
    return const_cast<QelMHGridCell*>(&m_pWorldGrid[size_t(column) + size_t(row) * size_t(side)]);
}

int32_t QelTerrainSceneMgr::SetWorldGrid(int32_t column, int32_t row, uint8_t kind) {
    constexpr const char16_t* kFunction = u"QelLib::QelTerrainSceneMgr::SetWorldGrid";
    if (m_pWorldGrid.empty()) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true)) QelLogWriteError(kFunction, 6153, u"m_pWorldGrid NULL !!");
        return 0;
    }
    if (!m_spZone) {
        QelLogWriteError(kFunction, 6161, u"m_spZone load Fail");
        return 0;
    }
    const int64_t side = m_spZone->m_nCellsX;
    if (column < 0 || row < 0 || column >= side || row >= side ||
        size_t(column) + size_t(row) * size_t(side) >= m_pWorldGrid.size()) {
        QelLogWriteError(kFunction, 6168, u"m_pMask buffer overrun !!");
        return 0;
    }
    QelMHGridCell& cell = m_pWorldGrid[size_t(column) + size_t(row) * size_t(side)];
    // A cell that already has entries is left as it is, and the number of entries is returned.
    if (!cell.vMGrid.empty()) return int32_t(cell.vMGrid.size());
    QelHeightLayerEntry entry;
    entry.mask = kind;
    cell.vMGrid.push_back(entry);
    return 1;
}

// ---- Mask kinds and doors ---------------------------------------------------------------------

const QelTerrainSceneMgr::MaskKind* QelTerrainSceneMgr::GetMaskKind(uint32_t kind) const {
    // A row counts only when its id equals its index, which is how ResetMaskKinds marks every row
    // invalid.
    if (kind >= m_MaskKinds.size() || m_MaskKinds[kind].id != kind) return nullptr;
    return &m_MaskKinds[kind];
}

bool QelTerrainSceneMgr::HasMaskFlag(uint32_t kind, uint32_t bit) const {
    const MaskKind* row = GetMaskKind(kind);
    // Bits 32 and above are rejected, instead of being shifted out of range.
    return row && bit < 32 && ((row->flags >> bit) & 1) != 0;
}

void QelTerrainSceneMgr::ResetMaskKinds() {
    // Index + 1 makes every row invalid; row 255 gets 0.
    for (size_t i = 0; i < m_MaskKinds.size(); ++i) m_MaskKinds[i].id = uint8_t(i + 1);
    m_DoorStates.clear();
}

void QelTerrainSceneMgr::SetMaskKind(uint8_t kind, uint8_t id, const std::string& name, uint32_t flags,
                                     uint32_t doorId) {
    // The row is stored at index kind. If id differs from kind, GetMaskKind treats the row as
    // invalid.
    m_MaskKinds[kind] = {id, name, flags, doorId};
}

void QelTerrainSceneMgr::SetDoorState(uint32_t doorId, uint8_t state) { m_DoorStates[doorId] = state; }

bool QelTerrainSceneMgr::IsDoorPassable(uint32_t kind) const {
    // The row's id is not compared here.
    const MaskKind& row = m_MaskKinds[kind & 0xff];
    // If none of flag bits 0, 1 and 3 is set, the kind is not a door. Otherwise a door with no
    // stored state is passable, and state 0 blocks it.
    if ((row.flags & 0xb) == 0) return true;
    const auto it = m_DoorStates.find(row.doorId);
    return it == m_DoorStates.end() || it->second != 0;
}

// A kind with flag 10 or 11 fails while its door is closed. Otherwise it needs flag 0 in mode
// true, or flag 4 in mode false.
bool QelTerrainSceneMgr::WalkTest(uint8_t kind, bool mode) const {
    if ((HasMaskFlag(kind, 10) || HasMaskFlag(kind, 11)) && !IsDoorPassable(kind)) return false;
    return HasMaskFlag(kind, mode ? 0 : 4);
}

bool QelTerrainSceneMgr::GetWalkLayer(float x, float z, float* height, uint16_t* serverHeight, uint8_t* kind,
                                      float* colour, bool mode) const {
    // The colour defaults to white. Only a single-layer point replaces it with the terrain colour.
    if (colour) std::fill(colour, colour + 4, 1.0f);
    QelPatch* patch = GetPatch(x, z);
    QelLayerRecord records[kMaxLayers];
    uint32_t count = 0;
    if (!patch || !patch->GetHeight(records, x, z, &count) || count == 0) return false;
    if (count == 1) {
        *height = records[0].height;
        *serverHeight = records[0].serverHeight;
        *kind = records[0].mask;
        if (colour) {
            const std::array<float, 4> c = GetTerrainColor(x, z);
            std::copy(c.begin(), c.end(), colour);
        }
        return WalkTest(records[0].mask, mode);
    }
    // The records are walked from last to first, and each one whose serverHeight is strictly above
    // the best so far is taken. For server heights [10, 30, 20], index 2 is taken, then index 1,
    // and index 0 is skipped, so the outputs end on 30. Any record taken that fails WalkTest
    // returns false.
    uint16_t best = 0;
    for (uint32_t i = count; i-- > 0;) {
        if (records[i].serverHeight <= best) continue;
        best = records[i].serverHeight;
        *height = records[i].height;
        *serverHeight = records[i].serverHeight;
        *kind = records[i].mask;
        if (!WalkTest(records[i].mask, mode)) return false;
    }
    return true;
}

// Patches are scanned row by row, and only loaded patches with a grid are searched. The first
// matching cell is returned as a world column and row.
bool QelTerrainSceneMgr::FindMaskKindCell(uint8_t kind, int32_t* column, int32_t* row) const {
    if (!m_spZone || !m_pPatches) return false;
    const uint32_t c = m_spZone->GetCellsPerPatch();
    for (uint32_t pr = 0; pr < m_spZone->m_nPatchRows; ++pr)
        for (uint32_t pc = 0; pc < m_spZone->m_nPatchCols; ++pc) {
            QelPatch* patch = GetPatchByIndex(pc, pr);
            if (!patch || !patch->IsLoaded() || !patch->m_pMHGrid) continue;
            for (uint32_t lr = 0; lr < c; ++lr)
                for (uint32_t lc = 0; lc < c; ++lc)
                    if (patch->GetMask(lr, lc) == kind) {
                        *column = int32_t(pc * c + lc);
                        *row = int32_t(pr * c + lr);
                        return true;
                    }
        }
    return false;
}

bool QelTerrainSceneMgr::GetPickedMaskKind(uint8_t* kind) const {
    // The stored kind is returned only while m_bPickValid is set.
    if (!m_bPickValid) return false;
    *kind = m_byPickMaskKind;
    return true;
}

bool QelTerrainSceneMgr::GetFileNameSubstitute(const MoString& name, MoString* out) const {
    // The output is left untouched when there is no substitute for the name.
    const auto it = m_FileNameSubstitutes.find(name);
    if (it == m_FileNameSubstitutes.end()) return false;
    *out = it->second;
    return true;
}
