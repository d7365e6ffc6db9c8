#pragma once
// A forest cell: the instances of every base tree that stand in one square of the ground.
#include <cstdint>

#include "vegetation/core/CArray.h"
#include "vegetation/core/CMap.h"
#include "vegetation/forest/CCellBase.h"
#include "vegetation/forest/CForestInstance.h"

namespace Dendra {

class CTree;

class CTreeCell : public CCellBase {
public:
    using CInstanceMap = CMap<CTree*, CArray<CForestInstance>>;

    CTreeCell() : m_mInstances(10) {}
    // Bounds of the instances' spheres, and the sphere around those bounds.
    void ComputeExtents() override;
    uint32_t CountInstances() const;

    CInstanceMap m_mInstances;   // per base tree, in instance order
    bool m_bDirty = false;       // instances were added since the flag was last cleared
    int32_t m_nBillboardSlot = -1;
};

}  // namespace Dendra
