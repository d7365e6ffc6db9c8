#pragma once
// The stream interface that the binary file code reads and writes through: a C runtime file
// (MoFileStream) or bytes held in memory (MoMappedFile). Chunked files (common/file/Chunk.h)
// are written with BeginChunk/EndChunk, which back-patch each chunk's size; readers that walk
// whole files in memory use ChunkReader, and these stream operations keep its rule: a chunk
// size below 8 or beyond the end of the data is refused, never skipped backwards or past the
// end.
//
// A closed stream answers every call harmlessly with its failure value.
#include <cstddef>
#include <cstdint>

#include "common/file/Chunk.h"
#include "common/string/MoString.h"

class MoStream {
public:
    // Run first by Close when set (a reader filled from an archive entry gives it back).
    using CloseCallback = void (*)(MoStream* stream, void* context);

    MoStream() = default;
    virtual ~MoStream() = default;
    MoStream(const MoStream&) = delete;
    MoStream& operator=(const MoStream&) = delete;

    // Narrow path and mode, the path in the ANSI code page.
    virtual bool Open(const char* path, const char* mode) = 0;
    virtual bool Open(const MoString& path, const MoString& mode) = 0;
    virtual void Close() = 0;
    // Element counts for MoFileStream, byte counts for MoMappedFile.
    virtual size_t Read(void* buffer, size_t elementSize, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t elementSize, size_t count) = 0;
    // Origin 0 start, 1 current, 2 end. 0 on success, -1 on failure.
    virtual int Seek(int64_t offset, int origin) = 0;
    // The position, -1 when closed.
    virtual int64_t Tell() = 0;
    // Tag, then (only when that worked) size; true when both were read. Sizes are not judged
    // here; the skips below refuse the bad ones.
    virtual bool ReadChunkHeader(MoChunkHeader& header) = 0;
    // As ReadChunkHeader, then back to where it started; on failure the position stays where
    // the failed read left it.
    virtual bool PeekChunkHeader(MoChunkHeader& header);
    // Skips the rest of a chunk whose header was just read.
    virtual bool SkipChunkData(uint32_t chunkSize);
    // Reads a header and skips the whole chunk.
    virtual bool SkipChunk();
    virtual MoString ReadString() = 0;
    // Stores the position in `start` and writes the tag and a zero size.
    virtual bool BeginChunk(uint32_t tag, int64_t& start);
    // Writes the size of the chunk begun at `start` (up to the position) into its header and
    // returns to the position.
    virtual bool EndChunk(int64_t start);
    // The text's units and one zero unit.
    virtual bool WriteString(const MoString& text);

    bool IsOpen() const { return open_; }
    void SetCloseCallback(CloseCallback callback, void* context) {
        closeCallback_ = callback;
        closeContext_ = context;
    }

protected:
    // Bytes between the position and the end of the data, -1 when unknown; the skips use it
    // to refuse a chunk that runs past the end.
    virtual int64_t BytesLeft() = 0;

    bool open_ = false;
    CloseCallback closeCallback_ = nullptr;
    void* closeContext_ = nullptr;
};
