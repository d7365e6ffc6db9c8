#pragma once
// Shared by the files of src/platform/fs only.
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/LastError.h"
#include "platform/fs/Path.h"

namespace plat::fsdetail {

// A path split into its native root and UTF-8 components, ".." and "." already applied.
struct ParsedPath {
    bool ok = false;
    uint32_t error = 0;    // for !ok
    std::string root;      // "" for a path relative to the current folder
    std::vector<std::string> parts;
};

ParsedPath ParsePath(std::u16string_view path);
// Resolves the first `count` components of a parsed path.
ResolvedPath ResolveParts(const ParsedPath& parsed, size_t count);
ResolvedPath Resolve(const ParsedPath& parsed);

// Sets the thread's last error and returns false, for `return FailWith(...)`.
inline bool FailWith(uint32_t code) {
    SetLastError(code);
    return false;
}
inline bool FailWithErrno(int err) { return FailWith(Win32ErrorFromErrno(err)); }

// Drops the cached listing of a folder after this layer changed its entries.
void ForgetFolderOf(const std::string& nativePath);

}  // namespace plat::fsdetail
