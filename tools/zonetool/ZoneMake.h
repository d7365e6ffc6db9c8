#pragma once
// A whole generated zone in the game's layout: the zone terrain file in "Ezo.mvd" (folder
// "day", and "night" on request), the patch files and the zone object file in the zone's data
// archive (folder "zoneterrain"), and the zone information file in "ZoneEnv.mvd" (folder
// "ingame", next to the lobby's). The ground lies on a chosen surface; the height-layer grids
// carry a bridge layer over one row of cells in every patch, and placed objects of every type
// are spread over the patches.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zonetool/ZoneWriter.h"

namespace zonew {

enum class Terrain { kFlat, kPlane, kWaves };

struct MakeOptions {
    std::u16string name = u"zone";
    uint32_t rows = 4;
    uint32_t cols = 4;
    uint32_t cells = 32;
    float cellSize = 8.0f;
    Terrain terrain = Terrain::kWaves;
    uint32_t seed = 1;
    uint32_t objects = 8;
    bool night = false;
    // The zone's data archive; empty: NAME.mvd.
    std::u16string dataArchive;
    // When set, the ground height at (x, z) in place of the surface.
    std::function<float(float, float)> height;
};

// The ground height of the chosen surface at world (x, z).
float SurfaceHeight(const MakeOptions& options, float x, float z);

struct ZoneSet {
    ZoneFile zone;
    // By (row, column).
    std::map<std::pair<uint32_t, uint32_t>, PatchFile> patches;
    ObjectFile objects;
    InfoFile info;
    InfoFile lobbyInfo;
};

ZoneSet MakeZoneSet(const MakeOptions& options);
// The patch file name of (row, column): NAME_r_c.epa.
std::u16string PatchFileName(const std::u16string& name, uint32_t row, uint32_t column);
// The data archive's name and the information file's name in "ZoneEnv.mvd".
std::u16string DataArchiveName(const MakeOptions& options);
std::u16string InfoFileName(const std::u16string& dataArchive);

// Writes the three archives into the folder (made when missing); false with `error` naming
// the file and the cause.
bool WriteZoneFolder(const MakeOptions& options, const std::string& folder, std::string& error);
// The same for several zones: one data archive each, their terrain files together in
// "Ezo.mvd" and their information files (and the lobby's) together in "ZoneEnv.mvd".
bool WriteZoneFolder(const std::vector<MakeOptions>& zones, const std::string& folder, std::string& error);

}  // namespace zonew
