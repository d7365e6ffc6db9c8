#pragma once
// The exporter record of a GFX file (the body of tag 1000): which tool version made the file
// and how its images were exported.
#include <cstdint>

#include "movieplayer/kernel/GString.h"

class GmvStream;

struct GmvExporterRecord {
    // A file format code; the record counts as present only when it is not 0.
    uint32_t BitmapFormat = 0;
    // High byte the major, low byte the minor version of the exporting tool.
    uint16_t Version = 0;
    uint32_t Flags = 0;
    GString Prefix;
    GString SwfName;

    bool IsPresent() const { return BitmapFormat != 0; }
    // Reads the record body at the stream's position; the flags field exists from version
    // 0x010A on.
    void Read(GmvStream* stream, uint32_t tagType);
};
