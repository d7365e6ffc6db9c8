#pragma once
// The 32-bit Mersenne Twister MT19937, always seeded with 0. The next word is kept as an index
// so that a copy of a generator (a copied wind) continues the same sequence on its own.
#include <cstdint>

namespace Dendra {

class StRandom {
public:
    StRandom() { Reset(); }

    void Reset();
    uint32_t Next();
    // low + (Next() + 0.5) x 2^-32 x (high - low), evaluated in extended precision.
    float GetFloat(float low, float high);

private:
    static constexpr int c_nStateWords = 624;
    void Regenerate();

    uint32_t m_uiSeed = 0;
    uint32_t m_auiState[c_nStateWords + 1] = {};
    uint32_t m_uiNext = 0;  // index of the next word to hand out
    uint32_t m_uiLeft = 0;  // words left before the state regenerates
};

}  // namespace Dendra
