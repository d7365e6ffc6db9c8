/*
 * Reads an archive's chunked index into the tree of MoVDDir and MoVDEntry objects, and writes that
 * tree back out as an index image for the cache or the archive tool. Open tries the cache file
 * named after the archive's time and size first. Failing that, it reads the index from a mapping
 * or a stream through ReadArchiveIndex, then writes a fresh cache. ParseIndex walks the top-level
 * chunks and hands the tree chunk down through ParseTree, ParseDir and ParseEntry, which share one
 * IndexWalk holding the archive size, the index base, the tree's end and the first error. Any
 * failure leaves only an empty root.
 */
#include "common/vdisk/MoVDFile.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "common/file/Chunk.h"
#include "common/file/MoFileStream.h"
#include "common/log/WriteLibLog.h"
#include "common/vdisk/MoVDFormat.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"
#include "platform/text/WideString.h"

namespace {

// Process-wide switch read by every Open; atomic, so setting it on one thread while another opens
// is not a data race.
std::atomic<bool> g_indexCache{false};

constexpr char16_t kCacheFolder[] = u"_cachedir";

// Splits at the separators, dropping empty components.
MoStringVector Components(const MoString& path, bool slashesSeparate) {
    // Example: "x\\\\model/a.mmf" with slashes separating gives {"x", "model", "a.mmf"}; the
    // doubled backslash yields no empty part.
    MoStringVector parts;
    MoString part;
    for (char16_t c : path) {
        if (c == u'\\' || (slashesSeparate && c == u'/')) {
            if (!part.empty()) parts.push_back(std::move(part));
            // A moved-from string is valid but unspecified, so it is cleared before the next
            // component is built in it.
            part.clear();
        } else {
            part += c;
        }
    }
    // The last component has no separator after it and is pushed here.
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// The folder part of a path, its last separator included ("" for a bare name).
MoString FolderOf(const MoString& path) {
    // Either separator counts: "C:\\g/model.mvd" gives "C:\\g/", and NameOf gives "model.mvd".
    const size_t at = path.find_last_of(u"\\/");
    return at == MoString::npos ? MoString() : path.substr(0, at + 1);
}

MoString NameOf(const MoString& path) {
    const size_t at = path.find_last_of(u"\\/");
    return at == MoString::npos ? path : path.substr(at + 1);
}

// Cache files of earlier versions of the archive: its name, a hyphen, then time and size.
void DeleteStaleCaches(const MoString& archivePath) {
    // Example: "C:\\g\\model.mvd" lists "C:\\g\\_cachedir" and removes files whose names begin
    // "model.mvd-", compared without regard to case.
    const MoString folder = FolderOf(archivePath) + kCacheFolder;
    const MoString prefix = NameOf(archivePath) + u"-";
    const auto listing = plat::ListDirectory(folder);
    if (!listing) return;
    // Open calls this only when the current cache file is absent, so every match belongs to
    // another time or size.
    for (const plat::DirEntry& e : *listing) {
        if (e.isDirectory || e.name.size() < prefix.size()) continue;
        if (plat::u16icmp(std::u16string_view(e.name).substr(0, prefix.size()), prefix) != 0) continue;
        const MoString stale = folder + u"\\" + e.name;
        plat::MakeFileWritable(stale);
        plat::DeleteFile(stale);
    }
}

// Writes the directory's name chunk, then its sub-directories recursively, then each entry with
// its five sub-chunks; every Begin is closed by the matching End.
void WriteDir(ChunkWriter& w, const MoVDDir& dir, const MoString& name, const MoVDFile::InlineBytes& inlineBytes) {
    w.Begin(kVDTagDir);
    w.Begin(kVDTagDirName);
    WriteStringZ16(w.Out(), name);
    w.End();
    for (size_t i = 0; i < dir.GetDirCount(); ++i) {
        const MoVDDir* sub = dir.GetDirByIndex(i);
        WriteDir(w, *sub, sub->GetName(), inlineBytes);
    }
    for (size_t i = 0; i < dir.GetFileCount(); ++i) {
        const MoVDEntry* e = dir.GetFileByIndex(i);
        w.Begin(kVDTagEntry);
        w.Begin(kVDTagEntryName);
        WriteStringZ16(w.Out(), e->GetName());
        w.End();
        w.Begin(kVDTagEntryKind);
        w.Out().U16(e->GetKind());
        w.End();
        w.Begin(kVDTagEntryKey);
        w.Out().U8(e->GetKey());
        w.End();
        w.Begin(kVDTagEntryDigest);
        w.Out().Raw(e->GetDigest().data(), e->GetDigest().size());
        w.End();
        w.Begin(kVDTagEntryLocation);
        // With inlineBytes the caller's bytes fill the location chunk; otherwise it gets 8 bytes
        // of offset and stored size, which ParseEntry reads back as a location.
        if (inlineBytes) {
            const std::span<const uint8_t> bytes = inlineBytes(*e);
            w.Out().Raw(bytes.data(), bytes.size());
        } else {
            w.Out().U32(e->GetOffset());
            w.Out().U32(e->GetStoredSize());
        }
        w.End();
        w.End();
    }
    w.End();
}

}  // namespace

// State for one ParseIndex call, passed by reference down the whole recursive walk.
struct MoVDFile::IndexWalk {
    uint64_t archiveSize = 0;
    // The index bytes begin at the start of the file: offsets of inline entry bytes are
    // their distance from here.
    const uint8_t* base = nullptr;
    // Where the archive's tree chunk ends; locations name bytes after it.
    uint64_t treeEnd = 0;
    bool cache = false;
    std::string error;

    // Keeps only the first reason, so outer levels that fail again do not overwrite the real
    // cause; returns false so callers can return it directly.
    bool Fail(std::string reason) {
        if (error.empty()) error = std::move(reason);
        return false;
    }
    // A structural fault in a chunk walk.
    bool Fail(const ChunkReader& walk, const MoString& where) {
        return Fail(walk.Error() + " in \"" + plat::Utf16ToUtf8Lossy(where) + "\"");
    }
};

// An empty root exists from construction, so Root() and the lookups always have a directory.
MoVDFile::MoVDFile() { ResetTree(); }

MoVDFile::~MoVDFile() {
    indexReader_.Close();
    root_.reset();
}

void MoVDFile::SetIndexCacheEnabled(bool on) { g_indexCache.store(on); }
bool MoVDFile::IsIndexCacheEnabled() { return g_indexCache.load(); }

// Example: "C:\\g\\model.mvd" with time 1262304000 and size 4096 gives
// "C:\\g\\_cachedir\\model.mvd-1262304000-4096"; FolderOf keeps the trailing separator, so the two
// strings join directly.
MoString MoVDFile::IndexCachePath(const MoString& archivePath, int64_t modifiedTime, int64_t size) {
    return FormatString(u"%s%s\\%s-%lld-%lld", FolderOf(archivePath), kCacheFolder, NameOf(archivePath),
                        modifiedTime, size);
}

void MoVDFile::ResetTree() {
    root_.reset();
    root_ = std::make_unique<MoVDDir>(*this, nullptr, kVDRootName);
    archiveValue_ = 0;
    parsedEntries_ = 0;
}

void MoVDFile::Clear() {
    indexReader_.Close();
    ResetTree();
    path_.clear();
}

bool MoVDFile::Open(const MoString& path) {
    // The same non-empty path returns at once without rereading. A failed Open has cleared path_,
    // so retrying it does read again.
    if (!path_.empty() && path == path_) return true;
    Clear();
    path_ = path;
    openError_.clear();

    // Without the archive's status no cache is used or written; the archive itself is still
    // read.
    const std::optional<plat::FileStat> stat = plat::GetFileStat(path);
    // With no stat the archive is still read below, but no cache is used.
    if (stat && stat->isDirectory) {
        WriteLibLog(u"[MoVDFile::Open] %s cannot be opened", path);
        Clear();
        openError_ = "a folder, not an archive";
        return false;
    }
    MoString cachePath;
    if (stat && IsIndexCacheEnabled()) {
        cachePath = IndexCachePath(path, stat->mtime, stat->size);
        // A cache that exists but does not parse falls through to the archive read, and WriteCache
        // then replaces it.
        if (!plat::FileExists(cachePath))
            DeleteStaleCaches(path);
        else if (ReadCache(cachePath, uint64_t(stat->size)))
            return true;
    }
    std::string error;
    bool opened = false;
    // opened tells a file that could not be opened apart from one whose index is damaged, and
    // picks the log line and openError_.
    if (!ReadArchiveIndex(opened, error)) {
        if (!opened)
            WriteLibLog(u"[MoVDFile::Open] %s cannot be opened", path);
        else
            WriteLibLog(u"[MoVDFile::Open] %s: damaged index: %hs", path, error);
        Clear();
        openError_ = opened ? "damaged index: " + error : std::string("cannot be opened");
        return false;
    }
    // The cache is written only from a tree that was read successfully from the archive.
    if (!cachePath.empty()) WriteCache(cachePath);
    return true;
}

bool MoVDFile::ReadArchiveIndex(bool& opened, std::string& error) {
    opened = false;
    if (indexReader_.OpenRange(path_, u"rbR", 0, 0)) {
        opened = true;
        // The tree keeps names and 32-bit offsets, not pointers into the mapping, so the mapping
        // can be closed once parsing ends.
        const bool ok = ParseIndex(ByteReader(indexReader_.GetData(), indexReader_.GetSize()), false,
                                   indexReader_.GetFileSize(), error);
        indexReader_.Close();
        return ok;
    }
    // No mapping: read the chunks that make up the index through the C runtime instead.
    MoFileStream file;
    if (!file.Open(path_, u"rbR")) {
        error = "the file cannot be opened";
        return false;
    }
    opened = true;
    const int64_t length = file.Length();
    MoChunkHeader h;
    // Marker, format and value chunks are skipped unchecked here; ParseIndex checks them.
    for (int i = 0; i < 3; ++i) {
        if (!file.ReadChunkHeader(h) || !file.SkipChunkData(h.size)) {
            error = "the header chunks are missing or damaged";
            return false;
        }
    }
    // Only a tree chunk is skipped whole. Otherwise the extent ends just after the fourth header
    // read, which ParseIndex then treats as having no tree.
    if (file.ReadChunkHeader(h) && h.tag == kVDTagTree && !file.SkipChunkData(h.size)) {
        error = "the tree chunk runs past the end of the file";
        return false;
    }
    // Clamped to the file's length so the buffer never asks for bytes past the end.
    const int64_t extent = std::min(file.Tell(), length);
    std::vector<uint8_t> index(size_t(extent > 0 ? extent : 0));
    if (extent < 0 || file.Seek(0, 0) != 0 || file.Read(index.data(), 1, index.size()) != index.size()) {
        error = "the index cannot be read";
        return false;
    }
    // archiveSize is the whole file's length, not the buffer's, so locations after the index are
    // checked against the file.
    return ParseIndex(ByteReader(index.data(), index.size()), false, uint64_t(length), error);
}

bool MoVDFile::ParseIndex(ByteReader bytes, bool cache, uint64_t archiveSize, std::string& error) {
    IndexWalk walk;
    walk.archiveSize = archiveSize;
    walk.base = bytes.Data();
    walk.cache = cache;
    ResetTree();
    ChunkReader top(bytes);
    Chunk c;
    // Distinct begin markers keep an archive from being parsed as a cache, and a cache from being
    // parsed as an archive.
    const uint32_t beginMarker = cache ? kVDCacheBeginMarker : kVDArchiveBeginMarker;
    bool ok = top.Expect(kVDTagMarker, c);
    if (ok && c.body.U32() != beginMarker) {
        // U32 has already advanced the body, so At<uint32_t>(0) rereads the marker for the
        // message.
        walk.Fail(plat::FormatA("begin marker 0x%08x instead of 0x%08x", c.body.At<uint32_t>(0), beginMarker));
        ok = false;
    }
    ok = ok && top.Expect(kVDTagFormat, c);
    // The cache needs the value tag; in an archive any third chunk supplies the value.
    ok = ok && (cache ? top.Expect(kVDTagValue, c) : top.Next(c));
    if (ok) {
        archiveValue_ = c.body.U32();
        // Ok turns false when the body is shorter than 4 bytes.
        if (!c.body.Ok()) ok = walk.Fail("the value chunk holds no value");
    }
    if (ok) {
        // The archive's tree chunk is optional: an archive that ends after its header chunks,
        // or goes on with any other chunk, has no entries. The cache always has its tree.
        const bool more = bytes.Size() - top.Offset() >= kChunkHeaderSize;
        const bool hasTree = cache || (more && bytes.At<uint32_t>(top.Offset()) == kVDTagTree);
        if (hasTree) {
            ok = top.Expect(kVDTagTree, c);
            if (ok) {
                // Measured from base; ParseEntry accepts an 8-byte location only when it starts at
                // or after this point.
                walk.treeEnd = uint64_t(c.body.Data() - walk.base) + c.body.Size();
                ok = ParseTree(c.body, walk);
            }
        }
    }
    if (ok && cache) {
        ok = top.Expect(kVDTagMarker, c);
        if (ok && c.body.U32() != kVDCacheEndMarker) ok = walk.Fail("wrong end marker");
    }
    if (!ok) {
        // Errors raised by top itself, such as an Expect meeting the wrong tag, are recorded only
        // if nothing deeper failed first.
        if (top.Failed()) walk.Fail(top.Error());
        error = walk.error.empty() ? std::string("damaged") : walk.error;
        // A failed parse never leaves a partial tree behind.
        ResetTree();
    }
    return ok;
}

bool MoVDFile::ParseTree(ByteReader body, IndexWalk& walk) {
    ChunkReader in(body);
    Chunk dir;
    // An empty tree body or a first chunk that is not a directory gives no entries; chunks after
    // the first directory are ignored.
    if (!in.Next(dir)) return in.Failed() ? walk.Fail(in, u"the tree") : true;
    if (dir.tag != kVDTagDir) return true;
    return ParseDir(dir, nullptr, 0, walk);
}

bool MoVDFile::ParseDir(Chunk& chunk, MoVDDir* parent, int depth, IndexWalk& walk) {
    const MoString where = parent ? parent->GetPath() : MoString(kVDRootName);
    // The root is at depth 0, so depths up to 256 are accepted; this bounds the recursion on
    // hostile nesting.
    if (depth > kMaxDirDepth) return walk.Fail("directories nested too deep in \"" + plat::Utf16ToUtf8Lossy(where) + "\"");
    ChunkReader in(chunk.body);
    Chunk c;
    if (!in.Next(c)) return in.Failed() ? walk.Fail(in, where) : true;
    // A directory without its name chunk is left out with what it holds.
    if (c.tag != kVDTagDirName) return true;
    const MoString name = ReadStringZ16(c.body);
    MoVDDir* dir = nullptr;
    // Only a top-level directory with the root's name becomes root_; a top-level directory with
    // any other name is added under the root.
    if (!parent && name == kVDRootName) {
        dir = root_.get();
    } else {
        MoVDDir& into = parent ? *parent : *root_;
        const MoString lower = ToLowerString(name);
        // Lower-cased to match FindEntry and FindDir, which lower-case the path they search for.
        dir = into.AddDir(lower);
        // A name given twice: the contents go into the directory already there.
        if (!dir) dir = into.FindDir(lower);
        // Neither added nor found: the directory and its contents are skipped without an error.
        if (!dir) return true;
    }
    while (in.Next(c)) {
        if (c.tag == kVDTagDir) {
            if (!ParseDir(c, dir, depth + 1, walk)) return false;
        } else if (c.tag == kVDTagEntry) {
            // Counted before parsing, so entries that are left out still count.
            ++parsedEntries_;
            if (!ParseEntry(c, *dir, walk)) return false;
        }
    }
    return in.Failed() ? walk.Fail(in, dir->GetPath()) : true;
}

bool MoVDFile::ParseEntry(Chunk& chunk, MoVDDir& dir, IndexWalk& walk) {
    ChunkReader in(chunk.body);
    Chunk c;
    // Each required sub-chunk in its place, with its whole value; an entry that lacks one is
    // left out.
    auto next = [&](uint32_t tag) { return in.Next(c) && c.tag == tag; };
    // in.Failed separates a structural fault, which fails Open, from a missing or misplaced
    // sub-chunk, which only leaves the entry out.
    if (!next(kVDTagEntryName)) return in.Failed() ? walk.Fail(in, dir.GetPath()) : true;
    const MoString name = ReadStringZ16(c.body);
    if (!next(kVDTagEntryKind)) return in.Failed() ? walk.Fail(in, dir.GetPath() + name) : true;
    const uint16_t kind = c.body.U16();
    // Ok is false when the kind body is shorter than 2 bytes.
    if (!c.body.Ok() || !next(kVDTagEntryKey)) return in.Failed() ? walk.Fail(in, dir.GetPath() + name) : true;
    const uint8_t key = c.body.U8();
    if (!c.body.Ok() || !in.Next(c)) return in.Failed() ? walk.Fail(in, dir.GetPath() + name) : true;
    MoVDEntry::Digest digest{};
    if (c.tag == kVDTagEntryDigest) {
        // A digest body shorter than 16 bytes leaves the entry out.
        c.body.Bytes(digest.data(), digest.size());
        if (!c.body.Ok() || !in.Next(c)) return in.Failed() ? walk.Fail(in, dir.GetPath() + name) : true;
    }
    if (c.tag != kVDTagEntryLocation) return true;
    uint64_t offset = 0, size = 0;
    // Example: treeEnd 1000 and archiveSize 5000. Offset 1200 with size 300 is a location; offset
    // 500 fails the test, so those 8 bytes are the entry's inline bytes.
    const bool location = c.body.Size() == 8 && [&] {
        offset = c.body.At<uint32_t>(0);
        size = c.body.At<uint32_t>(4);
        // The cache holds nothing but locations; an archive's 8 bytes are one only when they
        // name bytes after the tree.
        return walk.cache || (offset >= walk.treeEnd && offset + size <= walk.archiveSize);
    }();
    if (!location) {
        if (walk.cache) return true;
        // Inline: the stored bytes run from here to the end of the entry chunk.
        offset = uint64_t(c.body.Data() - walk.base);
        size = uint64_t(chunk.body.Data() + chunk.body.Size() - walk.base) - offset;
    }
    // Cache locations get their only check against the current archive size here; the UINT32_MAX
    // bound keeps SetLocation's 32-bit casts exact.
    if (offset + size > walk.archiveSize || offset + size > UINT32_MAX) {
        return walk.Fail(plat::FormatA("the %llu bytes of \"%s\" at offset %llu lie beyond the end of the file (%llu bytes)",
                                       (unsigned long long)size, plat::Utf16ToUtf8Lossy(dir.GetPath() + name).c_str(),
                                       (unsigned long long)offset, (unsigned long long)walk.archiveSize));
    }
    // When AddFile gives no entry, the location is dropped and parsing continues.
    if (MoVDEntry* e = dir.AddFile(kind, key, digest.data(), ToLowerString(name)))
        e->SetLocation(uint32_t(offset), uint32_t(size));
    return true;
}

bool MoVDFile::ReadCache(const MoString& cachePath, uint64_t archiveSize) {
    MoMappedFile copy;
    // An unreadable cache returns false, so Open reads the archive and rewrites the cache.
    if (!copy.OpenCopy(cachePath, u"rbS")) return false;
    std::string error;
    // archiveSize is the archive's, not the cache's, so cached locations are checked against the
    // file they name.
    const bool ok = ParseIndex(ByteReader(copy.GetData(), copy.GetSize()), true, archiveSize, error);
    copy.Close();
    if (!ok) WriteLibLog(u"[MoVDFile::Open] the index cache %s is ignored: %hs", cachePath, error);
    return ok;
}

void MoVDFile::WriteCache(const MoString& cachePath) const {
    // A cache that cannot be written is simply not there next time.
    const MoString folder = FolderOf(cachePath);
    if (!plat::CreateDirectories(folder)) return;
    ByteWriter image;
    // No inlineBytes, so the cache holds only locations, whatever form the archive used.
    WriteIndex(image, kVDCacheBeginMarker, kVDCacheEndMarker);
    // Written under a temporary name and moved, so a half-written cache never carries the name
    // Open looks for.
    const MoString temporary = cachePath + u".tmp";
    MoFileStream file;
    if (!file.Open(temporary, u"wb")) return;
    const bool written = file.Write(image.Bytes().data(), 1, image.Size()) == image.Size();
    file.Close();
    // The old cache is removed first so the move has a free target.
    if (written && plat::FileExists(cachePath)) {
        plat::MakeFileWritable(cachePath);
        plat::DeleteFile(cachePath);
    }
    if (!written || !plat::MoveFile(temporary, cachePath)) plat::DeleteFile(temporary);
}

void MoVDFile::WriteIndex(ByteWriter& out, uint32_t beginMarker, uint32_t endMarker,
                          const InlineBytes& inlineBytes) const {
    ChunkWriter w(out);
    w.U32Chunk(kVDTagMarker, beginMarker);
    w.U32Chunk(kVDTagFormat, kVDFormatValue);
    // Written with the value tag, which the cache reader demands; the archive reader accepts any
    // tag here.
    w.U32Chunk(kVDTagValue, archiveValue_);
    w.Begin(kVDTagTree);
    WriteDir(w, *root_, kVDRootName, inlineBytes);
    w.End();
    w.U32Chunk(kVDTagMarker, endMarker);
}

MoVDEntry* MoVDFile::FindEntry(const MoString& path) const {
    MoString lower = ToLowerString(path);
    const MoStringVector parts = Components(lower, true);
    if (parts.empty()) return nullptr;
    if (parts.size() == 1) return root_->FindFile(parts[0]);
    const MoVDDir* dir = root_.get();
    // A missing directory makes dir null, which ends the loop and the lookup. Example: {"x",
    // "a.mmf"} skips the loop and searches the root.
    for (size_t i = 1; i + 1 < parts.size() && dir; ++i) dir = dir->FindDir(parts[i]);
    return dir ? dir->FindFile(parts.back()) : nullptr;
}

MoVDDir* MoVDFile::FindDir(const MoString& path) const {
    // Slashes do not separate here: "x/model" is a single component and yields the root, while
    // "x\\model" yields the root's "model".
    const MoStringVector parts = Components(ToLowerString(path), false);
    if (parts.empty()) return nullptr;
    MoVDDir* dir = root_.get();
    for (size_t i = 1; i < parts.size() && dir; ++i) dir = dir->FindDir(parts[i]);
    return dir;
}
