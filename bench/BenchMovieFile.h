#pragma once
// Where the movie benchmarks keep the movies they write for the loader to read: TMPDIR, or
// /tmp without it.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Writes the bytes under the file name there and answers the path.
inline std::string WriteBenchFile(const char* name, const std::vector<uint8_t>& bytes) {
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder ? folder : "/tmp") + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
}
