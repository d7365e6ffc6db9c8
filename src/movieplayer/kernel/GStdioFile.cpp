/*
 * Wraps a platform file handle as a GFile. The constructor converts the UTF-8 path to UTF-16,
 * opens it with a C runtime mode string chosen from the open flags, and records success in
 * opened_. Each failing operation turns the platform's last error into error_ through
 * ErrorFromPlatform, so GetErrorCode reports the latest failure. The 64-bit LTell, LGetLength and
 * LSeek do the work, and the 32-bit Tell, GetLength and Seek cast their results to int. ChangeSize
 * always fails.
 */
#include "movieplayer/kernel/GStdioFile.h"

#include "platform/process/LastError.h"
#include "platform/text/Unicode.h"

// Truncate takes precedence over Create, and Create over Write. Read only adds "+" to the
// truncating and appending modes. For example, Write|Create gives "ab", Write alone gives "r+b",
// and flags with none of these bits give "rb".
const char* GStdioFile::ModeForFlags(int flags) {
    if (flags & OpenFlag_Truncate) return (flags & OpenFlag_Read) ? "w+b" : "wb";
    if (flags & OpenFlag_Create) return (flags & OpenFlag_Read) ? "a+b" : "ab";
    if (flags & OpenFlag_Write) return "r+b";
    return "rb";
}

// A missing file and a missing directory both become FileError_NotFound. Any code not listed here
// falls through to FileError_IO.
int GStdioFile::ErrorFromPlatform(uint32_t e) {
    switch (e) {
    case plat::kErrorFileNotFound:
    case plat::kErrorPathNotFound:
        return FileError_NotFound;
    case plat::kErrorAccessDenied:
        return FileError_AccessDenied;
    case plat::kErrorDiskFull:
        return FileError_DiskFull;
    default:
        return FileError_IO;
    }
}

void GStdioFile::SetErrorFromPlatform() { error_ = ErrorFromPlatform(plat::GetLastError()); }

GStdioFile::GStdioFile(const GString& path, int flags) : path_(path), flags_(flags) {
    const auto wide = plat::Utf8ToUtf16(path_.ToCStr());
    // When the UTF-8 to UTF-16 conversion fails, the last error is set to file-not-found first, so
    // SetErrorFromPlatform yields FileError_NotFound. In that case opened_ stays false.
    if (!wide || !file_.Open(*wide, ModeForFlags(flags))) {
        if (!wide) plat::SetLastError(plat::kErrorFileNotFound);
        SetErrorFromPlatform();
        return;
    }
    // Every mode starts at the beginning, the appending ones included.
    file_.Seek(0, plat::kSeekSet);
    // opened_ is set only after a successful open. The destructor, Write, Read, CanWrite and Flush
    // all check it.
    opened_ = true;
    error_ = FileError_None;
}

// After a successful Close, opened_ is false, so the handle is not closed a second time here.
GStdioFile::~GStdioFile() {
    if (opened_) file_.Close();
}

// A negative position signals failure. The error is recorded, and the negative value is still
// returned to the caller.
int64_t GStdioFile::LTell() {
    const int64_t p = file_.Tell();
    if (p < 0) SetErrorFromPlatform();
    return p;
}

int GStdioFile::Tell() { return int(LTell()); }

int64_t GStdioFile::LGetLength() {
    const int64_t length = file_.Size();  // pending writes included; the position stays
    if (length < 0) SetErrorFromPlatform();
    return length;
}

int GStdioFile::GetLength() { return int(LGetLength()); }

// A closed file or a negative count returns -1 without touching error_. A short write refreshes
// error_ but still returns the number of bytes actually written.
int GStdioFile::Write(const uint8_t* data, int count) {
    if (!opened_ || count < 0) return -1;
    const size_t written = file_.Write(data, 1, size_t(count));
    if (written < size_t(count)) SetErrorFromPlatform();
    return int(written);
}

int GStdioFile::Read(uint8_t* data, int count) {
    if (!opened_ || count < 0) return -1;
    const size_t got = file_.Read(data, 1, size_t(count));
    if (got < size_t(count)) SetErrorFromPlatform();
    return int(got);
}

// The result is the distance actually moved, measured as the difference of two positions. For
// example, at 10 with a count of 5 the result is 15 - 10 = 5. If either query fails, the result is
// -1.
int GStdioFile::SkipBytes(int count) {
    const int64_t before = LTell();
    const int64_t after = LSeek(count, SeekFrom_Current);
    if (before == -1 || after == -1) return -1;
    return int(after - before);
}

// The result is length minus position. On failure it is 0, not -1. Success clears error_.
int GStdioFile::BytesAvailable() {
    const int64_t length = LGetLength();
    const int64_t at = LTell();
    if (length == -1 || at == -1) {
        SetErrorFromPlatform();
        return 0;
    }
    error_ = FileError_None;
    return int(length - at);
}

bool GStdioFile::Flush() { return opened_ && file_.Flush(); }

// Any origin other than Current or End is treated as Start. A start-relative seek to the current
// position returns at once without calling the platform. For example, at position 100, Seek(100,
// 0) returns 100.
int GStdioFile::Seek(int offset, int origin) {
    if (origin != SeekFrom_Current && origin != SeekFrom_End) {
        if (offset == LTell()) return offset;  // all 64 bits: a far position is not this one
        origin = SeekFrom_Start;
    }
    if (!file_.Seek(offset, origin)) {
        SetErrorFromPlatform();
        return -1;
    }
    return Tell();
}

int64_t GStdioFile::LSeek(int64_t offset, int origin) {
    if (origin != SeekFrom_Current && origin != SeekFrom_End) origin = SeekFrom_Start;
    if (!file_.Seek(offset, origin)) {
        SetErrorFromPlatform();
        return -1;
    }
    return LTell();
}

// The requested size is ignored; the call only sets FileError_IO.
bool GStdioFile::ChangeSize(int) {
    error_ = FileError_IO;
    return false;
}

// If the platform close fails, opened_ stays true and error_ holds the mapped platform error.
bool GStdioFile::Close() {
    if (!file_.Close()) {
        SetErrorFromPlatform();
        return false;
    }
    opened_ = false;
    error_ = FileError_None;
    return true;
}
