#pragma once
// Helpers for tests that compare log files byte for byte.
#include <string>
#include <vector>

#include "common/string/MoString.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/sync/Sync.h"

// A folder of the test's own under the current folder, emptied of the named files at the end.
struct LogFolder {
    explicit LogFolder(const MoString& name) : path(u"log_tests\\" + name + u"\\") {
        plat::CreateDirectories(path);
    }
    ~LogFolder() {
        for (const MoString& f : files) plat::DeleteFile(path + f);
    }
    MoString File(const MoString& name) {
        files.push_back(name);
        return path + name;
    }
    MoString path;
    std::vector<MoString> files;
};

inline std::vector<uint8_t> ReadBytes(const MoString& path) {
    std::vector<uint8_t> bytes;
    plat::File f;
    if (!f.Open(path, "rb")) return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = f.Read(chunk, 1, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
}

// The bytes of a log file holding `text`: the byte-order mark, then each unit little-endian.
inline std::vector<uint8_t> Utf16LeFile(const MoString& text) {
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

inline MoString ThreadTag() { return FormatString(u"(%u)", plat::GetCurrentThreadId()); }
