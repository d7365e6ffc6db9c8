/*
 * Turns a list of PackEntry values into one archive image. BuildArchive places each entry in a
 * MoVDFile tree under its lower-cased path. It converts the entry's bytes to their stored form
 * with StoredBytes, which compresses through GzipMember. It then writes the tree's index followed
 * by the stored bytes, or with the bytes inside the index. KeyForPath derives a per-path
 * scrambling key, and IsSafeEntryName is the test every path part must pass.
 */
#include "mvdtool/MvdWriter.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <unordered_map>

#include "common/io/ByteWriter.h"
#include "common/string/MoString.h"
#include "common/vdisk/MoVDFile.h"
#include "platform/crypto/Md5.h"
#include "platform/text/Unicode.h"

namespace mvd {

std::vector<uint8_t> GzipMember(std::span<const uint8_t> bytes, int level) {
    z_stream z{};
    // Window bits 15 + 16: a gzip wrapper around the deflate data.
    if (deflateInit2(&z, level, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // The buffer is deflateBound's worst case plus room for the gzip header and trailer, so the
    // single Z_FINISH call below can finish the stream. A result other than Z_STREAM_END gives an
    // empty vector, as does a failed init.
    std::vector<uint8_t> out(deflateBound(&z, uLong(bytes.size())) + 32);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int ret = deflate(&z, Z_FINISH);
    // total_out is the count of bytes actually written, so the vector is trimmed to the member's
    // real length.
    out.resize(z.total_out);
    deflateEnd(&z);
    return ret == Z_STREAM_END ? out : std::vector<uint8_t>();
}

std::vector<uint8_t> StoredBytes(const PackEntry& entry) {
    if (entry.kind == kVDStoreGzip || entry.kind == kVDStoreGzipXor) {
        // Scrambling comes after inflating on the way back, so it goes first here.
        std::vector<uint8_t> plain = entry.bytes;
        if (entry.kind == kVDStoreGzipXor)
            for (uint8_t& b : plain) b ^= entry.key;
        return GzipMember(plain);
    }
    // Kinds other than the two gzip kinds keep the file's bytes, XORed with the key only for the
    // scrambled-only kind.
    std::vector<uint8_t> stored = entry.bytes;
    if (entry.kind == kVDStoreXor)
        for (uint8_t& b : stored) b ^= entry.key;
    return stored;
}

uint8_t KeyForPath(std::u16string_view path) {
    // Each UTF-16 unit of the lower-cased path feeds two bytes, low then high, so "A.mmf" and
    // "a.mmf" give the same key.
    uint32_t h = 2166136261u;  // FNV-1a
    for (char16_t c : ToLowerString(MoString(path))) {
        h = (h ^ (c & 0xff)) * 16777619u;
        h = (h ^ (c >> 8)) * 16777619u;
    }
    // The 32-bit hash folds to one byte by XORing its four bytes. A fold of zero is replaced by
    // 0x5a, the same value PackEntry's key starts with.
    const uint8_t key = uint8_t(h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24));
    return key ? key : 0x5a;
}

bool IsSafeEntryName(const MoString& name) {
    // Only the part itself is judged here; separators were already split away by the caller.
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c == 0 || c == u':' || c == u'/' || c == u'\\') return false;
    }
    return true;
}

bool BuildArchive(const std::vector<PackEntry>& entries, std::vector<uint8_t>& image, std::string& error,
                  uint32_t archiveValue, DataForm form) {
    image.clear();
    MoVDFile tree;
    tree.SetArchiveValue(archiveValue);
    std::vector<MoVDEntry*> placed;
    for (const PackEntry& e : entries) {
        // Lower-casing before splitting makes paths that differ only in case the same entry, so
        // "Model/A.mmf" after "model\\a.mmf" counts as given twice.
        MoString path = ToLowerString(e.path);
        ReplaceSlashes(path);
        MoStringVector parts = SplitString(path, u"\\", 0);
        // Dropping empty parts makes leading, trailing and doubled separators harmless:
        // "\\model\\\\a.mmf" is placed like "model\\a.mmf".
        std::erase_if(parts, [](const MoString& p) { return p.empty(); });
        const std::string shown = plat::Utf16ToUtf8Lossy(e.path);
        if (parts.empty()) {
            error = "an entry has no name";
            return false;
        }
        MoVDDir* dir = &tree.Root();
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!IsSafeEntryName(parts[i])) {
                error = "unsafe name in \"" + shown + "\"";
                return false;
            }
            // The last part was checked above too; it becomes the file, not a folder.
            if (i + 1 == parts.size()) break;
            MoVDDir* sub = dir->FindDir(parts[i]);
            // AddDir fails when this folder already holds a file of that name, as with "a"
            // followed by "a\\b".
            if (!sub) sub = dir->AddDir(parts[i]);
            if (!sub) {
                error = "\"" + shown + "\" runs through an entry";
                return false;
            }
            dir = sub;
        }
        const plat::Md5Digest digest = plat::Md5(e.bytes.data(), e.bytes.size());
        // The digest is over the file's own bytes, not the stored ones; with digest off a null
        // pointer is passed instead.
        MoVDEntry* entry = dir->AddFile(e.kind, e.key, e.digest ? digest.data() : nullptr, parts.back());
        if (!entry) {
            error = "\"" + shown + "\" is given twice";
            return false;
        }
        placed.push_back(entry);
    }
    std::vector<std::vector<uint8_t>> stored;
    stored.reserve(entries.size());
    // stored[i] lines up with placed[i] and entries[i], which is the order the data is laid out
    // in.
    for (const PackEntry& e : entries) stored.push_back(e.storeAsGiven ? e.bytes : StoredBytes(e));

    if (form == DataForm::kInline) {
        std::unordered_map<const MoVDEntry*, size_t> index;
        // The index writer's callback receives only the entry, so this map leads from it back to
        // its stored bytes.
        for (size_t i = 0; i < placed.size(); ++i) index[placed[i]] = i;
        ByteWriter out;
        tree.WriteIndex(out, kVDArchiveBeginMarker, kVDArchiveEndMarker, [&](const MoVDEntry& e) {
            const std::vector<uint8_t>& bytes = stored[index.at(&e)];
            return std::span<const uint8_t>(bytes.data(), bytes.size());
        });
        if (out.Size() > UINT32_MAX) {
            error = "the archive would be larger than 4 GiB";
            return false;
        }
        image = out.Take();
        return true;
    }
    // Offsets have a fixed width, so the index has the same size before and after they are
    // filled in.
    ByteWriter sizing;
    tree.WriteIndex(sizing, kVDArchiveBeginMarker, kVDArchiveEndMarker);
    // Stored bytes start right after the index. With a 100-byte index and entries of 10 and 20
    // stored bytes, the locations are offset 100 size 10 and offset 110 size 20.
    uint64_t offset = sizing.Size();
    for (size_t i = 0; i < placed.size(); ++i) {
        if (offset + stored[i].size() > UINT32_MAX) {
            error = "the archive would be larger than 4 GiB";
            return false;
        }
        placed[i]->SetLocation(uint32_t(offset), uint32_t(stored[i].size()));
        offset += stored[i].size();
    }
    ByteWriter out;
    tree.WriteIndex(out, kVDArchiveBeginMarker, kVDArchiveEndMarker);
    // Written in entries order, the same order the offsets were assigned above.
    for (const auto& s : stored) out.Raw(s.data(), s.size());
    image = out.Take();
    return true;
}

}  // namespace mvd
