#pragma once
// How the tools read a whole file, and what they say about a file they could not read or
// write: the cause in a few words, so that every failure message names the file and why
// ("vegtool: oak.srt: no such file"). Header-only; every tool includes it from the tools
// folder.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>
#include <system_error>

namespace toolfiles {

// The whole file at `path` into `out` (a byte vector or a string); false for a folder, a
// file that cannot be opened or a read that fails (WhyUnreadable says why).
template <class Buffer>
bool ReadWholeFile(const std::filesystem::path& path, Buffer* out) {
    // A folder opens as a stream whose first read throws.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    try {
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return false;
    }
    return !in.bad();
}

// Why `path` cannot be read as a file: "no such file", "a folder, not a file", "the file is
// empty" (when `emptyIsAFault`), or the system's reason.
inline std::string WhyUnreadable(const std::string& path, bool emptyIsAFault = false) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "a folder, not a file";
    if (emptyIsAFault && std::filesystem::file_size(path, ec) == 0 && !ec) return "the file is empty";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return "cannot be read";
    }
    return std::strerror(errno);
}

// Why a file cannot be written at `path`: a folder in the way, a missing folder, or (when the
// caller kept it) the system's error number of the failed write.
inline std::string WhyUnwritable(const std::string& path, int savedErrno = 0) {
    std::error_code ec;
    const std::filesystem::path p(path);
    if (std::filesystem::is_directory(p, ec)) return "a folder is in the way";
    const std::filesystem::path parent = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(parent, ec)) return "no such folder " + parent.string();
    return savedErrno ? std::string(std::strerror(savedErrno)) : std::string("the write failed");
}

}  // namespace toolfiles
