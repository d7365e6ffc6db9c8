#pragma once
// File and folder operations on game paths (see Path.h), with the Windows behaviour the
// client relies on. Every failure returns false (or nothing) and sets the thread's last
// error (process/LastError.h): 2 file not found, 3 folder not found, 5 access denied, 183 already
// exists; an invalid path gives its own code (Path.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct FileStat {
    int64_t size = 0;
    int64_t mtime = 0;    // seconds since 1970-01-01 UTC
    int32_t mtime32 = 0;  // the same as the C runtime's 32-bit stat gives it (wraps after 2038)
    int64_t atime = 0;    // last access, seconds since 1970-01-01 UTC
    bool isDirectory = false;
    bool readOnly = false;  // the owner may not write: the Windows read-only attribute
};

std::optional<FileStat> GetFileStat(std::u16string_view path);
// The size of a file in bytes, or -1.
int64_t GetFileSize(std::u16string_view path);
// The Windows code's test for a file: it opens with "rb". A folder is not a file.
bool FileExists(std::u16string_view path);

// Creates one folder; its parent must exist (else 3) and the name must be free (else 183).
bool CreateDirectory(std::u16string_view path);
// Creates every missing folder on the path; true when the folder exists afterwards.
bool CreateDirectories(std::u16string_view path);

// Deletes a file. Folders (5), read-only files (5) and missing files (2) are refused.
bool DeleteFile(std::u16string_view path);
// Renames or moves a file or folder. An existing target is never replaced (183), whatever
// the case of its name; changing only the case of a name is allowed.
bool MoveFile(std::u16string_view from, std::u16string_view to);
// Renames a file onto `to`, replacing a file of that name, as MoveFileEx with
// MOVEFILE_REPLACE_EXISTING: the target is swapped in one step, so a reader sees the old file
// or the new one, never a mix. An existing target keeps its spelling on disk. A folder, on
// either side, and a read-only target are refused (5).
bool MoveFileReplacing(std::u16string_view from, std::u16string_view to);
// Writes `bytes` as the whole file at `path` so that a failure at any point leaves the
// previous file as it was: they go to "<path>.tmp" beside it (with File's text-mode
// translation when `textMode` is set), which is synced to the disk and then renamed over the
// old file. On failure the temporary file is removed and the last error tells why.
bool WriteFileReplacing(std::u16string_view path, std::string_view bytes, bool textMode);

// Sets or clears the read-only attribute (the owner's write permission).
bool SetFileReadOnly(std::u16string_view path, bool readOnly);
inline bool MakeFileWritable(std::u16string_view path) { return SetFileReadOnly(path, false); }

struct DirEntry {
    std::u16string name;
    bool isDirectory = false;
};
// The entries of a folder without "." and "..", sorted by name ignoring ASCII case. Names on disk
// that are not valid UTF-8 cannot be game paths; they are left out and reported to the
// debugger output.
std::optional<std::vector<DirEntry>> ListDirectory(std::u16string_view path);

// The current folder as a rooted game path with backslashes ("\\home\\me\\game"), so that
// the game's "folder + \\ + name" paths resolve back onto it. Empty when it cannot be named.
std::u16string GetCurrentDirectory();

}  // namespace plat
