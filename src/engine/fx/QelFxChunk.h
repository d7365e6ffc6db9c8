#pragma once
// Effect files are read by content: a known chunk's fields are read one by one from where
// its header ends whatever its size says, and only unknown chunks are skipped by their size.
// QelFxChunkIn is that walk over the project's bounded chunk reader, with the effect files'
// own rules: a skipped chunk of size 0 has no payload, a skip of size 1 to 7 (which would
// move backwards) refuses the record, and a skip or a field that runs past the end ends the
// data there, the part-read field unused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file/Chunk.h"
#include "common/io/ByteWriter.h"

// Strings in effect records land in 250-unit buffers: the first 249 units are kept.
constexpr size_t kFxStringKeep = 249;

class QelFxChunkIn {
public:
    enum Head { kChunk, kEnd, kShort };

    QelFxChunkIn(const void* data, size_t size);
    explicit QelFxChunkIn(const ByteReader& bytes);

    // The next header. kEnd when no byte is left (or the data was ended); kShort when 1 to 7
    // bytes are left: Left() tells how many, and the header holds what they gave, the
    // missing bytes zero; the walk is then at the end.
    Head Next(MoChunkHeader& out);
    size_t Left() const { return shortLeft_; }
    // Skips the body of the chunk Next read by its size. False (the record is refused) for
    // sizes 1 to 7; a body past the end ends the data (true).
    bool Skip(const MoChunkHeader& h);

    // A whole field; a field cut by the end ends the data and leaves `out` as it was.
    template <class T>
    bool Read(T& out) {
        if (ended_) return false;
        if (!r_.Whole(out)) {
            ended_ = true;
            return false;
        }
        return true;
    }
    bool ReadFloats(float* out, size_t n);
    // A zero-terminated UTF-16 string up to its terminator or the end of the data, kept to
    // its first 249 units.
    std::u16string String();

    bool Ended() const { return ended_ || r_.AtEnd(); }
    size_t Offset() const { return r_.Offset(); }
    size_t Remaining() const { return ended_ ? 0 : r_.Remaining(); }

private:
    ByteReader r_;
    bool ended_ = false;
    size_t shortLeft_ = 0;
};

// The writer side: chunks with their sizes, markers of size 8.
class QelFxChunkOut {
public:
    explicit QelFxChunkOut(ByteWriter& out) : w_(out), c_(out) {}
    void Marker(uint32_t tag);
    void Begin(uint32_t tag) { c_.Begin(tag); }
    void End() { c_.End(); }
    void U8(uint32_t tag, uint8_t v);
    void U32(uint32_t tag, uint32_t v);
    void I32(uint32_t tag, int32_t v);
    void F32(uint32_t tag, float v);
    void Floats(uint32_t tag, const float* v, size_t n);
    void String(uint32_t tag, std::u16string_view s);
    ByteWriter& Out() { return w_; }

private:
    ByteWriter& w_;
    ChunkWriter c_;
};
