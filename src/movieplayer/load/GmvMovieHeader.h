#pragma once
// The fixed header of a SWF or GFX movie file (values before a read as set here) and, for
// GFX files, the exporter record that follows it.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/load/GmvExporterRecord.h"

struct GmvMovieSummary;

struct GmvMovieHeader {
    enum : uint32_t { Flag_Compressed = 0x01, Flag_Gfx = 0x10 };

    uint32_t FileLength = 0;
    int32_t Version = -1;
    GRect<float> FrameRect;  // twips
    float FrameRate = 1.0f;
    uint32_t FrameCount = 1;
    uint32_t Flags = 0;
    GmvExporterRecord Exporter;

    void ToMovieSummary(GmvMovieSummary* info) const;
};
