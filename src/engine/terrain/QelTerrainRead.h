#pragma once
// How the terrain's chunked files (the zone file, the in-game block, patch files and the zone
// object file) are walked. They were written by tools that read each known chunk by its
// content and never looked at its size, so the readers do the same over the one chunk
// walker: a fixed payload is read field by field from the walk's cursor, and a field cut by
// the end of the data keeps the bytes it had (a cut rotation keeps its identity part). An
// unknown chunk is skipped by its size, a size of 0 skips nothing; sizes 1 to 7 would move
// a reader backwards and end the read as a refusal, and a skip past the end ends the read
// where it is.
#include <cstdint>
#include <string>

#include "common/file/Chunk.h"
#include "common/io/ByteReader.h"

namespace qelterrain {

// Names are kept in 256-unit fields: at most 255 characters and the terminator.
constexpr size_t kMaxNameChars = 255;

// What is there of a fixed payload; the rest of the field stays as it was.
template <class T>
inline void ReadField(ByteReader& r, T& field) {
    r.BytesUpToKeep(&field, sizeof field);
}

// A zero-terminated UTF-16 string, cut at 255 characters; the cursor moves past all of it,
// so the chunks after a long name read as before. A string without a terminator runs to the
// end of the data.
inline std::u16string ReadName(ByteReader& r) {
    std::u16string s = ReadStringZ16(r);
    if (s.size() > kMaxNameChars) s.resize(kMaxNameChars);
    return s;
}

// A walk over a file's bytes from `offset`, in the mode these files need.
inline ChunkReader OpenWalk(const uint8_t* data, size_t size, size_t offset) {
    ChunkReader walk(offset <= size ? data + offset : data, offset <= size ? size - offset : 0);
    walk.SetZeroSizeSkipsNothing(true);
    return walk;
}

enum class Skip { kDone, kPastEnd, kBadSize };

// Skips the chunk whose header was just read.
inline Skip SkipChunk(ChunkReader& walk, const MoChunkHeader& h) {
    if (h.size != 0 && h.size < kChunkHeaderSize) return Skip::kBadSize;
    return walk.SkipBody(h) ? Skip::kDone : Skip::kPastEnd;
}

}  // namespace qelterrain
