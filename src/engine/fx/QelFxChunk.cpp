/*
 * Reads effect chunk headers, fields and strings through a ByteReader. Once data runs short it
 * latches an ended flag, after which every later read fails or returns empty. Writing goes through
 * Begin/End pairs on a ChunkWriter over the same ByteWriter.
 */
#include "engine/fx/QelFxChunk.h"

#include <cstring>

QelFxChunkIn::QelFxChunkIn(const void* data, size_t size) : r_(data, size) {}
QelFxChunkIn::QelFxChunkIn(const ByteReader& bytes) : r_(bytes) {
    // A reader that has already failed starts ended.
    if (!bytes.Ok()) ended_ = true;
}

QelFxChunkIn::Head QelFxChunkIn::Next(MoChunkHeader& out) {
    out = {};
    shortLeft_ = 0;
    if (ended_ || !r_.Ok() || r_.AtEnd()) return kEnd;
    // With 5 bytes left, the tag gets its four bytes, the size takes its first byte from the
    // fifth, and its other three bytes stay zero.
    if (r_.Remaining() < kChunkHeaderSize) {
        uint8_t bytes[kChunkHeaderSize] = {};
        shortLeft_ = r_.BytesUpTo(bytes, sizeof bytes);
        std::memcpy(&out.tag, bytes, 4);
        std::memcpy(&out.size, bytes + 4, 4);
        ended_ = true;
        return kShort;
    }
    out.tag = r_.U32();
    out.size = r_.U32();
    return kChunk;
}

bool QelFxChunkIn::Skip(const MoChunkHeader& h) {
    // After the data has ended there is nothing to skip, so the call succeeds. Size 20 skips a
    // 12-byte body, since the header was already read.
    if (h.size == 0 || ended_) return true;
    if (h.size < kChunkHeaderSize) return false;
    const size_t body = h.size - kChunkHeaderSize;
    if (body > r_.Remaining()) {
        ended_ = true;
        return true;
    }
    r_.Skip(body);
    return true;
}

bool QelFxChunkIn::ReadFloats(float* out, size_t n) {
    // Checking all n floats up front means a short read writes nothing into out.
    if (ended_ || !r_.Has(n * sizeof(float))) {
        ended_ = true;
        return false;
    }
    for (size_t i = 0; i < n; ++i) out[i] = r_.F32();
    return true;
}

std::u16string QelFxChunkIn::String() {
    if (ended_) return {};
    std::u16string s = ReadStringZ16(r_);
    if (s.size() > kFxStringKeep) s.resize(kFxStringKeep);
    return s;
}

void QelFxChunkOut::Marker(uint32_t tag) {
    w_.U32(tag);
    w_.U32(kChunkHeaderSize);
}
void QelFxChunkOut::U8(uint32_t tag, uint8_t v) {
    c_.Begin(tag);
    w_.U8(v);
    c_.End();
}
void QelFxChunkOut::U32(uint32_t tag, uint32_t v) { c_.U32Chunk(tag, v); }
void QelFxChunkOut::I32(uint32_t tag, int32_t v) { c_.U32Chunk(tag, uint32_t(v)); }
void QelFxChunkOut::F32(uint32_t tag, float v) { Floats(tag, &v, 1); }
void QelFxChunkOut::Floats(uint32_t tag, const float* v, size_t n) {
    c_.Begin(tag);
    for (size_t i = 0; i < n; ++i) w_.F32(v[i]);
    c_.End();
}
void QelFxChunkOut::String(uint32_t tag, std::u16string_view s) {
    c_.Begin(tag);
    WriteStringZ16(w_, s);
    c_.End();
}
