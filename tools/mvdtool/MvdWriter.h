#pragma once
// Builds ".mvd" archive images: the index written by MoVDFile::WriteIndex from a tree of the
// entries, then each entry's stored bytes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/vdisk/MoVDFormat.h"

namespace mvd {

struct PackEntry {
    // Below the archive's root, either separator: "model\\sword.mmf". Stored lower-cased.
    std::u16string path;
    std::vector<uint8_t> bytes;  // the file as it is on disk
    uint16_t kind = kVDStoreGzipXor;
    uint8_t key = 0x5a;
    bool digest = true;  // the MD5 of the file's bytes, else zeros
    // `bytes` are already in their stored form (tests store damaged or multi-member data
    // this way).
    bool storeAsGiven = false;
};

// One gzip member (RFC 1952) holding `bytes`.
std::vector<uint8_t> GzipMember(std::span<const uint8_t> bytes, int level = 6);
// The bytes as the archive stores them for the entry's kind.
std::vector<uint8_t> StoredBytes(const PackEntry& entry);
// A key for a path that is never 0 (a zero key would leave the bytes as they are).
uint8_t KeyForPath(std::u16string_view path);

// A name that can be a file or folder name on any system: not empty, "." or "..", and
// without separators, colons or zeros.
bool IsSafeEntryName(const std::u16string& name);

// The two forms of an entry's data chunk: the offset and size of stored bytes kept after the
// index, or the stored bytes themselves inside the index.
enum class DataForm { kLocation, kInline };

// The whole archive. False, with `error`, for an empty or unsafe name, a name given twice,
// or an archive beyond 4 GiB.
bool BuildArchive(const std::vector<PackEntry>& entries, std::vector<uint8_t>& image, std::string& error,
                  uint32_t archiveValue = 0, DataForm form = DataForm::kLocation);

}  // namespace mvd
