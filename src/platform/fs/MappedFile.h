#pragma once
// Read-only memory mapping of a file range, as the Windows client mapped its archives and
// data files: views start at a multiple of the allocation granularity, and the caller's
// range begins `offset - viewOffset` bytes into the view. The bytes are const: a read-only
// mapping cannot be written through this interface.
//
// The file must not shrink while a view of it is alive (Windows forbids it; here it would
// fault on access).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat {

// The Windows allocation granularity, which callers' offsets and tests assume.
constexpr uint32_t kAllocationGranularity = 65536;
uint32_t GetAllocationGranularity();

// A mapped range; unmapped when destroyed. Empty (IsMapped() false) after a failed Map.
class MappedView {
public:
    MappedView() = default;
    ~MappedView();
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    bool IsMapped() const { return data_ != nullptr; }
    // The caller's range: `offset` of the file is Data()[0].
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    // The view as Windows would have made it: it starts at ViewOffset() in the file (a
    // multiple of the granularity) and holds ViewSize() bytes ending where the range ends.
    const uint8_t* View() const { return view_; }
    uint64_t ViewOffset() const { return viewOffset_; }
    size_t ViewSize() const { return viewSize_; }
    void Unmap();

private:
    friend class MappedFile;
    void* mapBase_ = nullptr;  // what the system mapped (page-aligned, may start before view_)
    size_t mapLength_ = 0;
    const uint8_t* view_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint64_t viewOffset_ = 0;
    size_t viewSize_ = 0;
};

// A file opened for mapping. Views stay valid after the file is closed.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens an existing file for reading (game path, see Path.h).
    bool Open(std::u16string_view path);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    // The file's size in bytes, -1 when closed.
    int64_t Size() const;

    // Maps [offset, offset + length) clipped to the end of the file; length 0 means the rest
    // of the file. Fails (empty view, last error set) when the file is empty (1006), when
    // offset is at or past the end (87), or when granularity is 0 (87).
    MappedView Map(uint64_t offset, uint64_t length, uint32_t granularity = kAllocationGranularity) const;

private:
    int fd_ = -1;
};

// Maps a whole file; an empty or missing file gives an empty view and the last error.
MappedView MapWholeFile(std::u16string_view path);

}  // namespace plat
