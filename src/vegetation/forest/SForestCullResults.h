#pragma once
// What one forest cull hands to drawing: the visible cells with those that need billboard data
// and those whose billboard slot can go, and per base tree the instances to draw with their
// levels of detail.
#include <cstdint>

#include "vegetation/core/CArray.h"
#include "vegetation/core/CMap.h"

namespace Dendra {

class CForestInstance;
class CTree;
class CTreeCell;

struct SInstanceLod {
    enum { BRANCHES, FRONDS, LEAF_CARDS, LEAF_MESHES };

    const CForestInstance* m_pInstance = nullptr;
    float m_fDistanceSquared = 0.0f;  // from the view's LOD reference point
    // 1 full detail, falling to 0 at the lowest 3D level, then to -1 through the billboard fade.
    float m_fLod = 0.0f;
    float m_afFades[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // branches, fronds, leaf cards, leaf meshes
    int8_t m_anLods[4] = {-1, -1, -1, -1};        // the same order; -1 draws nothing
};

class SForestCullResults {
public:
    SForestCullResults() = default;
    SForestCullResults(const SForestCullResults&) = delete;
    SForestCullResults& operator=(const SForestCullResults&) = delete;
    virtual ~SForestCullResults() = default;

    // Reserves room for cellCapacity cells in each of the three cell lists.
    virtual bool InitBillboardIndexBuffers(const CArray<CTree*>* registry, int32_t numTrees, int32_t cellCapacity,
                                           int32_t maxInstancesPerTreePerCell, bool flag);
    // Forgets the cells of the last cull, so the next one starts afresh.
    void ClearVisibleCells() { m_aVisibleCells.Empty(); }

    const CArray<CTree*>* m_pRegistry = nullptr;
    CArray<CTreeCell*> m_aVisibleCells;   // ascending by address, kept between culls
    CArray<CTreeCell*> m_aNewCells;       // visible, and without a billboard slot or dirty
    CArray<CTreeCell*> m_aReleasedCells;  // no longer visible, holding a billboard slot
    bool m_bAnyDirty = false;
    CMap<CTree*, CArray<SInstanceLod>> m_mInstanceLists;
};

}  // namespace Dendra
