#pragma once
// Chunked files: a sequence of chunks [u32 tag][u32 size of the whole chunk, its 8 header
// bytes included][body], nested freely, little endian, no alignment. Archives, options, user
// data, base data, meshes, zones and effects are all laid out this way.
//
// ChunkReader is the one walker over such bytes. It sits on ByteReader: every chunk it hands
// out carries a reader bounded to the chunk's body, so a nested walk can never leave its
// parent, and moving to the next sibling skips whatever of the body was not read. A size
// below 8 or beyond what the parent has left ends the walk with an error (the stream
// readers in MoStream apply the same rule), so a damaged file is never read backwards or
// past its end.
//
// Some formats read a known chunk by its content instead: field by field from where its
// header ends, never looking at its size, which only skips the chunks they do not know.
// NextHeader, Content and SkipBody walk that way over the same bytes, so a wrong size on a
// known chunk costs nothing and a chunk cut by the end of the data is read as far as it
// goes; the walk still never leaves its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/io/ByteReader.h"
#include "common/io/ByteWriter.h"

constexpr uint32_t kChunkHeaderSize = 8;

struct MoChunkHeader {
    uint32_t tag = 0;
    uint32_t size = 0;  // of the whole chunk, header included
};

// The rule every chunk walker shares: a chunk holds at least its header and fits in what
// its parent has left (counted from the chunk's first header byte).
constexpr bool IsChunkSizeValid(uint32_t size, uint64_t remainingInParent) {
    return size >= kChunkHeaderSize && size <= remainingInParent;
}

struct Chunk {
    uint32_t tag = 0;
    uint32_t size = 0;
    size_t offset = 0;  // of the header, within the bytes the walk started on
    ByteReader body;    // exactly the size - 8 body bytes
};

class ChunkReader {
public:
    ChunkReader() = default;
    ChunkReader(const void* data, size_t size) : r_(data, size) {}
    // Walks the chunks from the reader's cursor to its end (a chunk's body, for nesting).
    explicit ChunkReader(const ByteReader& bytes) : r_(bytes) {
        if (!bytes.Ok()) Fail("the enclosing read failed");
    }

    // Nothing left and no error.
    bool AtEnd() const { return error_.empty() && r_.AtEnd(); }
    bool Failed() const { return !error_.empty(); }
    // Why the walk stopped, for the caller's log line; empty while it has not failed.
    const std::string& Error() const { return error_; }
    size_t Offset() const { return r_.Offset(); }

    // The next chunk's header without moving. False at the end (no error) and on a damaged
    // header (error).
    bool Peek(MoChunkHeader& out);
    // The next chunk; the walk moves past all of it. False at the end (no error) and on a
    // damaged chunk (error).
    bool Next(Chunk& out);
    // The next chunk, which must carry `tag`: the end or another tag is an error too.
    bool Expect(uint32_t tag, Chunk& out);

    // Reading by content. NextHeader reads the next header and moves past those 8 bytes
    // alone, whatever its size says; the caller reads the chunk's content from Content()
    // and the walk goes on from wherever that reading stopped. False at the end (no error),
    // on a header cut by the end of the bytes and after a read of Content() ran past them
    // (errors).
    bool NextHeader(MoChunkHeader& out);
    // The walk's own cursor: from the end of the last header to the end of the bytes.
    ByteReader& Content() { return r_; }
    // Skips the body of the chunk NextHeader read, by its declared size. A size below 8 is
    // refused, and a body that runs past the end of the bytes moves the walk to the end;
    // both are errors (false). In the zero-size mode a size of 0 skips nothing and the walk
    // reads on from the end of the header (formats whose files were written that way);
    // sizes 1 to 7 are refused all the same.
    bool SkipBody(const MoChunkHeader& h);
    void SetZeroSizeSkipsNothing(bool on) { zeroSizeSkipsNothing_ = on; }

    // Reading known chunks from bodies bounded by their size and clamped to the bytes there.
    // NextClamped hands out the next chunk with a reader over its body: a size that carries
    // the body past the end of the bytes gives the bytes that are there, and the walk ends
    // with that chunk (Clamped() tells). A size below 8 ends the walk and fails it: a
    // nested list simply stops there, the top level of a file fails its load. A header cut
    // by the end of the bytes ends the walk without failing it.
    bool NextClamped(Chunk& out);
    // The last chunk NextClamped handed out was cut by the end of the bytes.
    bool Clamped() const { return clamped_; }

    // Marks the walk failed with a reason of the caller's (a bad value inside a body).
    void Fail(std::string reason);

private:
    ByteReader r_;
    std::string error_;
    size_t headerOffset_ = 0;  // of the header NextHeader read last
    bool zeroSizeSkipsNothing_ = false;
    bool clamped_ = false;
};

// Writes nested chunks into a ByteWriter: Begin starts one, End patches the size of the
// innermost open one.
class ChunkWriter {
public:
    explicit ChunkWriter(ByteWriter& out) : out_(out) {}
    void Begin(uint32_t tag);
    void End();
    // A whole chunk holding one u32.
    void U32Chunk(uint32_t tag, uint32_t value);
    ByteWriter& Out() { return out_; }
    size_t OpenCount() const { return open_.size(); }

private:
    ByteWriter& out_;
    std::vector<size_t> open_;
};

// A zero-terminated UTF-16 string at the reader's cursor: units up to the first zero unit
// (which is consumed) or the end of the reader (an odd last byte is dropped).
std::u16string ReadStringZ16(ByteReader& r);
// The string's units and one zero unit.
void WriteStringZ16(ByteWriter& w, std::u16string_view text);
