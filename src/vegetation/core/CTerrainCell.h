#pragma once
// A terrain cell's four index values, exported for callers outside the library.
#include <cstdint>

namespace Dendra {

class CTerrainCell {
public:
    CTerrainCell(uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) : m_auiIndices{a, b, c, d} {}
    void GetIndices(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) const;

private:
    uint32_t m_auiIndices[4];
};

}  // namespace Dendra
