/*
 * Turns a command line into text on `out` and `err` plus an exit code, and leaves the printing to
 * the caller. RunCharTool dispatches on the first argument. The effectlist, options and enchant
 * subcommands share one path: ParseFileArgs fills a FileArgs, ReadInput fetches the bytes from a
 * loose file or an archive entry, and a reader turns those bytes into a listing. The sample
 * subcommand writes charw::SampleFiles into a folder. Every failure adds one line to `err` and
 * returns a nonzero code, and command-line errors go through Usage.
 */
#include "chartool/CharTool.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "chartool/CharWriter.h"
#include "common/file/MoMappedFile.h"
#include "common/vdisk/MoVDFile.h"
#include "common/xml/MiniXML.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "game/character/QelCharacterOptionList.h"
#include "game/character/QelEffectList.h"
#include "game/character/QelPlayerPart.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolArgs.h"
#include "toolsupport/ToolFiles.h"
#include "toolsupport/ToolText.h"

namespace chartool {

namespace {

using tooltext::Float;
using tooltext::Quoted;

// Printed on `out` for --help and appended to `err` after every command-line error. Its exit code
// text must stay in step with kExitOk through kExitUnusable.
const char kUsage[] =
    "usage: chartool effectlist [--archive ARCHIVE.mvd] FILE\n"
    "       chartool options [--archive ARCHIVE.mvd] FILE\n"
    "       chartool enchant [--archive ARCHIVE.mvd] [--level N] FILE\n"
    "       chartool sample DIR\n"
    "       chartool show --client-folder DIR --proto PROTO [--key N] [--job N] [--face N]\n"
    "                     [--customize H,W] [--colours C1,C2] [--part SLOT=MESH]...\n"
    "                     [--weapon MESH[:KIND[:PROTO]]] [--left-weapon MESH[:KIND[:PROTO]]]\n"
    "                     [--enchant LEVEL]\n"
    "                     [--at X,Y,Z] [--sync] [--local] [--npc PROTO@X,Y,Z]... [--frames N]\n"
    "                     [--size WxH] [--png FILE]\n"
    "       chartool npc --client-folder DIR PROTO@X,Y,Z...\n"
    "  effectlist     the effect list script: the reader's reports, the tribes and their\n"
    "                 animations' hit frames\n"
    "  options        a character definition: its values, always effects and texture tree\n"
    "  enchant        an enchant file: its records by level, and with --level the level shown\n"
    "  sample         write character.syn, pc_demo.xml, pc_parts.xml, sword_enchant.xml and\n"
    "                 figure_npc.xml\n"
    "  show           build a player on the client folder's data with the character loader\n"
    "                 (at once with --sync), give it the parts and weapons, run the game's\n"
    "                 frames until it and its part loads are complete and --frames more\n"
    "                 (default 10), print what was built and with --png draw it (OpenGL only);\n"
    "                 --local makes it the local player, --npc adds an NPC made by the factory\n"
    "  npc            NPCs of the folder's game data made by the factory and loaded, one line each\n"
    "  --archive      FILE is a path inside the archive (\"vdisk root\\sync\\character.syn\")\n"
    "exit codes: 0 done, 1 a file that cannot be read or does not load or a player that did\n"
    "not complete, 2 bad command line, 3 a client folder the start-up cannot use or --png\n"
    "without OpenGL\n";

// A string that fails UTF-8 decoding becomes empty rather than an error, so a bad name reaches the
// loaders as an empty path.
MoString Wide(const std::string& utf8) { return plat::Utf8ToUtf16(utf8).value_or(std::u16string()); }

// A path inside an archive takes backslashes; forward slashes are accepted for them.
MoString ArchivePath(const std::string& file) {
    MoString path = Wide(file);
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    return path;
}

// An empty `archive` means `file` is a loose path. `level` is set only when --level was given to a
// subcommand that takes it.
struct FileArgs {
    std::string archive, file;
    std::optional<int32_t> level;
};

// [--archive A] [--level N] FILE; --level only where it is taken.
int ParseFileArgs(const std::vector<std::string>& args, bool takesLevel, FileArgs* out, std::string& err) {
    // The loop starts at 1 because args[0] is the subcommand name, which the "takes a file"
    // message below reuses.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--archive") {
            if (i + 1 >= args.size()) return Usage(err, "--archive needs an archive");
            out->archive = args[++i];
        } else if (a == "--level" && takesLevel) {
            if (i + 1 >= args.size()) return Usage(err, "--level needs a number");
            // The bound of INT32_MAX keeps the int32_t cast on the next line from changing the
            // value.
            const std::optional<uint64_t> n = toolargs::ParseNumber(args[++i], INT32_MAX);
            if (!n) return Usage(err, "--level takes a number from 0 to 2147483647");
            out->level = int32_t(*n);
        } else if (a.rfind("--", 0) == 0) {
            return Usage(err, "unknown option " + a);
        } else if (out->file.empty()) {
            out->file = a;
        } else {
            return Usage(err, "one file only");
        }
    }
    // For example, "options" alone gives "options takes a file" and exit 2.
    if (out->file.empty()) return Usage(err, args[0] + " takes a file");
    // kExitOk is 0, so callers can write `if (int status = ParseFileArgs(...)) return status;`.
    return kExitOk;
}

// The file's bytes: the loose file, or the entry of the archive. False with the cause in
// `err`.
bool ReadInput(const FileArgs& a, std::vector<uint8_t>* bytes, std::string& err) {
    if (a.archive.empty()) {
        if (toolfiles::ReadWholeFile(a.file, bytes)) return true;
        err += "chartool: " + a.file + ": " + toolfiles::WhyUnreadable(a.file) + "\n";
        return false;
    }
    // The archive manager, the archive and the mapped file are all local, so the entry's bytes are
    // copied into `bytes` before any of them is destroyed.
    QelVDiskMgr disks;
    const std::shared_ptr<MoVDFile> archive = disks.AddVDisk(Wide(a.archive));
    if (!archive) {
        const std::string why = toolfiles::WhyUnreadable(a.archive);
        // Only the generic cause is reworded, and any other cause from WhyUnreadable passes
        // through as it is.
        err += "chartool: " + a.archive + ": " + (why == "cannot be read" ? "not a readable archive" : why) + "\n";
        return false;
    }
    MoMappedFile file;
    // The entry is looked up with the archive form of the path, so "sync/character.syn" and
    // "sync\character.syn" find the same entry.
    if (!QelRscMgr::OpenFileInDir(ArchivePath(a.file), archive.get(), file)) {
        err += "chartool: " + a.file + ": not in the archive " + a.archive + "\n";
        return false;
    }
    bytes->assign(file.GetData(), file.GetData() + file.GetSize());
    return true;
}

std::string Vector3Text(const plat::d3dx::Vector3& v) { return Float(v.x) + "," + Float(v.y) + "," + Float(v.z); }

// Levels come out in the order of QelEnchantData, and each level's records keep their stored
// order.
std::string ListEnchant(const QelEnchantData& data, std::optional<int32_t> level) {
    std::string out;
    for (const auto& [l, records] : data) {
        out += "level " + std::to_string(l) + " records=" + std::to_string(records.size()) + "\n";
        for (const QelEnchantRecord& r : records)
            out += "record effect=" + Quoted(r.effectName) + " bone=" + Quoted(r.boneName) +
                   " pos=" + Vector3Text(r.position) + " scale=" + Vector3Text(r.scale) + " rot=" +
                   Float(r.rotation[0]) + "," + Float(r.rotation[1]) + "," + Float(r.rotation[2]) + "," +
                   Float(r.rotation[3]) + "\n";
    }
    // The "chosen" line comes last and only with --level. ChooseEnchantLevel returns end() when no
    // level applies, which prints "chosen none".
    if (level) {
        const auto chosen = ChooseEnchantLevel(data, *level);
        out += chosen == data.end() ? std::string("chosen none\n") : "chosen " + std::to_string(chosen->first) + "\n";
    }
    return out;
}

// Exits 1 only when the bytes cannot be fetched. EffectListFromBytes has no failure result, so the
// reader's problems show up as report lines.
int EffectListCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
    FileArgs a;
    if (int status = ParseFileArgs(args, false, &a, err)) return status;
    std::vector<uint8_t> bytes;
    if (!ReadInput(a, &bytes, err)) return kExitFailed;
    // The reader gets the archive-form path when --archive is used and the plain file name
    // otherwise.
    out += EffectListFromBytes(a.archive.empty() ? Wide(a.file) : ArchivePath(a.file), bytes);
    return kExitOk;
}

// A definition or enchant file through its reader: the listing, or exit 1 for a file that
// does not load.
template <class Reader>
int XmlCommand(const std::vector<std::string>& args, bool takesLevel, Reader read, std::string& out,
               std::string& err) {
    // The reader is called with the parsed level even when the subcommand takes none, so every
    // reader must accept both arguments.
    FileArgs a;
    if (int status = ParseFileArgs(args, takesLevel, &a, err)) return status;
    std::vector<uint8_t> bytes;
    if (!ReadInput(a, &bytes, err)) return kExitFailed;
    const std::optional<std::string> listing = read(bytes, a.level);
    if (!listing) {
        // The cause is chosen only from whether the bytes were empty, and any non-empty failure is
        // reported as having no root element.
        err += "chartool: " + a.file + ": " +
               (bytes.empty() ? "the file is empty" : "does not load (no root element)") + "\n";
        return kExitFailed;
    }
    out += *listing;
    return kExitOk;
}

int SampleCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // Exactly one argument is allowed, and it may not look like an option.
    if (args.size() != 2 || args[1].rfind("--", 0) == 0) return Usage(err, "sample takes one folder");
    const std::filesystem::path dir(args[1]);
    for (const auto& [name, bytes] : charw::SampleFiles()) {
        const std::string path = (dir / name).string();
        // Binary mode writes the bytes unchanged, which keeps the UTF-16 script and the \n line
        // ends as built.
        std::ofstream file(path, std::ios::binary);
        if (file) file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Checking after the write catches both a failed open and a failed write. The files
        // already written stay on disk, and the loop stops at the first failure.
        if (!file) {
            err += "chartool: " + path + ": " + toolfiles::WhyUnwritable(path, errno) + "\n";
            return kExitFailed;
        }
        out += "wrote " + path + "\n";
    }
    return kExitOk;
}

}  // namespace

// An empty `why` adds only the usage text. Returning kExitUsage (2) lets callers write `return
// Usage(...)`.
int Usage(std::string& err, const std::string& why) {
    if (!why.empty()) err += "chartool: " + why + "\n";
    err += kUsage;
    return kExitUsage;
}

// All report lines come first, then each tribe and its animations in the order the container gives
// them.
std::string ListEffectList(const QelEffectList& list) {
    std::string out;
    for (const QelEffectList::ReportLine& r : list.GetReports())
        out += "report " + std::to_string(r.line) + " " + Quoted(r.message) + "\n";
    for (const auto& [number, tribe] : list.GetTribes()) {
        out += "tribe " + std::to_string(number) + " animations=" + std::to_string(tribe->animations.size()) + "\n";
        for (const auto& [file, animation] : tribe->animations) {
            out += "animation " + Quoted(file) + " hits=";
            // A comma goes before every hit but the first: hits {5,10,15} print as "hits=5,10,15",
            // and no hits print as "hits=".
            for (size_t i = 0; i < animation->hits.size(); ++i)
                out += (i ? "," : "") + std::to_string(animation->hits[i]);
            out += "\n";
        }
    }
    return out;
}

// The option values go on one line, and the texture tree follows nested four deep: mesh, node,
// entity, submesh.
std::string ListOptions(const QelCharacterOption& o) {
    std::string out = "option scale=" + Float(o.m_fScale) + " fxscale=" + Float(o.m_fFxScale) +
                      " moveanispeed=" + Float(o.m_fMoveAniSpeed) + " colour=" + Float(o.m_fMeshColor[0]) + "," +
                      Float(o.m_fMeshColor[1]) + "," + Float(o.m_fMeshColor[2]) +
                      " knockback=" + Float(o.m_fKnockBackDeadAni) + "," + Float(o.m_fKnockBackSpeed) + "\n";
    for (const MoString& effect : o.m_AlwaysEffects) out += "always " + Quoted(effect) + "\n";
    for (const auto& mesh : o.m_Meshes) {
        out += "mesh " + Quoted(mesh->name) + "\n";
        for (const auto& node : mesh->nodes) {
            out += "node " + Quoted(node->name) + "\n";
            for (const auto& entity : node->entities) {
                out += "entity " + Quoted(entity->name) + "\n";
                for (const auto& sub : entity->subMeshes)
                    out += "submesh " + std::to_string(sub->id) + " " + Quoted(sub->texture) + "\n";
            }
        }
    }
    return out;
}

std::string EffectListFromBytes(const MoString& name, const std::vector<uint8_t>& bytes) {
    QelEffectList list;
    // LoadBytes gives no failure here, so whatever the reader kept is listed.
    list.LoadBytes(name, bytes.data(), bytes.size());
    return ListEffectList(list);
}

std::optional<std::string> OptionsFromBytes(const std::vector<uint8_t>& bytes) {
    QelCharacterOption option;
    if (!option.LoadBytes(bytes.data(), bytes.size())) return std::nullopt;
    return ListOptions(option);
}

std::optional<std::string> EnchantFromBytes(const std::vector<uint8_t>& bytes, std::optional<int32_t> level) {
    // Empty bytes are refused before decoding, which matches XmlCommand's "the file is empty"
    // message.
    if (bytes.empty()) return std::nullopt;
    QelEnchantData data;
    if (!ParseEnchantText(MiniXMLDecodeText(bytes.data(), bytes.size()), &data)) return std::nullopt;
    return ListEnchant(data, level);
}

// `args` excludes the program name, since main passes argv from index 1. An empty vector is a
// usage error, exit 2.
int RunCharTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.empty()) return Usage(err, "a subcommand is needed");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        out += kUsage;
        return kExitOk;
    }
    if (command == "effectlist") return EffectListCommand(args, out, err);
    // The lambda adapts OptionsFromBytes to the two-argument reader that XmlCommand calls, and it
    // drops the level.
    if (command == "options")
        return XmlCommand(
            args, false, [](const std::vector<uint8_t>& b, std::optional<int32_t>) { return OptionsFromBytes(b); },
            out, err);
    if (command == "enchant") return XmlCommand(args, true, EnchantFromBytes, out, err);
    if (command == "sample") return SampleCommand(args, out, err);
    if (command == "show") return ShowCommand(args, out, err);
    if (command == "npc") return NpcCommand(args, out, err);
    return Usage(err, "unknown subcommand " + command);
}

}  // namespace chartool
