#pragma once
// Fixture archives for the archive tests, built with the archive tool's own code into a
// temporary folder.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/file/MoStreamUtil.h"
#include "common/vdisk/MoVDEntry.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"

namespace archive_test {

// Bytes a test can tell apart: random, or text-like (compressible) when `text` is set.
inline std::vector<uint8_t> SampleBytes(size_t size, uint32_t seed, bool text = false) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = text ? uint8_t("abcde fghij\n"[rng() % 12]) : uint8_t(rng());
    return bytes;
}

inline mvd::PackEntry Entry(std::u16string path, std::vector<uint8_t> bytes, uint16_t kind, uint8_t key = 0x5a) {
    mvd::PackEntry e;
    e.path = std::move(path);
    e.bytes = std::move(bytes);
    e.kind = kind;
    e.key = key;
    return e;
}

inline std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Builds the archive into the folder and returns its game path.
inline std::u16string WriteArchive(const fstest::TempDir& dir, const std::string& name,
                                   const std::vector<mvd::PackEntry>& entries) {
    std::vector<uint8_t> image;
    std::string error;
    if (!mvd::BuildArchive(entries, image, error)) return u"";
    dir.MakeFile(name, AsString(image));
    return dir.Game(std::u16string(name.begin(), name.end()));
}

// The entry's bytes, read and given back to the pool; nothing when the read fails.
inline std::optional<std::vector<uint8_t>> ReadEntry(MoVDEntry* entry) {
    if (!entry) return std::nullopt;
    uint8_t* data = entry->GetData();
    if (!data) return std::nullopt;
    std::vector<uint8_t> bytes(data, data + entry->GetDataSize());
    MoStreamUtil::FreeBuffer(data);
    return bytes;
}

}  // namespace archive_test
