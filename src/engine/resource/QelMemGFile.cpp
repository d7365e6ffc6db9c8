/*
 * Serves reads and seeks over one in-memory buffer that the file owns and frees to the player's
 * global heap on Close or destruction. A read copies from the current position and advances it.
 * Once closed, reads and seeks return -1.
 */
#include "engine/resource/QelMemGFile.h"

#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"

QelMemGFile::QelMemGFile(const char* path, uint8_t* data, int32_t length)
    : path_(path ? path : ""), data_(data), length_(data ? length : 0), valid_(path && data && length > 0) {}

QelMemGFile::~QelMemGFile() { Close(); }

int QelMemGFile::Read(uint8_t* data, int count) {
    if (!valid_ || count < 0) return -1;
    // Clamped to the bytes left: with length 100, position 90 and count 20, n is 10; at the end n
    // is 0 and the read returns 0.
    const int n = count < length_ - position_ ? count : length_ - position_;
    if (n > 0) std::memcpy(data, data_ + position_, size_t(n));
    position_ += n > 0 ? n : 0;
    return n > 0 ? n : 0;
}

int QelMemGFile::Seek(int offset, int origin) { return int(LSeek(offset, origin)); }

int64_t QelMemGFile::LSeek(int64_t offset, int origin) {
    if (!valid_) return -1;
    const int64_t base = origin == SeekFrom_Current ? position_ : origin == SeekFrom_End ? length_ : 0;
    const int64_t to = base + offset;
    if (to < 0 || to > length_) return -1;
    position_ = int32_t(to);
    return to;
}

bool QelMemGFile::Close() {
    if (!data_) return false;
    GMemoryHeap::FreeBlock(data_);
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
    valid_ = false;
    return true;
}
