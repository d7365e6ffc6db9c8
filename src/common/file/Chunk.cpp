/*
 * Walks and writes nested chunk trees over byte readers and writers. ChunkReader offers three
 * walks over one cursor. Peek, Next and Expect validate each size up front; NextHeader and
 * SkipBody step by headers while the caller reads content directly; NextClamped cuts oversized
 * bodies at the end of the data. Every failure goes through Fail, which keeps only the first
 * reason, so a failed walk stays failed and reports its earliest cause. ChunkWriter keeps a stack
 * of open chunk starts and patches each size when its chunk ends.
 */
#include "common/file/Chunk.h"

#include "platform/text/Format.h"

bool ChunkReader::Peek(MoChunkHeader& out) {
    out = {};
    if (Failed() || r_.AtEnd()) return false;
    if (!r_.Has(kChunkHeaderSize)) {
        Fail(plat::FormatA("truncated chunk header at offset %zu", r_.Offset()));
        return false;
    }
    // Reads the tag and size at the cursor without advancing it, so Peek can be repeated.
    out.tag = r_.At<uint32_t>(r_.Offset());
    out.size = r_.At<uint32_t>(r_.Offset() + 4);
    // The remaining count starts at the header's first byte: with 20 bytes left, a size of 24
    // fails and a size of 8 gives an empty body.
    if (!IsChunkSizeValid(out.size, r_.Remaining())) {
        Fail(plat::FormatA("chunk 0x%08x at offset %zu has size %u; %zu bytes are left", out.tag,
                           r_.Offset(), out.size, r_.Remaining()));
        return false;
    }
    return true;
}

bool ChunkReader::Next(Chunk& out) {
    MoChunkHeader h;
    if (!Peek(h)) {
        out = {};
        return false;
    }
    out.tag = h.tag;
    out.size = h.size;
    // Recorded before the header is skipped, so it names the header's first byte.
    out.offset = r_.Offset();
    r_.Skip(kChunkHeaderSize);
    // The body reader is bounded to size - 8 bytes, and the walk moves past them whatever the
    // caller reads.
    out.body = r_.Sub(h.size - kChunkHeaderSize);
    return true;
}

bool ChunkReader::Expect(uint32_t tag, Chunk& out) {
    // Taken before Next, so both messages name the header's offset.
    const size_t at = r_.Offset();
    if (!Next(out)) {
        // A damaged chunk already carries Peek's reason; only a clean end needs this one.
        if (!Failed()) Fail(plat::FormatA("chunk 0x%08x missing at offset %zu", tag, at));
        return false;
    }
    if (out.tag != tag) {
        Fail(plat::FormatA("chunk 0x%08x at offset %zu where 0x%08x was expected", out.tag, at, tag));
        return false;
    }
    return true;
}

bool ChunkReader::NextHeader(MoChunkHeader& out) {
    out = {};
    if (Failed()) return false;
    // A read through Content() that ran past the end leaves the cursor failed. headerOffset_ still
    // names the chunk whose content was being read.
    if (!r_.Ok()) {
        Fail(plat::FormatA("the content of chunk at offset %zu runs past the end of the data", headerOffset_));
        return false;
    }
    if (r_.AtEnd()) return false;
    if (!r_.Has(kChunkHeaderSize)) {
        Fail(plat::FormatA("truncated chunk header at offset %zu", r_.Offset()));
        return false;
    }
    // Kept for SkipBody's messages and for the overrun error above.
    headerOffset_ = r_.Offset();
    out.tag = r_.U32();
    out.size = r_.U32();
    return true;
}

bool ChunkReader::SkipBody(const MoChunkHeader& h) {
    if (Failed()) return false;
    if (h.size == 0 && zeroSizeSkipsNothing_) return true;
    if (h.size < kChunkHeaderSize) {
        Fail(plat::FormatA("chunk 0x%08x at offset %zu has size %u", h.tag, headerOffset_, h.size));
        return false;
    }
    // Counted from the cursor, so SkipBody belongs right after NextHeader, before any read of
    // Content(). A size of 20 skips 12 bytes.
    const size_t body = h.size - kChunkHeaderSize;
    // The message adds the header back, so it reports what was left from the header's first byte,
    // as the size itself counts.
    if (body > r_.Remaining()) {
        Fail(plat::FormatA("chunk 0x%08x at offset %zu has size %u; %zu bytes are left", h.tag, headerOffset_,
                           h.size, r_.Remaining() + kChunkHeaderSize));
        // Moves to the end, so no later call resumes inside the bad chunk.
        r_.Seek(r_.Size());
        return false;
    }
    r_.Skip(body);
    return true;
}

bool ChunkReader::NextClamped(Chunk& out) {
    out = {};
    // Once a chunk was clamped, every later call returns false.
    if (Failed() || clamped_ || !r_.Ok() || r_.AtEnd()) return false;
    if (!r_.Has(kChunkHeaderSize)) {
        // A header cut by the end of the bytes ends the walk without an error.
        r_.Seek(r_.Size());
        return false;
    }
    out.offset = r_.Offset();
    out.tag = r_.U32();
    out.size = r_.U32();
    if (out.size < kChunkHeaderSize) {
        Fail(plat::FormatA("chunk 0x%08x at offset %zu has size %u", out.tag, out.offset, out.size));
        return false;
    }
    const size_t body = out.size - kChunkHeaderSize;
    // Example: a size of 40 with 20 bytes after the header yields a 20-byte body and sets
    // clamped_.
    if (body > r_.Remaining()) {
        clamped_ = true;
        out.body = r_.Sub(r_.Remaining());
        return true;
    }
    out.body = r_.Sub(body);
    return true;
}

void ChunkReader::Fail(std::string reason) {
    // The first reason wins; an empty one becomes "failed", so Failed() still turns true.
    if (error_.empty()) error_ = reason.empty() ? std::string("failed") : std::move(reason);
}

void ChunkWriter::Begin(uint32_t tag) {
    // Remembers where the chunk starts; the size is written as 0 for now and patched by End.
    open_.push_back(out_.Size());
    out_.U32(tag);
    out_.U32(0);
}

void ChunkWriter::End() {
    // End with no chunk open does nothing.
    if (open_.empty()) return;
    const size_t start = open_.back();
    open_.pop_back();
    // The size counts from the tag to the current end: Begin, one U32 and End give 12.
    out_.PatchU32(start + 4, uint32_t(out_.Size() - start));
}

void ChunkWriter::U32Chunk(uint32_t tag, uint32_t value) {
    Begin(tag);
    out_.U32(value);
    End();
}

std::u16string ReadStringZ16(ByteReader& r) {
    std::u16string s;
    while (r.Has(2)) {
        const char16_t c = char16_t(r.U16());
        if (c == 0) return s;
        s += c;
    }
    if (r.Ok() && r.Remaining() == 1) r.Skip(1);
    return s;
}

void WriteStringZ16(ByteWriter& w, std::u16string_view text) {
    // A zero unit inside the text is written as it stands, and ReadStringZ16 would stop there.
    for (char16_t c : text) w.U16(uint16_t(c));
    w.U16(0);
}
