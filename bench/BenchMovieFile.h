#pragma once
// Movies the SWF writer made for a benchmark, written to the temporary folder (TMPDIR, else
// /tmp) for the loader to read as a file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

inline std::string WriteBenchMovie(const char* fileName, const std::vector<uint8_t>& bytes) {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + fileName;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
}
