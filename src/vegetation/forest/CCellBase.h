#pragma once
// Square cells on the ground plane, shared by the forest and the grass, and the rule that
// places a position in a cell.
#include <cstdint>

namespace Dendra {

// A cell's key: ordered by row, then by column, both signed.
struct SCellKey {
    int32_t m_nRow = 0;
    int32_t m_nCol = 0;
    bool operator<(const SCellKey& o) const { return m_nRow < o.m_nRow || (m_nRow == o.m_nRow && m_nCol < o.m_nCol); }
    bool operator==(const SCellKey& o) const { return m_nRow == o.m_nRow && m_nCol == o.m_nCol; }
};

class CCellBase {
public:
    CCellBase() = default;
    virtual ~CCellBase() = default;
    virtual void ComputeExtents() {}

    // False while the bounds are still the empty defaults.
    bool HasBounds() const {
        return !(m_afMin[0] == 3.4028235e38f && m_afMin[1] == 3.4028235e38f && m_afMin[2] == 3.4028235e38f &&
                 m_afMax[0] == -3.4028235e38f && m_afMax[1] == -3.4028235e38f && m_afMax[2] == -3.4028235e38f);
    }
    void ResetBounds() {
        for (int i = 0; i < 3; ++i) {
            m_afMin[i] = 3.4028235e38f;
            m_afMax[i] = -3.4028235e38f;
        }
    }

    int32_t m_nRow = -99999;
    int32_t m_nCol = -99999;
    int32_t m_nFrameStamp = -1;  // the cull frame in which the cell was last found visible
    float m_afMin[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float m_afMax[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float m_afCenter[3] = {0.0f, 0.0f, 0.0f};
    float m_fRadius = -1.0f;
};

// The cell index of a standard-system coordinate t for cell size s (inverse inv = 1/s in
// single precision): trunc(t x inv) for t >= 0, trunc((t - s) x inv) below, every step in
// single precision. False when the index is not finite or does not fit 32 bits.
inline bool CellIndex(float t, float s, float inv, int32_t& index) {
    const float q = t >= 0.0f ? t * inv : (t - s) * inv;
    if (!(q >= -2147483648.0f && q < 2147483648.0f)) return false;
    index = int32_t(q);
    return true;
}

// The same, clamped to the 32-bit range; false only for a NaN.
inline bool CellIndexClamped(float t, float s, float inv, int32_t& index) {
    const float q = t >= 0.0f ? t * inv : (t - s) * inv;
    if (q != q) return false;
    if (q >= 2147483648.0f)
        index = INT32_MAX;
    else if (q < -2147483648.0f)
        index = INT32_MIN;
    else
        index = int32_t(q);
    return true;
}

}  // namespace Dendra
