#pragma once
// The one place where the game's Windows paths become Linux paths.
//
// Game code keeps paths as the Windows client wrote them: UTF-16, backslashes or slashes,
// relative to the current folder ("SaveData\\x.mud"), rooted ("\\memory") or on a drive
// ("C:\\game\\Data"). The Windows file system ignores case, and the game's data relies on
// it: a mounted "CBD.mvd" is the file "cbd.mvd". ResolvePath turns such a path into a
// native UTF-8 path:
//   1. separators: both '\\' and '/' split components; empty components and "." vanish;
//   2. ".." removes the component before it, and never climbs above the path's own root
//      (the drive root, "/", or for a relative path its first component's folder);
//   3. a drive letter maps to that drive's configured root (kDefaultDriveRoot unless set);
//   4. the exact path is tried first; on a miss each component is matched against the
//      folder's listing with ASCII and Unicode simple case folding;
//   5. a missing last component keeps the caller's spelling inside the matched folder, so
//      a new file keeps the caller's case.
// When two names in one folder differ only in case, the exact spelling wins, else the name
// that sorts first.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Where a drive letter lands unless SetDriveRoot says otherwise.
inline constexpr std::string_view kDefaultDriveRoot = "/";

// Maps drive `letter` (either case) to a native folder; an empty root restores the default.
void SetDriveRoot(char16_t letter, std::string nativeRoot);
std::string GetDriveRoot(char16_t letter);

enum class PathStatus {
    kFound,          // native names an existing file or folder
    kLeafMissing,    // the folder exists; native is that folder plus the caller's last name
    kFolderMissing,  // a folder on the way is missing or is a file (error 3)
    kInvalid,        // empty, NUL inside, malformed UTF-16, ".." above the root (error set)
    kError,          // the system refused to look (error holds the Windows code)
};

struct ResolvedPath {
    PathStatus status = PathStatus::kInvalid;
    std::string native;  // UTF-8; best effort for kFolderMissing, empty for kInvalid
    bool isDirectory = false;  // for kFound
    uint32_t error = 0;        // Windows code for every status but kFound (2 for kLeafMissing)
};

// Resolves without touching the thread's last error; callers decide what a miss means. An
// invalid path also writes one line to the debugger output.
ResolvedPath ResolvePath(std::u16string_view path);

}  // namespace plat
