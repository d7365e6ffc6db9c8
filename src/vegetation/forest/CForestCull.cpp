// Forest visibility: which cells the view sees, which instances of each base tree to draw at
// which level of detail, and which cells changed their visibility since the last cull.
#include <algorithm>
#include <cmath>
#include <functional>

#include "vegetation/camera/CCameraView.h"
#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/CTmpArray.h"
#include "vegetation/core/CVec3.h"
#include "vegetation/forest/CForest.h"
#include "vegetation/forest/SForestCullResults.h"

namespace Dendra {

// Reserves room for cellCapacity cells in the visible, new and released lists; the result is true
// only when all three reservations succeed, and a negative capacity fails before any of them.
bool SForestCullResults::InitBillboardIndexBuffers(const CArray<CTree*>* registry, int32_t numTrees,
                                                   int32_t cellCapacity, int32_t maxInstancesPerTreePerCell,
                                                   bool flag) {
    if (cellCapacity < 0) return false;
    const uint32_t n = uint32_t(cellCapacity);
    const bool visible = m_aVisibleCells.reserve(n);
    const bool fresh = m_aNewCells.reserve(n);
    const bool released = m_aReleasedCells.reserve(n);
    return visible && fresh && released;
}

namespace {

// A sphere against the view's planes: outside when it lies wholly behind one of them,
// partial when it crosses at least one.
enum class ESphere { OUTSIDE, PARTIAL, INSIDE };

// d is the signed distance of the center, positive on the inside. With r = 2, d = -3 is outside at
// once, d = 1 makes the result partial, and d = 5 on every plane keeps it inside.
ESphere TestSphere(const float (*planes)[4], const float* c, float r) {
    ESphere result = ESphere::INSIDE;
    for (int i = 0; i < CCameraView::NUM_PLANES; ++i) {
        const float* p = planes[i];
        const float d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        if (-r > d) return ESphere::OUTSIDE;
        if (r > d) result = ESphere::PARTIAL;
    }
    return result;
}

// Only the outside half of TestSphere, used for single instances in partial cells.
bool SphereOutside(const float (*planes)[4], const float* c, float r) {
    for (int i = 0; i < CCameraView::NUM_PLANES; ++i) {
        const float* p = planes[i];
        if (-r > p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3]) return true;
    }
    return false;
}

float DistanceSquared(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Distances as sort keys: a NaN sorts last.
float Key(float d) { return d == d ? d : INFINITY; }

// In each run of equal keys the first record moves to the run's end and the rest keep their order:
// keys [1, 2a, 2b, 2c, 3] become [1, 2b, 2c, 2a, 3].
void RotateEqualRuns(SInstanceLod* first, SInstanceLod* last) {
    for (SInstanceLod* run = first; run != last;) {
        SInstanceLod* next = run + 1;
        while (next != last && Key(next->m_fDistanceSquared) == Key(run->m_fDistanceSquared)) ++next;
        if (next - run > 1) std::rotate(run, run + 1, next);
        run = next;
    }
}

// What the LOD computation needs of one base tree, taken once per cell rather than per record.
struct STreeLod {
    // step is the width of one LOD step and perStep is its reciprocal, which is the step count
    // again: 4 LODs give 0.25 and 4, and a kind with no LODs gets zeros.
    explicit STreeLod(const CTree& t) : tree(t), squared(t.GetLodProfileSquared()), enabled(t.GetLodProfile().m_bEnabled) {
        for (int k = 0; k < 4; ++k) {
            lods[k] = t.GetNumLods(CCore::EGeometryKind(k));
            step[k] = lods[k] != 0 ? 1.0f / float(lods[k]) : 0.0f;
            perStep[k] = lods[k] != 0 ? 1.0f / step[k] : 0.0f;
        }
    }
    const CTree& tree;
    const CCore::SLodProfile& squared;
    bool enabled;
    int32_t lods[4];
    float step[4], perStep[4];
};

// The LOD of one instance at squared distance d2 from the reference point.
void ComputeInstanceLod(const STreeLod& t, const CForestInstance& inst, float d2, SInstanceLod& out) {
    const CCore::SLodProfile& sq = t.squared;
    float lod;
    // The value is 1 when near, falls to 0 across the 3D range, stays 0 up to billboard start,
    // falls to -1 across the billboard range, and stays -1 beyond; with LOD disabled it stays 1.
    // The bounds are squared to match d2: near 100 and a 3D range of 300 give 0.5 at d2 = 250.
    if (!t.enabled || d2 < sq.m_fNear)
        lod = 1.0f;
    else if (d2 < sq.m_fFar)
        lod = 1.0f - (d2 - sq.m_fNear) / sq.m_f3dRange;
    else if (d2 < sq.m_fBillboardStart)
        lod = 0.0f;
    else if (d2 < sq.m_fBillboardEnd)
        lod = -(d2 - sq.m_fBillboardStart) / sq.m_fBillboardRange;
    else
        lod = -1.0f;

    out.m_pInstance = &inst;
    out.m_fDistanceSquared = d2;
    out.m_fLod = lod;
    t.tree.ComputeLodLevels(lod, out.m_anLods);
    // Where the value lies inside its current LOD step, per kind.
    const float x = lod > 0.0f ? lod : 0.0f;
    for (int k = 0; k < 4; ++k) {
        if (t.lods[k] == 0) {
            out.m_afFades[k] = 1.0f;
            continue;
        }
        // With 4 LODs and lod 0.6, two whole steps are taken, rest is about 0.1 and the fade about
        // 0.4; lod exactly 0.5 gives 1, and any lod at or below 0 gives 0.
        const float steps = std::trunc(x * t.perStep[k]);
        const float rest = x - steps * t.step[k];
        out.m_afFades[k] = (lod > 0.0f && rest == 0.0f) ? 1.0f : rest * t.perStep[k];
    }
}

// Orders one tree's records by ascending distance, as if each had been inserted after the
// last nearer record and, among equal distances, before the last of those: the first record
// of a run of equal distances ends up last and the others keep their order of arrival. The
// keys are sorted apart from the records, which then move once.
void SortByDistance(CArray<SInstanceLod>& list) {
    // Fewer than two records need nothing. When the temporary arrays cannot be had, a stable sort
    // in place plus the same rotation gives the same order.
    const uint32_t n = list.size();
    if (n < 2) return;
    struct SKey {
        float d;
        uint32_t i;
    };
    CTmpArray<SKey> keys(n, "CForest::CullAndComputeLOD");
    CTmpArray<SInstanceLod> sorted(n, "CForest::CullAndComputeLOD");
    if (keys.size() != n || sorted.size() != n) {
        std::stable_sort(list.begin(), list.end(), [](const SInstanceLod& a, const SInstanceLod& b) {
            return Key(a.m_fDistanceSquared) < Key(b.m_fDistanceSquared);
        });
        RotateEqualRuns(list.begin(), list.end());
        return;
    }
    for (uint32_t i = 0; i < n; ++i) keys[i] = SKey{Key(list[i].m_fDistanceSquared), i};
    // The index tie-break makes this sort keep arrival order among equal keys, as the stable
    // fallback does.
    std::sort(keys.begin(), keys.end(), [](const SKey& a, const SKey& b) { return a.d < b.d || (a.d == b.d && a.i < b.i); });
    for (uint32_t k = 0; k < n; ++k) sorted[k] = list[keys[k].i];
    RotateEqualRuns(sorted.begin(), sorted.end());
    for (uint32_t k = 0; k < n; ++k) list[k] = sorted[k];
}

}  // namespace

// Clears what the last cull left: the visible set when cells were erased, since it holds cell
// pointers; the whole per-tree map when trees changed; and otherwise only the registered trees'
// lists, which are then reused.
void CForest::CullAndComputeLOD(const CCameraView& view, SForestCullResults& results, bool sortByDistance) {
    if (m_bCellsRemoved) results.m_aVisibleCells.Empty();
    if (m_bTreesChanged) results.m_mInstanceLists.clear();
    for (CTree* tree : m_aBaseTrees)
        if (CArray<SInstanceLod>* list = results.m_mInstanceLists.FindOrInsert(tree)) list->Empty();
    results.m_pRegistry = &m_aBaseTrees;

    const CCoordSys& sys = CCoordSys::Current();
    // The frustum box grows by the largest instance radius along the ground axes, so a cell whose
    // instances reach into the view from outside is still visited. Adding and subtracting v covers
    // either sign of its converted components.
    CVec3 lo(view.m_afFrustumMin), hi(view.m_afFrustumMax);
    const CVec3 v = sys.FromStandard(CVec3(m_fLargestInstanceRadius, m_fLargestInstanceRadius, 0.0f));
    auto grow = [&](const CVec3& p) {
        lo = CVec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = CVec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    };
    grow(lo + v);
    grow(lo - v);
    grow(hi + v);
    grow(hi - v);

    results.m_aNewCells.Empty();
    results.m_aReleasedCells.Empty();
    results.m_bAnyDirty = false;

    const CVec3 sLo = sys.ToStandard(lo), sHi = sys.ToStandard(hi);
    const float inv = 1.0f / m_fCellSize;
    int32_t rowMin, rowMax, colMin, colMax;
    const bool finite = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
                        std::isfinite(hi.y) && std::isfinite(hi.z);
    // A box that is not finite, or an index that is NaN, skips the walk, so this cull stamps no
    // cell.
    if (finite && CellIndexClamped(sLo.y, m_fCellSize, inv, rowMin) &&
        CellIndexClamped(sHi.y, m_fCellSize, inv, rowMax) && CellIndexClamped(sLo.x, m_fCellSize, inv, colMin) &&
        CellIndexClamped(sHi.x, m_fCellSize, inv, colMax)) {
        // If the converted bounds come out reversed, they are put back in order.
        if (rowMin > rowMax) std::swap(rowMin, rowMax);
        if (colMin > colMax) std::swap(colMin, colMax);

        const float* ref = view.GetLodRefPos();
        const float (*planes)[4] = view.m_afFrustumPlanes;
        // Walks the map in key order from (rowMin, colMin). A cell left of the range jumps to
        // colMin in its own row, and one right of it jumps to the next row: with columns 5 to 6,
        // key (2, 9) jumps to (3, 5).
        auto it = m_mCells.lower_bound(SCellKey{rowMin, colMin});
        while (it != m_mCells.end()) {
            const SCellKey key = it->first;
            if (key.m_nRow > rowMax || (key.m_nRow == rowMax && key.m_nCol > colMax)) break;
            if (key.m_nCol < colMin) {
                it = m_mCells.lower_bound(SCellKey{key.m_nRow, colMin});
                continue;
            }
            if (key.m_nCol > colMax) {
                // No row follows INT32_MAX, so adding 1 here would overflow.
                if (key.m_nRow == INT32_MAX) break;
                it = m_mCells.lower_bound(SCellKey{key.m_nRow + 1, colMin});
                continue;
            }
            CTreeCell& cell = it->second;
            // Reads the sphere that ComputeExtents stored, so the extents should be current before
            // the cull.
            const ESphere where = TestSphere(planes, cell.m_afCenter, cell.m_fRadius);
            if (where != ESphere::OUTSIDE) {
                const bool partial = where == ESphere::PARTIAL;
                // dCell is the distance from the reference point to the nearest point of the
                // cell's sphere. A tree with LOD on is skipped for the whole cell when its
                // billboards end at or before that distance.
                const float dCell = std::sqrt(DistanceSquared(cell.m_afCenter, ref)) - cell.m_fRadius;
                for (auto& entry : cell.m_mInstances) {
                    const CTree& tree = *entry.first;
                    const bool enabled = tree.GetLodProfile().m_bEnabled;
                    if (enabled && tree.GetLodProfile().m_fBillboardEnd <= dCell) continue;
                    auto list = results.m_mInstanceLists.find(entry.first);
                    if (list == results.m_mInstanceLists.end()) continue;  // trees with instances are registered
                    CArray<SInstanceLod>& out = list->second;
                    const STreeLod lodOf(tree);
                    const float end2 = lodOf.squared.m_fBillboardEnd;
                    for (const CForestInstance& inst : entry.second) {
                        const float d2 = DistanceSquared(inst.m_afPos, ref);
                        // Only partial cells test each instance, against the squared billboard end
                        // and the instance's own sphere; a cell wholly inside takes every
                        // instance.
                        if (partial && ((enabled && end2 <= d2) ||
                                        SphereOutside(planes, inst.m_afSphereCenter, inst.m_fSphereRadius)))
                            continue;
                        SInstanceLod record;
                        ComputeInstanceLod(lodOf, inst, d2, record);
                        out.push_back(record);
                    }
                }
                // The stamp marks the cell visible this frame; the set stays sorted by address and
                // holds no duplicates.
                cell.m_nFrameStamp = m_nCullFrame;
                CArray<CTreeCell*>& set = results.m_aVisibleCells;
                CTreeCell* const* at = std::lower_bound(set.begin(), set.end(), &cell, std::less<CTreeCell*>());
                if (at == set.end() || *at != &cell) set.insert(uint32_t(at - set.begin()), &cell);
            }
            ++it;
        }
    }

    if (sortByDistance)
        for (CTree* tree : m_aBaseTrees) {
            auto list = results.m_mInstanceLists.find(tree);
            if (list != results.m_mInstanceLists.end()) SortByDistance(list->second);
        }

    DetermineCellAges(*this, results);
}

// Rebuilds the visible set from itself, in order. A cell stamped this frame stays, and is reported
// new when it lacks a billboard slot or is dirty. Any other cell is dropped, and is reported
// released when it holds a slot: with frame 7, a cell stamped 6 with slot 3 is released. Every
// examined cell loses its dirty flag.
void DetermineCellAges(CForest& forest, SForestCullResults& results) {
    CArray<CTreeCell*>& set = results.m_aVisibleCells;
    // CullAndComputeLOD has already emptied the new and released lists.
    if (set.empty()) return;
    const int32_t frame = forest.GetCullFrame();
    auto age = [&](CTreeCell* cell) {
        if (cell->m_nFrameStamp == frame) {
            set.push_back(cell);
            if (cell->m_nBillboardSlot == -1 || cell->m_bDirty) results.m_aNewCells.push_back(cell);
            if (cell->m_bDirty) results.m_bAnyDirty = true;
        } else if (cell->m_nBillboardSlot != -1) {
            results.m_aReleasedCells.push_back(cell);
        }
        cell->m_bDirty = false;
    };

    CTmpArray<CTreeCell*> copy(set.size(), "DetermineCellAges");
    if (copy.size() == set.size()) {
        for (uint32_t i = 0; i < set.size(); ++i) copy[i] = set[i];
        set.Empty();
        for (CTreeCell* cell : copy) age(cell);
    } else {
        // No room for the copy: the set shrinks in place, which keeps its order all the same.
        const uint32_t n = set.size();
        set.Empty();
        for (uint32_t i = 0; i < n; ++i) age(set.data()[i]);
    }
}

}  // namespace Dendra
