/*
 * Implements the generator's state setup, the bulk refresh of all 624 words and the per-call
 * tempering, plus a float mapping built on Next.
 */
#include "vegetation/core/StRandom.h"

namespace Dendra {

void StRandom::Reset() {
    m_uiSeed = 0;
    m_auiState[0] = m_uiSeed;
    for (uint32_t i = 1; i < c_nStateWords; ++i) {
        const uint32_t prev = m_auiState[i - 1];
        m_auiState[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
    }
    Regenerate();
}

void StRandom::Regenerate() {
    constexpr uint32_t kMatrix = 0x9908B0DFu, kUpper = 0x80000000u, kLower = 0x7FFFFFFFu;
    constexpr int kMid = 397;
    uint32_t* s = m_auiState;
    for (int i = 0; i < c_nStateWords; ++i) {
        const uint32_t y = (s[i] & kUpper) | (s[(i + 1) % c_nStateWords] & kLower);
        // The update can work in place because the wrapped reads of later indices pick up words
        // this loop has already refreshed.
        s[i] = s[(i + kMid) % c_nStateWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    m_uiNext = 0;
    m_uiLeft = c_nStateWords;
}

uint32_t StRandom::Next() {
    if (m_uiLeft == 0) Regenerate();
    --m_uiLeft;
    uint32_t y = m_auiState[m_uiNext++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

float StRandom::GetFloat(float low, float high) {
    const long double n = static_cast<long double>(Next());
    // Adding 0.5 keeps the fraction strictly inside (0, 1): a Next() of 0 gives low + 2^-33 x
    // (high - low), and the largest word stays just below high before rounding to float.
    const long double r = static_cast<long double>(low) +
                          (n + 0.5L) * 0x1p-32L * (static_cast<long double>(high) - static_cast<long double>(low));
    return static_cast<float>(r);
}

}  // namespace Dendra
