/*
 * Command-line tool for the engine's archives: it packs a folder into an archive, lists entries,
 * extracts one entry or a whole tree, finds a name through search folders in mounted archives, and
 * copies a movie file out through the movie player. RunMvdTool dispatches on the first word, and
 * each command returns 0, 1 or 2, writing one message line to the error stream on failure. Packing
 * runs through CollectFolder, which reads and classifies the files, then BuildArchive, then
 * WriteNativeFile.
 */
#include "mvdtool/MvdTool.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/file/MoStreamUtil.h"
#include "common/string/MoString.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "movieplayer/kernel/GSystem.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "toolsupport/ToolFiles.h"

namespace mvd {

namespace fs = std::filesystem;

namespace {

// Shown for --help on the output stream and for every command-line error on the error stream.
constexpr const char* kUsage =
    "usage: mvdtool pack [--kind 0-3] [--key 0-255] [--inline] FOLDER ARCHIVE\n"
    "       mvdtool list ARCHIVE\n"
    "       mvdtool extract ARCHIVE ENTRY OUTFILE\n"
    "       mvdtool extract ARCHIVE --all FOLDER\n"
    "       mvdtool find --mount ARCHIVE... --folder NAME.mvd:FOLDER... NAME\n"
    "       mvdtool movie --mount ARCHIVE... PATH OUTFILE\n"
    "exit codes: 0 done, 1 failed (one line on standard error), 2 bad command line\n";

std::u16string Wide(const std::string& utf8) { return plat::Utf8ToUtf16(utf8).value_or(std::u16string()); }
// Lossy, so a name that cannot be converted still prints.
std::string Narrow(const std::u16string& text) { return plat::Utf16ToUtf8Lossy(text); }

// At most four decimal digits with no sign. For example, "0255" gives 255, while "12345", "-1" and
// "+3" are rejected before the range check.
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return std::nullopt;
    return v;
}

// The stream is closed before checking, so a failed final flush also counts as a failed write.
bool WriteNativeFile(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    return !out.fail();
}

// Opens an archive for the list and extract commands.
bool OpenArchive(MoVDFile& archive, const std::string& path, std::string& err) {
    // A missing file is reported as such; any other failure gets the archive's own open error.
    if (archive.Open(Wide(path))) return true;
    const std::string why = toolfiles::WhyUnreadable(path);
    err += "mvdtool: " + path + ": " + (why == "no such file" ? why : archive.OpenError()) + "\n";
    return false;
}

// errno is saved before the buffer is freed so the free cannot change the reported cause. A null
// buffer means the stored bytes could not be read back.
bool ExtractEntry(MoVDEntry& entry, const fs::path& to, std::string& err) {
    uint8_t* bytes = entry.GetData();
    if (!bytes) {
        err += "mvdtool: " + Narrow(entry.GetPath()) + ": the stored bytes are damaged\n";
        return false;
    }
    const bool written = WriteNativeFile(to, bytes, entry.GetDataSize());
    const int error = errno;
    MoStreamUtil::FreeBuffer(bytes);
    if (!written) err += "mvdtool: cannot write " + to.string() + ": " + toolfiles::WhyUnwritable(to.string(), error) + "\n";
    return written;
}

// Subfolders are extracted before files. Every name is checked by IsSafeEntryName before it is
// joined to the path. The first failure stops the walk, leaving what was already written.
bool ExtractDir(const MoVDDir& dir, const fs::path& to, std::string& err) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) {
        err += "mvdtool: cannot create " + to.string() + "\n";
        return false;
    }
    for (size_t i = 0; i < dir.GetDirCount(); ++i) {
        const MoVDDir* sub = dir.GetDirByIndex(i);
        if (!IsSafeEntryName(sub->GetName())) {
            err += "mvdtool: unsafe folder name \"" + Narrow(sub->GetName()) + "\" in the archive\n";
            return false;
        }
        if (!ExtractDir(*sub, to / fs::path(Narrow(sub->GetName())), err)) return false;
    }
    for (size_t i = 0; i < dir.GetFileCount(); ++i) {
        MoVDEntry* e = dir.GetFileByIndex(i);
        if (!IsSafeEntryName(e->GetName())) {
            err += "mvdtool: unsafe entry name \"" + Narrow(e->GetName()) + "\" in the archive\n";
            return false;
        }
        if (!ExtractEntry(*e, to / fs::path(Narrow(e->GetName())), err)) return false;
    }
    return true;
}

// Depth-first, with subfolders before files; each line holds the entry path, kind and stored size,
// tab-separated.
void ListDir(const MoVDDir& dir, std::string& out) {
    for (size_t i = 0; i < dir.GetDirCount(); ++i) ListDir(*dir.GetDirByIndex(i), out);
    for (size_t i = 0; i < dir.GetFileCount(); ++i) {
        const MoVDEntry* e = dir.GetFileByIndex(i);
        out += plat::FormatA("%s\t%u\t%u\n", Narrow(e->GetPath()).c_str(), e->GetKind(), e->GetStoredSize());
    }
}

// A --kind or --key as the last word has no value, so it lands among the positional words and the
// count check fails. Options not given keep PackOptions' defaults.
int Pack(const std::vector<std::string>& args, std::string& err) {
    PackOptions options;
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--inline") {
            options.form = DataForm::kInline;
        } else if ((args[i] == "--kind" || args[i] == "--key") && i + 1 < args.size()) {
            const auto v = ParseNumber(args[i + 1], 0, args[i] == "--kind" ? 3 : 255);
            if (!v) {
                err += kUsage;
                return 2;
            }
            (args[i] == "--kind" ? options.kind : options.key) = *v;
            // Skips the value just consumed.
            ++i;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() != 2) {
        err += kUsage;
        return 2;
    }
    std::string error;
    if (!PackFolder(rest[0], rest[1], options, error)) {
        err += "mvdtool: " + error + "\n";
        return 1;
    }
    return 0;
}

int List(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() != 2) {
        err += kUsage;
        return 2;
    }
    MoVDFile archive;
    if (!OpenArchive(archive, args[1], err)) return 1;
    ListDir(archive.Root(), out);
    return 0;
}

int Extract(const std::vector<std::string>& args, std::string& err) {
    if (args.size() != 4) {
        err += kUsage;
        return 2;
    }
    MoVDFile archive;
    if (!OpenArchive(archive, args[1], err)) return 1;
    // --all takes the fourth word as the target folder instead of an output file.
    if (args[2] == "--all") return ExtractDir(archive.Root(), fs::path(args[3]), err) ? 0 : 1;
    // The lookup skips the first component, which names the archive.
    MoVDEntry* entry = archive.FindEntry(MoString(kVDRootName) + u"\\" + Wide(args[2]));
    if (!entry) {
        err += "mvdtool: " + args[1] + ": no entry " + args[2] + "\n";
        return 1;
    }
    return ExtractEntry(*entry, fs::path(args[3]), err) ? 0 : 1;
}

// The options of find and movie: the last `positional` words are the command's own, and
// before them "--mount" and "--folder" each take the words up to the next option.
struct MountArgs {
    // Archive paths, NAME.mvd:FOLDER specs and the trailing positional words.
    std::vector<std::string> mounts, folders, rest;
};

// For example, "find --mount a.mvd b.mvd --folder a.mvd:snd X" gives mounts a.mvd and b.mvd,
// folders a.mvd:snd and rest X. A word before the first option, or a positional word starting with
// "--", fails, as does a command line with no mounted archive.
bool ParseMountArgs(const std::vector<std::string>& args, size_t positional, MountArgs& out) {
    if (args.size() < 1 + positional) return false;
    const size_t end = args.size() - positional;
    std::vector<std::string>* into = nullptr;
    for (size_t i = 1; i < end; ++i) {
        if (args[i] == "--mount") {
            into = &out.mounts;
        } else if (args[i] == "--folder") {
            into = &out.folders;
        } else if (into) {
            into->push_back(args[i]);
        } else {
            return false;
        }
    }
    for (size_t i = end; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) == 0) return false;
        out.rest.push_back(args[i]);
    }
    return !out.mounts.empty();
}

// Stops at the first archive that cannot be mounted.
bool MountAll(QelVDiskMgr& disks, const std::vector<std::string>& paths, std::string& err) {
    for (const std::string& path : paths) {
        if (!disks.AddVDisk(Wide(path))) {
            err += "mvdtool: " + path + ": missing, unreadable or damaged archive\n";
            return false;
        }
    }
    return true;
}

// A manager that only looks files up.
class LookupMgr : public QelRscMgr {
public:
    // Never loads anything; Find uses only the search-folder lookup.
    QelRscHandle<QelRsc> Load(const MoString&) override { return GetNullRsc(); }
};

int Find(const std::vector<std::string>& args, std::string& out, std::string& err) {
    MountArgs a;
    if (!ParseMountArgs(args, 1, a) || a.folders.empty()) {
        err += kUsage;
        return 2;
    }
    QelVDiskMgr disks;
    if (!MountAll(disks, a.mounts, err)) return 1;
    LookupMgr manager;
    // The spec splits at its first colon. The name before it must match a mounted archive, and the
    // rest becomes a search folder inside it.
    for (const std::string& spec : a.folders) {
        const size_t colon = spec.find(':');
        if (colon == std::string::npos) {
            err += kUsage;
            return 2;
        }
        const std::shared_ptr<MoVDFile> archive = disks.FindVDisk(Wide(spec.substr(0, colon)));
        if (!archive) {
            err += "mvdtool: " + spec.substr(0, colon) + " is not mounted\n";
            return 1;
        }
        manager.AddSearchDir(archive, Wide(spec.substr(colon + 1)));
    }
    const std::optional<QelRscMgr::IndexEntry> hit = manager.FindIndexed(Wide(a.rest[0]));
    if (!hit || !hit->entry) {
        err += "not found\n";
        return 1;
    }
    MoString mounted;
    // Maps the archive that held the hit back to its mount name; it stays empty if no mounted
    // archive matches.
    for (const auto& [name, archive] : disks.GetMounted()) {
        if (archive == hit->archive) mounted = name;
    }
    out += Narrow(mounted) + "\t" + Narrow(hit->folder) + "\t" + Narrow(hit->entry->GetPath()) + "\n";
    return 0;
}

// Takes PATH and OUTFILE as its two positional words and rejects --folder. The movie archive list
// is cleared before registering and again on every return after that.
int Movie(const std::vector<std::string>& args, std::string& err) {
    MountArgs a;
    if (!ParseMountArgs(args, 2, a) || !a.folders.empty()) {
        err += kUsage;
        return 2;
    }
    // The movie files live in the player's heap.
    GSystem kernel;
    QelVDiskMgr disks;
    if (!MountAll(disks, a.mounts, err)) return 1;
    ClearMovieArchives();
    // Each archive is registered by its file name only.
    for (const std::string& path : a.mounts) RegisterMovieArchive(Narrow(GetFileName(Wide(path))).c_str());
    QelMVDGFile* file = OpenMovieFile(a.rest[0].c_str());
    if (!file) {
        err += "mvdtool: " + a.rest[0] + ": not found\n";
        ClearMovieArchives();
        return 1;
    }
    const MoMappedFile* reader = file->Reader();
    const bool written = WriteNativeFile(fs::path(a.rest[1]), reader->GetData(), reader->GetSize());
    // errno is saved before Release so the reported write cause is kept.
    const int error = errno;
    file->Release();
    ClearMovieArchives();
    if (!written) {
        err += "mvdtool: cannot write " + a.rest[1] + ": " + toolfiles::WhyUnwritable(a.rest[1], error) + "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Only regular files are taken, walked recursively and sorted, so the archive order does not
// depend on the directory listing order. Each path is stored relative to the folder with
// backslashes. Any error stops the collection with its cause in error.
bool CollectFolder(const std::string& folder, const PackOptions& options, std::vector<PackEntry>& entries,
                   std::string& error) {
    entries.clear();
    std::error_code ec;
    const fs::path root(folder);
    if (!fs::is_directory(root, ec)) {
        // A missing path and an existing non-folder get different causes.
        error = folder + ": " + (fs::exists(root, ec) ? "not a folder" : "no such folder");
        return false;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) {
        error = "cannot list " + folder;
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        PackEntry e;
        std::string relative = fs::relative(file, root, ec).generic_string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        const std::optional<std::u16string> path = plat::Utf8ToUtf16(relative);
        if (ec || !path) {
            error = "cannot name " + file.string() + " in an archive";
            return false;
        }
        if (!toolfiles::ReadWholeFile(file, &e.bytes)) {
            error = file.string() + ": " + toolfiles::WhyUnreadable(file.string());
            return false;
        }
        e.path = *path;
        e.key = options.key == kPackAutoKey ? KeyForPath(e.path) : uint8_t(options.key);
        if (options.kind != kPackAutoKind) {
            e.kind = uint16_t(options.kind);
        } else {
            // Compress what gets smaller; scramble everything.
            e.kind = kVDStoreGzipXor;
            // For example, a 100-byte file that would store as 120 bytes falls back to plain
            // scrambling. An equal size also falls back.
            if (StoredBytes(e).size() >= e.bytes.size()) e.kind = kVDStoreXor;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

// The archive file is written only after the whole image has been built.
bool PackFolder(const std::string& folder, const std::string& archive, const PackOptions& options, std::string& error) {
    std::vector<PackEntry> entries;
    if (!CollectFolder(folder, options, entries, error)) return false;
    std::vector<uint8_t> image;
    if (!BuildArchive(entries, image, error, 0, options.form)) return false;
    if (!WriteNativeFile(fs::path(archive), image.data(), image.size())) {
        error = "cannot write " + archive + ": " + toolfiles::WhyUnwritable(archive, errno);
        return false;
    }
    return true;
}

int RunMvdTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    // Help is given only when it is the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return 0;
    }
    if (args.empty()) {
        err += kUsage;
        return 2;
    }
    if (args[0] == "pack") return Pack(args, err);
    if (args[0] == "list") return List(args, out, err);
    if (args[0] == "extract") return Extract(args, err);
    if (args[0] == "find") return Find(args, out, err);
    if (args[0] == "movie") return Movie(args, err);
    err += kUsage;
    return 2;
}

}  // namespace mvd
