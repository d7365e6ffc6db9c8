#pragma once
// The zone data resource. Its content and its reading belong to the terrain; what the zone
// manager relies on is here: an Unload that keeps everything (a zone's data stays until the
// resource is deleted) and the sky range the terrain recomputes for a sky scale of 7.
#include <cstdint>

#include "engine/resource/QelRsc.h"

class QelTZone : public QelRsc {
public:
    // Keeps all the zone's data.
    void Unload() override {}

    // Sky range := x * (trunc(7 / x) + 1) with x the patch size (cells per patch side times
    // the cell size), the division in floating point; 0 for a patch size of 0.
    void UpdateSkyRangeForScaleSeven();
    static float SkyRangeForScaleSeven(float patchSize);

    uint32_t GetCellsPerPatch() const { return cellsPerPatch_; }
    void SetCellsPerPatch(uint32_t cells) { cellsPerPatch_ = cells; }
    float GetCellSize() const { return cellSize_; }
    void SetCellSize(float size) { cellSize_ = size; }
    float GetSkyScale() const { return skyScale_; }
    void SetSkyScale(float scale) { skyScale_ = scale; }
    float GetSkyRange() const { return skyRange_; }

protected:
    uint32_t cellsPerPatch_ = 0;
    float cellSize_ = 10.0f;
    float skyScale_ = 1000.0f;
    float skyRange_ = 0.0f;
};
