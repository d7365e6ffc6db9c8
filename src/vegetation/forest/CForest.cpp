/*
 * Keeps a forest's registry of base trees and files their instances into cells keyed by row and
 * column. Registering a tree ties its wind to the forest's global wind. Adding instances gives
 * each copy a bounding sphere, stores it in sorted order under its tree in its cell, and marks
 * that cell dirty. Removing instances erases cells left empty and returns their billboard slots to
 * the free stack. Changes raise m_bTreesChanged or m_bCellsRemoved, which CullAndComputeLOD reads
 * and EndFrame clears.
 */
#include "vegetation/forest/CForest.h"

#include <cmath>
#include <cstring>

#include "vegetation/coords/CCoordSys.h"
#include "vegetation/core/CVec3.h"
#include "vegetation/core/Memory.h"

namespace Dendra {

CForest::CForest() : m_mCells(10) {}

// Destroys every registered tree through the tracked allocator, then empties the free-slot stack,
// the cells and the registry.
CForest::~CForest() {
    DestroyTrees();
    m_aFreeBillboardSlots.clear();
    m_mCells.clear();
    m_aBaseTrees.clear();
}

// Deletes each registered tree and nulls its entry before clearing the list; the cells' instance
// lists are left alone, which is why DeleteAllTrees removes them first.
void CForest::DestroyTrees() {
    for (CTree*& tree : m_aBaseTrees) {
        TrackedDelete(tree);
        tree = nullptr;
    }
    m_aBaseTrees.clear();
}

void CForest::ReleaseWindLeader(CTree* tree) {
    // A tree the forest gives up may outlive the forest's wind.
    if (tree && tree->GetWind().GetLeader() == &m_cGlobalWind) tree->GetWind().SetLeader(nullptr);
}

CTree* CForest::CreateTree() { return TrackedNew<CTree>(); }

// A pointer that is already registered succeeds with no change. A new tree takes the forest's wind
// strength and follows the global wind as leader, unless its wind is that wind itself.
bool CForest::RegisterTree(CTree* tree) {
    if (!tree) {
        CCore::SetError("CForest::RegisterTree, NULL CTree pointer passed in");
        return false;
    }
    if (IsTreeRegistered(tree)) return true;
    if (!m_aBaseTrees.push_back(tree)) {
        CCore::SetError("CForest::RegisterTree, no memory to register CTree pointer %p", tree);
        return false;
    }
    if (&tree->GetWind() != &m_cGlobalWind) tree->GetWind().SetLeader(&m_cGlobalWind);
    tree->GetWind().SetStrength(m_fWindStrength);
    m_bTreesChanged = true;
    return true;
}

bool CForest::IsTreeRegistered(const CTree* tree) const {
    if (!tree) return false;
    for (const CTree* t : m_aBaseTrees)
        if (t == tree) return true;
    return false;
}

// With a tree, removes its instances and its registry entry. With null, each pass clears all
// instances and erases entry i, so the whole registry empties and each tree is released from the
// global wind but not deleted: for {A, B}, A goes, then B slides to index 0 and goes.
bool CForest::UnregisterTree(CTree* tree) {
    for (uint32_t i = 0; i < m_aBaseTrees.size();) {
        CTree* entry = m_aBaseTrees[i];
        if (tree && entry != tree) {
            ++i;
            continue;
        }
        RemoveTreeInstances(tree);
        ReleaseWindLeader(entry);
        m_aBaseTrees.erase(i);
        if (tree) {
            m_bTreesChanged = true;
            return true;
        }
    }
    if (tree) {
        CCore::SetError("CForest::UnregisterTree, cannot find CTree pointer %p", tree);
        return false;
    }
    m_bTreesChanged = true;
    return true;
}

void CForest::DeleteAllTrees() {
    // Instances keyed by the trees must go with them, or the next cull would read them.
    RemoveTreeInstances(nullptr);
    DestroyTrees();
    m_bTreesChanged = true;
}

// Rows come from the standard y and columns from the standard x. With the default cell size 1200,
// y = 2500 gives trunc(2.08) = row 2, and x = -100 gives trunc(-1300 / 1200) = column -1.
bool CForest::CellOfPosition(const float* position, SCellKey& key) const {
    const CVec3 s = CCoordSys::Current().ToStandard(CVec3(position));
    const float inv = 1.0f / m_fCellSize;
    return CellIndex(s.y, m_fCellSize, inv, key.m_nRow) && CellIndex(s.x, m_fCellSize, inv, key.m_nCol);
}

// Zero instances succeed at once. Every position is checked before anything is stored, so a
// position in no cell leaves the forest unchanged; a later allocation failure can leave this
// call's earlier instances stored.
bool CForest::AddInstances(CTree* tree, const CForestInstance* instances, int32_t count) {
    if (count == 0) return true;
    if (count < 0) {
        CCore::SetError("CForest::AddInstances, negative instance count %d", count);
        return false;
    }
    if (!tree) {
        CCore::SetError("CForest::AddInstances, NULL CTree pointer passed in");
        return false;
    }
    if (!IsTreeRegistered(tree)) {
        CCore::SetError("CForest::AddInstances, CTree pointer %p was not registered with CForest::RegisterTree", tree);
        return false;
    }
    if (!instances) {
        CCore::SetError("CForest::AddInstances, NULL instance array passed in with a count of %d", count);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        SCellKey key;
        if (!CellOfPosition(instances[i].m_afPos, key)) {
            const float* p = instances[i].m_afPos;
            CCore::SetError("CForest::AddInstances, instance %d at (%g, %g, %g) lies in no cell", i, p[0], p[1], p[2]);
            return false;
        }
    }

    for (int32_t i = 0; i < count; ++i) {
        SCellKey key;
        CellOfPosition(instances[i].m_afPos, key);
        const uint32_t before = m_mCells.count();
        CTreeCell* cell = m_mCells.FindOrInsert(key);
        if (!cell) {
            CCore::SetError("CForest::AddInstances, internal error #1");
            return false;
        }
        // The map grew, so this cell is new and takes its key.
        if (m_mCells.count() != before) {
            cell->m_nRow = key.m_nRow;
            cell->m_nCol = key.m_nCol;
        }
        cell->m_bDirty = true;

        // The stored copy carries a sphere around the tree's box after scaling and rotation about
        // up. With box (-1,-1,0)-(1,1,4), scale 2 and rotation left aside, the center is the
        // position plus (0,0,4) and the radius is sqrt(4+4+16), about 4.9.
        CForestInstance copy = instances[i];
        const float* box = tree->GetBoundingBox();
        float scaled[6];
        for (int k = 0; k < 6; ++k) scaled[k] = box[k] * copy.m_fScale;
        CCoordSys::RotateExtentsAboutUp(scaled, copy.GetRotationAngle());
        const CVec3 lo(scaled), hi(scaled + 3);
        const CVec3 mid = (lo + hi) * 0.5f;
        (CVec3(copy.m_afPos) + mid).Store(copy.m_afSphereCenter);
        copy.m_fSphereRadius = (mid - lo).Length();

        CArray<CForestInstance>* list = cell->m_mInstances.FindOrInsert(tree);
        if (!list) {
            CCore::SetError("CForest::AddInstances, internal error #1");
            return false;
        }
        // After the last instance that comes before the copy; among equal ones, before the last.
        auto bound = [&](uint32_t first, bool upperBound) {
            // Binary search over [first, size): without upperBound it stops at the first entry not
            // less than the copy, and with it at the first entry greater than the copy.
            for (uint32_t n = list->size() - first; n > 0;) {
                const uint32_t half = n / 2;
                const CForestInstance& e = (*list)[first + half];
                if (upperBound ? !InstanceLess(copy, e) : InstanceLess(e, copy)) {
                    first += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            return first;
        };
        const uint32_t lower = bound(0, false);
        const uint32_t upper = bound(lower, true);
        // For [A, B, B, C] and a copy equal to B, lower is 1, upper is 3 and at is 2, giving [A,
        // B, copy, B, C]; with no equal entry the copy goes at lower.
        const uint32_t at = upper > lower ? upper - 1 : lower;
        if (!list->insert(at, copy)) {
            CCore::SetError("CForest::AddInstances, no memory for instance %d", i);
            return false;
        }
        // Nothing here lowers the largest radius; the cull widens its cell search by it.
        if (copy.m_fSphereRadius > m_fLargestInstanceRadius) m_fLargestInstanceRadius = copy.m_fSphereRadius;
    }
    return true;
}

// A null tree clears every cell. Afterwards every cell with no instances is erased, whatever the
// reason it is empty. The result is always true.
bool CForest::RemoveTreeInstances(CTree* tree) {
    for (auto& cell : m_mCells) {
        if (tree)
            cell.second.m_mInstances.erase(tree);
        else
            cell.second.m_mInstances.clear();
    }
    for (auto it = m_mCells.begin(); it != m_mCells.end();) {
        if (it->second.CountInstances() == 0)
            it = EraseCell(it);
        else
            ++it;
    }
    return true;
}

// Pushes the cell's billboard slot back onto the free stack and raises m_bCellsRemoved, which
// makes the next cull empty its visible set of cell pointers.
CForest::CCellMap::iterator CForest::EraseCell(CCellMap::iterator cell) {
    if (cell == m_mCells.end()) return cell;
    CTreeCell& c = cell->second;
    if (c.m_nBillboardSlot != -1) {
        m_aFreeBillboardSlots.push_back(c.m_nBillboardSlot);
        c.m_nBillboardSlot = -1;
    }
    m_bCellsRemoved = true;
    return m_mCells.erase(cell);
}

// Passing the same tree twice fails. The old tree's instances get fresh spheres from the new
// tree's box. The old tree is unregistered even when copying them failed, and that failure shows
// only in the result.
bool CForest::ChangeTree(CTree* oldTree, CTree* newTree) {
    if (!oldTree || !newTree || oldTree == newTree) {
        CCore::SetError("CForest::ChangeTree, NULL CTree pointer passed in");
        return false;
    }
    if (!IsTreeRegistered(oldTree)) {
        CCore::SetError("CForest::ChangeTree, old tree pointer was not registered with CForest::RegisterTree");
        return false;
    }
    if (!IsTreeRegistered(newTree) && !RegisterTree(newTree)) {
        CCore::SetError("CForest::ChangeTree, failed to register new tree");
        return false;
    }
    CArray<CForestInstance> collected;
    bool result = CollectTreeInstances(oldTree, collected);
    if (result && !collected.empty()) result = AddInstances(newTree, collected.data(), int32_t(collected.size()));
    if (!UnregisterTree(oldTree)) {
        CCore::SetError("CForest::ChangeTree, failed to unregister old tree");
        return false;
    }
    return result;
}

// Appends to out without clearing it; a null tree collects every instance, and a failed append
// stops with false.
bool CForest::CollectTreeInstances(CTree* tree, CArray<CForestInstance>& out) const {
    for (auto& cell : m_mCells)
        for (auto& entry : cell.second.m_mInstances) {
            if (tree && entry.first != tree) continue;
            for (const CForestInstance& inst : entry.second)
                if (!out.push_back(inst)) return false;
        }
    return true;
}

// Rebuilds the cells that are dirty or still without bounds and returns how many; dirty flags stay
// set for ClearCellDirtyFlags or the cull to clear.
int32_t CForest::UpdateCellExtents() {
    int32_t updated = 0;
    for (auto& cell : m_mCells) {
        CTreeCell& c = cell.second;
        if (!c.HasBounds() || c.m_bDirty) {
            c.ComputeExtents();
            ++updated;
        }
    }
    return updated;
}

void CForest::ClearCellDirtyFlags() {
    for (auto& cell : m_mCells) cell.second.m_bDirty = false;
}

// Fills the free-slot stack from n - 1 down to 0, so slot 0 is taken first; with the default hint
// of 50 it holds 49, 48 and so on down to 0.
void CForest::InitCellSlots() {
    const uint32_t n = uint32_t(m_nHintMaxVisibleCells);
    m_aFreeBillboardSlots.resize(n);
    if (m_aFreeBillboardSlots.size() != n) return;
    for (uint32_t i = 0; i < n; ++i) m_aFreeBillboardSlots[i] = int32_t(n - 1 - i);
}

// Only HINT_MAX_NUM_VISIBLE_CELLS is stored; GetHint answers 0 for any other hint.
void CForest::SetHint(EHint hint, int32_t value) {
    if (hint == HINT_MAX_NUM_VISIBLE_CELLS) m_nHintMaxVisibleCells = value;
}

int32_t CForest::GetHint(EHint hint) const { return hint == HINT_MAX_NUM_VISIBLE_CELLS ? m_nHintMaxVisibleCells : 0; }

// Every registered tree starts with a per-cell maximum of 0, so trees with no instances still
// appear; the instance total is summed in 64 bits and then narrowed to 32.
void CForest::GetPopulationStats(SForestStats& stats) const {
    stats.m_nNumCells = int32_t(m_mCells.count());
    stats.m_nNumBaseTrees = int32_t(m_aBaseTrees.size());
    stats.m_mMaxInstancesPerTreePerCell.clear();
    stats.m_nMaxBillboardImages = 0;
    for (CTree* tree : m_aBaseTrees) {
        if (int32_t* v = stats.m_mMaxInstancesPerTreePerCell.FindOrInsert(tree)) *v = 0;
        const int32_t images = tree->GetGeometry().m_sVertBillboards.m_nNumImages;
        if (images > stats.m_nMaxBillboardImages) stats.m_nMaxBillboardImages = images;
    }
    int64_t instances = 0;
    int32_t maxPerCell = 0;
    for (auto& cell : m_mCells) {
        int32_t inCell = 0;
        for (auto& entry : cell.second.m_mInstances) {
            const int32_t n = int32_t(entry.second.size());
            inCell += n;
            if (int32_t* v = stats.m_mMaxInstancesPerTreePerCell.FindOrInsert(entry.first))
                if (n > *v) *v = n;
        }
        instances += inCell;
        if (inCell > maxPerCell) maxPerCell = inCell;
    }
    stats.m_nNumInstances = int32_t(instances);
    stats.m_fAvgInstancesPerBaseTree =
        stats.m_nNumBaseTrees > 0 ? float(stats.m_nNumInstances) / float(stats.m_nNumBaseTrees) : 0.0f;
    stats.m_nMaxInstancesPerCell = maxPerCell;
    stats.m_nMaxInstancesPerCell2 = maxPerCell;
    stats.m_fAvgInstancesPerCell = stats.m_nNumCells > 0 ? float(stats.m_nNumInstances) / float(stats.m_nNumCells) : 0.0f;
}

// Searches only the cell that holds the position, and changes the first instance whose name
// matches, in the cell's tree order.
void CForest::SetInstanceFaded(const float* position, const char* name, bool faded) {
    if (m_aBaseTrees.empty() || !position || !name) return;
    SCellKey key;
    if (!CellOfPosition(position, key)) return;
    auto cell = m_mCells.find(key);
    if (cell == m_mCells.end()) return;
    for (auto& entry : cell->second.m_mInstances)
        for (CForestInstance& inst : entry.second)
            if (std::strcmp(inst.m_strName.c_str(), name) == 0) {
                inst.m_bFaded = faded;
                return;
            }
}

// Advancing the frame makes this cull's stamps stale for the next DetermineCellAges.
void CForest::EndFrame() {
    ++m_nCullFrame;
    m_bTreesChanged = false;
    m_bCellsRemoved = false;
    m_bLightDirChanged = false;
}

}  // namespace Dendra
