#pragma once
// The trees of one world: a registry of base trees and their instances, sorted into square
// cells on the ground, with per-cell bounds for culling and the forest-wide settings that the
// render interface reads.
#include <cstdint>

#include "vegetation/core/CArray.h"
#include "vegetation/core/CMap.h"
#include "vegetation/forest/CTreeCell.h"
#include "vegetation/tree/CCore.h"
#include "vegetation/wind/CWind.h"

namespace Dendra {

class CCameraView;
class SForestCullResults;

struct SForestStats {
    int32_t m_nNumCells = 0;
    int32_t m_nNumBaseTrees = 0;
    int32_t m_nNumInstances = 0;
    float m_fAvgInstancesPerBaseTree = 0.0f;
    int32_t m_nMaxInstancesPerCell = 0;
    int32_t m_nMaxInstancesPerCell2 = 0;
    CMap<CTree*, int32_t> m_mMaxInstancesPerTreePerCell;
    float m_fAvgInstancesPerCell = 0.0f;
    int32_t m_nMaxBillboardImages = 0;
};

class CForest {
public:
    enum EHint { HINT_MAX_NUM_VISIBLE_CELLS = 0 };
    using CCellMap = CMap<SCellKey, CTreeCell>;

    CForest();
    CForest(const CForest&) = delete;
    CForest& operator=(const CForest&) = delete;
    virtual ~CForest();

    virtual bool ChangeTree(CTree* oldTree, CTree* newTree);
    // A new tree from the tracked allocator, or null.
    virtual CTree* CreateTree();
    virtual void CullAndComputeLOD(const CCameraView& view, SForestCullResults& results, bool sortByDistance);

    bool RegisterTree(CTree* tree);
    bool IsTreeRegistered(const CTree* tree) const;
    bool UnregisterTree(CTree* tree);
    // Removes every instance and destroys every registered tree.
    void DeleteAllTrees();
    bool AddInstances(CTree* tree, const CForestInstance* instances, int32_t count);
    bool RemoveTreeInstances(CTree* tree);
    CCellMap::iterator EraseCell(CCellMap::iterator cell);
    bool CollectTreeInstances(CTree* tree, CArray<CForestInstance>& out) const;
    int32_t UpdateCellExtents();
    void ClearCellDirtyFlags();
    void InitCellSlots();
    void SetHint(EHint hint, int32_t value);
    int32_t GetHint(EHint hint) const;
    void GetPopulationStats(SForestStats& stats) const;
    void SetInstanceFaded(const float* position, const char* name, bool faded);
    // The caller's frame end: the next cull frame, and the change flags cleared.
    void EndFrame();

    // The cell that holds a position, by the library's cell rule; false when it names none.
    bool CellOfPosition(const float* position, SCellKey& key) const;

    const CArray<CTree*>& GetBaseTrees() const { return m_aBaseTrees; }
    const CCellMap& GetCells() const { return m_mCells; }
    CCellMap& GetCells() { return m_mCells; }
    CArray<int32_t>& GetFreeBillboardSlots() { return m_aFreeBillboardSlots; }
    const CArray<int32_t>& GetFreeBillboardSlots() const { return m_aFreeBillboardSlots; }
    // The cell size must not change while the forest holds instances.
    void SetCellSize(float size) { m_fCellSize = size; }
    float GetCellSize() const { return m_fCellSize; }
    float GetLargestInstanceRadius() const { return m_fLargestInstanceRadius; }
    int32_t GetCullFrame() const { return m_nCullFrame; }
    bool TreesChanged() const { return m_bTreesChanged; }
    bool CellsRemoved() const { return m_bCellsRemoved; }
    CWind& GetGlobalWind() { return m_cGlobalWind; }

    bool m_bDirectionalWind = true;
    float m_fWindStrength = 1.0f;
    float m_fWindTime = 0.0f;
    float m_afLightDir[3] = {0.577f, 0.577f, 0.577f};
    bool m_bLightDirChanged = true;
    float m_afShadowSplits[4] = {0.125f, 0.25f, 0.5f, 1.0f};
    float m_fShadowFade = 0.85f;

protected:
    void DestroyTrees();
    void ReleaseWindLeader(CTree* tree);

    CArray<CTree*> m_aBaseTrees;
    bool m_bTreesChanged = true;
    CCellMap m_mCells;
    float m_fCellSize = 1200.0f;
    float m_fLargestInstanceRadius = 0.0f;
    int32_t m_nCullFrame = 1;
    bool m_bCellsRemoved = false;
    CArray<int32_t> m_aFreeBillboardSlots;  // a stack: the last slot is taken first
    CWind m_cGlobalWind;
    int32_t m_nHintMaxVisibleCells = 50;
};

// The last step of a cull: splits the remembered visible cells into those still visible,
// those that need billboard data and those whose billboard slot can be released.
void DetermineCellAges(CForest& forest, SForestCullResults& results);

}  // namespace Dendra
