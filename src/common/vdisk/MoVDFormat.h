#pragma once
// Chunk tags and markers of the ".mvd" archive index and of its index cache. Both are
// chunked (common/file/Chunk.h):
//   [marker chunk: begin marker] [format chunk] [value chunk] [tree chunk: root directory]
//   [marker chunk: end marker]
// A directory chunk holds its name chunk, then directory and entry chunks; an entry chunk
// holds, in order, its name, storage kind, key, optional digest and location chunks.
#include <cstdint>

constexpr uint32_t kVDTagMarker = 0x9c28dac1;
constexpr uint32_t kVDTagFormat = 0x9c28abb1;
constexpr uint32_t kVDTagValue = 0x9c28d001;
constexpr uint32_t kVDTagTree = 0x9c289671;
constexpr uint32_t kVDTagDir = 0x9c289101;
constexpr uint32_t kVDTagDirName = 0x9c289111;
constexpr uint32_t kVDTagEntry = 0x9c289201;
constexpr uint32_t kVDTagEntryName = 0x9c28925a;
constexpr uint32_t kVDTagEntryKind = 0x9c28923b;
constexpr uint32_t kVDTagEntryKey = 0x9c28927c;
constexpr uint32_t kVDTagEntryDigest = 0x9c28929e;
constexpr uint32_t kVDTagEntryLocation = 0x9c2892bd;

constexpr uint32_t kVDArchiveBeginMarker = 0xa85c0601;
// Readers never look at the archive's end marker; the archive tool writes this one.
constexpr uint32_t kVDArchiveEndMarker = 0xa85c0602;
constexpr uint32_t kVDCacheBeginMarker = 0xa91c0651;
constexpr uint32_t kVDCacheEndMarker = 0xa91c0652;
constexpr uint32_t kVDFormatValue = 0x20050923;

// The name of the archive's root directory in the index.
inline constexpr char16_t kVDRootName[] = u"vdisk root";

// Storage kinds of an entry's bytes; any other value is stored plain.
constexpr uint16_t kVDStorePlain = 0;
constexpr uint16_t kVDStoreXor = 1;
constexpr uint16_t kVDStoreGzip = 2;
constexpr uint16_t kVDStoreGzipXor = 3;

constexpr size_t kVDDigestSize = 16;
