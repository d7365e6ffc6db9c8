// The patch's ground questions: the terrain height on a cell's triangle, the layer lists at a
// point, the highest surface, masks, colours and the terrain pick.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/mesh/QelIntersectRayTriangle.h"
#include "engine/terrain/QelCellTriangle.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelTerrainSceneMgr.h"

using plat::d3dx::Vector3;

namespace {

// Site label handed, together with __LINE__, to every QelAutoLock taken in this file.
constexpr const char* kSite = "Terrain\\QelPatch";
// Object surfaces are looked for along a ray down from this height.
constexpr float kPickHeight = 10000.0f;


}  // namespace

// Vertices are stored row by row with CellsPerSide() + 1 per row, because a side of n cells has n
// + 1 corners. For example, with 16 cells per side, vertex (2, 3) is index 3 + 2 * 17 = 37. The
// result is null while the parent zone's grid is not ready, when the array is empty, or when the
// index is past its end. The index is formed in 64 bits so it cannot wrap. The const_cast lets
// const queries hand out a writable vertex.
QelPatchVertex* QelPatch::GetVertex(uint32_t row, uint32_t column) const {
    if (m_pVertices.empty() || !m_rpParentZone || !m_rpParentZone->m_bGridReady) return nullptr;
    const uint64_t index = uint64_t(column) + uint64_t(row) * (CellsPerSide() + 1);
    if (index >= m_pVertices.size()) return nullptr;
    return const_cast<QelPatchVertex*>(&m_pVertices[size_t(index)]);
}

// Cells are stored row by row with CellsPerSide() per row, one fewer than the vertices. A row or
// column equal to the side count is rejected, so (side - 1, side - 1) is the last cell. The result
// is also null without a grid, or when the index reaches m_nCellCount.
QelMHGridCell* QelPatch::GetCell(uint32_t row, uint32_t column) const {
    const uint32_t side = CellsPerSide();
    if (row >= side || column >= side || !m_pMHGrid) return nullptr;
    const uint64_t index = uint64_t(column) + uint64_t(row) * side;
    return index < m_nCellCount ? &m_pMHGrid[size_t(index)] : nullptr;
}

// World-to-cell mapping is done entirely by the scene manager, and the result is false without
// one. The outputs are the cell's row and column and the point's fractions within it.
bool QelPatch::LocateCell(float x, float z, uint32_t* r, uint32_t* c, float* fx, float* fz) const {
    return m_pSceneMgr && m_pSceneMgr->WorldToCell(x, z, r, c, fx, fz);
}

// Cell (r, c) needs the vertices at rows r and r + 1 and columns c and c + 1. Any missing corner,
// as on the last row or column of vertices, fails before QelCellTriangleHeight picks the triangle
// and interpolates.
bool QelPatch::CellHeightAt(uint32_t r, uint32_t c, float fx, float fz, float x, float z, float* height,
                            Vector3* normal) const {
    const QelPatchVertex* v00 = GetVertex(r, c);
    const QelPatchVertex* v01 = GetVertex(r, c + 1);
    const QelPatchVertex* v10 = GetVertex(r + 1, c);
    const QelPatchVertex* v11 = GetVertex(r + 1, c + 1);
    if (!v00 || !v01 || !v10 || !v11) return false;
    return QelCellTriangleHeight(*v00, *v01, *v10, *v11, r, c, fx, fz, x, z, height, normal);
}

// The chain is: locate the cell, take its height from the four corners, then optionally read the
// mask of the cell's first layer entry.
bool QelPatch::CalcCellHeight(float x, float z, float* height, uint8_t* mask, Vector3* normal) const {
    if (!IsReady()) return false;
    uint32_t r = 0, c = 0;
    float fx = 0.0f, fz = 0.0f;
    if (!LocateCell(x, z, &r, &c, &fx, &fz)) return false;
    if (!CellHeightAt(r, c, fx, fz, x, z, height, normal)) return false;
    if (mask) *mask = GetMask(r, c);
    return true;
}

// CalcCellHeight does not return the row and column, so the cell is located a second time. That
// second result is not checked because the same point was just located successfully. *cell can
// still come back null when GetCell rejects the indices.
bool QelPatch::HeightAndCell(float x, float z, float* height, Vector3* normal, const QelMHGridCell** cell) const {
    if (!CalcCellHeight(x, z, height, nullptr, normal)) return false;
    uint32_t r = 0, c = 0;
    float fx = 0.0f, fz = 0.0f;
    LocateCell(x, z, &r, &c, &fx, &fz);
    *cell = GetCell(r, c);
    return true;
}

// Fills records with the terrain layer in slot 0, followed by the object surfaces below
// kPickHeight. The caller must provide room for one record plus every ray hit. *count is added to,
// never reset, so callers start it at zero. m_csHeight also covers m_pRayHits, a member buffer
// that each call reuses.
bool QelPatch::GetHeight(QelLayerRecord* records, float x, float z, uint32_t* count) {
    QelAutoLock lock(m_csHeight, kSite, __LINE__);
    float h = 0.0f;
    const QelMHGridCell* cell = nullptr;
    if (!HeightAndCell(x, z, &h, nullptr, &cell)) return false;
    if (!cell) {
        QelLogPrintf(u"[ QelPatch::GetHeight ] rpGrid NULL");
        return false;
    }
    QelLayerRecord& first = records[0];
    first.height = h;
    // A cell the file left without layers answers the terrain alone.
    if (cell->vMGrid.empty()) {
        // Without layer entries, the server height is derived from the computed terrain height,
        // and the mask and layer value are zero.
        first.serverHeight = QelServerHeight(h);
        first.mask = 0;
        first.layerValue = 0;
    } else {
        // With layer entries, the stored server height and flags of the first entry stand in place
        // of any derived value.
        first.serverHeight = cell->vMGrid[0].height;
        first.mask = cell->vMGrid[0].mask;
        first.layerValue = cell->vMGrid[0].layerValue;
    }
    *count += 1;
    // The surfaces of placed objects under the point follow, each swapped once with the one
    // before it when it lies lower.
    uint32_t hits = 0;
    // The ray points straight down from kPickHeight in mode 0. Without the m_pRayHits buffer, hits
    // stays 0 and only the terrain record is returned.
    if (m_pRayHits) RayPickObjects(m_pRayHits.get(), &hits, {x, kPickHeight, z}, {0.0f, -1.0f, 0.0f}, 0);
    for (uint32_t i = 0; i < hits; ++i) {
        QelLayerRecord& record = records[i + 1];
        record.height = m_pRayHits[i].point.y;
        record.serverHeight = QelServerHeight(record.height);
        // Object surfaces carry no layer data of their own, so they copy the first record's mask
        // and layer value.
        record.mask = first.mask;
        record.layerValue = first.layerValue;
        // A single pass of neighbour swaps is used. For terrain 5 and hits 8 then 3: i = 0 leaves
        // [5, 8]; i = 1 swaps 8 and 3, giving [5, 3, 8].
        if (records[i].height > record.height) std::swap(records[i], record);
        *count += 1;
    }
    return true;
}

// Writes world heights and server heights into parallel arrays. Unlike the record overload, a cell
// without layer entries returns true with nothing written and *count unchanged.
bool QelPatch::GetHeight(float x, float z, uint32_t* count, float* worlds, uint16_t* servers) {
    QelAutoLock lock(m_csHeight, kSite, __LINE__);
    float h = 0.0f;
    const QelMHGridCell* cell = nullptr;
    if (!HeightAndCell(x, z, &h, nullptr, &cell)) return false;
    if (!cell) {
        QelLogPrintf(u"[ QelPatch::GetHeight ] rpGrid NULL");
        return false;
    }
    if (cell->vMGrid.empty()) return true;
    worlds[0] = h;
    servers[0] = cell->vMGrid[0].height;
    *count += 1;
    uint32_t hits = 0;
    if (m_pRayHits) RayPickObjects(m_pRayHits.get(), &hits, {x, kPickHeight, z}, {0.0f, -1.0f, 0.0f}, 0);
    for (uint32_t i = 0; i < hits; ++i) {
        worlds[i + 1] = m_pRayHits[i].point.y;
        // The server height of hit i + 1 is layer entry i + 1 when the cell has that many entries;
        // otherwise it is derived from the hit's world height.
        servers[i + 1] = cell->vMGrid.size() > i + 1 ? cell->vMGrid[i + 1].height : QelServerHeight(worlds[i + 1]);
        // Both arrays are swapped together so each world height stays paired with its server
        // height.
        if (worlds[i] > worlds[i + 1]) {
            std::swap(worlds[i], worlds[i + 1]);
            std::swap(servers[i], servers[i + 1]);
        }
        *count += 1;
    }
    return true;
}

// Returns the highest surface at the point. *height starts as the terrain height, and any object
// hit above it replaces the height, the normal when asked for, and *onObject. A missing cell is
// logged but still answers true with the terrain height. Object picking is skipped for layerless
// cells or when m_pRayHits2 is absent. It uses the second buffer in mode 1.
bool QelPatch::GetHeight(float x, float z, float* height, Vector3* normal, bool* onObject) {
    QelAutoLock lock(m_csHeight, kSite, __LINE__);
    if (onObject) *onObject = false;
    const QelMHGridCell* cell = nullptr;
    if (!HeightAndCell(x, z, height, normal, &cell)) return false;
    if (!cell) {
        QelLogPrintf(u"[ QelPatch::GetHeight ] rpGrid NULL 2");
        return true;
    }
    if (cell->vMGrid.empty() || !m_pRayHits2) return true;
    uint32_t hits = 0;
    RayPickObjects(m_pRayHits2.get(), &hits, {x, kPickHeight, z}, {0.0f, -1.0f, 0.0f}, 1);
    for (uint32_t i = 0; i < hits; ++i) {
        const QelPickRecord& hit = m_pRayHits2[i];
        // Written as a negated greater-than, so a NaN hit height also fails the comparison and is
        // skipped.
        if (!(hit.point.y > *height)) continue;
        *height = hit.point.y;
        if (normal) *normal = hit.normal;
        if (onObject) *onObject = true;
    }
    return true;
}

// Moves position->y onto the layer whose server height is nearest to that of the position's own
// height. It fails when there is no layer, which includes layerless cells, since they add nothing.
// A single layer is taken without comparing.
bool QelPatch::GetNearestLayer(Vector3* position, uint16_t* serverHeight) {
    float worlds[kPickRecords] = {};
    uint16_t servers[kPickRecords] = {};
    uint32_t count = 0;
    if (!GetHeight(position->x, position->z, &count, worlds, servers) || count == 0) return false;
    const uint32_t chosen = count > 1 ? NearestLayerIndex(servers, count, QelServerHeight(position->y)) : 0;
    position->y = worlds[chosen];
    *serverHeight = servers[chosen];
    return true;
}

// Linear search for the smallest absolute difference. best starts above 65535, the largest
// possible uint16_t gap, so the first entry always wins at first. Ties keep the earlier index. For
// example, servers {100, 140, 200} with target 150 give differences 50, 10 and 50, so the answer
// is index 1. A count of 0 returns 0.
uint32_t QelPatch::NearestLayerIndex(const uint16_t* servers, uint32_t count, uint16_t target) {
    uint32_t chosen = 0;
    int32_t best = 0x10000;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t difference = std::abs(int32_t(servers[i]) - int32_t(target));
        if (difference < best) best = difference, chosen = i;
    }
    return chosen;
}

// Returns the first layer entry's mask for a cell, indexed row by row as in GetCell. Every failure
// answers 0: no grid, no zone, an out-of-range index, or no entries. The index must be below both
// the cell count implied by the vertex dimensions and m_nCellCount.
uint8_t QelPatch::GetMask(uint32_t row, uint32_t column) const {
    if (!m_pMHGrid) {
        QelLogPrintf(u"m_pMHGrid NULL!!!!!!!");
        return 0;
    }
    if (!m_rpParentZone) {
        QelLogPrintf(u"m_rpParentZone->IsNULL !!!!!!!");
        return 0;
    }
    const uint64_t index = uint64_t(row) * CellsPerSide() + column;
    if (index >= uint64_t(m_nVertsX - 1) * (m_nVertsZ - 1) || index >= m_nCellCount) return 0;
    const QelMHGridCell& cell = m_pMHGrid[size_t(index)];
    if (cell.vMGrid.empty()) {
        QelLogWriteError(u"QelLib::QelPatch::GetMask", 368, u"m_pMHGrid->vMGrid.empty !!");
        return 0;
    }
    return cell.vMGrid[0].mask;
}

// Mask and town are both written through SetFirstEntryField, with a pointer to the member that
// changes.
void QelPatch::SetCellMask(uint32_t row, uint32_t column, uint8_t value) {
    SetFirstEntryField(row, column, &QelHeightLayerEntry::mask, value);
}

void QelPatch::SetCellTown(uint32_t row, uint32_t column, uint8_t value) {
    SetFirstEntryField(row, column, &QelHeightLayerEntry::town, value);
}

// Writes one byte field of the cell's first layer entry. Indices rejected by GetCell are ignored.
// cell->count is bumped together with the push so it follows vMGrid's size.
void QelPatch::SetFirstEntryField(uint32_t row, uint32_t column, uint8_t QelHeightLayerEntry::*field, uint8_t value) {
    QelMHGridCell* cell = GetCell(row, column);
    if (!cell) return;
    if (!cell->vMGrid.empty()) {
        cell->vMGrid[0].*field = value;
        return;
    }
    // An empty cell gets one entry {height 0, mask 10} with the field set.
    QelHeightLayerEntry entry;
    entry.mask = 10;
    entry.*field = value;
    cell->vMGrid.push_back(entry);
    cell->count = uint8_t(cell->count + 1);
}

// m_pGrassMask holds 8 bytes per cell, one per channel. Cell k's byte for channel ch is k * 8 +
// ch; for example, cell 5, channel 2 is byte 42. The (row, column) of each cell whose byte is
// exactly 1 is appended to *cells, which is not cleared first. Nothing is added for a channel of 8
// or more, or before the grid is ready.
void QelPatch::GetGrassCells(std::vector<std::pair<uint32_t, uint32_t>>* cells, uint32_t channel) const {
    if (!IsLoaded() || !m_pGrassMask || channel >= 8 || !m_rpParentZone || !m_rpParentZone->m_bGridReady) return;
    const uint32_t side = CellsPerSide();
    for (uint32_t i = 0; i < side; ++i)
        for (uint32_t j = 0; j < side; ++j) {
            const uint64_t cell = uint64_t(j) + uint64_t(i) * side;
            if (cell < m_nCellCount && m_pGrassMask[size_t(cell) * 8 + channel] == 1) cells->emplace_back(i, j);
        }
}

// Averages the four corner colours of the cell, unpacked from ARGB into out as R, G, B, A. Each
// byte is divided by 255, summed, and the sum is scaled by 0.25. Corners with alpha 0xFF on all
// four give out[3] = 1.0. Any failure leaves the zeros written first.
void QelPatch::GetVertexColor(float x, float z, float out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!IsReady()) return;
    uint32_t r = 0, c = 0;
    float fx = 0.0f, fz = 0.0f;
    if (!LocateCell(x, z, &r, &c, &fx, &fz)) return;
    const QelPatchVertex* corners[4] = {GetVertex(r, c), GetVertex(r, c + 1), GetVertex(r + 1, c),
                                        GetVertex(r + 1, c + 1)};
    // Every corner is checked before any summing starts, so a partly summed colour is never
    // returned.
    for (const QelPatchVertex* v : corners)
        if (!v) return;
    for (const QelPatchVertex* v : corners) {
        const uint32_t argb = v->colour;
        out[0] += float((argb >> 16) & 0xff) / 255.0f;
        out[1] += float((argb >> 8) & 0xff) / 255.0f;
        out[2] += float(argb & 0xff) / 255.0f;
        out[3] += float(argb >> 24) / 255.0f;
    }
    for (int i = 0; i < 4; ++i) out[i] *= 0.25f;
}

// Converts the point to patch-local coordinates, keeping the world coordinates when there is no
// scene manager. It then writes the renderer's shade byte divided by 255 into all four channels;
// for example, shade 51 gives 0.2 each.
void QelPatch::GetShadeColor(float x, float z, float* out) const {
    if (!m_pRenderer || !out) return;
    float localX = x, localZ = z;
    if (m_pSceneMgr) m_pSceneMgr->PatchLocalPos(x, z, &localX, &localZ);
    const float b = float(m_pRenderer->GetShade(this, localX, localZ)) / 255.0f;
    for (int i = 0; i < 4; ++i) out[i] = b;
}

// Tests the ray against the two triangles of every cell and appends hits at records[*count]. It
// then adds object picks when those are enabled. records must hold kMaxPicks entries; *count is
// checked before the scan and after each append.
void QelPatch::CheckPick(QelPickRecord* records, uint32_t* count, const Vector3& origin, const Vector3& direction) {
    if (!records || m_pVertices.empty() || !IsReady()) return;
    if (*count >= kMaxPicks) {
        QelLogPrintf(u"QelPatch::CheckPick Buffer Overrun !!");
        return;
    }
    auto position = [](const QelPatchVertex* v) { return Vector3{v->position[0], v->position[1], v->position[2]}; };
    for (uint32_t r = 0; r + 1 < m_nVertsZ; ++r) {
        for (uint32_t c = 0; c + 1 < m_nVertsX; ++c) {
            const QelPatchVertex* a = GetVertex(r, c);
            const QelPatchVertex* b = GetVertex(r, c + 1);
            const QelPatchVertex* d = GetVertex(r + 1, c);
            const QelPatchVertex* e = GetVertex(r + 1, c + 1);
            if (!a || !b || !d || !e) continue;
            // Every cell is split along the diagonal from V(r, c + 1) to V(r + 1, c).
            const Vector3 triangles[2][3] = {{position(a), position(b), position(d)},
                                             {position(b), position(e), position(d)}};
            for (const auto& t : triangles) {
                Vector3 hit;
                float distance = 0.0f;
                if (!QelIntersectRayTriangle(origin, direction, t[0], t[1], t[2], &hit, &distance, nullptr)) continue;
                QelPickRecord& record = records[*count];
                record.point = hit;
                record.patchRow = m_nPatchRow;
                record.patchCol = m_nPatchCol;
                // The grid position is the patch's origin plus the local cell, so records from
                // different patches share one grid.
                record.gridRow = m_nOriginRow + int32_t(r);
                record.gridCol = m_nOriginCol + int32_t(c);
                const QelMHGridCell* cell = GetCell(r, c);
                // A hit on a cell without layers is overwritten by the next one.
                if (!cell || cell->vMGrid.empty()) continue;
                record.mask = cell->vMGrid[0].mask;
                if (++*count >= kMaxPicks) {
                    QelLogPrintf(u"QelPatch::CheckPick Buffer Overrun !!");
                    return;
                }
            }
        }
    }
    // Object picking needs the scene manager's switch and at least one pick node in this patch.
    // m_bHasPickNodes is only set as loaded nodes arrive in PostBGLoading.
    if (m_pSceneMgr && m_pSceneMgr->m_bObjectPicking && m_bHasPickNodes) PickObjects(records, count, origin, direction);
}
