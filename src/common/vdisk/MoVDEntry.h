#pragma once
// One file entry of an archive: where its stored bytes lie, how they are stored, and the
// read that turns them back into the file's bytes.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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

    // Decoded bytes that several readers share; the last holder frees them.
    using SharedBytes = std::shared_ptr<const uint8_t>;

    // Reads the stored bytes from the archive file and undoes the storage kind: XOR with the
    // key (kind 1), gzip members (kind 2), both (kind 3; inflated first), or nothing. The
    // bytes come in a MoStreamUtil buffer that the caller owns and gives back with
    // MoStreamUtil::FreeBuffer: while the entry holds decoded bytes they are copied, else
    // every call reads afresh. Null, with a log line, when the archive cannot be read, the
    // stored bytes do not decode or there is no memory for them. Safe from any thread.
    uint8_t* GetData();
    // The number of bytes the last successful GetData or HoldData handed out.
    uint32_t GetDataSize() const { return dataSize_.load(); }

    // The decoded bytes, held by the entry as well until ReleaseData, so that readers that
    // open the entry meanwhile share one decode. Each caller's reference keeps the bytes
    // alive on its own: a ReleaseData, or the entry's next decode, never frees bytes that a
    // reader still holds. Null (with GetData's log line) when the bytes cannot be read.
    SharedBytes HoldData(uint32_t& size);
    // Drops the entry's own hold on its decoded bytes; readers keep theirs.
    void ReleaseData();
    bool HoldsData() const;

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
    // The decode of GetData, under the entry's lock.
    uint8_t* Decode(uint32_t& size);

    MoVDFile& archive_;
    MoVDDir& dir_;
    MoString name_;
    uint16_t kind_;
    uint8_t key_;
    Digest digest_{};
    uint32_t offset_ = 0;
    uint32_t storedSize_ = 0;
    std::atomic<uint32_t> dataSize_{0};
    // Guards the held bytes and serialises the decodes of this entry.
    mutable QelThreadLock lock_;
    SharedBytes held_;
    uint32_t heldSize_ = 0;
};
