/*
 * Maps file ranges read-only with mmap while reporting views the way Windows does. MappedFile
 * holds only a read-only descriptor. Map computes a view start aligned to the granularity and a
 * page-aligned system mapping beneath it, then points both the view and the caller's range into
 * that mapping. The MappedView alone owns the mapping and unmaps it when destroyed or moved over,
 * so it outlives the MappedFile that made it.
 */
#include "platform/fs/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/process/LastError.h"
#include "platform/fs/PathInternal.h"

namespace plat {

uint32_t GetAllocationGranularity() { return kAllocationGranularity; }

MappedView::~MappedView() { Unmap(); }

// Starts from the default empty state and reuses assignment, whose Unmap then has nothing to
// release.
MappedView::MappedView(MappedView&& other) noexcept { *this = std::move(other); }

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        Unmap();
        mapBase_ = std::exchange(other.mapBase_, nullptr);
        mapLength_ = std::exchange(other.mapLength_, 0);
        view_ = std::exchange(other.view_, nullptr);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        viewOffset_ = std::exchange(other.viewOffset_, 0);
        viewSize_ = std::exchange(other.viewSize_, 0);
    }
    return *this;
}

void MappedView::Unmap() {
    // Only mapBase_ is released; view_ and data_ point inside that mapping and become invalid with
    // it.
    if (mapBase_) ::munmap(mapBase_, mapLength_);
    mapBase_ = nullptr;
    mapLength_ = 0;
    view_ = data_ = nullptr;
    size_ = viewSize_ = 0;
    viewOffset_ = 0;
}

MappedFile::~MappedFile() { Close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool MappedFile::Open(std::u16string_view path) {
    Close();
    const ResolvedPath where = ResolvePath(path);
    if (where.status != PathStatus::kFound) {
        SetLastError(where.error);
        return false;
    }
    if (where.isDirectory) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    fd_ = ::open(where.native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    return true;
}

void MappedFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t MappedFile::Size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return int64_t(st.st_size);
}

MappedView MappedFile::Map(uint64_t offset, uint64_t length, uint32_t granularity) const {
    MappedView view;
    if (fd_ < 0) {
        SetLastError(kErrorInvalidHandle);
        return view;
    }
    const int64_t fileSize = Size();
    if (fileSize <= 0) {
        // An empty file cannot be mapped (1006); a negative size means fstat failed on the
        // descriptor.
        SetLastError(fileSize == 0 ? kErrorFileInvalid : kErrorInvalidHandle);
        return view;
    }
    if (granularity == 0 || offset >= uint64_t(fileSize)) {
        SetLastError(kErrorInvalidParameter);
        return view;
    }
    const uint64_t available = uint64_t(fileSize) - offset;
    // Length 0 or past the end means up to the end: offset 100 of a 10000-byte file with length 0
    // gives 9900 bytes.
    const uint64_t size = (length == 0 || length > available) ? available : length;
    // With offset 70000, granularity 65536 and size 1000, the view starts at 65536, and with
    // 4096-byte pages the mapping also starts there and is 70000 + 1000 - 65536 = 5464 bytes long.
    const uint64_t viewOffset = offset - offset % granularity;
    // The system maps whole pages; a granularity finer than a page still reports its own
    // view start, inside the mapped pages.
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // A granularity finer than a page: with granularity 1000, viewOffset is 70000 but the mapping
    // starts at 69632, so view_ lies 368 bytes into it.
    const uint64_t mapOffset = viewOffset - viewOffset % page;
    const uint64_t mapLength = offset + size - mapOffset;
    void* base = ::mmap(nullptr, size_t(mapLength), PROT_READ, MAP_SHARED, fd_, off_t(mapOffset));
    if (base == MAP_FAILED) {
        SetLastError(Win32ErrorFromErrno(errno));
        return view;
    }
    const auto* bytes = static_cast<const uint8_t*>(base);
    view.mapBase_ = base;
    view.mapLength_ = size_t(mapLength);
    view.view_ = bytes + (viewOffset - mapOffset);
    view.data_ = bytes + (offset - mapOffset);
    view.size_ = size_t(size);
    view.viewOffset_ = viewOffset;
    // ViewSize runs from the view start to the end of the range, including the bytes before
    // offset: 5464 in the first example above.
    view.viewSize_ = size_t(offset + size - viewOffset);
    return view;
}

MappedView MapWholeFile(std::u16string_view path) {
    MappedFile file;
    if (!file.Open(path)) return MappedView();
    // The view keeps its own mapping, which does not depend on the descriptor, so closing the file
    // when this function returns leaves it valid.
    return file.Map(0, 0);
}

}  // namespace plat
