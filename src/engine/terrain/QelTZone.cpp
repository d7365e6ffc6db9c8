#include "engine/terrain/QelTZone.h"

#include <cmath>

float QelTZone::SkyRangeForScaleSeven(float patchSize) {
    // 7 / 0 would give infinity and a range of NaN; a zone without patches has no range.
    if (patchSize == 0.0f) return 0.0f;
    return patchSize * (std::trunc(7.0f / patchSize) + 1.0f);
}

void QelTZone::UpdateSkyRangeForScaleSeven() { skyRange_ = SkyRangeForScaleSeven(float(cellsPerPatch_) * cellSize_); }
