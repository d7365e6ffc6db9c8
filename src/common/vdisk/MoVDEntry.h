#pragma once
// One file entry of an archive: where its stored bytes lie, how they are stored, and the
// read that turns them back into the file's bytes.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "common/vdisk/MoVDFormat.h"

class MoVDFile;
class MoVDDir;

class MoVDEntry {
public:
    using Digest = std::array<uint8_t, kVDDigestSize>;

    MoVDEntry(MoVDFile& archive, MoVDDir& dir, MoString name, uint16_t kind, uint8_t key, const uint8_t* digest);
    ~MoVDEntry();
    MoVDEntry(const MoVDEntry&) = delete;
    MoVDEntry& operator=(const MoVDEntry&) = delete;

    // Reads the stored bytes from the archive file and undoes the storage kind: XOR with the
    // key (kind 1), gzip members (kind 2), both (kind 3; inflated first), or nothing. The
    // bytes come in a MoStreamUtil buffer that the caller owns and gives back with
    // MoStreamUtil::FreeBuffer; every call reads afresh. Null, with a log line, when the
    // archive cannot be read or the stored bytes do not decode. Safe from any thread.
    uint8_t* GetData();
    // The number of bytes the last successful GetData handed out.
    uint32_t GetDataSize() const { return dataSize_.load(); }

    const MoString& GetName() const { return name_; }
    // The entry's path below the archive's root ("model\\sword.mmf").
    MoString GetPath() const;
    uint16_t GetKind() const { return kind_; }
    uint8_t GetKey() const { return key_; }
    // Carried from the index into the cache; nothing checks it.
    const Digest& GetDigest() const { return digest_; }
    uint32_t GetOffset() const { return offset_; }
    uint32_t GetStoredSize() const { return storedSize_; }
    MoVDDir& GetDir() const { return dir_; }
    MoVDFile& GetArchive() const { return archive_; }

    // Where the stored bytes lie in the archive file (set by the index reader and by tools
    // that build an index).
    void SetLocation(uint32_t offset, uint32_t storedSize) {
        offset_ = offset;
        storedSize_ = storedSize;
    }

private:
    uint8_t* ReadStored(const MoString& archivePath);

    MoVDFile& archive_;
    MoVDDir& dir_;
    MoString name_;
    uint16_t kind_;
    uint8_t key_;
    Digest digest_{};
    uint32_t offset_ = 0;
    uint32_t storedSize_ = 0;
    std::atomic<uint32_t> dataSize_{0};
    QelThreadLock lock_;
};
