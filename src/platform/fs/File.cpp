/*
 * Implements File on a C stdio stream made from a descriptor, adding the Windows runtime's
 * mode-string rules, its refusals of read-only files and folders, and text-mode line-ending
 * translation. Open validates the mode and path before opening. Read, Write and ReadLine flush or
 * seek when the stream turns between writing and reading, tracked in lastOp_. Text translation
 * runs byte by byte in ReadTextChar and WriteTextBytes, while binary transfers call fread and
 * fwrite directly.
 */
#include "platform/fs/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/process/LastError.h"
#include "platform/fs/PathInternal.h"

namespace plat {
namespace {

using fsdetail::FailWith;
using fsdetail::FailWithErrno;

// ok stays false until ParseMode accepts the whole string, so any early return yields a rejected
// mode.
struct Mode {
    bool ok = false;
    char kind = 0;  // 'r', 'w' or 'a'
    bool plus = false;
    bool text = true;  // the runtime's default translation mode is text
};

// Examples: "rb+" gives kind 'r', plus and binary; "w" gives text mode; "r++", "rbt" and "rx" are
// rejected.
Mode ParseMode(std::string_view mode) {
    Mode m;
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return m;
    m.kind = mode[0];
    bool sawB = false, sawT = false;
    for (char c : mode.substr(1)) {
        switch (c) {
            case '+':
                if (m.plus) return m;
                m.plus = true;
                break;
            case 'b': sawB = true; break;
            case 't': sawT = true; break;
            case 'R':  // random-access and sequential-access hints
            case 'S': break;
            default: return m;
        }
    }
    if (sawB && sawT) return m;
    m.text = !sawB;
    m.ok = true;
    return m;
}

}  // namespace

File::~File() { Close(); }

// Delegates to move assignment; the members start at their defaults, so the Close inside it has
// nothing to close.
File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // Closes this object's own stream before taking the other's, and the other is reset so its
        // destructor closes nothing.
        Close();
        fp_ = std::exchange(other.fp_, nullptr);
        text_ = other.text_;
        canRead_ = other.canRead_;
        canWrite_ = other.canWrite_;
        lastOp_ = other.lastOp_;
        other.Reset();
    }
    return *this;
}

void File::Reset() {
    fp_ = nullptr;
    text_ = canRead_ = canWrite_ = false;
    lastOp_ = LastOp::kNone;
}

bool File::Open(std::u16string_view path, std::string_view modeText) {
    Close();
    const Mode mode = ParseMode(modeText);
    if (!mode.ok) return FailWith(kErrorInvalidParameter);
    // Every mode except plain "r" writes, including "r+".
    const bool writes = mode.kind != 'r' || mode.plus;

    const ResolvedPath where = ResolvePath(path);
    switch (where.status) {
        case PathStatus::kFound:
            if (where.isDirectory) return FailWith(kErrorAccessDenied);
            // Only an existing file that will be written is checked for the owner's write bit; a
            // missing file has no attribute yet.
            if (writes) {
                struct stat st;
                if (::stat(where.native.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
                    return FailWith(kErrorAccessDenied);  // the read-only attribute
                }
            }
            break;
        case PathStatus::kLeafMissing:
            // A missing leaf can be created by the "w" and "a" modes but not by "r" or "r+".
            if (mode.kind == 'r') return FailWith(kErrorFileNotFound);
            break;
        default: return FailWith(where.error);
    }

    // Trace: "a+t" gives O_RDWR | O_CREAT | O_APPEND and the stdio mode "a+". The stdio mode must
    // agree with the descriptor's access for fdopen to succeed.
    int flags = O_CLOEXEC;
    const char* fdMode = nullptr;
    switch (mode.kind) {
        case 'r':
            flags |= mode.plus ? O_RDWR : O_RDONLY;
            fdMode = mode.plus ? "r+" : "r";
            break;
        case 'w':
            flags |= (mode.plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            fdMode = mode.plus ? "w+" : "w";
            break;
        default:
            flags |= (mode.plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            fdMode = mode.plus ? "a+" : "a";
            break;
    }
    const int fd = ::open(where.native.c_str(), flags, 0666);
    if (fd < 0) return FailWithErrno(errno);
    struct stat st;
    // The opened descriptor is checked again, because opening a folder read-only succeeds on Linux
    // and the path may have changed since it was resolved.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return FailWith(kErrorAccessDenied);
    }
    // On success the FILE owns the descriptor; on failure errno is saved before the descriptor is
    // closed here.
    fp_ = ::fdopen(fd, fdMode);
    if (!fp_) {
        const int err = errno;
        ::close(fd);
        return FailWithErrno(err);
    }
    if (where.status == PathStatus::kLeafMissing) fsdetail::ForgetFolderOf(where.native);
    text_ = mode.text;
    canRead_ = mode.kind == 'r' || mode.plus;
    canWrite_ = writes;
    lastOp_ = LastOp::kNone;
    return true;
}

// errno is saved before Reset, and Reset runs even when fclose fails, since the stream is unusable
// after fclose either way.
bool File::Close() {
    if (!fp_) return false;
    const bool ok = std::fclose(fp_) == 0;
    const int err = errno;
    Reset();
    return ok || FailWithErrno(err);
}

// The C library wants a flush or seek between a write and a read on one stream; callers of
// the Windows runtime were not always careful about that, so the switch is made here.
void File::PrepareFor(LastOp op) {
    if (op == LastOp::kRead && lastOp_ == LastOp::kWrite) std::fflush(fp_);
    if (op == LastOp::kWrite && lastOp_ == LastOp::kRead) ::fseeko(fp_, 0, SEEK_CUR);
    lastOp_ = op;
}

int File::ReadTextChar() {
    // The byte after a lone "\r" is pushed back, so "\rx" reads as '\r' then 'x', and "\r" at the
    // end of the file reads as '\r'.
    const int c = getc_unlocked(fp_);
    if (c != '\r') return c;
    const int next = getc_unlocked(fp_);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, fp_);
    return '\r';
}

// Counts the bytes stored in out, which after translation may be fewer than the bytes consumed
// from the file.
size_t File::ReadText(uint8_t* out, size_t bytes) {
    size_t n = 0;
    while (n < bytes) {
        const int c = ReadTextChar();
        if (c == EOF) break;
        out[n++] = uint8_t(c);
    }
    return n;
}

// Returns how many input bytes were fully written, with a "\n" counting as one byte though two
// reach the file. Trace: "ab\ncd" writes "ab", then "\r\n" (done 3), then "cd", returning 5. A
// short write stops early with a smaller count.
size_t File::WriteTextBytes(const uint8_t* in, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        size_t end = done;
        while (end < bytes && in[end] != '\n') ++end;
        if (end > done) {
            const size_t wrote = std::fwrite(in + done, 1, end - done, fp_);
            done += wrote;
            if (done < end) break;
        }
        if (end == bytes) break;
        if (std::fwrite("\r\n", 1, 2, fp_) != 2) break;
        ++done;
    }
    return done;
}

// Checks a transfer before it starts and switches the stream's direction when needed.
bool File::BeginTransfer(LastOp op, size_t elementSize, size_t count) {
    // A closed stream or zero sizes return false without setting an error, giving fread's result
    // of 0.
    if (!fp_ || elementSize == 0 || count == 0) return false;
    const bool allowed = op == LastOp::kRead ? canRead_ : canWrite_;
    // A count whose byte total would overflow size_t is refused as an invalid parameter.
    if (!allowed || count > SIZE_MAX / elementSize) {
        return FailWith(allowed ? kErrorInvalidParameter : kErrorAccessDenied);
    }
    PrepareFor(op);
    // errno is cleared so a failure that sets no errno can be reported as EIO.
    errno = 0;
    return true;
}

size_t File::Read(void* buffer, size_t elementSize, size_t count) {
    if (!BeginTransfer(LastOp::kRead, elementSize, count)) return 0;
    // In text mode the byte count is divided by the element size, so a trailing partial element is
    // read but not counted.
    const size_t n = text_ ? ReadText(static_cast<uint8_t*>(buffer), elementSize * count) / elementSize
                           : std::fread(buffer, elementSize, count, fp_);
    // Only a stream error is reported; reaching the end of the file is not a failure.
    if (n < count && std::ferror(fp_)) FailWithErrno(errno ? errno : EIO);
    return n;
}

size_t File::Write(const void* buffer, size_t elementSize, size_t count) {
    if (!BeginTransfer(LastOp::kWrite, elementSize, count)) return 0;
    const size_t n = text_ ? WriteTextBytes(static_cast<const uint8_t*>(buffer), elementSize * count) / elementSize
                           : std::fwrite(buffer, elementSize, count, fp_);
    if (n < count) FailWithErrno(errno ? errno : EIO);
    return n;
}

bool File::ReadLine(std::string& line, size_t maxChars) {
    line.clear();
    // Unlike fgets, no terminator is stored and maxChars counts characters after translation.
    if (!fp_ || maxChars == 0) return false;
    if (!canRead_) return FailWith(kErrorAccessDenied);
    PrepareFor(LastOp::kRead);
    while (line.size() < maxChars) {
        const int c = text_ ? ReadTextChar() : getc_unlocked(fp_);
        if (c == EOF) break;
        line += char(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

bool File::Seek(int64_t offset, int origin) {
    if (!fp_) return FailWith(kErrorInvalidHandle);
    int whence;
    switch (origin) {
        case kSeekSet: whence = SEEK_SET; break;
        case kSeekCur: whence = SEEK_CUR; break;
        case kSeekEnd: whence = SEEK_END; break;
        default: return FailWith(kErrorInvalidParameter);
    }
    // EINVAL here means the target lay before the start, since the origin was already validated.
    if (::fseeko(fp_, off_t(offset), whence) != 0) {
        return FailWith(errno == EINVAL ? kErrorNegativeSeek : Win32ErrorFromErrno(errno));
    }
    // A successful seek satisfies the C library's rule between reads and writes, so the next
    // transfer needs no switch.
    lastOp_ = LastOp::kNone;
    return true;
}

int64_t File::Tell() const {
    if (!fp_) return -1;
    return int64_t(::ftello(fp_));
}

int64_t File::Size() {
    if (!fp_) return -1;
    // Buffered writes are flushed first so that fstat's size includes them.
    if (lastOp_ == LastOp::kWrite) std::fflush(fp_);
    struct stat st;
    if (::fstat(::fileno(fp_), &st) != 0) {
        FailWithErrno(errno);
        return -1;
    }
    return int64_t(st.st_size);
}

bool File::Flush() {
    if (!fp_) return FailWith(kErrorInvalidHandle);
    if (std::fflush(fp_) != 0) return FailWithErrno(errno);
    return true;
}

bool File::Sync() {
    // fsync runs only after a successful flush, which pushes buffered bytes to the descriptor
    // before they are synced.
    if (!Flush()) return false;
    if (::fsync(::fileno(fp_)) != 0) return FailWithErrno(errno);
    return true;
}

bool File::Eof() const { return fp_ && std::feof(fp_); }

bool File::Error() const { return fp_ && std::ferror(fp_); }

}  // namespace plat
