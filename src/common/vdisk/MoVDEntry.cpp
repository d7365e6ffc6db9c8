#include "common/vdisk/MoVDEntry.h"

#include <cstring>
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
    const uint64_t wide = 0x0101010101010101ull * key;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v ^= wide;
        std::memcpy(p + i, &v, 8);
    }
    for (; i < n; ++i) p[i] ^= key;
}

}  // namespace

MoVDEntry::MoVDEntry(MoVDFile& archive, MoVDDir& dir, MoString name, uint16_t kind, uint8_t key,
                     const uint8_t* digest)
    : archive_(archive), dir_(dir), name_(std::move(name)), kind_(kind), key_(key) {
    if (digest) std::memcpy(digest_.data(), digest, digest_.size());
    archive_.liveEntries_.fetch_add(1);
}

MoVDEntry::~MoVDEntry() { archive_.liveEntries_.fetch_sub(1); }

MoString MoVDEntry::GetPath() const { return dir_.GetPath() + name_; }

uint8_t* MoVDEntry::ReadStored(const MoString& archivePath) {
    MoFileStream file;
    if (!file.Open(archivePath, u"rb")) {
        WriteLibLog(u"[MoVDEntry::GetData] cannot open %s for %s", archivePath, GetPath());
        return nullptr;
    }
    uint8_t* buffer = MoStreamUtil::AllocBuffer(storedSize_);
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
    uint8_t* bytes = entry.GetData();
    if (!bytes) return false;
    return reader.OpenBuffer(bytes, entry.GetDataSize(), true);
}

uint8_t* MoVDEntry::GetData() {
    QelAutoLock entryGuard(lock_, __FILE__, __LINE__);
    const MoString& archivePath = archive_.GetPath();
    if (kind_ != kVDStoreXor && kind_ != kVDStoreGzip && kind_ != kVDStoreGzipXor) {
        uint8_t* bytes = ReadStored(archivePath);
        if (bytes) dataSize_ = storedSize_;
        return bytes;
    }
    QelAutoLock archiveGuard(archive_.ReadLock(), __FILE__, __LINE__);
    uint8_t* stored = ReadStored(archivePath);
    if (!stored) return nullptr;
    if (kind_ == kVDStoreXor) {
        XorBytes(stored, storedSize_, key_);
        dataSize_ = storedSize_;
        return stored;
    }
    uint8_t* bytes = stored;
    size_t size = storedSize_;
    if (IsGzipMember(stored, storedSize_)) {
        std::string error;
        const bool inflated = InflateGzipMembers(stored, storedSize_, bytes, size, error);
        MoStreamUtil::FreeBuffer(stored);
        if (!inflated) {
            WriteLibLog(u"[MoVDEntry::GetData] %s: %s does not inflate: %hs", archivePath, GetPath(), error);
            return nullptr;
        }
    }
    if (kind_ == kVDStoreGzipXor) XorBytes(bytes, size, key_);
    dataSize_ = uint32_t(size);
    return bytes;
}
