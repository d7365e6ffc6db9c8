#pragma once
// What a zone move to a proto mounts and derives from the zone's game-data row: the zone's
// number and kind, its archive and the search folders each resource manager takes from it,
// the tree set with its archive and folder, the environment cube texture, the terrain's
// mask files, the zone folder text, the zone-map marks and the facing at an arrival point.
// The zone's move and `zonetool plan` both read the row through it.
#include <cstdint>
#include <span>
#include <vector>

#include "common/string/MoString.h"
#include "platform/render/D3DXMath.h"

class QelTZone;
class SfBDRow;

// A search folder of the zone's archive and the resource manager that searches it.
struct QelZoneFolder {
    const char16_t* manager;
    const char16_t* folder;
};

// One zone-map mark of the zone row.
struct QelZoneMark {
    uint8_t index = 0;
    MoString name;
    // The name as the row holds it (code page 949).
    std::string rowName;
    uint32_t flags = 0;
    uint32_t value = 0;
};

struct QelZonePlan {
    static constexpr uint16_t kZoneTable = 0x0300;

    uint32_t proto = 0;
    // The row's key.
    uint16_t number = 0;
    // The local-data key of the zone's name.
    std::string nameKey;
    // zone number / 100 == 1.
    bool indoor = false;
    // Flag bit 18 of the row.
    bool raid = false;
    // The row's special-zone test alone (the terrain's wide view), and with the zones 14 and
    // 114 (the zone's special flag).
    bool wideView = false;
    bool special = false;
    MoString terrainName;
    // The data folder name: the zone's archive.
    MoString archive;
    MoString treeSet;
    MoString treeArchive;
    MoString treeFolder;
    MoString cubeTexture;
    // ".msk", ".esd", ".tmk", ".gmk".
    MoString masks[4];
    MoString zoneFolder;
    std::vector<QelZoneMark> marks;

    // The plan of the proto's zone row; false without one.
    static bool Make(uint32_t proto, QelZonePlan* plan);
    static bool FromRow(const SfBDRow& row, QelZonePlan* plan);

    // The data folder name without its trailing run of '.', 'm', 'v' and 'd'.
    static MoString TreeSetName(const MoString& dataFolder);
    // The terrain name without its trailing run of '.', 'e', 'z' and 'o', lower-cased.
    static MoString MaskBaseName(const MoString& terrainName);
    // The data folder lower-cased, with ".mvd" (where it holds it) removed and "_cube.dds"
    // appended; a name that then contains "zone" gets "0" as its sixth character when it
    // has one.
    static MoString CubeTextureName(const MoString& dataFolder);
    static bool IsIndoor(uint16_t number) { return number / 100 == 1; }

    // The direction the player faces on arriving at (x, z) in the zone: away from the
    // nearest warp point of the zone (planar distance), else (1, 0, 1); both normalised. A
    // warp point on the arrival point itself gives the default too.
    static plat::d3dx::Vector2 Facing(uint16_t zoneNumber, float x, float z);
    // A terrain zone's extent: its patch count (rows) x its patch size.
    static float Extent(const QelTZone& zone);
    // The same for a move's position (x, map y): its world z is the terrain's extent (patch
    // count x patch size) minus the map y.
    static plat::d3dx::Vector2 FacingAt(uint16_t zoneNumber, float x, float mapY, float extent) {
        return Facing(zoneNumber, x, extent - mapY);
    }
};

// The folders of a zone's archive with their managers, in the order they are added.
std::span<const QelZoneFolder> QelZoneFolders();
