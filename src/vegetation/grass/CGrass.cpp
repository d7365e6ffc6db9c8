/*
 * Keeps a map of grass cells in step with the camera and builds the atlas texture coordinates the
 * blades use. Init stores the atlas layout and cell size, empties the map and calls
 * BuildTexCoordTable, which fills a float table and a byte copy of it with eight coordinates per
 * atlas image. Each Cull walks the grid rectangle under the frustum shortened to m_fEndDistance
 * and tests one box per cell against the planes. Cells that pass are created or refreshed and
 * stamped with m_nCullFrame. EvictStaleCells then removes the rest, the results are rebuilt from
 * the map, and the frame counter advances so stamps from one cull never match the next.
 */
#include "vegetation/grass/CGrass.h"

#include <algorithm>
#include <cmath>

#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/CVec3.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

// All three reservations run before their results are combined, so a failure in one does not skip
// the others.
bool SGrassCullResults::Reserve() {
    const bool fresh = m_aNewCells.reserve(40);
    const bool released = m_aReleasedResources.reserve(40);
    const bool visible = m_aVisibleCells.reserve(40);
    return fresh && released && visible;
}

CGrass::CGrass() : m_mCells(10) {}

// Clearing the map here does not list the cells' render resources anywhere; only EvictStaleCells
// reports them.
CGrass::~CGrass() {
    m_aTexCoords.clear();
    m_aTexCoordBytes.clear();
    m_mCells.clear();
}

bool CGrass::Init(const char* textureName, int32_t rows, int32_t columns, float cellSize) {
    m_strTextureName = textureName;  // cut to 255 characters
    m_nRows = rows;
    m_nColumns = columns;
    m_fCellSize = cellSize;
    // Cell bounds come from row, column and cell size, so cells made under an old cell size are
    // dropped rather than kept with wrong bounds.
    m_mCells.clear();
    return BuildTexCoordTable();
}

// Any other hint value is ignored; the blades-per-cell hint is only stored.
void CGrass::SetHint(EHint hint, int32_t value) {
    if (hint == HINT_MAX_GRASS_BLADES_PER_CELL) {
        m_nHintMaxBladesPerCell = value;
    } else if (hint == HINT_MAX_NUM_VISIBLE_CELLS) {
        m_nHintMaxVisibleCells = value;
        // Never below the nodes that hold cells.
        StBlockPool& pool = m_mCells.Pool();
        // Zero or negative values become 0, and the pool never shrinks below the nodes in use: a
        // value of -5 with 12 cells held resizes to 12.
        const uint32_t wanted = value > 0 ? uint32_t(value) : 0u;
        pool.Resize(std::max(wanted, pool.NumInUse()));
    }
}

bool CGrass::BuildTexCoordTable() {
    // Emptied first, so a failed or empty layout leaves both tables empty.
    m_aTexCoords.Empty();
    m_aTexCoordBytes.Empty();
    const int64_t rows = m_nRows, cols = m_nColumns;
    // A non-positive row or column count, such as the -1 defaults before Init, yields empty tables
    // and still succeeds.
    if (rows <= 0 || cols <= 0) return true;
    // The product is taken in 64 bits so it cannot wrap; a 4 x 2 atlas needs 4 * 2 * 8 = 64
    // floats.
    const int64_t count = rows * cols * 8;
    if (count > int64_t(UINT32_MAX) || !m_aTexCoords.reserve(uint32_t(count)) ||
        !m_aTexCoordBytes.reserve(uint32_t(count))) {
        CCore::SetError("CGrass::BuildTexCoordTable, no memory for %d x %d texture images", m_nRows, m_nColumns);
        return false;
    }
    const bool convention = CCore::GetTextureConvention();
    // When the convention flag is false, every v is mirrored to 1 - v.
    auto g = [convention](float x) { return convention ? x : 1.0f - x; };
    const float du = 1.0f / float(cols), dv = 1.0f / float(rows);
    // Columns are outer and rows inner, so image (c, r) starts at float 8 * (c * rows + r).
    for (int64_t c = 0; c < cols; ++c) {
        const float u = float(c) * du;
        for (int64_t r = 0; r < rows; ++r) {
            const float v = float(r) * dv;
            // Each edge is pulled in by 0.00625; with 4 columns (du = 0.25), column 1 spans u from
            // 0.25625 to 0.49375.
            const float u0 = u + 0.00625f, u1 = u + du - 0.00625f;
            const float vA = g(v + 0.00625f), vB = g(v + dv - 0.00625f);
            // The four corners are stored as (u0,vA), (u1,vB), (u1,vA), (u0,vB).
            for (float f : {u0, vA, u1, vB, u1, vA, u0, vB}) m_aTexCoords.push_back(f);
        }
    }
    m_aTexCoordBytes.resize(m_aTexCoords.size());
    for (uint32_t i = 0; i < m_aTexCoords.size(); ++i) {
        // Values are scaled by 255, truncated and clamped to 0..255; 0.49375 gives 125.9 and then
        // 125.
        const float b = m_aTexCoords[i] * 255.0f;
        m_aTexCoordBytes[i] = uint8_t(b <= 0.0f ? 0 : (b >= 255.0f ? 255 : int(b)));
    }
    return true;
}

// The low corner sits at row * s along the out axis, col * s along the right axis and m_fMinHeight
// along up. The high corner uses row + 1, col + 1 and m_fMaxHeight, and the +1 is done in 64 bits.
// With s = 1200, row 2 and col -1, out runs 2400..3600 and right -1200..0.
void CGrass::SetCellBounds(CGrassCell& cell) const {
    const CCoordSys& sys = CCoordSys::Current();
    const float s = m_fCellSize;
    const CVec3 lo = sys.UpAxis() * m_fMinHeight + sys.OutAxis() * (float(cell.m_nRow) * s) +
                     sys.RightAxis() * (float(cell.m_nCol) * s);
    const CVec3 hi = sys.UpAxis() * m_fMaxHeight + sys.OutAxis() * (float(int64_t(cell.m_nRow) + 1) * s) +
                     sys.RightAxis() * (float(int64_t(cell.m_nCol) + 1) * s);
    lo.Store(cell.m_afMin);
    hi.Store(cell.m_afMax);
    ((lo + hi) * 0.5f).Store(cell.m_afCenter);
}

void CGrass::EvictStaleCells(CArray<void*>& releasedResources) {
    // Emptied first, so the list holds only this call's evictions.
    releasedResources.Empty();
    for (auto it = m_mCells.begin(); it != m_mCells.end();) {
        // Any cell not stamped in the current cull goes. Its resource pointer is listed even when
        // null, and erase returns the next iterator to continue from.
        if (it->second.m_nFrameStamp != m_nCullFrame) {
            releasedResources.push_back(it->second.m_pRenderResource);
            it = m_mCells.erase(it);
        } else {
            ++it;
        }
    }
}

void CGrass::Cull(const CCameraView& view, SGrassCullResults& results) {
    const CCoordSys& sys = CCoordSys::Current();
    const CVec3& up = sys.UpAxis();
    const CVec3& out = sys.OutAxis();
    const CVec3& right = sys.RightAxis();
    const float s = m_fCellSize;

    // The view's frustum, ending at the grass end distance.
    float planes[CCameraView::NUM_PLANES][4];
    for (int i = 0; i < CCameraView::NUM_PLANES; ++i)
        for (int j = 0; j < 4; ++j) planes[i][j] = view.m_afFrustumPlanes[i][j];
    // Lowering the far plane's constant by the gap between the view's far distance and
    // m_fEndDistance brings that plane in to the end distance; far 5000 and end 700 subtract 4300.
    planes[CCameraView::PLANE_FAR][3] -= view.m_fFarDistance - m_fEndDistance;

    CVec3 corners[CCameraView::NUM_CORNERS];
    for (int i = 0; i < CCameraView::NUM_CORNERS; ++i) corners[i] = CVec3(view.m_afFrustumCorners[i]);
    // Corners i and i + 4 are the near and far ends of one edge. t is the first edge's length
    // scaled by end / far, so each far corner is moved to t along its edge from the near corner.
    const float t = (corners[0] - corners[4]).Length() * (m_fEndDistance / view.m_fFarDistance);
    for (int i = 0; i < 4; ++i) {
        CVec3 e = corners[i + 4] - corners[i];
        const float len = e.Length();
        // An edge shorter than float epsilon is left unnormalised, so its far corner stays next to
        // the near one.
        if (len > 1.1920929e-7f) e = CVec3(e.x / len, e.y / len, e.z / len);
        corners[i + 4] = corners[i] + e * t;
    }
    // Axis-aligned bounds of the eight shortened corners give the grid rectangle to walk.
    CVec3 lo = corners[0], hi = corners[0];
    for (const CVec3& c : corners) {
        lo = CVec3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
        hi = CVec3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
    }

    int32_t count = 0;
    // Non-finite bounds skip the walk entirely; nothing is stamped, so the eviction below removes
    // every cell.
    const bool finite = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
                        std::isfinite(hi.y) && std::isfinite(hi.z);
    const CVec3 sLo = sys.ToStandard(lo), sHi = sys.ToStandard(hi);
    const float inv = 1.0f / s;
    int32_t rowMin, rowMax, colMin, colMax;
    if (finite && CellIndexClamped(sLo.y, s, inv, rowMin) && CellIndexClamped(sHi.y, s, inv, rowMax) &&
        CellIndexClamped(sLo.x, s, inv, colMin) && CellIndexClamped(sHi.x, s, inv, colMax)) {
        // The swaps keep min at or below max for rows and columns, whatever order the conversion
        // to standard axes produced.
        if (rowMin > rowMax) std::swap(rowMin, rowMax);
        if (colMin > colMax) std::swap(colMin, colMax);

        // One box template, moved from cell to cell.
        const CVec3 a = up * m_fMinHeight + out * (float(rowMin) * s) + right * (float(colMin) * s);
        const CVec3 b = up * m_fMaxHeight + out * (float(int64_t(rowMin) + 1) * s) +
                        right * (float(int64_t(colMin) + 1) * s);
        const CVec3 center = (a + b) * 0.5f;
        const float u = sys.UpComponent(center.x, center.y, center.z);
        const CVec3 boxLo = sys.FromStandard(CVec3(-s / 2, -s / 2, m_fMinHeight - u));
        const CVec3 boxHi = sys.FromStandard(CVec3(s / 2, s / 2, m_fMaxHeight - u));
        const float cam[3] = {view.m_afCameraPos[0], view.m_afCameraPos[1], view.m_afCameraPos[2]};
        // After a row p has moved one cell right per column, so this width brings it back; columns
        // -2..1 give 4 * s.
        const CVec3 rowStep = right * (float(int64_t(colMax) - colMin + 1) * s);

        CVec3 p = center;
        for (int64_t row = rowMin; row <= rowMax; ++row) {
            for (int64_t col = colMin; col <= colMax; ++col) {
                bool culled = false;
                // A cell is culled only when all eight box corners lie on the outer side of a
                // single plane. Boxes that straddle planes are kept, and the bits of k choose the
                // low or high offset on each axis.
                for (int pl = 0; pl < CCameraView::NUM_PLANES && !culled; ++pl) {
                    const float* q = planes[pl];
                    bool allOutside = true;
                    for (int k = 0; k < 8 && allOutside; ++k) {
                        const float x = p.x + ((k & 1) ? boxHi.x : boxLo.x);
                        const float y = p.y + ((k & 2) ? boxHi.y : boxLo.y);
                        const float z = p.z + ((k & 4) ? boxHi.z : boxLo.z);
                        if (q[0] * x + q[1] * y + q[2] * z + q[3] > 0.0f) allOutside = false;
                    }
                    culled = allOutside;
                }
                if (!culled) {
                    // Counts every cell that passes, new or old, for the limit check below.
                    ++count;
                    const SCellKey key{int32_t(row), int32_t(col)};
                    // A change in the map's count shows the node is new, and only then are row and
                    // column written. A null from FindOrInsert leaves the cell counted but
                    // unstamped.
                    const uint32_t before = m_mCells.count();
                    if (CGrassCell* cell = m_mCells.FindOrInsert(key)) {
                        if (m_mCells.count() != before) {
                            cell->m_nRow = key.m_nRow;
                            cell->m_nCol = key.m_nCol;
                        }
                        if (!cell->HasBounds()) SetCellBounds(*cell);
                        const float dx = cam[0] - cell->m_afCenter[0], dy = cam[1] - cell->m_afCenter[1],
                                    dz = cam[2] - cell->m_afCenter[2];
                        cell->m_fDistanceSquared = dx * dx + dy * dy + dz * dz;
                        // The stamp keeps the cell through the eviction below, which compares
                        // against this same frame number.
                        cell->m_nFrameStamp = m_nCullFrame;
                    }
                }
                p += right * s;
            }
            p -= rowStep;
            p += out * s;
        }
    }

    // The limit is only reported; the cells found above stay in the map.
    if (count > m_nHintMaxVisibleCells)
        CCore::SetError(
            "CGrass::Cull, tried to create [%d] grass cells with limit of [%d]; raise limit via CGrass::SetHint(HINT_MAX_NUM_VISIBLE_CELLS)",
            count, m_nHintMaxVisibleCells);

    // Evicting before the lists are built keeps both lists to cells stamped in this cull.
    EvictStaleCells(results.m_aReleasedResources);

    results.m_aVisibleCells.Empty();
    results.m_aNewCells.Empty();
    for (auto& entry : m_mCells) {
        CGrassCell& cell = entry.second;
        // A cell still lacking bounds or a render resource is listed as new, so one whose resource
        // stays null is listed again in each cull.
        if (!cell.HasBounds() || !cell.m_pRenderResource) {
            SetCellBounds(cell);
            results.m_aNewCells.push_back(&cell);
        }
        results.m_aVisibleCells.push_back(&cell);
    }
    // Farthest first; equal distances keep key order so that results are reproducible.
    auto key = [](float d) { return d == d ? d : INFINITY; };
    std::stable_sort(results.m_aVisibleCells.begin(), results.m_aVisibleCells.end(),
                     [&](const CGrassCell* x, const CGrassCell* y) {
                         return key(x->m_fDistanceSquared) > key(y->m_fDistanceSquared);
                     });
    // Advanced last, so the eviction above used this cull's number.
    ++m_nCullFrame;
}

}  // namespace Dendra
