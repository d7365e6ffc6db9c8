/*
 * Implements the game's file operations on POSIX calls while keeping the Windows results the
 * client expects. Each operation first turns a game path into a native one through ResolvePath or
 * the fsdetail parse and resolve helpers, which find names without regard to case. Failures go
 * through FailWith or FailWithErrno, which record the thread's last error. Operations that add,
 * remove or rename a name then call ForgetFolderOf on the folders involved, so the cached listings
 * used for case-blind lookups are read again.
 */
#include "platform/fs/FileSystem.h"
#include "platform/fs/WindowsDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/fs/File.h"
#include "platform/process/LastError.h"
#include "platform/fs/PathInternal.h"
#include "platform/process/Process.h"
#include "platform/text/Unicode.h"

namespace plat {
namespace {

using fsdetail::FailWith;
using fsdetail::FailWithErrno;

// Resolves a path that must name something that exists.
bool ResolveExisting(std::u16string_view path, ResolvedPath* out) {
    *out = ResolvePath(path);
    // FailWith records the resolver's error and supplies the failure result, so a missing or
    // invalid path returns false.
    return out->status == PathStatus::kFound || FailWith(out->error);
}

// The trailing slash is kept, so "dir/Old.txt" gives "dir/" and a name can be appended directly; a
// path without a slash gives an empty parent, the current folder.
std::string ParentOf(const std::string& native) {
    const size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return native.substr(0, slash + 1);
}

// Moves without replacing: the kernel's no-replace rename, or on file systems without it a
// hard link (which refuses an existing name) for files and a checked rename for folders.
int RenameNoReplace(const std::string& from, const std::string& to) {
    // EINVAL or ENOSYS mean the file system or kernel lacks RENAME_NOREPLACE, and only then is the
    // fallback tried; any other error, EEXIST included, is returned as it is.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link fails with EEXIST when the target name exists, which gives the no-replace check in
        // the same call; the old name is removed afterwards.
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        ::unlink(from.c_str());
        return 0;
    }
    // lstat rather than stat, so a dangling symbolic link at the target also counts as taken.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Device and inode equal means one file under two names; MoveFile uses this to tell a case-only
// rename from a real, different target.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The mode 0777 is narrowed by the process umask; the parent folder gained a name, so its cached
// listing is dropped.
bool MakeDirectory(const std::string& native) {
    if (::mkdir(native.c_str(), 0777) != 0) return FailWithErrno(errno);
    fsdetail::ForgetFolderOf(native);
    return true;
}

}  // namespace

std::optional<FileStat> GetFileStat(std::u16string_view path) {
    ResolvedPath where;
    if (!ResolveExisting(path, &where)) return std::nullopt;
    struct stat st;
    if (::stat(where.native.c_str(), &st) != 0) {
        FailWithErrno(errno);
        return std::nullopt;
    }
    FileStat out;
    out.size = int64_t(st.st_size);
    out.mtime = int64_t(st.st_mtim.tv_sec);
    // Keeps the low 32 bits read as signed: a time of 2147483648 seconds becomes -2147483648.
    out.mtime32 = int32_t(uint32_t(uint64_t(out.mtime)));
    out.atime = int64_t(st.st_atim.tv_sec);
    out.isDirectory = S_ISDIR(st.st_mode);
    // Only the owner's write bit counts: a file writable by its group alone still reports
    // read-only.
    out.readOnly = !(st.st_mode & S_IWUSR);
    return out;
}

int64_t GetFileSize(std::u16string_view path) {
    const auto st = GetFileStat(path);
    if (!st) return -1;
    // A folder has no size here; asking for one gives access denied (5).
    if (st->isDirectory) {
        FailWith(kErrorAccessDenied);
        return -1;
    }
    return st->size;
}

bool FileExists(std::u16string_view path) {
    // The test is an open for reading, so a file that exists but cannot be opened also counts as
    // absent.
    File f;
    return f.Open(path, "rb");
}

bool CreateDirectory(std::u16string_view path) {
    const ResolvedPath where = ResolvePath(path);
    // kLeafMissing means only the last part is missing and its parent exists; any other failure,
    // such as a missing parent (3), is passed through.
    if (where.status == PathStatus::kFound) return FailWith(kErrorAlreadyExists);
    if (where.status != PathStatus::kLeafMissing) return FailWith(where.error);
    return MakeDirectory(where.native);
}

bool CreateDirectories(std::u16string_view path) {
    const fsdetail::ParsedPath parsed = fsdetail::ParsePath(path);
    // Each prefix is resolved in turn, from the root alone (count 0) to the full path, so "a\b\c"
    // tries the root, a, a\b and a\b\c and creates each one that is missing.
    for (size_t count = 0; count <= parsed.parts.size(); ++count) {
        const ResolvedPath where = fsdetail::ResolveParts(parsed, count);
        const bool last = count == parsed.parts.size();
        if (where.status == PathStatus::kFound) {
            // A file in the way is "already exists" (183) as the last part, and "folder not found"
            // (3) earlier, where the path cannot continue.
            if (!where.isDirectory) return FailWith(last ? kErrorAlreadyExists : kErrorPathNotFound);
            continue;
        }
        if (where.status != PathStatus::kLeafMissing) return FailWith(where.error);
        // Another thread or process may create the same folder meanwhile; that is success.
        if (!MakeDirectory(where.native) && GetLastError() != kErrorAlreadyExists) return false;
    }
    return true;
}

bool DeleteFile(std::u16string_view path) {
    ResolvedPath where;
    if (!ResolveExisting(path, &where)) return false;
    struct stat st;
    // stat follows symbolic links, so the checks look at the link's target while unlink removes
    // the link itself.
    if (::stat(where.native.c_str(), &st) != 0) return FailWithErrno(errno);
    // Windows keeps read-only files from being deleted; the client clears the attribute first.
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return FailWith(kErrorAccessDenied);
    if (::unlink(where.native.c_str()) != 0) return FailWithErrno(errno);
    fsdetail::ForgetFolderOf(where.native);
    return true;
}

bool MoveFile(std::u16string_view from, std::u16string_view to) {
    ResolvedPath source;
    if (!ResolveExisting(from, &source)) return false;
    // The target is parsed and resolved separately, so its last part keeps the caller's spelling
    // even where the resolved native path carries the spelling on disk.
    const fsdetail::ParsedPath targetPath = fsdetail::ParsePath(to);
    const ResolvedPath target = fsdetail::Resolve(targetPath);
    std::string destination;
    if (target.status == PathStatus::kFound) {
        // The target names the source itself: a change of case only, which Windows allows.
        if (targetPath.parts.empty() || !SameFile(source.native, target.native)) {
            return FailWith(kErrorAlreadyExists);
        }
        // Found parent plus the requested spelling: moving "Save.dat" to "SAVE.DAT" resolves the
        // target to ".../Save.dat", so destination becomes ".../SAVE.DAT" and the rename changes
        // only the case.
        destination = ParentOf(target.native) + targetPath.parts.back();
        // Same spelling on both sides: Windows reports success without change, and so does this.
        if (destination == source.native) return true;
        if (::rename(source.native.c_str(), destination.c_str()) != 0) return FailWithErrno(errno);
    } else if (target.status == PathStatus::kLeafMissing) {
        destination = target.native;
        // The name was free when it was resolved; RenameNoReplace checks again in the same step as
        // the move.
        if (const int err = RenameNoReplace(source.native, destination)) return FailWithErrno(err);
    } else {
        return FailWith(target.error);
    }
    // Both folders' cached listings are dropped: one lost a name and the other gained one.
    fsdetail::ForgetFolderOf(source.native);
    fsdetail::ForgetFolderOf(destination);
    return true;
}

bool MoveFileReplacing(std::u16string_view from, std::u16string_view to) {
    ResolvedPath source;
    if (!ResolveExisting(from, &source)) return false;
    // Only files move this way; a folder source is refused before rename sees it.
    if (source.isDirectory) return FailWith(kErrorAccessDenied);
    const ResolvedPath target = ResolvePath(to);
    if (target.status == PathStatus::kFound) {
        if (target.isDirectory) return FailWith(kErrorAccessDenied);
        struct stat st;
        if (::stat(target.native.c_str(), &st) != 0) return FailWithErrno(errno);
        // POSIX rename would replace a file whatever its mode, so the Windows refusal of a
        // read-only target is checked here.
        if (!(st.st_mode & S_IWUSR)) return FailWith(kErrorAccessDenied);
    } else if (target.status != PathStatus::kLeafMissing) {
        return FailWith(target.error);
    }
    // When the target exists, target.native is its spelling on disk, so the replaced file keeps
    // that spelling.
    if (::rename(source.native.c_str(), target.native.c_str()) != 0) return FailWithErrno(errno);
    fsdetail::ForgetFolderOf(source.native);
    fsdetail::ForgetFolderOf(target.native);
    return true;
}

bool WriteFileReplacing(std::u16string_view path, std::string_view bytes, bool textMode) {
    // The temporary file sits in the target's own folder, so the final rename does not cross file
    // systems.
    const std::u16string temp = std::u16string(path) + u".tmp";
    bool ok;
    {
        File file;
        if (!file.Open(temp, textMode ? "wt" : "wb")) return false;
        // Sync before the rename, so the new name never points at data not yet on disk; Close runs
        // even after a failed write and its failure also counts.
        ok = file.Write(bytes.data(), 1, bytes.size()) == bytes.size() && file.Sync();
        ok = file.Close() && ok;
    }
    if (ok && MoveFileReplacing(temp, path)) return true;
    // Taken before DeleteFile, which may set its own last error; when no code was set, EIO is
    // reported instead.
    const uint32_t error = GetLastError();
    DeleteFile(temp);
    return error != kErrorSuccess ? FailWith(error) : FailWithErrno(EIO);
}

bool SetFileReadOnly(std::u16string_view path, bool readOnly) {
    ResolvedPath where;
    if (!ResolveExisting(path, &where)) return false;
    struct stat st;
    if (::stat(where.native.c_str(), &st) != 0) return FailWithErrno(errno);
    // Only the permission bits are kept. Read-only clears all three write bits while writable
    // restores only the owner's, so 0644 goes to 0444 and back to 0644, but 0664 comes back as
    // 0644.
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(where.native.c_str(), mode) != 0) return FailWithErrno(errno);
    return true;
}

std::optional<std::vector<DirEntry>> ListDirectory(std::u16string_view path) {
    ResolvedPath where;
    if (!ResolveExisting(path, &where)) return std::nullopt;
    if (!where.isDirectory) {
        FailWith(kErrorPathNotFound);
        return std::nullopt;
    }
    DIR* d = ::opendir(where.native.c_str());
    if (!d) {
        FailWithErrno(errno);
        return std::nullopt;
    }
    // Keys are upper-cased only for a-z, and ties fall back to the exact name, so "b", "A", "a"
    // come out as "A", "a", "b".
    std::vector<std::pair<std::u16string, DirEntry>> keyed;  // (upper-cased key, entry)
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        auto wide = Utf8ToUtf16(name);
        if (!wide) {
            OutputDebugStringA("[plat::ListDirectory] skipped a name that is not UTF-8 in " + where.native + "\n");
            continue;
        }
        DirEntry entry;
        entry.name = std::move(*wide);
        // d_type spares a stat per entry; file systems that report DT_UNKNOWN, and symbolic links,
        // need stat to learn whether the entry is or points to a folder.
        if (e->d_type == DT_DIR) {
            entry.isDirectory = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            const std::string full = where.native + "/" + std::string(name);
            entry.isDirectory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        std::u16string key = entry.name;
        for (char16_t& c : key) {
            if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        }
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    ::closedir(d);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    std::vector<DirEntry> out;
    out.reserve(keyed.size());
    for (auto& [key, entry] : keyed) out.push_back(std::move(entry));
    return out;
}

std::u16string GetCurrentDirectory() {
    std::string dir = GetCurrentDirectoryUtf8();
    // "/home/me/game" becomes "\home\me\game", which ParsePath reads as rooted at "/" again.
    std::replace(dir.begin(), dir.end(), '/', '\\');
    auto wide = Utf8ToUtf16(dir);
    if (!wide) {
        FailWith(kErrorInvalidName);
        return {};
    }
    return *wide;
}

std::u16string GetWindowsDirectory() { return std::u16string(kWindowsDirectory); }

}  // namespace plat
