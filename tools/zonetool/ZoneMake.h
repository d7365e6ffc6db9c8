#pragma once
// A whole generated zone in the game's layout: the zone terrain file in "Ezo.mvd" (folder
// "day", and "night" on request), the patch files and the zone object file in the zone's data
// archive (folder "zoneterrain"), and the zone information file in "ZoneEnv.mvd" (folder
// "ingame", next to the lobby's). The ground lies on a chosen surface; the height-layer grids
// carry a bridge layer over one row of cells in every patch, and placed objects of every type
// are spread over the patches.
#include <array>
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
    // Ground layers per patch (1 to 4) and the fog: start, end and colour (0xRRGGBB).
    uint32_t layers = 4;
    float fogStart = 300.0f;
    float fogEnd = 900.0f;
    uint32_t fogColour = 0x8090a0;
    // The mask archives ("Mask.mvd", "TownMask.mvd", "GrassMask.mvd") and "EnvSound.mvd".
    bool masks = true;
    bool sounds = true;
    // The water boxes (min x, min z, max x, max z, height); when given they replace the
    // default ones, each spanning the ground under it in y.
    std::vector<std::array<float, 5>> water;
    // The zone's sky textures 1, 2 and 3; empty keeps the defaults.
    std::array<std::u16string, 3> skyTextures;
    // Trees and grass objects placed on the ground, each in the patch under it (type 0 grass
    // or 1 tree, a ".srt" file), after the generated objects.
    struct Tree {
        int32_t type = 1;
        std::u16string file;
        float x = 0.0f, z = 0.0f, scale = 1.0f, yaw = 0.0f;
    };
    std::vector<Tree> trees;
    // The zone's grass texture (empty: "grass_NAME.dds"); when grassBlades is above 0 every
    // patch grows that many blades of each grass channel, sized by grassParams (width from,
    // to; height from, to).
    std::u16string grassTexture;
    uint16_t grassBlades = 0;
    float grassParams[4] = {0.5f, 1.5f, 0.25f, 0.75f};
};

// The movement mask's kinds: walkable ground, the bridge row of every patch, a wall across
// the middle column from a quarter to three quarters of the depth, and a door in the wall's
// middle.
enum MaskKindValue : uint8_t { kMaskGround = 1, kMaskBridge = 3, kMaskWall = 5, kMaskDoor = 6 };
// The zone's movement mask, town mask (1 in the top-left quarter of the zone) and grass mask
// (8 bytes a cell: one channel set in every third cell), each the u32 header then the cells
// row by row from the far edge.
std::vector<uint8_t> MovementMaskBytes(const MakeOptions& options);
std::vector<uint8_t> TownMaskBytes(const MakeOptions& options);
std::vector<uint8_t> GrassMaskBytes(const MakeOptions& options);
// Two sounds per patch at its centre, with every field given.
std::vector<std::vector<EnvSoundRecord>> ZoneSounds(const MakeOptions& options);
// The mask and sound files' names: NAME.msk, NAME.tmk, NAME.gmk, NAME.esd, lower-cased.
std::u16string ZoneDataFileName(const std::u16string& name, const char16_t* extension);

// The ground textures of a zone: each layer a distinct colour with a light pattern, and per
// patch the alpha map (layers 1, 2 and 3 in the patch's top-left, top-right and bottom-left
// quarters by red, green and blue) and the colour map (the layers baked by the alpha map,
// the shade of the ground's slope in alpha), all DDS with their mip levels.
constexpr uint32_t kLayerTextureSide = 64;
constexpr uint32_t kPatchTextureSide = 64;
// The layer texture names and repeat values the patches' renderer blocks use.
extern const char16_t* const kLayerTextures[4];
extern const uint32_t kLayerRepeats[4];
// The mean colour (0xRRGGBB) of layer k's texture.
uint32_t LayerColour(uint32_t layer);
// The layer the alpha map selects at patch-local texture coordinates (u, v), 0 to 3.
uint32_t LayerAt(const MakeOptions& options, float u, float v);
// The textures of the zone as archive entries under "zoneterraintexture\".
std::vector<std::pair<std::u16string, std::vector<uint8_t>>> ZoneTextures(const MakeOptions& options);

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
