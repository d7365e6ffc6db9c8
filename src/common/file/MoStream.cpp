/*
 * Supplies the chunk and string operations that both stream kinds share, built only from the
 * virtual Read, Write, Seek, Tell and BytesLeft, so each works over a file or memory alike. Chunk
 * writing is a pair: BeginChunk leaves a zero size that EndChunk later patches.
 */
#include "common/file/MoStream.h"

#include <bit>

// Files hold little-endian values and UTF-16LE text; both are written from memory as is.
static_assert(std::endian::native == std::endian::little);

namespace {

// With an element size of 1, both stream kinds count bytes.
bool WriteAll(MoStream& s, const void* p, size_t bytes) { return s.Write(p, 1, bytes) == bytes; }

}  // namespace

bool MoStream::PeekChunkHeader(MoChunkHeader& header) {
    const int64_t at = Tell();
    if (at < 0 || !ReadChunkHeader(header)) return false;
    // Returns to the start; the header stays filled in for the caller.
    return Seek(at, 0) == 0;
}

bool MoStream::SkipChunkData(uint32_t chunkSize) {
    if (!open_ || chunkSize < kChunkHeaderSize) return false;
    const int64_t left = BytesLeft();
    const uint32_t body = chunkSize - kChunkHeaderSize;
    // A chunk whose body runs past the known end is refused; when BytesLeft is -1 the check is
    // skipped and Seek decides.
    if (left >= 0 && body > uint64_t(left)) return false;
    return Seek(body, 1) == 0;
}

bool MoStream::SkipChunk() {
    MoChunkHeader h;
    if (!ReadChunkHeader(h)) return false;
    return SkipChunkData(h.size);
}

bool MoStream::BeginChunk(uint32_t tag, int64_t& start) {
    start = Tell();
    if (start < 0) return false;
    const uint32_t header[2] = {tag, 0};
    return WriteAll(*this, header, sizeof header);
}

bool MoStream::EndChunk(int64_t start) {
    const int64_t end = Tell();
    if (start < 0 || end < start + int64_t(kChunkHeaderSize) || end - start > int64_t(UINT32_MAX))
        return false;
    // The size counts the 8-byte header too: begun at 100 and ended at 120, 20 is written at 104.
    const uint32_t size = uint32_t(end - start);
    if (Seek(start + 4, 0) != 0) return false;
    const bool written = WriteAll(*this, &size, sizeof size);
    // The position goes back to the end even when the size write failed.
    return Seek(end, 0) == 0 && written;
}

bool MoStream::WriteString(const MoString& text) {
    if (!open_) return false;
    const char16_t zero = 0;
    return WriteAll(*this, text.data(), text.size() * sizeof(char16_t)) &&
           WriteAll(*this, &zero, sizeof zero);
}
