/*
 * The zonetool command-line driver. RunZoneTool picks a command, parses its words into Args with
 * Parse, and calls one handler; make and water first pull their repeatable options out with
 * TakeRepeated. Each handler writes its report into `out` and its complaints into `err`, and
 * returns an exit status. The dump handlers read a loose file or an archive entry through
 * ReadSource or ThroughZoneManager and print what the engine's readers make of it. query and frame
 * load a whole zone through OnZone and answer standard input line by line through EachLine, while
 * path runs the path finder on a grid file, optionally driven by a ScriptedClock. Bad command
 * lines travel as std::invalid_argument up to RunZoneTool, which prints the message and the usage
 * text.
 */
#include "zonetool/ZoneTool.h"

#include <algorithm>
#include <cinttypes>
#include <stdexcept>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <cmath>

#include "common/file/MoMappedFile.h"
#include "common/io/ByteReader.h"
#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "common/vdisk/MoVDEntry.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/light/QelLight.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRiverMesh.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelTZoneMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPathFinder.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelTZone.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/process/Process.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "toolsupport/ToolDevice.h"
#include "toolsupport/ToolFiles.h"
#include "zonetool/HitRecords.h"
#include "zonetool/LogLines.h"
#include "zonetool/PathGrid.h"
#include "zonetool/ZoneMake.h"

namespace zonetool {
namespace {

namespace fs = std::filesystem;

// The help text: printed alone for --help or -h, and after the message of any command-line error.
// The exit codes listed at its end are the values the handlers below return.
constexpr const char* kUsage =
    "usage: zonetool make [--rows R] [--cols C] [--cells S] [--cell-size X] [--terrain flat|plane|waves]\n"
    "                     [--seed N] [--objects K] [--night] [--data ARCHIVE] [--layers N]\n"
    "                     [--fog-start F] [--fog-end F] [--fog-colour RRGGBB] [--no-masks] [--no-sounds]\n"
    "                     NAME DATADIR\n"
    "       zonetool dump-mask move|town|grass [--archive ARCHIVE] FILE WIDTH DEPTH\n"
    "       zonetool dump-sounds [--archive ARCHIVE] FILE COLUMNS ROWS\n"
    "       zonetool dump-zone [--archive ARCHIVE] FILE\n"
    "       zonetool dump-patch [--edit] [--no-world] [--archive ARCHIVE] ZONEFILE ROW COLUMN\n"
    "                           [--archive ARCHIVE] PATCHFILE\n"
    "       zonetool dump-objects [--archive ARCHIVE] FILE\n"
    "       zonetool dump-info [--archive ARCHIVE] FILE\n"
    "       zonetool query [--night] [--edit] [--no-masks] [--data ARCHIVE] DATADIR NAME\n"
    "       zonetool path GRIDFILE [SX SZ GX GZ [MODE]]\n"
    "       zonetool frame [--data ARCHIVE] DATADIR NAME\n"
    "       zonetool plan --client-folder DIR PROTO [--at X Y Z]\n"
    "       zonetool sun [--length MS] [--fixed] TIME...\n"
    "       zonetool areas GBDFILE DATADIR   (the program runs zoneplan/ZonePlan.h)\n"
    "       zonetool make ... [--water MINX,MINZ,MAXX,MAXZ,HEIGHT]... [--sky-textures T1,T2,T3]\n"
    "       zonetool water --zone CELLS,CELLSIZE,COLUMNS,ROWS --sea-level L\n"
    "       zonetool record multitarget FILE\n"
    "       zonetool record player|npc|info|appear-cache FILE   (the program runs zoneplan/AppearRecords.h)\n"
    "       zonetool replay --client-folder DIR SCRIPT [--png FILE]   (zoneplan/ZoneReplay.h)\n"
    "                      [--box MINX,MINY,MINZ,MAXX,MAXY,MAXZ,HEIGHT]...\n"
    "make writes NAME's zone into DATADIR: Ezo.mvd (NAME.ezo under day, and night with --night),\n"
    "the data archive (default NAME.mvd: the patch files NAME_r_c.epa and NAME.dgp under\n"
    "zoneterrain, the ground textures under zoneterraintexture: the layers and their _ns.dds in\n"
    "texture, the alpha maps in combinealpha, the colour maps in totalmap and their _nsmap.dds in\n"
    "totalnormalspec), ZoneEnv.mvd (the information file under ingame), the masks Mask.mvd,\n"
    "TownMask.mvd and GrassMask.mvd (name.msk, name.tmk, name.gmk under day, and night with\n"
    "--night; not with --no-masks) and EnvSound.mvd (name.esd; not with --no-sounds). Defaults: 4 rows,\n"
    "4 columns, 32 cells, cell size 8, waves, seed 1, 8 objects, 4 layers, fog from 300 to 900\n"
    "in 8090a0. --water (repeatable) replaces the default water boxes and the water height override:\n"
    "each box spans the ground under it in y; --sky-textures gives the zone's sky textures 1, 2\n"
    "and 3 (stored in the file's order 1, 3, 2).\n"
    "sun runs the sun cycle at each TIME (ms, from a cycle start of 0; default length 3600000) and\n"
    "prints \"sun TIME FRACTION MAPPED NIGHT DX DY DZ BRIGHTNESS K A(3) B(3) C(3) LIGHT(3) AMBIENT(4)\n"
    "FOGWORD\" for each.\n"
    "The dumps print what the client's readers make of a file; FILE is a loose file, or with\n"
    "--archive the entry of that path in the archive.\n"
    "dump-mask prints the grid a mask loader copies from FILE for WIDTH x DEPTH cells: \"size N\",\n"
    "then \"row R\" and the row's bytes in hexadecimal (8 a cell for grass). dump-sounds prints\n"
    "\"sound PATCH NUMBER NAME FILE X Y Z MIN MAX TEXT1 TEXT2 TEXT3 V1..V6\" per sound the reader\n"
    "adds for COLUMNS x ROWS patch sections.\n"
    "query loads the zone NAME.ezo from DATADIR as the game does, then its masks and sounds\n"
    "(not with --no-masks), and answers one line per command\n"
    "read from standard input: height X Z, layers X Z, surface X Z, nearest X Y Z, walk X Z MODE,\n"
    "map X Y Z, ground X Z, patch X Z, cell X Z, range X0 Z0 X1 Z1 X2 Z2 X3 Z3, mask ROW COL,\n"
    "pick OX OY OZ DX DY DZ, kind K ID FLAGS DOOR [NAME], reset-kinds, door ID STATE,\n"
    "grid COLUMN ROW KIND, path SX SZ GX GZ MODE; \"fail\" when the query answers false.\n"
    "path reads GRIDFILE (\"side N cell S\", then N rows of N characters from the far edge: . walkable\n"
    "in modes 0 and 4, 0 only in mode 0, 4 only in mode 4, # in neither, _ no layer) into the world\n"
    "grid of a flat zone of N x N cells of size S; with a start and a goal (world x and z; MODE 0\n"
    "when omitted) it finds one path, else it answers commands from standard input:\n"
    "direct SX SZ GX GZ MODE [STEP], find SX SZ GX GZ MODE [abort-at K | timeout-at K]. Each answer:\n"
    "result 0|1, waypoints N and N point lines, smooth N and its points, then the log lines.\n"
    "frame loads the zone as query does and reads window COUNT, detail LEVEL, budget N,\n"
    "camera EX EY EZ TX TY TZ and frame lines; each frame runs the terrain's per-frame update and\n"
    "prints the window, each window patch's detail state and index count, the triangle and split\n"
    "counters and the refresh state.\n"
    "water makes the zone's water of the boxes, as a zone of that size and sea level does (the tick\n"
    "count pinned at 0), and prints \"sea box=... height=...\" when a sea was made, then\n"
    "\"simple name=\"...\" box=... height=...\" and \"lake name=\"...\" box=... height=...\" for each\n"
    "entity in creation order, then a log line per message.\n"
    "plan prints what a zone move to PROTO mounts and derives from the client folder's game data\n"
    "(zonetool plan --help).\n"
    "exit codes: 0 done, 1 a file not read or written, 2 a file refused by its reader or an input\n"
    "line that cannot be read, 3 bad command line\n";

struct Failure {
    int code;
};

// "%.9g" prints nine significant digits, which is enough to read any float back exactly; 0.1f, for
// example, prints as 0.100000001 and 8.0f prints as 8.
std::string F(float v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

// Always ten characters with lower-case digits; for example, 0x8090a0 prints as 0x008090a0.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Keeps an empty name visible as "" in a space-separated line, so the fields after it stay in
// place.
std::string Quote(const std::u16string& s) { return "\"" + plat::Utf16ToUtf8Lossy(s) + "\""; }

// Space-separated, with no leading or trailing space; n of 0 gives an empty string.
std::string Floats(const float* v, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + F(v[i]);
    return out;
}

// When the conversion yields no value, the result is an empty string rather than an error, so
// later lookups just fail to find it.
MoString Wide(const std::string& s) { return plat::Utf8ToUtf16(s).value_or(MoString()); }

// A file named on the command line: loose, or an entry of an archive.
struct Source {
    // Empty for a loose file; otherwise the archive that holds `path` as an entry.
    std::string archive;
    std::string path;
};

std::string Describe(const Source& s) { return s.archive.empty() ? s.path : s.archive + ": " + s.path; }

// On failure, appends one line to `err` and returns null. The archive's own open error is
// preferred, and the filesystem's reason is used only when that error is empty.
std::shared_ptr<MoVDFile> OpenArchive(const std::string& path, std::string& err) {
    auto archive = std::make_shared<MoVDFile>();
    if (!archive->Open(Wide(path))) {
        err += "zonetool: " + path + ": " + (archive->OpenError().empty() ? toolfiles::WhyUnreadable(path) : archive->OpenError()) + "\n";
        return nullptr;
    }
    return archive;
}

// Turns a slash path into the archive's entry form; for example, "zoneterrain/a.epa" becomes
// "vdisk root\zoneterrain\a.epa".
MoString EntryPath(const std::string& path) {
    MoString p = Wide(path);
    for (char16_t& c : p)
        if (c == u'/') c = u'\\';
    return u"vdisk root\\" + p;
}

// The entry's bytes are copied into `bytes` because both the mapped view and the archive, held
// only by the local shared_ptr, go away when this returns.
bool ReadSource(const Source& s, std::vector<uint8_t>* bytes, std::string& err) {
    if (s.archive.empty()) {
        if (toolfiles::ReadWholeFile(s.path, bytes)) return true;
        err += "zonetool: " + s.path + ": " + toolfiles::WhyUnreadable(s.path) + "\n";
        return false;
    }
    std::shared_ptr<MoVDFile> archive = OpenArchive(s.archive, err);
    if (!archive) return false;
    MoVDEntry* entry = QelVDiskMgr::FindFile(archive.get(), EntryPath(s.path));
    MoMappedFile reader;
    if (!entry || !MoMappedFile::OpenVDEntry(reader, *entry)) {
        err += "zonetool: " + Describe(s) + ": no such entry\n";
        return false;
    }
    bytes->assign(reader.GetData(), reader.GetData() + reader.GetSize());
    return true;
}

// Makes the file readable through the zone resource manager, as the game reads it; the name
// to ask for.
std::optional<MoString> ThroughZoneManager(const Source& s, QelTZoneMgr& zones, std::string& err) {
    // A loose file must be a regular file; a folder or a missing path gets the filesystem's reason
    // in `err`.
    if (s.archive.empty()) {
        std::error_code ec;
        if (!fs::is_regular_file(s.path, ec)) {
            err += "zonetool: " + s.path + ": " + toolfiles::WhyUnreadable(s.path) + "\n";
            return std::nullopt;
        }
        // Lets the zone manager read loose files; DumpPatch and DumpObjects set the flag back to
        // true once their loading is done.
        g_bVDiskOnly = false;
        return Wide(s.path);
    }
    std::shared_ptr<MoVDFile> archive = OpenArchive(s.archive, err);
    if (!archive) return std::nullopt;
    const MoString full = EntryPath(s.path);
    if (!QelVDiskMgr::FindFile(archive.get(), full)) {
        err += "zonetool: " + Describe(s) + ": no such entry\n";
        return std::nullopt;
    }
    // The entry path always contains the backslash after "vdisk root", so the cut is always found.
    // For example, "vdisk root\zoneterrain\a.epa" registers "vdisk root\zoneterrain\" as a search
    // folder and returns "a.epa".
    const size_t cut = full.find_last_of(u'\\');
    zones.AddSearchDir(archive, full.substr(0, cut + 1));
    return full.substr(cut + 1);
}

// ---- Options --------------------------------------------------------------------------------------

struct Args {
    // Words that do not start with "--", in command-line order.
    std::vector<std::string> positional;
    // Runs in step with `positional`: entry i is the archive named just before positional word i,
    // or empty.
    std::vector<std::optional<std::string>> archives;  // the --archive before each positional
    // Valued options keyed by their full spelling, "--" included; an option given twice keeps its
    // last value.
    std::map<std::string, std::string> values;
    // Switches that were present, keyed the same way; an absent switch has no entry, so callers
    // test it with count().
    std::map<std::string, bool> flags;
};

// Options taking a value, and switches; anything else starting with "--" is an error.
bool Parse(const std::vector<std::string>& args, size_t first, const std::vector<std::string>& valued,
           const std::vector<std::string>& switches, Args& out, std::string& why) {
    // A pending --archive is held here until the next positional word takes it. A second --archive
    // before that word replaces the first, and a trailing one with no word after it is dropped.
    std::optional<std::string> archive;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --archive and every valued option both need a following word; for example, "--rows" as
        // the last word fails with "--rows needs a value".
        if (a == "--archive" || std::find(valued.begin(), valued.end(), a) != valued.end()) {
            if (i + 1 >= args.size()) {
                why = a + " needs a value";
                return false;
            }
            // --archive is accepted only when the caller lists the bare word "archive" among its
            // switches. That word serves as a permission and never becomes a flag from an option
            // spelled "--archive".
            if (a == "--archive" && std::find(valued.begin(), valued.end(), a) == valued.end()) {
                if (std::find(switches.begin(), switches.end(), "archive") == switches.end()) {
                    why = "unknown option --archive";
                    return false;
                }
                archive = args[++i];
            } else {
                out.values[a] = args[++i];
            }
        } else if (std::find(switches.begin(), switches.end(), a) != switches.end()) {
            out.flags[a] = true;
        } else if (a.rfind("--", 0) == 0) {
            why = "unknown option " + a;
            return false;
        } else {
            out.positional.push_back(a);
            out.archives.push_back(archive);
            archive.reset();
        }
    }
    return true;
}

// The values of a repeatable option, taken out of the arguments before the rest is parsed.
std::vector<std::string> TakeRepeated(std::vector<std::string>& args, const std::string& option) {
    std::vector<std::string> values, rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0 && args[i] == option) {
            if (i + 1 >= args.size()) throw std::invalid_argument(option + " needs a value");
            values.push_back(args[++i]);
        } else {
            rest.push_back(args[i]);
        }
    }
    args = std::move(rest);
    return values;
}

// Only plain decimal digits, at most nine of them, are accepted, so the value stays at or below
// 999999999. That keeps stoul from ever throwing and the value within uint32_t. Signs and spaces
// are refused; leading zeros are not ("007" reads as 7).
bool ParseUnsigned(const std::string& text, uint32_t* out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
    *out = uint32_t(std::stoul(text));
    return true;
}

// Succeeds only when strtof consumes the whole text. The empty check is still needed because for
// "" the end pointer lands on the terminator at once.
bool ParseFloat(const std::string& text, float* out) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != 0) return false;
    *out = v;
    return true;
}

// ---- make --------------------------------------------------------------------------------------------

// Comma-separated floats, exactly `count` of them.
std::vector<float> FloatList(const std::string& text, size_t count, const std::string& what) {
    std::vector<float> values;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        float v = 0.0f;
        if (!ParseFloat(item, &v)) throw std::invalid_argument(what + " takes numbers, not " + text);
        values.push_back(v);
    }
    if (values.size() != count) throw std::invalid_argument(what + " takes " + std::to_string(count) + " numbers");
    return values;
}

// Builds zonew::MakeOptions from the parsed arguments and writes the zone's archives into DATADIR.
// Every invalid value throws std::invalid_argument and so becomes exit 3. Only a failed write
// returns the file status, with WriteZoneFolder's message.
int Make(const Args& a, const std::vector<std::string>& water, std::string& out, std::string& err) {
    if (a.positional.size() != 2) throw std::invalid_argument("make takes NAME and DATADIR");
    zonew::MakeOptions o;
    o.name = Wide(a.positional[0]);
    // Each --water box needs min x below max x and min z below max z; NaN fails the comparison and
    // is refused too. The given boxes replace the default ones.
    for (const std::string& box : water) {
        const std::vector<float> v = FloatList(box, 5, "--water");
        if (!(v[0] < v[2] && v[1] < v[3]))
            throw std::invalid_argument("--water takes MINX,MINZ,MAXX,MAXZ,HEIGHT with min below max");
        o.water.push_back({v[0], v[1], v[2], v[3], v[4]});
    }
    // Split on every comma, keeping empty pieces, so exactly two commas are required. Per
    // MakeOptions, an empty name keeps that texture's default; for example, ",sky2.dds," sets only
    // texture 2.
    if (const auto it = a.values.find("--sky-textures"); it != a.values.end()) {
        std::vector<std::u16string> names;
        size_t from = 0;
        for (size_t comma; (comma = it->second.find(',', from)) != std::string::npos; from = comma + 1)
            names.push_back(Wide(it->second.substr(from, comma - from)));
        names.push_back(Wide(it->second.substr(from)));
        if (names.size() != 3) throw std::invalid_argument("--sky-textures takes T1,T2,T3");
        for (size_t i = 0; i < 3; ++i) o.skyTextures[i] = names[i];
    }
    // An absent option leaves the MakeOptions default. A present one must be plain digits within
    // [least, most], or the call throws naming the range; for example, "--layers 5" gives
    // "--layers takes 1 to 4".
    auto number = [&](const char* option, uint32_t* target, uint32_t least, uint32_t most) {
        const auto it = a.values.find(option);
        if (it == a.values.end()) return;
        if (!ParseUnsigned(it->second, target) || *target < least || *target > most)
            throw std::invalid_argument(std::string(option) + " takes " + std::to_string(least) + " to " +
                                        std::to_string(most));
    };
    number("--rows", &o.rows, 1, 256);
    number("--cols", &o.cols, 1, 256);
    number("--cells", &o.cells, 1, 255);
    number("--seed", &o.seed, 0, 999999999);
    number("--objects", &o.objects, 0, 100000);
    number("--layers", &o.layers, 1, 4);
    // Fog distances take any text strtof reads completely; start and end are not compared with
    // each other.
    for (const auto& [option, target] : {std::pair{"--fog-start", &o.fogStart}, std::pair{"--fog-end", &o.fogEnd}})
        if (const auto it = a.values.find(option); it != a.values.end())
            if (!ParseFloat(it->second, target)) throw std::invalid_argument(std::string(option) + " takes a distance");
    // Exactly six hex digits in either case, read as 0xRRGGBB; for example, "8090A0" becomes
    // 0x8090a0. The check before stoul means it cannot throw here.
    if (const auto it = a.values.find("--fog-colour"); it != a.values.end()) {
        const std::string& v = it->second;
        if (v.size() != 6 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw std::invalid_argument("--fog-colour takes RRGGBB");
        o.fogColour = uint32_t(std::stoul(v, nullptr, 16));
    }
    // Written as !(x > 0) so that NaN is refused along with zero and negatives.
    if (const auto it = a.values.find("--cell-size"); it != a.values.end())
        if (!ParseFloat(it->second, &o.cellSize) || !(o.cellSize > 0.0f))
            throw std::invalid_argument("--cell-size takes a size above 0");
    if (const auto it = a.values.find("--terrain"); it != a.values.end()) {
        if (it->second == "flat")
            o.terrain = zonew::Terrain::kFlat;
        else if (it->second == "plane")
            o.terrain = zonew::Terrain::kPlane;
        else if (it->second == "waves")
            o.terrain = zonew::Terrain::kWaves;
        else
            throw std::invalid_argument("--terrain takes flat, plane or waves");
    }
    if (const auto it = a.values.find("--data"); it != a.values.end()) o.dataArchive = Wide(it->second);
    // Switches only turn a default on or off: --night adds the night copies, and --no-masks and
    // --no-sounds drop the mask archives and EnvSound.mvd.
    o.night = a.flags.count("--night") != 0;
    o.masks = a.flags.count("--no-masks") == 0;
    o.sounds = a.flags.count("--no-sounds") == 0;
    std::string error;
    if (!zonew::WriteZoneFolder(o, a.positional[1], error)) {
        err += "zonetool: " + error + "\n";
        return kExitFile;
    }
    out += "zone " + a.positional[0] + " written to " + a.positional[1] + "\n";
    return kExitDone;
}

// ---- dumps -----------------------------------------------------------------------------------------

void DumpZoneFields(const QelTZone& z, uint32_t version, std::string& out) {
    auto colour = [&](const char* what, const QelTZone::Colour& c) { out += std::string(what) + " " + Floats(c.data(), 4) + "\n"; };
    out += "version " + std::to_string(version) + "\n";
    out += "grid-ready " + std::to_string(z.m_bGridReady) + "\n";
    out += "vertices " + std::to_string(z.m_nVertsX) + " " + std::to_string(z.m_nVertsZ) + "\n";
    out += "cells " + std::to_string(z.m_nCellsX) + " " + std::to_string(z.m_nCellsZ) + "\n";
    out += "patch-vertices " + std::to_string(z.m_nVertsPerPatch) + "\n";
    out += "patch-cells " + std::to_string(z.GetCellsPerPatch()) + "\n";
    out += "patches " + std::to_string(z.m_nPatchCols) + " " + std::to_string(z.m_nPatchRows) + "\n";
    out += "cell-size " + F(z.GetCellSize()) + "\n";
    out += "sky-texture-1 " + Quote(z.m_strSkyTexture1) + "\n";
    out += "sky-texture-3 " + Quote(z.m_strSkyTexture3) + "\n";
    out += "sky-texture-2 " + Quote(z.m_strSkyTexture2) + "\n";
    out += "zone-image " + Quote(z.m_strZoneImage) + "\n";
    out += "sky-scale " + F(z.GetSkyScale()) + "\n";
    colour("global-ambient", z.m_GlobalAmbient);
    colour("sun-ambient", z.m_SunAmbient);
    colour("sun-diffuse", z.m_SunDiffuse);
    colour("material-ambient", z.m_MaterialAmbient);
    colour("material-diffuse", z.m_MaterialDiffuse);
    colour("fog-colour", z.m_FogColour);
    colour("material-emissive", z.m_MaterialEmissive);
    colour("water-entity-colour-1", z.m_WaterEntityColour1);
    colour("water-entity-colour-2", z.m_WaterEntityColour2);
    colour("water-entity-colour-3", z.m_WaterEntityColour3);
    const float env[9] = {z.m_fFogStart,  z.m_fFogEnd,    z.m_fEnvValue3, z.m_fEnvValue4, z.m_fEnvValue5,
                          z.m_fEnvValue6, z.m_fEnvValue7, z.m_fEnvValue8, z.m_fEnvValue9};
    out += "environment " + Floats(env, 9) + "\n";
    out += "sky-range " + F(z.GetSkyRange()) + "\n";
    out += "value-2062 " + F(z.m_fValue2062) + "\n";
    out += "values-2030";
    for (uint32_t v : z.m_Values2030) out += " " + Hex(v);
    out += "\n";
    colour("water-colour", z.m_WaterColour);
    out += "water-values " + Floats(z.m_WaterValues, 11) + "\n";
    out += "water-height-override " + F(z.m_fWaterHeightOverride) + " " + std::to_string(z.m_bWaterHeightOverride) + "\n";
    out += "water-value-11 " + F(z.m_fWaterValue11) + "\n";
    out += "further " + std::to_string(z.m_nValue20) + " " + F(z.m_fSkyUpdate) + " " + F(z.m_fFullDetailDistance) +
           " " + std::to_string(z.m_nTessTriangles) + " " + std::to_string(z.m_nTessSplits) + "\n";
    out += "grass-texture " + Quote(z.m_strGrassTexture) + "\n";
    out += "hdr " + F(z.m_fMiddleGray) + " " + F(z.m_fLuminanceBlend) + " " + F(z.m_fBloomScale) + " " +
           F(z.m_fStarScale) + " " + std::to_string(z.m_nGlareType) + " " + Hex(z.m_dwHDRColour) + "\n";
    out += "refresh-distance " + F(z.m_fRefreshDistance) + "\n";
    for (const QelWaterBox& b : z.m_WaterBoxes) {
        const auto& n = b.box.GetMin();
        const auto& x = b.box.GetMax();
        const float v[7] = {n.x, n.y, n.z, x.x, x.y, x.z, b.height};
        out += "water-box " + Floats(v, 7) + "\n";
    }
}

// The file's first u32, or 0 when fewer than four bytes exist; it is printed even when the reader
// refuses the file.
uint32_t VersionOf(const std::vector<uint8_t>& bytes) {
    ByteReader r(bytes.data(), bytes.size());
    uint32_t version = 0;
    return r.Has(4) ? r.U32() : version;
}

// The fields are printed whether or not LoadTZone accepted the file, so a refused zone still shows
// how far it got. The refusal is reported only after the output, with exit 2.
int DumpZone(const Args& a, std::string& out, std::string& err) {
    if (a.positional.size() != 1) throw std::invalid_argument("dump-zone takes FILE");
    const Source source{a.archives[0].value_or(""), a.positional[0]};
    std::vector<uint8_t> bytes;
    if (!ReadSource(source, &bytes, err)) return kExitFile;
    LogLines log;
    // The light manager exists before the zone loads, so the range lights and the sun the zone
    // sets up can be read back from it below.
    QelLightMgr lights;
    QelTZone zone;
    const bool usable = zone.LoadTZone(ByteReader(bytes.data(), bytes.size()));
    DumpZoneFields(zone, VersionOf(bytes), out);
    for (const auto& l : lights.GetRangeLights()) {
        out += "light " + Quote(l->name) + " " + std::to_string(l->kind) + " " + F(l->range) + " " + F(l->baseRange) +
               " " + F(l->position.x) + " " + F(l->position.y) + " " + F(l->position.z) + " " + Floats(l->colour, 4) +
               " " + Floats(l->baseColour, 4) + " " + Floats(l->colourBlocks[0], 4) + " " +
               Floats(l->colourBlocks[1], 4) + " " + std::to_string(l->channelMode) + "\n";
    }
    const QelLight& sun = lights.GetSunLight();
    out += "sun fixed " + std::to_string(lights.m_bSunFixed) + " " + F(sun.direction.x) + " " + F(sun.direction.y) +
           " " + F(sun.direction.z) + " " + Floats(sun.colour, 4) + "\n";
    out += log.Lines();
    if (!usable) {
        err += "zonetool: " + Describe(source) + ": the zone is refused\n";
        return kExitRefused;
    }
    return kExitDone;
}

// One line per object with a fixed field order. Names are quoted so that empty ones keep their
// place.
void DumpObject(const QelPatchObjInfo& o, std::string& out) {
    out += "object " + Quote(o.name) + " " + Quote(o.file) + " " + Quote(o.boneName) + " " + Quote(o.aniFile) + " " +
           Quote(o.fifthName) + " " + std::to_string(o.type) + " " + std::to_string(o.valueA) + " " +
           Floats(o.position, 3) + " " + F(o.yaw) + " " + F(o.scale) + " " + Floats(o.valuePair, 2) + " " +
           std::to_string(o.userValue) + " " + F(o.colourFactor) + " " + Floats(o.rotation, 4) + " " +
           F(o.farDistance) + " " + std::to_string(o.keep) + " " + std::to_string(o.created) + " " +
           std::to_string(o.valueB) + "\n";
}

// The whole mesh on one line: each list is preceded by its count, so a reader can split it back
// into vertices (position 3, tex1 2, tex2 2) and indices.
void DumpRiver(int kind, const QelRiverMesh& r, std::string& out) {
    out += "river " + std::to_string(kind) + " " + std::to_string(r.m_nSetting1) + " " + std::to_string(r.m_nSetting2) +
           " vertices " + std::to_string(r.m_Vertices.size());
    for (const QelRiverVertex& v : r.m_Vertices)
        out += " " + Floats(v.position, 3) + " " + Floats(v.tex1, 2) + " " + Floats(v.tex2, 2);
    out += " indices " + std::to_string(r.m_Indices.size());
    for (uint16_t i : r.m_Indices) out += " " + std::to_string(i);
    out += "\n";
}

// Positionals are ZONEFILE ROW COLUMN PATCHFILE, and each file may carry its own --archive, hence
// archives[0] and archives[3]. The zone is loaded and marked loaded first, because the patch is
// placed by the zone's cells per patch. The patch file is reached twice: by name through the zone
// manager for the engine, and as bytes for its version.
int DumpPatch(const Args& a, std::string& out, std::string& err) {
    if (a.positional.size() != 4) throw std::invalid_argument("dump-patch takes ZONEFILE ROW COLUMN PATCHFILE");
    uint32_t row = 0, column = 0;
    if (!ParseUnsigned(a.positional[1], &row) || !ParseUnsigned(a.positional[2], &column) || row > 255 || column > 255)
        throw std::invalid_argument("ROW and COLUMN take 0 to 255");
    const Source zoneSource{a.archives[0].value_or(""), a.positional[0]};
    const Source patchSource{a.archives[3].value_or(""), a.positional[3]};
    std::vector<uint8_t> zoneBytes;
    if (!ReadSource(zoneSource, &zoneBytes, err)) return kExitFile;
    QelRscHandle<QelTZone> zone(new QelTZone);
    if (!zone->LoadTZone(ByteReader(zoneBytes.data(), zoneBytes.size()))) {
        err += "zonetool: " + Describe(zoneSource) + ": the zone is refused\n";
        return kExitRefused;
    }
    zone->SetLoaded(true);
    QelTZoneMgr zones;
    const std::optional<MoString> name = ThroughZoneManager(patchSource, zones, err);
    if (!name) return kExitFile;
    std::vector<uint8_t> patchBytes;
    if (!ReadSource(patchSource, &patchBytes, err)) return kExitFile;

    std::unique_ptr<QelWorld> world;
    std::unique_ptr<QelTerrainSceneMgr> alone;
    QelTerrainSceneMgr* terrain = nullptr;
    // --no-world gives the patch a bare terrain scene manager with no world around it; otherwise a
    // QelWorld supplies its own.
    if (a.flags.count("--no-world")) {
        alone = std::make_unique<QelTerrainSceneMgr>(nullptr);
        terrain = alone.get();
    } else {
        world = std::make_unique<QelWorld>(u"zonetool");
        terrain = world->GetTerrainSceneMgr();
    }
    terrain->m_bEditMode = a.flags.count("--edit") ? 1 : 0;
    LogLines log;
    std::string body;
    {
        QelPatch patch;
        patch.SetZone(zone);
        const uint32_t s = zone->GetCellsPerPatch();
        // The first and fourth arguments are the patch's starting cell row and column. For
        // example, with 32 cells per patch, row 2 and column 1 start at cell row 64 and cell
        // column 32.
        patch.Init(int32_t(row * s), int32_t(row), int32_t(column), int32_t(column * s), terrain);
        patch.LoadFile(*name);
        // Printed as 0 or 1; the remaining lines follow either way, showing whatever state the
        // patch holds.
        body += "loaded " + std::to_string(patch.IsLoaded() ? 1 : 0) + "\n";
        body += "version " + std::to_string(VersionOf(patchBytes)) + "\n";
        body += "file-value " + std::to_string(patch.m_dwFileValue) + "\n";
        body += "names";
        for (const MoString& n : patch.m_szNames) body += " " + Quote(n);
        body += "\n";
        // A patch may have no renderer, in which case the splat line is left out.
        if (const QelPatchRenderer* renderer = patch.GetRenderer()) {
            const QelSplatInfo& info = renderer->GetSplatInfo();
            body += "splat " + std::to_string(info.layerCount);
            for (const QelSplatInfo::Layer& layer : info.layers)
                body += " " + Quote(layer.texture) + " " + std::to_string(layer.repeat);
            body += " " + Quote(info.nameA) + " " + Quote(info.nameB) + " " + Quote(info.nameC) + "\n";
        }
        body += "counts " + std::to_string(patch.m_nVertsX) + " " + std::to_string(patch.m_nVertsZ) + " " +
                std::to_string(patch.GetCellCount()) + " " + std::to_string(patch.m_Objects.size()) + "\n";
        for (const QelPatchVertex& v : patch.m_pVertices)
            body += "vertex " + Floats(v.position, 3) + " " + Floats(v.normal, 3) + " " + Hex(v.colour) + " " +
                    Floats(v.tex0, 2) + " " + Floats(v.tex1, 2) + " " + Floats(v.tex2, 2) + " " + Floats(v.tex3, 2) +
                    " " + Floats(v.tex4, 3) + "\n";
        const auto& n = patch.GetTerrainBounds().GetMin();
        const auto& x = patch.GetTerrainBounds().GetMax();
        const float bounds[6] = {n.x, n.y, n.z, x.x, x.y, x.z};
        body += "bounds " + Floats(bounds, 6) + "\n";
        body += "draw " + std::to_string(patch.m_bDraw) + "\n";
        body += "grass " + std::to_string(patch.m_wGrassTotal);
        for (uint16_t c : patch.m_wGrassCounts) body += " " + std::to_string(c);
        body += " " + Floats(patch.m_fGrassParams, 4) + "\n";
        for (const auto& [key, object] : patch.m_Objects) DumpObject(object, body);
        // One "cell" line per grid cell with its entry count, followed by an "entry" line for each
        // height-layer entry in that cell.
        for (uint32_t i = 0; i < patch.GetCellCount(); ++i) {
            const QelMHGridCell& cell = patch.m_pMHGrid[i];
            body += "cell " + std::to_string(i) + " " + std::to_string(cell.count) + "\n";
            for (const QelHeightLayerEntry& e : cell.vMGrid)
                body += "entry " + std::to_string(e.height) + " " + std::to_string(e.mask) + " " +
                        std::to_string(e.value) + " " + std::to_string(e.town) + " " + std::to_string(e.layerValue) + "\n";
        }
        if (patch.GetRiver1()) DumpRiver(1, *patch.GetRiver1(), body);
        if (patch.GetRiver2()) DumpRiver(2, *patch.GetRiver2(), body);
    }
    // Set back to true whether the patch came from a loose file or an archive.
    g_bVDiskOnly = true;
    out += body + log.Lines();
    return kExitDone;
}

// Loads the zone object file through a scene manager that has no world. Objects the reader took
// are printed even when it answers false, and the result is then exit 2.
int DumpObjects(const Args& a, std::string& out, std::string& err) {
    if (a.positional.size() != 1) throw std::invalid_argument("dump-objects takes FILE");
    const Source source{a.archives[0].value_or(""), a.positional[0]};
    QelTZoneMgr zones;
    const std::optional<MoString> name = ThroughZoneManager(source, zones, err);
    if (!name) return kExitFile;
    LogLines log;
    QelTerrainSceneMgr terrain(nullptr);
    const bool loaded = terrain.LoadZoneObjects(*name);
    g_bVDiskOnly = true;
    out += "loaded " + std::to_string(loaded ? 1 : 0) + "\n";
    for (const auto& [key, object] : terrain.GetZoneObjects()) DumpObject(object, out);
    out += log.Lines();
    return loaded ? kExitDone : kExitRefused;
}

// A mask dimension from 1 to the engine's cells-per-side cap; zero and anything above the cap are
// usage errors.
uint32_t DimensionArg(const std::string& text, const char* what) {
    uint32_t v = 0;
    if (!ParseUnsigned(text, &v) || v == 0 || v > QelZoneCaps::kMaxCellsPerSide)
        throw std::invalid_argument(std::string(what) + " takes 1 to " + std::to_string(QelZoneCaps::kMaxCellsPerSide));
    return v;
}

// Two lower-case digits per byte with no separators; for example, {0x01, 0xab} becomes "01ab".
std::string HexBytes(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The kind only chooses the bytes per cell: 8 for grass, 1 for move and town, which are read the
// same way. The grid size is printed even when the copy fails, but rows only when it succeeds. For
// example, a grass mask 128 wide prints 1024 bytes, that is 2048 hex digits, per row.
int DumpMask(const Args& a, std::string& out, std::string& err) {
    if (a.positional.size() != 4) throw std::invalid_argument("dump-mask takes move|town|grass FILE WIDTH DEPTH");
    const std::string& kind = a.positional[0];
    if (kind != "move" && kind != "town" && kind != "grass") throw std::invalid_argument("dump-mask takes move, town or grass");
    const uint32_t width = DimensionArg(a.positional[2], "WIDTH");
    const uint32_t depth = DimensionArg(a.positional[3], "DEPTH");
    const uint32_t perCell = kind == "grass" ? 8 : 1;
    std::vector<uint8_t> bytes;
    if (!ReadSource(Source{a.archives[1].value_or(""), a.positional[1]}, &bytes, err)) return kExitFile;
    LogLines log;
    std::vector<uint8_t> grid;
    const bool made = QelTerrainSceneMgr::CopyMaskCells(bytes.data(), bytes.size(), width, depth, perCell, &grid);
    out += "size " + std::to_string(grid.size()) + "\n";
    const size_t row = size_t(width) * perCell;
    for (uint32_t r = 0; made && r < depth; ++r)
        out += "row " + std::to_string(r) + " " + HexBytes(grid.data() + size_t(r) * row, row) + "\n";
    out += log.Lines();
    return made ? kExitDone : kExitRefused;
}

// COLUMNS and ROWS each run from 0 to 256. Their product, widened to 64 bits, is the number of
// patch sections the reader walks. The exit status is 0 whatever the reader finds in the file.
int DumpSounds(const Args& a, std::string& out, std::string& err) {
    if (a.positional.size() != 3) throw std::invalid_argument("dump-sounds takes FILE COLUMNS ROWS");
    uint32_t columns = 0, rows = 0;
    if (!ParseUnsigned(a.positional[1], &columns) || !ParseUnsigned(a.positional[2], &rows) || columns > 256 ||
        rows > 256)
        throw std::invalid_argument("COLUMNS and ROWS take 0 to 256");
    std::vector<uint8_t> bytes;
    if (!ReadSource(Source{a.archives[0].value_or(""), a.positional[0]}, &bytes, err)) return kExitFile;
    LogLines log;
    // The callback is a captureless lambda passed as a plain function pointer, so the output
    // string and the running count reach it through this context's void pointer.
    struct Context {
        std::string* out;
        uint32_t number = 0;
    } context{&out};
    QelTerrainSceneMgr::ReadEnvSounds(
        bytes.data(), bytes.size(), uint64_t(columns) * rows,
        [](void* p, uint32_t patch, const QelTerrainSceneMgr::EnvSound& e) {
            auto* c = static_cast<Context*>(p);
            const float position[3] = {e.position.x, e.position.y, e.position.z};
            *c->out += "sound " + std::to_string(patch) + " " + std::to_string(++c->number) + " " + Quote(e.name) +
                       " " + Quote(e.file) + " " + Floats(position, 3) + " " + F(e.minDistance) + " " +
                       F(e.maxDistance) + " " + Quote(e.text1) + " " + Quote(e.text2) + " " + Quote(e.text3) + " " +
                       std::to_string(e.value1) + " " + std::to_string(e.value2) + " " + std::to_string(e.value3) +
                       " " + std::to_string(e.value4) + " " + std::to_string(e.value5) + " " +
                       std::to_string(e.value6) + "\n";
        },
        &context);
    out += log.Lines();
    return kExitDone;
}

// Reads the information file the way the in-game environment loader does, and prints only its HDR
// values: middle gray, luminance blend, bloom scale, star scale, glare type and colour.
int DumpInfo(const Args& a, std::string& out, std::string& err) {
    if (a.positional.size() != 1) throw std::invalid_argument("dump-info takes FILE");
    const Source source{a.archives[0].value_or(""), a.positional[0]};
    std::vector<uint8_t> bytes;
    if (!ReadSource(source, &bytes, err)) return kExitFile;
    LogLines log;
    QelTZone zone;
    zone.LoadInGameEnv(ByteReader(bytes.data(), bytes.size()), false);
    out += "hdr " + F(zone.m_fMiddleGray) + " " + F(zone.m_fLuminanceBlend) + " " + F(zone.m_fBloomScale) + " " +
           F(zone.m_fStarScale) + " " + std::to_string(zone.m_nGlareType) + " " + Hex(zone.m_dwHDRColour) + "\n";
    out += log.Lines();
    return kExitDone;
}

// ---- path ------------------------------------------------------------------------------------------

using PathVector = plat::d3dx::Vector3;

// The clock a search reads (once per check): the start time, then from the K-th read on either
// the start + 10001 (time-out) or the start with the finder's stop flag set at that read (abort).
struct ScriptedClock {
    // The time every read returns until a time-out is due.
    static constexpr uint32_t kStart = 1000;
    uint32_t reads = 0;
    uint32_t timeoutAt = 0;
    uint32_t abortAt = 0;
    QelTerrainSceneMgr* terrain = nullptr;
    // The count is raised before the checks, so the first read is read 1. With abort-at K, the
    // finder's stop is requested during read K only. With timeout-at K, reads 1 to K-1 return
    // 1000, and read K and every later one return 1000 plus the finder's time limit plus 1.
    uint32_t Read() {
        ++reads;
        if (abortAt && reads == abortAt) terrain->AbortPathFind();
        if (timeoutAt && reads >= timeoutAt) return kStart + QelPathFinder::kTimeLimitMs + 1;
        return kStart;
    }
};

void PrintPoints(const char* title, const std::deque<PathVector>& points, std::string& out) {
    out += std::string(title) + " " + std::to_string(points.size()) + "\n";
    for (const PathVector& p : points) out += "point " + F(p.x) + " " + F(p.y) + " " + F(p.z) + "\n";
}

// The waypoints and the smoothed path are printed after the result flag, followed by the log lines
// written since `mark`, so each answer shows only the messages from its own search.
std::string PathAnswer(bool result, QelPathFinder& finder, const LogLines* log, size_t mark) {
    std::string out = std::string("result ") + (result ? "1" : "0") + "\n";
    const std::deque<PathVector> way = finder.GetWayPoints();
    const std::deque<PathVector> smooth = finder.GetSmoothPath();
    PrintPoints("waypoints", way, out);
    PrintPoints("smooth", smooth, out);
    if (log) out += log->Lines(mark);
    return out;
}

// direct SX SZ GX GZ MODE [STEP], find SX SZ GX GZ MODE [abort-at K | timeout-at K]; false for
// a line that cannot be read.
bool AnswerPath(QelTerrainSceneMgr& t, const std::string& command, const std::vector<std::string>& words,
                const LogLines* log, std::string& out) {
    // Words are SX SZ GX GZ MODE plus optional extras. The four coordinates must be floats, and
    // the mode a whole number in int32 range. The empty check runs after strtol because an empty
    // word leaves the end pointer on the terminator.
    if (words.size() < 5) return false;
    float v[4] = {};
    for (int i = 0; i < 4; ++i)
        if (!ParseFloat(words[size_t(i)], &v[i])) return false;
    char* end = nullptr;
    const long mode = std::strtol(words[4].c_str(), &end, 10);
    if (*end != 0 || words[4].empty() || mode < INT32_MIN || mode > INT32_MAX) return false;
    QelPathFinder* finder = t.GetPathFinder();
    if (!finder || !t.GetZone()) return false;
    // Start and goal are given in x and z only; their y is 0.
    const PathVector start{v[0], 0.0f, v[1]};
    const PathVector goal{v[2], 0.0f, v[3]};
    const size_t mark = log ? log->Mark() : 0;
    if (command == "direct") {
        // With no STEP the probe step is a tenth of a cell; for example, cell size 8 gives 0.8.
        // Exactly six words means a STEP was given, and more than six are refused.
        float step = t.GetZone()->GetCellSize() * 0.1f;
        if (words.size() > 6 || (words.size() == 6 && !ParseFloat(words[5], &step))) return false;
        const bool result = finder->CheckDirectPath(start, goal, 0, step, int32_t(mode));
        out += PathAnswer(result, *finder, log, mark);
        return true;
    }
    ScriptedClock clock;
    clock.terrain = &t;
    // Seven words means a find with abort-at or timeout-at K, where K is at least 1; any count
    // other than five or seven is refused.
    if (words.size() == 7) {
        uint32_t k = 0;
        if (!ParseUnsigned(words[6], &k) || k == 0) return false;
        if (words[5] == "abort-at")
            clock.abortAt = k;
        else if (words[5] == "timeout-at")
            clock.timeoutAt = k;
        else
            return false;
        // The clock captures a local by reference, so the source is cleared again right after the
        // search, before `clock` goes out of scope.
        finder->SetClockSource([&clock] { return clock.Read(); });
    } else if (words.size() != 5) {
        return false;
    }
    const bool result = finder->FindPath(start, goal, 0, int32_t(mode));
    finder->SetClockSource(nullptr);
    out += PathAnswer(result, *finder, log, mark);
    return true;
}

// The grid file (see zonetool/PathGrid.h) into the world grid of a flat zone; an empty
// string, or what is wrong with the file.
std::string LoadGrid(const std::string& path, QelTerrainSceneMgr& t) {
    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadWholeFile(path, &bytes)) return toolfiles::WhyUnreadable(path);
    return zonew::LoadPathGrid(std::string(bytes.begin(), bytes.end()), t);
}

// All optional coordinates and the mode are checked as floats before the grid loads, so a bad
// number is a usage error (exit 3) rather than a refused input.
int Path(const Args& a, std::istream& in, std::string& out, std::string& err) {
    const size_t n = a.positional.size();
    if (n != 1 && n != 5 && n != 6) throw std::invalid_argument("path takes GRIDFILE and optionally SX SZ GX GZ [MODE]");
    if (n > 1) {
        for (size_t i = 1; i < n; ++i) {
            float f = 0.0f;
            if (!ParseFloat(a.positional[i], &f)) throw std::invalid_argument("not a number: " + a.positional[i]);
        }
    }
    LogLines log;
    QelTerrainSceneMgr terrain(nullptr);
    const std::string why = LoadGrid(a.positional[0], terrain);
    if (!why.empty()) {
        err += "zonetool: " + a.positional[0] + ": " + why + "\n";
        // The zone handle is released before the scene manager is destroyed, both here and at the
        // normal end.
        terrain.m_spZone.Reset();
        return kExitRefused;
    }
    int status = kExitDone;
    if (n > 1) {
        std::vector<std::string> words(a.positional.begin() + 1, a.positional.end());
        // An omitted MODE becomes 0. A mode such as "1.5" passes the float check above but fails
        // strtol in AnswerPath, and so becomes the "whole number" usage error.
        if (words.size() == 4) words.push_back("0");
        if (!AnswerPath(terrain, "find", words, &log, out)) throw std::invalid_argument("a mode is a whole number");
    } else {
        std::string line;
        for (size_t number = 1; std::getline(in, line); ++number) {
            // Strips the CR of CRLF input. Lines with no words are skipped, but they still count
            // in the line numbers reported.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::istringstream words(line);
            std::string command;
            if (!(words >> command)) continue;
            std::vector<std::string> rest;
            for (std::string w; words >> w;) rest.push_back(w);
            // The first line with an unknown command or unreadable words ends the loop with exit
            // 2; the answers already given stay in `out`.
            if ((command != "direct" && command != "find") || !AnswerPath(terrain, command, rest, &log, out)) {
                err += "zonetool: line " + std::to_string(number) + ": cannot read \"" + line + "\"\n";
                status = kExitRefused;
                break;
            }
        }
    }
    terrain.m_spZone.Reset();
    return status;
}

// ---- query -------------------------------------------------------------------------------------------

// One answer line for one command line; false for a line that cannot be read.
bool Answer(QelTerrainSceneMgr& t, const std::string& line, const LogLines* log, std::string& out) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::vector<float> v;
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    // Requires exactly `count` words, all floats, and collects them into v in order.
    auto numbers = [&](size_t count) {
        if (words.size() != count) return false;
        for (const std::string& w : words) {
            float f = 0.0f;
            if (!ParseFloat(w, &f)) return false;
            v.push_back(f);
        }
        return true;
    };
    using Vector3 = plat::d3dx::Vector3;
    const std::string fail = "fail\n";
    // height X Z prints the height, the mask byte and the normal, all from the terrain's combined
    // lookup.
    if (command == "height") {
        if (!numbers(2)) return false;
        float h = 0.0f;
        uint8_t mask = 0;
        Vector3 n{};
        out += t.GetTerrainInfo(v[0], v[1], &h, &mask, &n)
                   ? F(h) + " " + std::to_string(mask) + " " + F(n.x) + " " + F(n.y) + " " + F(n.z) + "\n"
                   : fail;
    } else if (command == "layers") {
        if (!numbers(2)) return false;
        QelLayerRecord records[QelPatch::kPickRecords + 1];
        uint32_t count = 0;
        if (!t.GetHeight(v[0], v[1], &count, records)) {
            out += fail;
            return true;
        }
        out += std::to_string(count);
        for (uint32_t i = 0; i < count; ++i)
            out += " " + std::to_string(records[i].serverHeight) + " " + std::to_string(records[i].layerValue) + " " +
                   std::to_string(records[i].mask) + " " + F(records[i].height);
        out += "\n";
    } else if (command == "surface") {
        if (!numbers(2)) return false;
        QelPatch* patch = t.GetPatch(v[0], v[1]);
        float h = 0.0f;
        Vector3 n{};
        bool onObject = false;
        out += patch && patch->GetHeight(v[0], v[1], &h, &n, &onObject)
                   ? F(h) + " " + F(n.x) + " " + F(n.y) + " " + F(n.z) + " " + std::to_string(onObject ? 1 : 0) + "\n"
                   : fail;
    } else if (command == "nearest") {
        if (!numbers(3)) return false;
        Vector3 p{v[0], v[1], v[2]};
        uint16_t server = 0;
        out += t.GetNearestLayer(&p, &server) ? F(p.y) + " " + std::to_string(server) + "\n" : fail;
    } else if (command == "walk") {
        if (!numbers(3)) return false;
        float h = 0.0f, colour[4] = {};
        uint16_t server = 0;
        uint8_t kind = 0;
        out += t.GetWalkLayer(v[0], v[1], &h, &server, &kind, colour, v[2] != 0.0f)
                   ? F(h) + " " + std::to_string(server) + " " + std::to_string(kind) + " " + Floats(colour, 4) + "\n"
                   : fail;
    } else if (command == "map") {
        if (!numbers(3)) return false;
        const Vector3 m = t.WorldToMapPos({v[0], v[1], v[2]});
        out += F(m.x) + " " + F(m.y) + " " + F(m.z) + "\n";
    } else if (command == "ground") {
        if (!numbers(2)) return false;
        Vector3 g{};
        out += t.GetGroundPos({v[0], 0.0f, v[1]}, &g) ? F(g.x) + " " + F(g.y) + " " + F(g.z) + "\n" : fail;
    } else if (command == "patch") {
        if (!numbers(2)) return false;
        uint32_t row = 0, column = 0;
        out += t.GetPatchIndex(v[0], v[1], &row, &column) ? std::to_string(row) + " " + std::to_string(column) + "\n"
                                                            : fail;
    } else if (command == "cell") {
        if (!numbers(2)) return false;
        uint32_t row = 0, column = 0;
        float fx = 0.0f, fz = 0.0f;
        out += t.WorldToCell(v[0], v[1], &row, &column, &fx, &fz)
                   ? std::to_string(row) + " " + std::to_string(column) + " " + F(fx) + " " + F(fz) + "\n"
                   : fail;
    } else if (command == "range") {
        if (!numbers(8)) return false;
        float top = 0.0f;
        const float range = t.GetHeightRangeUnder({v[0], 0, v[1]}, {v[2], 0, v[3]}, {v[4], 0, v[5]}, {v[6], 0, v[7]}, &top);
        out += F(range) + " " + F(top) + "\n";
    } else if (command == "mask") {
        if (!numbers(2) || v[0] < 0.0f || v[1] < 0.0f) return false;
        const uint32_t s = t.GetZone() ? t.GetZone()->GetCellsPerPatch() : 0;
        QelPatch* patch = s ? t.GetPatchByIndex(uint32_t(v[1]) / s, uint32_t(v[0]) / s) : nullptr;
        out += patch && patch->IsLoaded() ? std::to_string(patch->GetMask(uint32_t(v[0]) % s, uint32_t(v[1]) % s)) + "\n"
                                          : fail;
    } else if (command == "pick") {
        if (!numbers(6)) return false;
        QelPatch* patch = t.GetPatch(v[0], v[2]);
        if (!patch) {
            out += fail;
            return true;
        }
        QelPickRecord records[QelPatch::kMaxPicks];
        uint32_t count = 0;
        patch->CheckPick(records, &count, {v[0], v[1], v[2]}, {v[3], v[4], v[5]});
        out += std::to_string(count);
        for (uint32_t i = 0; i < count; ++i) {
            const QelPickRecord& r = records[i];
            out += " " + std::to_string(r.patchRow) + " " + std::to_string(r.patchCol) + " " + std::to_string(r.gridRow) +
                   " " + std::to_string(r.gridCol) + " " + std::to_string(r.mask) + " " + F(r.point.x) + " " +
                   F(r.point.y) + " " + F(r.point.z);
        }
        out += "\n";
    } else if (command == "kind") {
        uint32_t kind = 0, id = 0, flags = 0, door = 0;
        if (words.size() < 4 || words.size() > 5 || !ParseUnsigned(words[0], &kind) || !ParseUnsigned(words[1], &id) ||
            !ParseUnsigned(words[2], &flags) || !ParseUnsigned(words[3], &door) || kind > 255 || id > 255)
            return false;
        t.SetMaskKind(uint8_t(kind), uint8_t(id), words.size() == 5 ? words[4] : std::string(), flags, door);
        out += "ok\n";
    } else if (command == "reset-kinds") {
        if (!words.empty()) return false;
        t.ResetMaskKinds();
        out += "ok\n";
    } else if (command == "door") {
        uint32_t door = 0, state = 0;
        if (words.size() != 2 || !ParseUnsigned(words[0], &door) || !ParseUnsigned(words[1], &state) || state > 255)
            return false;
        t.SetDoorState(door, uint8_t(state));
        out += "ok\n";
    } else if (command == "path") {
        std::vector<std::string> find = words;
        if (find.size() != 5) return false;
        return AnswerPath(t, "find", find, log, out);
    } else if (command == "grid") {
        uint32_t column = 0, row = 0, kind = 0;
        if (words.size() != 3 || !ParseUnsigned(words[0], &column) || !ParseUnsigned(words[1], &row) ||
            !ParseUnsigned(words[2], &kind) || kind > 255)
            return false;
        if (!t.HasWorldGrid() && !t.CreateWorldGrid()) {
            out += fail;
            return true;
        }
        const int32_t result = t.SetWorldGrid(int32_t(column), int32_t(row), uint8_t(kind));
        out += result ? std::to_string(result) + "\n" : fail;
    } else {
        return false;
    }
    return true;
}

// Loads the zone NAME.ezo from DATADIR as the game does (every patch loaded and finished) and
// hands the manager to `work`, which answers the exit status; the files' failures first.
int OnZone(const Args& a, const char* command, std::string& err,
           const std::function<int(QelTerrainSceneMgr&, const LogLines&)>& work) {
    // Both the data archive (NAME.mvd unless --data is given) and Ezo.mvd must be regular files in
    // DATADIR before anything is set up. A missing one is exit 1.
    if (a.positional.size() != 2) throw std::invalid_argument(std::string(command) + " takes DATADIR and NAME");
    const std::string folder = a.positional[0];
    const MoString name = Wide(a.positional[1]);
    const auto data = a.values.find("--data");
    const std::string archiveName = data != a.values.end() ? data->second : a.positional[1] + ".mvd";
    for (const std::string& file : {archiveName, std::string("Ezo.mvd")}) {
        const std::string path = (fs::path(folder) / file).string();
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            err += "zonetool: " + path + ": " + toolfiles::WhyUnreadable(path) + "\n";
            return kExitFile;
        }
    }
    // A scratch D3D device is published for the zone's lifetime. The braces below destroy the
    // terrain, managers and log before the device is withdrawn.
    tooldevice::ScratchDevice device;
    QelRender::PublishD3DDevice(device.Get());
    int status = kExitDone;
    {
        LogLines log;
        QelVDiskMgr disks;
        QelTZoneMgr zones;
        QelLightMgr lights;
        std::shared_ptr<MoVDFile> archive = disks.AddVDisk(Wide((fs::path(folder) / archiveName).string()));
        // The device is withdrawn on this early return as well as at the normal end.
        if (!archive) {
            err += "zonetool: " + archiveName + ": cannot be mounted\n";
            QelRender::PublishD3DDevice(nullptr);
            return kExitFile;
        }
        // Patch and object files are looked up under the archive's zoneterrain folder.
        zones.AddSearchDir(archive, u"vdisk root\\zoneterrain\\");
        QelTerrainSceneMgr terrain(nullptr);
        terrain.m_bEditMode = a.flags.count("--edit") ? 1 : 0;
        terrain.m_strDataFolder = Wide(folder) + u"/";
        terrain.SetZone(name + u".ezo", a.flags.count("--night") != 0);
        if (!terrain.GetZone()) {
            err += "zonetool: " + a.positional[1] + ".ezo: the zone cannot be loaded\n";
            status = kExitRefused;
        } else {
            // The patches are fetched column first. Each one is loaded from its own file name, and
            // then the loop below runs ProcessLoadedPatch until it answers false, so every patch
            // is finished before `work` runs.
            for (uint32_t r = 0; r < terrain.m_nPatchRows; ++r)
                for (uint32_t c = 0; c < terrain.m_nPatchCols; ++c) {
                    QelPatch* patch = terrain.GetPatchByIndex(c, r);
                    patch->Load(patch->GetFileName());
                }
            while (terrain.ProcessLoadedPatch()) {
            }
            // The zone's masks and sounds after its patches, as a zone move loads them.
            if (!a.flags.count("--no-masks")) {
                const bool night = a.flags.count("--night") != 0;
                // The mask and sound names are the zone name lower-cased; for example, "Town"
                // loads town.msk, town.esd, town.tmk and town.gmk, from the night folder when
                // --night is given.
                const MoString lower = ToLowerString(name);
                terrain.LoadMask(lower + u".msk", night);
                terrain.LoadEnvSound(lower + u".esd", night);
                terrain.LoadTownMask(lower + u".tmk", night);
                terrain.LoadGrassMask(lower + u".gmk", night);
            }
            status = work(terrain, log);
        }
    }
    QelRender::PublishD3DDevice(nullptr);
    return status;
}

// Each line of `in` to `answer`; a line it cannot read ends the run with exit status 2.
int EachLine(std::istream& in, std::string& err, const std::function<bool(const std::string&)>& answer) {
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (!answer(line)) {
            err += "zonetool: line " + std::to_string(number) + ": cannot read \"" + line + "\"\n";
            return kExitRefused;
        }
    }
    return kExitDone;
}

// ---- sun -------------------------------------------------------------------------------------------

int Sun(const Args& a, std::string& out) {
    // Every TIME must be plain digits of at most nine, that is 0 to 999999999 ms.
    if (a.positional.empty()) throw std::invalid_argument("sun takes one or more times");
    std::vector<uint32_t> times;
    for (const std::string& t : a.positional) {
        uint32_t v = 0;
        if (!ParseUnsigned(t, &v)) throw std::invalid_argument("sun takes times in milliseconds, not " + t);
        times.push_back(v);
    }
    QelRender render;
    QelLightMgr lights;
    // The cycle starts at 0 and lasts 3600000 ms unless --length gives a non-zero value; --fixed
    // sets the sun-fixed flag before any update.
    lights.m_nCycleStart = 0;
    if (const auto it = a.values.find("--length"); it != a.values.end())
        if (!ParseUnsigned(it->second, &lights.m_nCycleLength) || lights.m_nCycleLength == 0)
            throw std::invalid_argument("--length takes milliseconds above 0");
    lights.m_bSunFixed = a.flags.count("--fixed") ? 1 : 0;
    for (uint32_t t : times) {
        lights.UpdateSun(t);
        const QelLight& sun = lights.GetSunLight();
        // The position within the cycle; for example, t 900000 with length 3600000 gives 0.25, and
        // t 3600000 gives 0.
        const float fraction = float(t % lights.m_nCycleLength) / float(lights.m_nCycleLength);
        const float direction[3] = {lights.m_vSunDirection.x, lights.m_vSunDirection.y, lights.m_vSunDirection.z};
        const float light[3] = {sun.direction.x, sun.direction.y, sun.direction.z};
        // The QelRender built above is what supplies the global ambient and fog colour printed at
        // the end of each line, read after that time's UpdateSun.
        out += "sun " + std::to_string(t) + " " + F(fraction) + " " + F(lights.m_fDayNightValue) + " " +
               std::to_string(int(lights.m_bNight)) + " " + Floats(direction, 3) + " " + F(lights.m_fBrightness) +
               " " + F(lights.m_fHorizonFactor) + " " + Floats(lights.m_LastColourA, 3) + " " +
               Floats(lights.m_LastColourB, 3) + " " + Floats(lights.m_LastColourC, 3) + " " + Floats(light, 3) +
               " " + Floats(render.GetGlobalAmbient().data(), 4) + " " + Hex(render.GetFogColor()) + "\n";
    }
    return kExitDone;
}

int Query(const Args& a, std::istream& in, std::string& out, std::string& err) {
    // The log is passed on so that path answers in a query can print the messages from their own
    // search.
    return OnZone(a, "query", err, [&](QelTerrainSceneMgr& terrain, const LogLines& log) {
        return EachLine(in, err, [&](const std::string& line) { return Answer(terrain, line, &log, out); });
    });
}

// ---- frame -----------------------------------------------------------------------------------------

// The window, each window patch's detail state and index count (the indices built as the
// drawing builds them, once per re-tessellation), the zone's triangle and split counters and
// the refresh state.
void PrintFrame(QelTerrainSceneMgr& t, uint32_t number, std::string& out) {
    out += "frame " + std::to_string(number) + "\n";
    out += "window " + std::to_string(t.m_rcVisible.left) + " " + std::to_string(t.m_rcVisible.top) + " " +
           std::to_string(t.m_rcVisible.right) + " " + std::to_string(t.m_rcVisible.bottom) + "\n";
    for (const auto& [row, column] : t.GetVisiblePatches()) {
        // Visible patches come as (row, column) pairs, and GetPatchByIndex takes the column first.
        QelPatch* patch = t.GetPatchByIndex(uint32_t(column), uint32_t(row));
        if (!patch) continue;
        // Indices are rebuilt only when marked dirty, and the mark is cleared, so the count shown
        // is rebuilt once per re-tessellation, as drawing does.
        if (patch->m_bIndicesDirty) {
            patch->BuildIndices();
            patch->m_bIndicesDirty = 0;
        }
        out += "patch " + std::to_string(row) + " " + std::to_string(column) + " " +
               std::to_string(patch->m_nDetailState) + " " + std::to_string(patch->m_nIndexCount) + "\n";
    }
    // The zone is always present here, since OnZone runs `work` only after GetZone() succeeded.
    out += "triangles " + std::to_string(t.GetZone()->m_nTessTriangles) + "\n";
    out += "splits " + std::to_string(t.GetZone()->m_nTessSplits) + "\n";
    out += "refresh " + std::to_string(t.m_nViewRefreshState) + "\n";
}

int Frame(const Args& a, std::istream& in, std::string& out, std::string& err) {
    return OnZone(a, "frame", err, [&](QelTerrainSceneMgr& terrain, const LogLines&) {
        // A render object and a camera live for the whole run; "detail" sets the render's terrain
        // detail, and "camera" moves the camera that each "frame" passes to Update.
        QelRender render;
        QelGameCamera camera(u"FrameCamera", nullptr);
        camera.SetEyeOffset({0.0f, 0.0f, 0.0f});
        // The terrain is marked active before any frame is run.
        terrain.m_bActive = 1;
        uint32_t frames = 0;
        const int status = EachLine(in, err, [&](const std::string& line) {
            std::istringstream words(line);
            std::string command;
            words >> command;
            std::vector<std::string> rest;
            for (std::string w; words >> w;) rest.push_back(w);
            uint32_t value = 0;
            if (command == "window" && rest.size() == 1 && ParseUnsigned(rest[0], &value)) {
                terrain.SetViewPatchCnt(value);
            } else if (command == "detail" && rest.size() == 1 && ParseUnsigned(rest[0], &value)) {
                render.m_nTerrainDetail = int32_t(value);
            } else if (command == "budget" && rest.size() == 1 && ParseUnsigned(rest[0], &value)) {
                // The budget is set through a static of the scene manager; 0 also turns the
                // per-frame patch limit off.
                QelTerrainSceneMgr::SetPatchBudget(int32_t(value));
                terrain.m_bLimitPatchUpdates = value > 0 ? 1 : 0;
            } else if (command == "camera" && rest.size() == 6) {
                float v[6] = {};
                for (int i = 0; i < 6; ++i)
                    if (!ParseFloat(rest[size_t(i)], &v[i])) return false;
                // The camera looks at the target, skips orbiting and sits at the eye; the
                // terrain's view position is the target, not the eye.
                camera.SetLookAt({v[3], v[4], v[5]});
                camera.SetSkipOrbit(true);
                camera.SetPosition({v[0], v[1], v[2]});
                terrain.SetViewPos({v[3], v[4], v[5]});
            } else if (command == "frame" && rest.empty()) {
                terrain.Update(&camera);
                // Frames are numbered from 1 in the order of the "frame" lines; any other word
                // count or unknown command refuses the line.
                PrintFrame(terrain, ++frames, out);
            } else {
                return false;
            }
            return true;
        });
        return status;
    });
}

}  // namespace

// Min x, y, z then max x, y, z, joined by commas with no spaces.
std::string BoxText(const QelAABB& box) {
    const auto& lo = box.GetMin();
    const auto& hi = box.GetMax();
    return F(lo.x) + "," + F(lo.y) + "," + F(lo.z) + "," + F(hi.x) + "," + F(hi.y) + "," + F(hi.z);
}

// Builds only a zone header, never patches. --zone gives CELLS, CELLSIZE, COLUMNS, ROWS, where
// cells, columns and rows must be whole numbers from 1 to 255; the cell size is not checked. The
// file is serialised and read back through LoadTZone, so the water sees the zone as the engine
// reader leaves it.
int Water(const std::vector<std::string>& boxes, const Args& a, std::string& out) {
    const auto zoneArg = a.values.find("--zone");
    const auto seaArg = a.values.find("--sea-level");
    if (zoneArg == a.values.end() || seaArg == a.values.end() || !a.positional.empty())
        throw std::invalid_argument("water takes --zone and --sea-level");
    const std::vector<float> z = FloatList(zoneArg->second, 4, "--zone");
    const std::vector<float> sea = FloatList(seaArg->second, 1, "--sea-level");
    for (float v : {z[0], z[2], z[3]})
        if (v < 1.0f || v > 255.0f || v != std::floor(v))
            throw std::invalid_argument("--zone takes whole cells, columns and rows from 1 to 255");
    zonew::ZoneFile file;
    file.cellsPerPatch = uint32_t(z[0]);
    file.cellSize = z[1];
    file.patchCols = uint32_t(z[2]);
    file.patchRows = uint32_t(z[3]);
    // For example, --zone 32,8,4,4 gives 128 cells on each side.
    file.cellsX = file.cellsPerPatch * file.patchCols;
    file.cellsZ = file.cellsPerPatch * file.patchRows;
    // The sea level goes into the seventh environment value.
    file.env[6] = sea[0];
    const std::vector<uint8_t> bytes = zonew::ZoneBytes(file);
    QelRscHandle<QelTZone> zone(new QelTZone);
    if (!zone->LoadTZone(ByteReader(bytes.data(), bytes.size()))) throw std::invalid_argument("--zone is refused");
    zone->SetLoaded(true);

    // The test clock stays alive for the whole run, keeping the tick count at 0 while the water is
    // made.
    plat::TestClock clock{0};
    LogLines log;
    auto world = std::make_unique<QelWorld>(u"zonetool");
    QelTerrainSceneMgr* terrain = world->GetTerrainSceneMgr();
    QelExtSceneMgr* ext = world->GetExtSceneMgr();
    // The mark is taken before the zone is attached and the boxes added, so only messages from the
    // water's creation are printed.
    const size_t made = log.Mark();
    terrain->m_spZone = zone;
    for (const std::string& box : boxes) {
        // Each --box needs seven numbers; a wrong one throws and becomes a usage error.
        const std::vector<float> v = FloatList(box, 7, "--box");
        terrain->AddWater({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, v[6]);
    }
    // The sea line appears only when a sea was made; then come the simple waters and the lakes,
    // each in creation order, described by their first region.
    if (ext->m_bSea) out += "sea box=" + BoxText(ext->GetSeaBox()) + " height=" + F(ext->m_fSeaHeight) + "\n";
    for (const auto& water : terrain->GetSeaWaters())
        out += "simple name=\"" + plat::Utf16ToUtf8Lossy(water->GetName()) + "\" box=" +
               BoxText(water->GetRegions().front().box) + " height=" + F(water->GetHeight()) + "\n";
    for (const auto& lake : terrain->GetLakeWaters())
        out += "lake name=\"" + plat::Utf16ToUtf8Lossy(lake->GetName()) + "\" box=" +
               BoxText(lake->GetRegions().front().box) + " height=" + F(lake->GetRegions().front().height) + "\n";
    out += log.Lines(made);
    // The zone handle is released before the world is destroyed.
    terrain->m_spZone.Reset();
    world.reset();
    return kExitDone;
}

// `record multitarget FILE`: one line per multi-target hit record; 2 when the file holds
// fewer records than its count (the records it holds printed first).
int RecordMultiTarget(const std::string& path, std::string& out, std::string& err) {
    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadWholeFile(path, &bytes)) {
        err += "zonetool: " + toolfiles::WhyUnreadable(path) + "\n";
        return kExitFile;
    }
    std::string why;
    if (PrintHitRecords(std::string(bytes.begin(), bytes.end()), out, why)) return kExitDone;
    err += "zonetool: " + path + ": " + why + "\n";
    return kExitRefused;
}

int RunZoneTool(const std::vector<std::string>& args, std::istream& in, std::string& out, std::string& err) {
    // Help is given only when it is the sole argument; anywhere else, "--help" is an unknown
    // option.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return kExitDone;
    }
    try {
        if (args.empty()) throw std::invalid_argument("no command");
        const std::string& command = args[0];
        // record is handled before option parsing, since its words are fixed: exactly "record
        // multitarget FILE".
        if (command == "record") {
            if (args.size() != 3 || args[1] != "multitarget")
                throw std::invalid_argument("record takes multitarget FILE");
            return RecordMultiTarget(args[2], out, err);
        }
        Args a;
        std::string why;
        bool parsed = false;
        std::vector<std::string> boxes;
        // make and water copy the arguments and pull out their repeatable --water or --box values
        // first, so Parse never sees them.
        if (command == "make") {
            std::vector<std::string> rest = args;
            boxes = TakeRepeated(rest, "--water");
            parsed = Parse(rest, 1,
                           {"--rows", "--cols", "--cells", "--cell-size", "--terrain", "--seed", "--objects", "--data",
                            "--layers", "--fog-start", "--fog-end", "--fog-colour", "--sky-textures"},
                           {"--night", "--no-masks", "--no-sounds"}, a, why);
        }
        else if (command == "dump-mask" || command == "dump-sounds")
            parsed = Parse(args, 1, {}, {"archive"}, a, why);
        else if (command == "dump-zone" || command == "dump-objects" || command == "dump-info")
            parsed = Parse(args, 1, {}, {"archive"}, a, why);
        else if (command == "dump-patch")
            parsed = Parse(args, 1, {}, {"archive", "--edit", "--no-world"}, a, why);
        else if (command == "query")
            parsed = Parse(args, 1, {"--data"}, {"--night", "--edit", "--no-masks"}, a, why);
        else if (command == "frame")
            parsed = Parse(args, 1, {"--data"}, {}, a, why);
        else if (command == "path")
            parsed = Parse(args, 1, {}, {}, a, why);
        else if (command == "sun")
            parsed = Parse(args, 1, {"--length"}, {"--fixed"}, a, why);
        else if (command == "water") {
            std::vector<std::string> rest = args;
            boxes = TakeRepeated(rest, "--box");
            parsed = Parse(rest, 1, {"--zone", "--sea-level"}, {}, a, why);
        }
        else
            throw std::invalid_argument("unknown command " + command);
        // A Parse failure is thrown like any other usage error, so its message is followed by the
        // usage text and exit 3.
        if (!parsed) throw std::invalid_argument(why);
        if (command == "make") return Make(a, boxes, out, err);
        if (command == "dump-zone") return DumpZone(a, out, err);
        if (command == "dump-patch") return DumpPatch(a, out, err);
        if (command == "dump-objects") return DumpObjects(a, out, err);
        if (command == "dump-info") return DumpInfo(a, out, err);
        if (command == "dump-mask") return DumpMask(a, out, err);
        if (command == "dump-sounds") return DumpSounds(a, out, err);
        if (command == "frame") return Frame(a, in, out, err);
        if (command == "path") return Path(a, in, out, err);
        if (command == "sun") return Sun(a, out);
        if (command == "water") return Water(boxes, a, out);
        // Unknown commands have already thrown above, so the only command left here is query.
        return Query(a, in, out, err);
    } catch (const std::invalid_argument& e) {
        err += std::string("zonetool: ") + e.what() + "\n" + kUsage;
        return kExitUsage;
    }
}

}  // namespace zonetool
