/*
 * Per-cell bounds and counts: ComputeExtents builds a box from every instance's bounding sphere
 * and derives a sphere around that box, and CountInstances sums every tree's list.
 */
#include "vegetation/forest/CTreeCell.h"

#include "vegetation/core/CVec3.h"

namespace Dendra {

void CTreeCell::ComputeExtents() {
    // Starting from the empty defaults, a cell with no instances leaves HasBounds false.
    ResetBounds();
    for (auto& entry : m_mInstances)
        for (const CForestInstance& inst : entry.second)
            for (int i = 0; i < 3; ++i) {
                const float lo = inst.m_afSphereCenter[i] - inst.m_fSphereRadius;
                const float hi = inst.m_afSphereCenter[i] + inst.m_fSphereRadius;
                if (lo < m_afMin[i]) m_afMin[i] = lo;
                if (hi > m_afMax[i]) m_afMax[i] = hi;
            }
    const CVec3 lo(m_afMin), hi(m_afMax);
    const CVec3 center = (lo + hi) * 0.5f;
    center.Store(m_afCenter);
    m_fRadius = (center - lo).Length();
}

uint32_t CTreeCell::CountInstances() const {
    uint32_t n = 0;
    for (auto& entry : m_mInstances) n += entry.second.size();
    return n;
}

}  // namespace Dendra
