#pragma once
// One opened ".mvd" archive: its chunked index (common/vdisk/MoVDFormat.h) read into a tree
// of MoVDDir and MoVDEntry, found by path, with each entry's bytes read on demand.
//
// With the index cache on, the tree is also kept in the folder "_cachedir" beside the
// archive, in a file named after the archive, its modification time and its size
// ("model.mvd-1262304000-4096"), so a later start reads one small file instead of walking the
// archive's index; a change of the archive's time or size makes a new cache and removes the
// old ones.
//
// The entry chunk's last sub-chunk comes in two forms, and Open reads both: two 32-bit values
// (offset and stored size of bytes kept after the index), or the entry's stored bytes
// themselves, inline, running to the end of the entry chunk. It is a location when it is
// exactly 8 bytes and names a range inside the file that lies wholly after the tree chunk;
// anything else is inline. The index cache always holds locations, so an archive of either
// form reopens from its cache with the same entries.
//
// Mounted archives are held by shared ownership (std::shared_ptr): the mount table, the
// resource managers' folders and indexes, the list OpenDataFile searches and every reader
// over an entry each keep a reference, so an unmount never takes a tree away under a read.
//
// The tree is built by Open before any lookup and not changed afterwards; lookups take no
// lock. An index that does not hold together (a chunk size below 8 or beyond its parent, an
// entry whose bytes lie beyond the end of the file, a wrong begin marker) fails Open with a
// log line, and nothing is ever read outside the file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "common/file/MoMappedFile.h"
#include "common/io/ByteReader.h"
#include "common/io/ByteWriter.h"
#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "common/vdisk/MoVDDir.h"
#include "common/vdisk/MoVDEntry.h"

struct Chunk;

class MoVDFile : public std::enable_shared_from_this<MoVDFile> {
public:
    // Directories nested deeper than this make an index damaged.
    static constexpr int kMaxDirDepth = 256;

    MoVDFile();
    ~MoVDFile();
    MoVDFile(const MoVDFile&) = delete;
    MoVDFile& operator=(const MoVDFile&) = delete;

    // Opens the archive and builds the tree; an archive already open under this path is
    // kept. False (with a log line) and empty when the file is missing or unreadable or its
    // index is damaged.
    bool Open(const MoString& path);
    // Why the last Open failed ("cannot be opened", "a folder, not an archive", "damaged
    // index: ..."); empty after one that succeeded.
    const std::string& OpenError() const { return openError_; }
    // Forgets the tree and the path; the root stays, empty.
    void Clear();

    // "x\\model/Sword.MMF": lower-cased, both separators, empty components dropped; the
    // first component names the archive and is skipped, unless it is the only one (then the
    // entry is looked up in the root).
    MoVDEntry* FindEntry(const MoString& path) const;
    // Backslashes only; the first component is skipped; a single component is the root.
    MoVDDir* FindDir(const MoString& path) const;

    MoVDDir& Root() { return *root_; }
    const MoVDDir& Root() const { return *root_; }
    const MoString& GetPath() const { return path_; }
    uint32_t GetArchiveValue() const { return archiveValue_; }
    void SetArchiveValue(uint32_t value) { archiveValue_ = value; }
    // Entry chunks read by the last Open, and MoVDEntry objects alive.
    uint32_t GetParsedEntryCount() const { return parsedEntries_; }
    uint32_t GetLiveEntryCount() const { return liveEntries_.load(); }
    // Serialises the reads of scrambled and compressed entries of this archive.
    QelThreadLock& ReadLock() { return readLock_; }

    // The tree as an index image: the marker, format, value, tree and end-marker chunks, each
    // directory's sub-directories before its entries, every entry with all five sub-chunks.
    // The archive tool writes archives with it, the cache is written with it. With
    // `inlineBytes`, each entry's last sub-chunk holds the bytes it gives for the entry
    // instead of the entry's location (the archive tool's inline form).
    using InlineBytes = std::function<std::span<const uint8_t>(const MoVDEntry&)>;
    void WriteIndex(ByteWriter& out, uint32_t beginMarker, uint32_t endMarker,
                    const InlineBytes& inlineBytes = nullptr) const;

    static void SetIndexCacheEnabled(bool on);
    static bool IsIndexCacheEnabled();
    // The index cache's path for an archive of that modification time and size.
    static MoString IndexCachePath(const MoString& archivePath, int64_t modifiedTime, int64_t size);

private:
    friend class MoVDEntry;

    struct IndexWalk;
    bool ReadArchiveIndex(bool& opened, std::string& error);
    bool ParseIndex(ByteReader bytes, bool cache, uint64_t archiveSize, std::string& error);
    bool ParseTree(ByteReader body, IndexWalk& walk);
    bool ParseDir(Chunk& dir, MoVDDir* parent, int depth, IndexWalk& walk);
    bool ParseEntry(Chunk& entry, MoVDDir& dir, IndexWalk& walk);
    bool ReadCache(const MoString& cachePath, uint64_t archiveSize);
    void WriteCache(const MoString& cachePath) const;
    void ResetTree();

    std::atomic<uint32_t> liveEntries_{0};
    std::unique_ptr<MoVDDir> root_;
    MoString path_;
    std::string openError_;
    uint32_t archiveValue_ = 0;
    uint32_t parsedEntries_ = 0;
    MoMappedFile indexReader_;
    QelThreadLock readLock_;
};
