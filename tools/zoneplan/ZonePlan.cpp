/*
 * Implements two command-line subcommands over the game data. RunZonePlan parses the folder, zone
 * proto and optional position, then loads saldorine.gbd from the Data folder into a store held
 * until return. It builds the QelZonePlan for the proto and prints one line per derived item,
 * adding the facing from the terrain extent that TerrainExtent reads out of Ezo.mvd. RunAreas
 * loads a given data file the same way, builds the quest mask areas from a data folder and prints
 * them, followed by the collected log lines. Load or lookup failures return kExitNoZone and
 * argument errors kExitUsage.
 */
#include "zoneplan/ZonePlan.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/io/ByteReader.h"
#include "common/file/MoMappedFile.h"
#include "common/vdisk/MoVDEntry.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/resource/QelVDiskMgr.h"
#include "engine/terrain/QelTZone.h"
#include "game/quest/QelQuestManager.h"
#include "game/zone/QelZonePlan.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolFiles.h"
#include "zonetool/LogLines.h"

namespace zoneplan {

const char kUsage[] =
    "usage: zonetool plan --client-folder DIR PROTO [--at X Y Z]\n"
    "Prints what a zone move to PROTO mounts and derives: the zone, its archive, each\n"
    "manager's search folder, the tree set, the cube texture, the mask files, the zone\n"
    "folder, the zone-map marks and, with --at, the facing at that position.\n"
    "exit codes: 0 printed, 2 no zone row for PROTO or game data that cannot be read,\n"
    "3 bad arguments\n";

namespace {

// Accepts decimal, 0x hexadecimal or leading-0 octal through base 0, e.g. "0x10" and "16" both
// give 16. Trailing characters, values over 32 bits (including strtoull's overflow result) and a
// leading '-' are rejected, since strtoull alone would wrap "-1" to a huge value.
bool ParseNumber(const std::string& text, uint32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *out = uint32_t(v);
    return true;
}

// The whole text has to parse, so "1.5x" is rejected while "1e3" gives 1000.
bool ParseFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

std::string Utf8(const MoString& text) { return plat::Utf16ToUtf8Lossy(text); }

std::string Format(const char* pattern, double a, double b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, pattern, a, b);
    return buf;
}

// Keys print as 0x and eight digits, e.g. 31 gives 0x0000001f.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// The extent of the zone's terrain as the move loads it from "Ezo.mvd" in the data folder
// (the night folder for an indoor zone); 0, as without terrain, when it cannot be read.
float TerrainExtent(const std::filesystem::path& data, const QelZonePlan& plan) {
    MoVDFile archive;
    // A path that does not convert to UTF-16 becomes an empty name, so Open fails and the extent
    // is 0.
    if (!archive.Open(plat::Utf8ToUtf16((data / "Ezo.mvd").string()).value_or(MoString()))) return 0.0f;
    const MoString path = MoString(plan.indoor ? u"vdisk root\\night\\" : u"vdisk root\\day\\") + plan.terrainName;
    MoVDEntry* entry = QelVDiskMgr::FindFile(&archive, path);
    MoMappedFile reader;
    if (!entry || !MoMappedFile::OpenVDEntry(reader, *entry)) return 0.0f;
    QelTZone zone;
    if (!zone.LoadTZone(ByteReader(reader.GetData(), reader.GetSize()))) return 0.0f;
    return QelZonePlan::Extent(zone);
}

}  // namespace

int RunZonePlan(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // Help is honoured only as the sole argument; mixed with others it is reported as an
    // unexpected argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return kExitPrinted;
    }
    std::string folder;
    bool haveProto = false, haveAt = false;
    uint32_t proto = 0;
    float at[3] = {};
    std::string why;
    // Parsing stops at the first problem, so only one reason is reported. A repeated
    // --client-folder keeps the last folder; the first number is PROTO and any later number is
    // unexpected.
    for (size_t i = 0; i < args.size() && why.empty(); ++i) {
        const std::string& a = args[i];
        if (a == "--client-folder") {
            if (i + 1 >= args.size()) why = "--client-folder needs a folder";
            else folder = args[++i];
        } else if (a == "--at") {
            // All three values have to follow and parse; i then skips past them.
            if (i + 3 >= args.size() || !ParseFloat(args[i + 1], &at[0]) || !ParseFloat(args[i + 2], &at[1]) ||
                !ParseFloat(args[i + 3], &at[2]))
                why = "--at needs three numbers";
            haveAt = true;
            i += 3;
        } else if (!haveProto && ParseNumber(a, &proto)) {
            haveProto = true;
        } else {
            why = "unexpected argument " + a;
        }
    }
    if (why.empty() && folder.empty()) why = "--client-folder is missing";
    if (why.empty() && !haveProto) why = "PROTO is missing";
    if (!why.empty()) {
        err += "zonetool: " + why + "\n" + kUsage;
        return kExitUsage;
    }

    // A game data file that cannot be read or parsed exits as for a missing zone row, naming the
    // file and the reason.
    const std::filesystem::path data = std::filesystem::path(folder) / "Data";
    const std::filesystem::path gbd = data / "saldorine.gbd";
    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadWholeFile(gbd, &bytes)) {
        err += "zonetool: " + gbd.string() + ": " + toolfiles::WhyUnreadable(gbd.string()) + "\n";
        return kExitNoZone;
    }
    SfBDLoadError loadError;
    // The store is held until return, so it exists while Make and the later steps run.
    std::unique_ptr<SfBaseCtrl> store(SfBaseCtrl::LoadImage(bytes, {}, &loadError));
    if (!store) {
        err += "zonetool: " + gbd.string() + ": " + loadError.detail + "\n";
        return kExitNoZone;
    }
    QelZonePlan plan;
    if (!QelZonePlan::Make(proto, &plan)) {
        err += "error ZoneProto " + Hex(proto) + "\n";
        return kExitNoZone;
    }
    out += "zone " + Hex(proto) + " number=" + std::to_string(plan.number) + " indoor=" + (plan.indoor ? "1" : "0") +
           " raid=" + (plan.raid ? "1" : "0") + " special=" + (plan.special ? "1" : "0") + "\n";
    out += "archive " + Utf8(plan.archive) + "\n";
    for (const QelZoneFolder& row : QelZoneFolders()) out += "folder " + Utf8(row.manager) + " " + Utf8(row.folder) + "\n";
    out += "tree-set " + Utf8(plan.treeSet) + "\n";
    std::error_code ec;
    // Present needs a non-empty tree set and a regular file at Data/treeArchive; the error_code
    // overload turns filesystem errors into absent instead of an exception.
    const bool present = !plan.treeSet.empty() && std::filesystem::is_regular_file(data / Utf8(plan.treeArchive), ec);
    out += "tree-archive " + Utf8(plan.treeArchive) + (present ? " present" : " absent") + "\n";
    out += "tree-folder " + Utf8(plan.treeFolder) + "\n";
    out += "cube " + Utf8(plan.cubeTexture) + "\n";
    out += "masks " + Utf8(plan.masks[0]) + " " + Utf8(plan.masks[1]) + " " + Utf8(plan.masks[2]) + " " +
           Utf8(plan.masks[3]) + "\n";
    out += "zonefolder " + Utf8(plan.zoneFolder) + "\n";
    for (const QelZoneMark& mark : plan.marks)
        out += "mark " + std::to_string(mark.index) + " " + std::to_string(mark.value) + " " + Hex(mark.flags) + " \"" +
               Utf8(mark.name) + "\"\n";
    if (haveAt) {
        // As the zone takes the position: (x, map y) with the terrain's extent.
        const auto facing = QelZonePlan::FacingAt(plan.number, at[0], at[1], TerrainExtent(data, plan));
        out += Format("facing %g %g\n", facing.x, facing.y);
    }
    return kExitPrinted;
}

const char kAreasUsage[] =
    "usage: zonetool areas GBDFILE DATADIR\n"
    "Builds the quest-navigation areas from the game data GBDFILE with DATADIR as the data\n"
    "folder (its Ezo.mvd and Mask.mvd) and prints \"area ZONE KIND X Z\" per entry in the\n"
    "table's order, then the log lines.\n"
    "exit codes: 0 printed, 2 game data that cannot be read, 3 bad arguments\n";

int RunAreas(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() != 2) {
        err += kAreasUsage;
        return kExitUsage;
    }
    std::vector<uint8_t> bytes;
    if (!toolfiles::ReadWholeFile(args[0], &bytes)) {
        err += "zonetool: " + args[0] + ": " + toolfiles::WhyUnreadable(args[0]) + "\n";
        return kExitNoZone;
    }
    SfBDLoadError loadError;
    std::unique_ptr<SfBaseCtrl> store(SfBaseCtrl::LoadImage(bytes, {}, &loadError));
    if (!store) {
        err += "zonetool: " + args[0] + ": " + loadError.detail + "\n";
        return kExitNoZone;
    }
    // An argument that does not convert becomes empty; a non-empty folder gets a trailing '/'
    // unless it already ends in '/' or '\', e.g. "data" becomes "data/".
    MoString folder = plat::Utf8ToUtf16(args[1]).value_or(MoString());
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u"/";
    // The log is created before the build, and its lines are printed after every area line.
    zonetool::LogLines log;
    QelVDiskMgr disks;
    QelQuestManager quests;
    quests.BuildMaskAreasFrom(folder);
    // Lines follow the container's iteration order; %.9g gives nine significant digits, enough to
    // round-trip a float.
    for (const auto& [zone, area] : quests.GetMaskAreas())
        out += "area " + std::to_string(area.zoneId) + " " + std::to_string(area.maskKind) + " " + Format("%.9g %.9g", double(area.x), double(area.z)) + "\n";
    out += log.Lines();
    return kExitPrinted;
}

}  // namespace zoneplan

