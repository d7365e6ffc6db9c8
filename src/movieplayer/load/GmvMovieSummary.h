#pragma once
// What a header read tells the application without loading the movie; sizes in pixels.
#include <cstdint>

struct GmvMovieSummary {
    uint32_t Version = 0;
    uint32_t Flags = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    float FrameRate = 0;
    uint32_t FrameCount = 0;
    uint32_t TagCount = 0;
    uint16_t ExporterVersion = 0;
    uint32_t ExporterFlags = 0;
};
