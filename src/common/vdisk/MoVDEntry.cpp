/*
 * Reads an archive entry's stored bytes and decodes them by kind: XOR with the entry's key, gzip
 * inflation, or inflation followed by XOR. GetData hands out a private copy on each call. HoldData
 * decodes once and shares the bytes through a reference-counted pointer, which OpenVDEntry gives
 * to a MoMappedFile; closing that reader calls ReleaseData. Each entry counts itself in its
 * archive's liveEntries_ for as long as it exists.
 */
#include "common/vdisk/MoVDEntry.h"

#include <cstring>
#include <new>
#include <string>

#include "common/file/MoFileStream.h"
#include "common/file/MoMappedFile.h"
#include "common/file/MoStreamUtil.h"
#include "common/log/WriteLibLog.h"
#include "common/thread/QelAutoLock.h"
#include "common/vdisk/GzipMember.h"
#include "common/vdisk/MoVDDir.h"
#include "common/vdisk/MoVDFile.h"

namespace {

// Eight bytes at a time: entries run to megabytes, and a byte loop is left as it is.
void XorBytes(uint8_t* p, size_t n, uint8_t key) {
    // Multiplying by 0x0101010101010101 copies the key into all eight bytes, e.g. key 0x5a gives
    // 0x5a5a5a5a5a5a5a5a.
    const uint64_t wide = 0x0101010101010101ull * key;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        // Loads and stores go through memcpy, so the buffer needs no 8-byte alignment.
        std::memcpy(&v, p + i, 8);
        v ^= wide;
        std::memcpy(p + i, &v, 8);
    }
    // Example: 13 bytes take one 8-byte step and then five single ones.
    for (; i < n; ++i) p[i] ^= key;
}

}  // namespace

MoVDEntry::MoVDEntry(MoVDFile& archive, MoVDDir& dir, MoString name, uint16_t kind, uint8_t key,
                     const uint8_t* digest)
    : archive_(archive), dir_(dir), name_(std::move(name)), kind_(kind), key_(key) {
    if (digest) std::memcpy(digest_.data(), digest, digest_.size());
    // Paired with the decrement in the destructor, so the counter equals the number of entries
    // alive.
    archive_.liveEntries_.fetch_add(1);
}

MoVDEntry::~MoVDEntry() { archive_.liveEntries_.fetch_sub(1); }

MoString MoVDEntry::GetPath() const { return dir_.GetPath() + name_; }

uint8_t* MoVDEntry::ReadStored(const MoString& archivePath) {
    // Each read opens the archive file on its own, so no stream position is shared between reads.
    MoFileStream file;
    if (!file.Open(archivePath, u"rb")) {
        WriteLibLog(u"[MoVDEntry::GetData] cannot open %s for %s", archivePath, GetPath());
        return nullptr;
    }
    uint8_t* buffer = nullptr;
    try {
        buffer = MoStreamUtil::AllocBuffer(storedSize_);
    } catch (const std::bad_alloc&) {
        WriteLibLog(u"[MoVDEntry::GetData] %s: no memory for the %u stored bytes of %s", archivePath, storedSize_,
                    GetPath());
        return nullptr;
    }
    // Any failure after allocation frees the buffer; on success the caller owns it and frees it
    // with MoStreamUtil::FreeBuffer.
    if (file.Seek(offset_, 0) != 0 || file.Read(buffer, 1, storedSize_) != storedSize_) {
        WriteLibLog(u"[MoVDEntry::GetData] %s: the %u stored bytes of %s at offset %u cannot be read",
                    archivePath, storedSize_, GetPath(), offset_);
        MoStreamUtil::FreeBuffer(buffer);
        return nullptr;
    }
    return buffer;
}

// A member of the reader, kept with the entry it reads.
bool MoMappedFile::OpenVDEntry(MoMappedFile& reader, MoVDEntry& entry) {
    reader.Close();
    // The reader keeps the archive alive: an unmount while it is open does not take the
    // entry away under it.
    std::shared_ptr<MoVDFile> archive = entry.GetArchive().weak_from_this().lock();
    uint32_t size = 0;
    MoVDEntry::SharedBytes bytes = entry.HoldData(size);
    if (!bytes) return false;
    // The reader keeps its own reference to the bytes, so ReleaseData on the entry does not free
    // bytes the reader still uses.
    reader.OpenShared(std::move(bytes), size, std::move(archive));
    // The entry is the callback's context; closing the reader ends the entry's hold, so the next
    // HoldData decodes again.
    reader.SetCloseCallback([](MoStream*, void* context) { static_cast<MoVDEntry*>(context)->ReleaseData(); },
                            &entry);
    return true;
}

uint8_t* MoVDEntry::GetData() {
    QelAutoLock entryGuard(lock_, __FILE__, __LINE__);
    // While the bytes are held they are copied instead of decoded again, and the copy is the
    // caller's to free.
    if (held_) {
        uint8_t* copy = nullptr;
        try {
            copy = MoStreamUtil::AllocBuffer(heldSize_);
        } catch (const std::bad_alloc&) {
            WriteLibLog(u"[MoVDEntry::GetData] no memory for the %u bytes of %s", heldSize_, GetPath());
            return nullptr;
        }
        std::memcpy(copy, held_.get(), heldSize_);
        dataSize_ = heldSize_;
        return copy;
    }
    uint32_t size = 0;
    uint8_t* bytes = Decode(size);
    if (bytes) dataSize_ = size;
    return bytes;
}

MoVDEntry::SharedBytes MoVDEntry::HoldData(uint32_t& size) {
    QelAutoLock entryGuard(lock_, __FILE__, __LINE__);
    // Decodes only on the first hold; later calls share the same bytes and size.
    if (!held_) {
        uint32_t decoded = 0;
        uint8_t* bytes = Decode(decoded);
        if (!bytes) return nullptr;
        try {
            held_ = SharedBytes(bytes, [](const uint8_t* p) { MoStreamUtil::FreeBuffer(const_cast<uint8_t*>(p)); });
        } catch (const std::bad_alloc&) {
            MoStreamUtil::FreeBuffer(bytes);
            WriteLibLog(u"[MoVDEntry::GetData] no memory to share the bytes of %s", GetPath());
            return nullptr;
        }
        heldSize_ = decoded;
    }
    size = heldSize_;
    dataSize_ = heldSize_;
    return held_;
}

void MoVDEntry::ReleaseData() {
    SharedBytes dropped;
    {
        QelAutoLock entryGuard(lock_, __FILE__, __LINE__);
        dropped = std::move(held_);
        held_.reset();
        heldSize_ = 0;
    }
    // The bytes go back to the pool outside the entry's lock, when this was the last hold.
}

bool MoVDEntry::HoldsData() const {
    QelAutoLock entryGuard(lock_, __FILE__, __LINE__);
    return held_ != nullptr;
}

uint8_t* MoVDEntry::Decode(uint32_t& size) {
    const MoString& archivePath = archive_.GetPath();
    // Kinds other than the three encoded ones are returned as stored, without taking the archive's
    // read lock.
    if (kind_ != kVDStoreXor && kind_ != kVDStoreGzip && kind_ != kVDStoreGzipXor) {
        uint8_t* bytes = ReadStored(archivePath);
        if (bytes) size = storedSize_;
        return bytes;
    }
    // The guard lasts to the end of the function, covering the read, the inflation and the XOR.
    QelAutoLock archiveGuard(archive_.ReadLock(), __FILE__, __LINE__);
    uint8_t* stored = ReadStored(archivePath);
    if (!stored) return nullptr;
    if (kind_ == kVDStoreXor) {
        XorBytes(stored, storedSize_, key_);
        size = storedSize_;
        return stored;
    }
    uint8_t* bytes = stored;
    size_t inflatedSize = storedSize_;
    // Gzip kinds whose bytes lack the gzip signature stay as stored, and kVDStoreGzipXor still
    // XORs them.
    if (IsGzipMember(stored, storedSize_)) {
        std::string error;
        const bool inflated = InflateGzipMembers(stored, storedSize_, bytes, inflatedSize, error);
        // The stored buffer is freed whether or not inflation works; on success, bytes points at
        // the inflated output.
        MoStreamUtil::FreeBuffer(stored);
        if (!inflated) {
            WriteLibLog(u"[MoVDEntry::GetData] %s: %s does not inflate: %hs", archivePath, GetPath(), error);
            return nullptr;
        }
    }
    if (kind_ == kVDStoreGzipXor) XorBytes(bytes, inflatedSize, key_);
    // Inflated output is capped at kMaxInflatedEntryBytes, 256 MiB, so the size fits uint32_t.
    size = uint32_t(inflatedSize);
    return bytes;
}
