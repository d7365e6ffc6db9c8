/*
 * Copies the four stored index values out through references, in the order the constructor took
 * them.
 */
#include "vegetation/core/CTerrainCell.h"

namespace Dendra {

void CTerrainCell::GetIndices(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) const {
    a = m_auiIndices[0];
    b = m_auiIndices[1];
    c = m_auiIndices[2];
    d = m_auiIndices[3];
}

}  // namespace Dendra
