#pragma once
// Small rules the text field shares with the character code.
#include <cstdint>

#include "movieplayer/text/GmvTextParaFormat.h"

// (first, count) index ranges; true when they share an index.
inline bool Gmv_RangesOverlap(int64_t aFirst, int64_t aCount, int64_t bFirst, int64_t bCount) {
    return bFirst + bCount - 1 >= aFirst && aFirst + aCount - 1 >= bFirst;
}

// A definition's alignment (0 left, 1 right, 2 center, 3 justify) as the paragraph format's;
// false for other values, which leave the paragraph's alignment alone.
inline bool Gmv_DefAlignmentToParagraph(uint32_t alignment, GmvTextParaFormat::Align* out) {
    static const GmvTextParaFormat::Align kMap[] = {GmvTextParaFormat::Align_Left, GmvTextParaFormat::Align_Right,
                                                    GmvTextParaFormat::Align_Center, GmvTextParaFormat::Align_Justify};
    if (alignment > 3) return false;
    *out = kMap[alignment];
    return true;
}
