/*
 * Gives MoStream's read, write, seek and string calls over a byte window held in memory, which one
 * of four openers fills: OpenRange maps part of a file, OpenCopy reads a file into a pool buffer,
 * OpenBuffer adopts caller memory, and OpenShared points at shared bytes. Every opener first calls
 * Close, so a reader never holds two sources at once. data_ is the window for reads, writable_ is
 * set only by OpenBuffer (and so by OpenCopy), and position_ moves in bytes from 0 to size_. Close
 * gives up the view, the shared bytes and the archive reference.
 */
#include "common/file/MoMappedFile.h"

#include <algorithm>
#include <cstring>

#include "common/file/MoFileStream.h"
#include "common/file/MoStreamUtil.h"
#include "common/log/MoLog.h"
#include "common/log/WriteLibLog.h"
#include "platform/process/Process.h"

bool MoMappedFile::Open(const char* path, const char* mode) {
    return Open(AnsiToWide(path), AnsiToWide(mode));
}

bool MoMappedFile::Open(const MoString& path, const MoString& mode) { return OpenRange(path, mode, 0, 0); }

void MoMappedFile::Close() {
    if (open_ && closeCallback_) {
        // The callback is copied and cleared before it runs, so a Close reached again from inside
        // it, or any later Close, does not run it a second time.
        const CloseCallback callback = closeCallback_;
        closeCallback_ = nullptr;
        callback(this, closeContext_);
    }
    // Only buffers that came with owns set are handed back to MoStreamUtil; adopted memory the
    // reader does not own is left to its owner.
    if (ownsCopy_) MoStreamUtil::FreeBuffer(writable_);
    ownsCopy_ = false;
    view_.Unmap();
    data_ = nullptr;
    writable_ = nullptr;
    size_ = position_ = viewSize_ = 0;
    open_ = false;
    sharedBytes_.reset();
    // Last: the archive may hold the entry whose bytes these were.
    archive_.reset();
}

// Close runs first, so on any failure below the reader is left closed rather than still holding
// its previous source.
bool MoMappedFile::OpenRange(const MoString& path, const MoString& mode, uint32_t offset, uint32_t length,
                             uint32_t granularity) {
    Close();
    plat::MappedFile file;
    if (!file.Open(path)) return false;
    const int64_t fileSize = file.Size();
    // Offsets and sizes are 32-bit in every file that is read this way.
    if (fileSize < 0 || fileSize > int64_t(UINT32_MAX)) return false;
    plat::MappedView view =
        file.Map(offset, length, granularity ? granularity : plat::GetAllocationGranularity());
    if (!view.IsMapped()) return false;
    view_ = std::move(view);
    data_ = view_.Data();
    // The cast cannot lose bits, since the view lies inside a file already checked to fit in 32
    // bits.
    size_ = uint32_t(view_.Size());
    position_ = 0;
    viewOffset_ = uint32_t(view_.ViewOffset());
    viewSize_ = uint32_t(view_.ViewSize());
    fileSize_ = uint32_t(fileSize);
    path_ = path;
    open_ = true;
    return true;
}

bool MoMappedFile::OpenCopy(const MoString& path, const MoString& mode) {
    Close();
    MoFileStream file;
    if (!file.Open(path, mode)) return false;
    const int64_t length = file.Length();
    if (length < 0 || length > int64_t(UINT32_MAX)) return false;
    // A failed or short read frees the buffer before returning; success hands it to OpenBuffer
    // with owns set, so Close later returns it to the pool.
    uint8_t* buffer = MoStreamUtil::AllocBuffer(size_t(length));
    if (file.Read(buffer, 1, size_t(length)) != size_t(length)) {
        MoStreamUtil::FreeBuffer(buffer);
        return false;
    }
    file.Close();
    return OpenBuffer(buffer, uint32_t(length), true);
}

bool MoMappedFile::OpenBuffer(uint8_t* data, uint32_t size, bool owns) {
    Close();
    // A null pointer fails, but a zero size is accepted and gives an open, empty window where
    // every read returns 0.
    if (!data) return false;
    data_ = writable_ = data;
    size_ = size;
    position_ = 0;
    ownsCopy_ = owns;
    open_ = true;
    return true;
}

bool MoMappedFile::OpenShared(std::shared_ptr<const uint8_t> bytes, uint32_t size, std::shared_ptr<MoVDFile> keepAlive) {
    Close();
    if (!bytes) return false;
    // The reader takes its own references: sharedBytes_ keeps data_ valid and archive_ keeps the
    // archive alive until Close resets both, bytes first.
    sharedBytes_ = std::move(bytes);
    archive_ = std::move(keepAlive);
    data_ = sharedBytes_.get();
    // Shared bytes are never writable, so Write refuses them.
    writable_ = nullptr;
    size_ = size;
    position_ = 0;
    open_ = true;
    return true;
}

size_t MoMappedFile::Read(void* buffer, size_t elementSize, size_t count) {
    // A closed reader, a null buffer or a position at the end all give 0.
    if (!open_ || !buffer || position_ >= size_) return 0;
    const size_t left = size_ - position_;
    // The count is in bytes, and a request beyond what is left is cut to the remaining bytes even
    // mid-element; the division avoids multiplying first. Example: elementSize 4, count 3, 10
    // bytes left gives 3 > 10/4 = 2, so 10 bytes are copied and 10 is returned. An elementSize of
    // 0 copies nothing.
    const size_t want = (elementSize && count > left / elementSize) ? left : elementSize * count;
    const size_t n = std::min(want, left);
    std::memcpy(buffer, data_ + position_, n);
    position_ += uint32_t(n);
    return n;
}

size_t MoMappedFile::Write(const void* buffer, size_t elementSize, size_t count) {
    if (!open_ || !buffer) return 0;
    // Mapped files and shared bytes have no writable_; Write never grows the window either, so
    // writing at the end fails with a log line.
    if (!writable_) {
        WriteLibLog(u"[MoMappedFile::Write] refused: %s is mapped read-only", path_);
        return 0;
    }
    if (position_ >= size_) {
        if (MoLog* log = MoLog::Current())
            log->Printf(u"There is not a memory space it will be able to use ");
        else
            plat::OutputDebugStringA("There is not a memory space it will be able to use \n");
        return 0;
    }
    const size_t left = size_ - position_;
    const size_t want = (elementSize && count > left / elementSize) ? left : elementSize * count;
    const size_t n = std::min(want, left);
    std::memcpy(writable_ + position_, buffer, n);
    position_ += uint32_t(n);
    return n;
}

int MoMappedFile::Seek(int64_t offset, int origin) {
    if (!open_) return -1;
    int64_t to;
    switch (origin) {
        case 0: to = offset; break;
        case 1: to = int64_t(position_) + offset; break;
        // From the end the offset counts backwards: size 100 and offset 10 give 90.
        case 2: to = int64_t(size_) - offset; break;
        default: return -1;
    }
    // Targets before 0 or past size_ are refused and leave the position unchanged; the end itself
    // is allowed.
    if (to < 0 || to > int64_t(size_)) return -1;
    position_ = uint32_t(to);
    return 0;
}

int64_t MoMappedFile::Tell() { return open_ ? int64_t(position_) : -1; }

int64_t MoMappedFile::BytesLeft() { return open_ ? int64_t(size_ - position_) : -1; }

bool MoMappedFile::ReadChunkHeader(MoChunkHeader& header) {
    header = {};
    // header was zeroed first, so a failed size read leaves size 0, and the size is not read at
    // all when the tag read failed.
    return Read(&header.tag, 4, 1) == 4 && Read(&header.size, 4, 1) == 4;
}

// memcpy is used because positions are byte offsets that need not be even, so the unit may be
// unaligned; callers check that two bytes remain.
char16_t MoMappedFile::UnitAt(uint32_t offset) const {
    char16_t c;
    std::memcpy(&c, data_ + offset, sizeof c);
    return c;
}

MoString MoMappedFile::ReadString() {
    MoString s;
    if (!open_) return s;
    // A trailing odd byte cannot form a unit and ends the loop.
    while (size_ - position_ >= 2) {
        const char16_t c = UnitAt(position_);
        position_ += 2;
        if (c == 0) return s;
        s += c;
    }
    // No zero unit was found: the position goes to the end, consuming any odd trailing byte.
    position_ = size_;
    return s;
}

const uint8_t* MoMappedFile::ReadStringTo(char16_t* dest, size_t destUnits) {
    // The start is taken before ReadUntil moves the position; at the end it is null and ReadUntil
    // returns false, so null comes back.
    const uint8_t* start = open_ && position_ < size_ ? data_ + position_ : nullptr;
    // A string ends at its zero unit, as a line ends at its stopping unit.
    return ReadUntil(0, false, dest, destUnits) ? start : nullptr;
}

bool MoMappedFile::ReadUntil(char16_t stop, bool lineEnds, char16_t* dest, size_t destUnits) {
    // The destination is emptied first so a false return still leaves a terminated, empty string.
    if (dest && destUnits) dest[0] = 0;
    if (!open_ || position_ >= size_) return false;
    size_t copied = 0;
    bool stopped = false;
    while (size_ - position_ >= 2) {
        const char16_t c = UnitAt(position_);
        position_ += 2;
        // The stop unit is consumed but not copied; in line mode a zero or 0xFFFF unit also ends
        // the line.
        if (c == stop || (lineEnds && (c == 0 || c == 0xFFFF))) {
            stopped = true;
            break;
        }
        // One unit is kept for the terminator; units that do not fit are dropped but still
        // consumed. Example: destUnits 4 and the text ABCDE then a line feed copies ABC and leaves
        // the position after the line feed.
        if (dest && copied + 1 < destUnits) dest[copied++] = c;
    }
    // Without a stop unit the whole rest, including a trailing odd byte, is consumed, so the next
    // read reports the end.
    if (!stopped) position_ = size_;
    if (dest && destUnits) dest[copied] = 0;
    return true;
}

bool MoMappedFile::ReadLineTo(char16_t* dest, size_t destUnits) { return ReadUntil(u'\n', true, dest, destUnits); }

bool MoMappedFile::ReadLineCrTo(char16_t* dest, size_t destUnits) { return ReadUntil(u'\r', true, dest, destUnits); }
