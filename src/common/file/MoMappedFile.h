#pragma once
// MoStream over bytes held in memory: a read-only mapping of a file range, a whole-file copy
// in a MoStreamUtil buffer, or the bytes of an archive entry. Positions are byte offsets into
// the data window; Read and Write count bytes, not elements. Seek from the end (origin 2)
// counts back: Seek(10, 2) on a 100-byte window moves to 90.
//
// Only copies and entry buffers are writable memory: writing into a mapping is refused.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/file/MoStream.h"
#include "platform/fs/MappedFile.h"

class MoVDEntry;
class MoVDFile;

class MoMappedFile : public MoStream {
public:
    MoMappedFile() = default;
    ~MoMappedFile() override { Close(); }

    // Both strings through the ANSI code page (null or unconvertible counts as empty), then
    // the wide Open.
    bool Open(const char* path, const char* mode) override;
    // OpenRange(path, mode, 0, 0): the whole file, mapped.
    bool Open(const MoString& path, const MoString& mode) override;
    // Runs the close callback (once), gives an owned copy back to the pool, unmaps, and
    // leaves the reader closed and empty.
    void Close() override;
    size_t Read(void* buffer, size_t elementSize, size_t count) override;
    size_t Write(const void* buffer, size_t elementSize, size_t count) override;
    int Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    bool ReadChunkHeader(MoChunkHeader& header) override;
    // The next zero-terminated UTF-16 string, ending at its zero unit or at the end of the
    // window; empty at the end.
    MoString ReadString() override;

    // Maps [offset, offset + length) of a file read-only, clipped to the file; length 0 means
    // the rest of the file. The view starts at `offset` rounded down to the allocation
    // granularity (0: the system's). False, and closed, when the file cannot be opened or
    // mapped (an empty file cannot).
    bool OpenRange(const MoString& path, const MoString& mode, uint32_t offset, uint32_t length,
                   uint32_t granularity = 0);
    // Reads the whole file with the C runtime mode into a pool buffer that the reader owns.
    bool OpenCopy(const MoString& path, const MoString& mode);
    // Takes over `size` bytes at `data` (writable); with `owns` the reader gives them back to
    // MoStreamUtil on Close.
    bool OpenBuffer(uint8_t* data, uint32_t size, bool owns);
    // Points the reader at an archive entry's decoded bytes (MoVDEntry::HoldData), read-only.
    // The reader keeps its own reference on the bytes and on the archive until it closes, so
    // neither another reader's close nor an unmount frees them under it; closing also drops
    // the entry's hold (MoVDEntry::ReleaseData). False when the bytes cannot be read.
    static bool OpenVDEntry(MoMappedFile& reader, MoVDEntry& entry);
    // Reads `size` bytes that others may share; the reader holds them (and `keepAlive`)
    // until it closes.
    bool OpenShared(std::shared_ptr<const uint8_t> bytes, uint32_t size, std::shared_ptr<MoVDFile> keepAlive);

    // The readers below copy into a caller's buffer of `destUnits` units and always
    // terminate it (when destUnits > 0). A longer text is cut to fit; the position still
    // moves past all of it, so the next read starts where the text ended.
    //
    // The next zero-terminated string; returns where it starts in the window, or null (and
    // an empty destination) at the end.
    const uint8_t* ReadStringTo(char16_t* dest, size_t destUnits);
    // Units up to a line feed, a zero or a 0xFFFF unit, which is consumed but not copied.
    // False (and an empty destination) at the end.
    bool ReadLineTo(char16_t* dest, size_t destUnits);
    // The same, stopping at a carriage return instead of a line feed (a following line feed
    // then begins the next line).
    bool ReadLineCrTo(char16_t* dest, size_t destUnits);

    uint32_t GetPosition() const { return position_; }
    uint32_t GetSize() const { return size_; }
    const uint8_t* GetData() const { return data_; }
    bool IsWritable() const { return writable_ != nullptr; }
    bool OwnsCopy() const { return ownsCopy_; }
    // Of the last mapping.
    uint32_t GetViewOffset() const { return viewOffset_; }
    uint32_t GetViewSize() const { return viewSize_; }
    uint32_t GetFileSize() const { return fileSize_; }
    const MoString& GetPath() const { return path_; }

protected:
    int64_t BytesLeft() override;

private:
    // Copies units up to `stop` (and, for lines, a zero or 0xFFFF unit) and consumes it.
    bool ReadUntil(char16_t stop, bool lineEnds, char16_t* dest, size_t destUnits);
    char16_t UnitAt(uint32_t offset) const;

    plat::MappedView view_;
    const uint8_t* data_ = nullptr;
    uint8_t* writable_ = nullptr;  // data_ when it may be written, else null
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    uint32_t viewOffset_ = 0;
    uint32_t viewSize_ = 0;
    uint32_t fileSize_ = 0;
    MoString path_;
    bool ownsCopy_ = false;
    std::shared_ptr<const uint8_t> sharedBytes_;
    std::shared_ptr<MoVDFile> archive_;
};
