/*
 * Reads a movie's bytes, strings, bit fields and records from a file or a memory block through one
 * buffer window. The window ends at stream position bufferEnd_, holds dataSize_ bytes and is read
 * from readIndex_. Tags open and close as a stack of end positions, so reads stay inside them, and
 * only the first failure is recorded. Data missing at the end reads as zeros and marks the stream
 * truncated, so parsing continues with positions still advancing. GmvDataBitReader reads the same
 * bit records from bytes indexed by bytePos_ and bitPos_.
 */
#include "movieplayer/load/GmvStream.h"

#include <algorithm>
#include <cstring>

#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvParseOptions.h"

// A file stream starts empty on the inline buffer; Initialize takes the file and sets the window
// to end at the file's current position.
GmvStream::GmvStream(GFile* file, GMemoryHeap* heap, GmvLogSink* log, GmvParseOptions* options)
    : fileName_(heap), buffer_(inline_) {
    Initialize(file, log, options);
}

GmvStream::GmvStream(const uint8_t* data, int size, GMemoryHeap* heap, GmvLogSink* log, GmvParseOptions* options)
    : log_(log), parseOptions_(options), fileName_(heap), buffer_(inline_) {
    // A memory stream reads straight from the caller's bytes: the whole block is one window from
    // position 0 to size. A null block or a size of zero or less gives an empty stream.
    parseFlags_ = options ? options->GetParseFlags() : 0;
    memorySize_ = data && size > 0 ? size : 0;
    memoryData_ = memorySize_ ? data : nullptr;
    if (memoryData_) buffer_ = memoryData_;
    dataSize_ = memorySize_;
    bufferEnd_ = memorySize_;
    dataLimit_ = memorySize_;
}

GmvStream::~GmvStream() {
    if (file_) file_->Release();
}

void GmvStream::Initialize(GFile* file, GmvLogSink* log, GmvParseOptions* options) {
    // The new file is referenced before the old one is released, so initializing again with the
    // same file keeps it alive.
    if (file) file->AddRef();
    if (file_) file_->Release();
    file_ = file;
    log_ = log;
    parseOptions_ = options;
    parseFlags_ = options ? options->GetParseFlags() : 0;
    Align();
    const char* path = file ? file->GetPath() : nullptr;
    fileName_ = path ? path : "";
    tagDepth_ = 0;
    tagEnds_[0] = tagEnds_[1] = 0;
    // With no tag open, tags may end anywhere up to INT32_MAX.
    dataLimit_ = INT32_MAX;
    readIndex_ = 0;
    dataSize_ = 0;
    fileMoved_ = false;
    failed_ = false;
    truncated_ = false;
    failureReason_ = "";
    failureTagType_ = 0;
    failureTagOffset_ = 0;
    memoryData_ = nullptr;
    memorySize_ = 0;
    buffer_ = inline_;
    // Positions are file offsets: the empty window ends where the file now stands.
    bufferEnd_ = file ? file->Tell() : 0;
}

void GmvStream::Shutdown() {
    fileName_.Clear();
    if (file_) file_->Release();
    file_ = nullptr;
    log_ = nullptr;
    parseOptions_ = nullptr;
}

void GmvStream::Fail(const char* reason, uint32_t tagType, int32_t tagOffset) {
    // Only the first failure is kept; the reasons of later failures are dropped.
    if (failed_) return;
    failed_ = true;
    failureReason_ = reason ? reason : "";
    failureTagType_ = tagType;
    failureTagOffset_ = tagOffset;
}

// ---- Buffering ------------------------------------------------------------------------

void GmvStream::SwitchToZeros(int32_t keep) {
    // The unread bytes stay in front of the zeros, so nothing that was there is lost.
    const int32_t position = GetPosition();
    // The window becomes kBufferSize bytes of inline_ with readIndex_ 0, starting at the current
    // position. Example: at position 100 with keep 3, bytes 100 to 102 are the old ones, zeros
    // follow, and bufferEnd_ is 100 + kBufferSize.
    if (keep > 0) std::memmove(inline_, buffer_ + readIndex_, size_t(keep));
    std::memset(inline_ + keep, 0, size_t(kBufferSize - keep));
    buffer_ = inline_;
    readIndex_ = 0;
    dataSize_ = kBufferSize;
    bufferEnd_ = position + kBufferSize;
}

bool GmvStream::FillBuffer(int minBytes) {
    // Requests above the buffer's size are clamped, since the window can never hold more.
    if (minBytes > kBufferSize) minBytes = kBufferSize;
    int32_t left = dataSize_ - readIndex_;
    if (left < 0) left = 0;
    // A memory stream has nothing more to fetch, so what the block lacks becomes zeros.
    if (IsMemoryStream()) {
        if (left >= minBytes) return true;
        truncated_ = true;
        SwitchToZeros(left);
        return false;
    }
    // An empty buffer takes its position from the file, unless zeros already stood in for
    // missing data (the position must never move back over them).
    if (dataSize_ == 0 && (fileMoved_ || !truncated_)) {
        bufferEnd_ = file_->Tell();
        fileMoved_ = false;
    }
    // Unread bytes move to the front of inline_ so that the read can fill the rest.
    if (left > 0 && readIndex_ > 0) std::memmove(inline_, inline_ + readIndex_, size_t(left));
    dataSize_ = left;
    readIndex_ = 0;
    const int want = kBufferSize - dataSize_;
    int got = want > 0 ? file_->Read(inline_ + dataSize_, want) : 0;
    if (got < 0) got = 0;
    dataSize_ += got;
    bufferEnd_ += got;
    if (got == want) return true;
    // A short read zero-fills the tail, so stale bytes are never parsed.
    std::memset(inline_ + dataSize_, 0, size_t(kBufferSize - dataSize_));
    if (dataSize_ >= minBytes) return true;
    // The zeros count as data, and as positions.
    truncated_ = true;
    // Example: 1 byte is left, minBytes is 4 and the file gives 2. dataSize_ becomes 3 and then 4,
    // and bufferEnd_ gains 2 and then 1.
    bufferEnd_ += minBytes - dataSize_;
    dataSize_ = minBytes;
    return false;
}

int GmvStream::ReadToBuffer(uint8_t* destination, int length) {
    Align();
    if (length <= 0) return 0;
    // As in FillBuffer, an empty file window takes its end from the file unless zeros already
    // stand there.
    if (!IsMemoryStream() && dataSize_ == 0 && (fileMoved_ || !truncated_)) {
        bufferEnd_ = file_->Tell();
        fileMoved_ = false;
    }
    int32_t available = dataSize_ - readIndex_;
    if (available < 0) available = 0;
    const int fromBuffer = available < length ? available : length;
    // Buffered bytes are taken first; the rest is read from the file directly into destination,
    // bypassing the window.
    if (fromBuffer > 0) std::memcpy(destination, buffer_ + readIndex_, size_t(fromBuffer));
    readIndex_ += fromBuffer;
    if (readIndex_ >= dataSize_) {
        // Nothing left buffered: positions continue from the buffer's end.
        readIndex_ = 0;
        dataSize_ = 0;
        // A drained memory window falls back to inline_, so later buffered reads see zeros until
        // SetPosition restores the block.
        if (IsMemoryStream()) buffer_ = inline_;
    }
    const int rest = length - fromBuffer;
    if (rest == 0) return fromBuffer;
    int got = 0;
    // A memory stream has no file, so everything past its buffer comes back as zeros.
    if (file_) {
        got = file_->Read(destination + fromBuffer, rest);
        if (got < 0) got = 0;
    }
    // Positions run on over the zeros, as they do over the buffer's.
    bufferEnd_ += rest;
    if (got < rest) {
        std::memset(destination + fromBuffer + got, 0, size_t(rest - got));
        truncated_ = true;
    }
    // The count covers real bytes only, though the position has moved over the zero-filled ones
    // too.
    return fromBuffer + got;
}

bool GmvStream::ReadArrivingBytes(std::vector<uint8_t>* out, int32_t length) {
    out->clear();
    // Over memory the bytes of any tag are all there already.
    size_t step = IsMemoryStream() ? size_t(length > 0 ? length : 0) : kArrivalStep;
    while (out->size() < size_t(length > 0 ? length : 0)) {
        const size_t at = out->size();
        const size_t want = std::min(step, size_t(length) - at);
        out->resize(at + want);
        const int got = ReadToBuffer(out->data() + at, int(want));
        if (got < int(want)) {
            out->resize(at + size_t(got > 0 ? got : 0));
            // On a short read, out keeps only the real bytes and the call reports false.
            return false;
        }
        step *= 2;
    }
    return true;
}

// ---- Byte-level reads -----------------------------------------------------------------

float GmvStream::ReadFloat() {
    // The float's bit pattern is the 32-bit word as ReadU32 returns it.
    const uint32_t bits = ReadU32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

GColor GmvStream::ReadRgb() {
    const uint8_t r = ReadU8();
    const uint8_t g = ReadU8();
    const uint8_t b = ReadU8();
    // RGB records carry no alpha, so the colour is opaque.
    return GColor(r, g, b, 0xFF);
}

GColor GmvStream::ReadRgba() {
    const uint8_t r = ReadU8();
    const uint8_t g = ReadU8();
    const uint8_t b = ReadU8();
    const uint8_t a = ReadU8();
    return GColor(r, g, b, a);
}

bool GmvStream::ReadString(GString* out) {
    Align();
    GGrowString text(out->GetHeap());
    for (;;) {
        // A string ends with its tag: without a NUL it would run on through the tags that
        // follow (and a loader reading many such strings would copy the file again each time).
        if (tagDepth_ > 0 && GetPosition() >= tagEnds_[tagDepth_ - 1]) {
            LogWarning("Warning: GmvStream - a string at offset %d has no terminating NUL before the end of its tag\n",
                       GetPosition() - int32_t(text.GetSize()));
            break;
        }
        // At the end of the data FillBuffer pads with zeros, so the scan always meets a NUL and
        // the loop ends.
        if (dataSize_ - readIndex_ < 1) FillBuffer(1);
        const uint8_t* start = buffer_ + readIndex_;
        size_t n = size_t(dataSize_ - readIndex_);
        // Inside a tag the scan stops at the tag's end, which the check at the top of the loop
        // then catches.
        if (tagDepth_ > 0) n = std::min(n, size_t(tagEnds_[tagDepth_ - 1] - GetPosition()));
        const void* nul = std::memchr(start, 0, n);
        const size_t take = nul ? size_t(static_cast<const uint8_t*>(nul) - start) : n;
        if (take) text.AppendString(reinterpret_cast<const char*>(start), ptrdiff_t(take));
        readIndex_ += int32_t(take);
        if (nul) {
            // The NUL is consumed but not stored.
            ++readIndex_;
            break;
        }
    }
    out->AssignFromGrow(text);
    return true;
}

bool GmvStream::ReadStringWithLength(GString* out) {
    // There is one length byte, so at most 255 bytes, which the 256-byte array always holds.
    const int length = ReadU8();
    if (length == 0) {
        out->Clear();
        // A length of 0 reads as false, with out cleared.
        return false;
    }
    char bytes[256];
    ReadToBuffer(reinterpret_cast<uint8_t*>(bytes), length);
    out->AssignBytes(bytes, size_t(length));
    return true;
}

char* GmvStream::ReadStringWithLength(GMemoryHeap* heap) {
    const int length = ReadU8();
    if (length == 0) return nullptr;
    char bytes[256];
    ReadToBuffer(reinterpret_cast<uint8_t*>(bytes), length);
    // The caller gets a NUL-terminated copy from heap; the result is null for length 0, for no
    // heap or when the allocation fails.
    char* block = heap ? static_cast<char*>(heap->Alloc(size_t(length) + 1)) : nullptr;
    if (!block) return nullptr;
    std::memcpy(block, bytes, size_t(length));
    block[length] = 0;
    return block;
}

// ---- Bit-level reads ------------------------------------------------------------------

uint32_t GmvStream::ReadUInt(int bits) {
    // Bits come most significant first and spill across bytes, at most 32 per call. Example: byte
    // 0xB0 read as 3 bits gives 5 and leaves 0x10 in 5 pending bits; a following 4-bit read gives
    // 8.
    if (bits <= 0) return 0;
    if (bits > 32) bits = 32;
    uint32_t result = 0;
    while (bits > 0) {
        if (pendingBits_ == 0) {
            if (dataSize_ - readIndex_ < 1) FillBuffer(1);
            bitBuffer_ = buffer_[readIndex_++];
            pendingBits_ = 8;
        }
        if (bits >= pendingBits_) {
            // All pending bits go in, shifted left over the bits still to come.
            result |= uint32_t(bitBuffer_) << (bits - pendingBits_);
            bits -= pendingBits_;
            pendingBits_ = 0;
            bitBuffer_ = 0;
        } else {
            const int keep = pendingBits_ - bits;
            // The top of the pending bits is taken, and the low ones are kept for the next read.
            result |= uint32_t(bitBuffer_) >> keep;
            pendingBits_ = uint8_t(keep);
            bitBuffer_ = uint8_t(bitBuffer_ & ((1u << keep) - 1));
            bits = 0;
        }
    }
    return result;
}

int32_t GmvStream::ReadSInt(int bits) {
    uint32_t v = ReadUInt(bits);
    // Sign extension from the field's top bit: a 4-bit 0b1100 becomes -4.
    if (bits > 0 && bits < 32 && (v & (1u << (bits - 1)))) v |= ~0u << bits;
    return int32_t(v);
}

// ---- Records --------------------------------------------------------------------------

void GmvStream::ReadMatrix(GMatrix2D* m) {
    Align();
    // Absent parts stay as the identity's values.
    m->SetIdentity();
    if (ReadUInt1()) {
        // The first pair is 16.16 fixed point in n bits: 65536 reads as 1.0.
        const int n = int(ReadUInt(5));
        m->M[0][0] = float(ReadSInt(n)) * (1.0f / 65536.0f);
        m->M[1][1] = float(ReadSInt(n)) * (1.0f / 65536.0f);
    }
    if (ReadUInt1()) {
        const int n = int(ReadUInt(5));
        m->M[1][0] = float(ReadSInt(n)) * (1.0f / 65536.0f);
        m->M[0][1] = float(ReadSInt(n)) * (1.0f / 65536.0f);
    }
    // Translation is stored as whole values of width n; a width of 0 means no translation.
    const int n = int(ReadUInt(5));
    if (n > 0) {
        m->M[0][2] = float(ReadSInt(n));
        m->M[1][2] = float(ReadSInt(n));
    }
}

void GmvStream::ReadRect(GRect<float>* r) {
    Align();
    const int n = int(ReadUInt(5));
    // The fields come in the order left, right, top, bottom, all with the same width.
    r->left = float(ReadSInt(n));
    r->right = float(ReadSInt(n));
    r->top = float(ReadSInt(n));
    r->bottom = float(ReadSInt(n));
}

void GmvStream::ReadCxformRgba(GmvColorTransform* cx) {
    Align();
    // The add flag comes before the multiply flag, but the multipliers are read before the
    // additions.
    const bool hasAdd = ReadUInt1() != 0;
    const bool hasMult = ReadUInt1() != 0;
    const int n = int(ReadUInt(4));
    // Multipliers are 8.8 fixed point (256 is 1.0) and go to column 0; additions are whole values
    // and go to column 1.
    for (int c = 0; c < 4; ++c) cx->M[c][0] = hasMult ? float(ReadSInt(n)) * (1.0f / 256.0f) : 1.0f;
    for (int c = 0; c < 4; ++c) cx->M[c][1] = hasAdd ? float(ReadSInt(n)) : 0.0f;
}

// ---- Tags -----------------------------------------------------------------------------

uint32_t GmvStream::OpenTag() { return OpenTag(nullptr); }

uint32_t GmvStream::OpenTag(GmvTagDesc* desc) {
    Align();
    const int32_t offset = GetPosition();
    // The 16-bit code holds the type in its upper 10 bits and the length in its low 6, and a
    // length of 0x3F means a 32-bit length follows. Example: code 0x0043 gives type 1 and length
    // 3.
    const uint16_t code = ReadU16();
    const uint32_t type = code >> 6;
    int32_t length = code & 0x3F;
    if (length == 0x3F) length = ReadS32();
    const int32_t dataOffset = GetPosition();
    if (desc) {
        desc->TagType = type;
        desc->TagOffset = offset;
        desc->TagLength = length;
        desc->TagDataOffset = dataOffset;
    }
    if (IsVerboseParse()) {
        if (desc)
            LogParse("---------------Tag type = %d, Tag length = %d, offset = %d\n", type, length, offset);
        else
            LogParse("---------------Tag type = %d, Tag length = %d\n", type, length);
    }
    // Once the stream has failed, no tag is pushed, but the type is still returned.
    if (failed_) return type;
    // Computed in 64 bits, so a length near INT32_MAX cannot wrap below the limit.
    const int64_t end = int64_t(dataOffset) + length;
    // A tag must fit inside the innermost open tag or, at top level, inside dataLimit_.
    const int32_t limit = tagDepth_ > 0 ? tagEnds_[tagDepth_ - 1] : dataLimit_;
    if (length < 0) {
        Fail("negative tag length", type, offset);
    } else if (tagDepth_ >= kMaxTagDepth) {
        Fail("tags nested more than two deep", type, offset);
    } else if (end > limit) {
        Fail(tagDepth_ > 0 ? "tag ends beyond the tag that holds it" : "tag ends beyond the end of the data", type,
             offset);
    } else {
        // Only a tag that passes every check is pushed.
        tagEnds_[tagDepth_++] = int32_t(end);
    }
    return type;
}

void GmvStream::CloseTag() {
    if (tagDepth_ <= 0) return;
    // Closing skips whatever the parser left unread in the tag.
    const int32_t end = tagEnds_[--tagDepth_];
    SetPosition(end);
    Align();
    // Landing anywhere else means the seek could not reach the tag's end.
    if (GetPosition() != end) Fail("cannot move to the end of a tag", 0, end);
}

int32_t GmvStream::GetTagBytesLeft() const {
    if (tagDepth_ <= 0) return 0;
    // Never negative, even when reads ran past the tag's end.
    const int32_t left = tagEnds_[tagDepth_ - 1] - GetPosition();
    return left > 0 ? left : 0;
}

// ---- Positioning ----------------------------------------------------------------------

void GmvStream::SetPosition(int32_t position) {
    Align();
    // A position inside the current window only moves readIndex_, and nothing is read again.
    const int32_t windowStart = bufferEnd_ - dataSize_;
    if (position >= windowStart && position < bufferEnd_) {
        readIndex_ = position - windowStart;
        return;
    }
    if (IsMemoryStream()) {
        // A memory stream restores its whole block as the window.
        if (memoryData_ && position >= 0 && position <= memorySize_) {
            buffer_ = memoryData_;
            dataSize_ = memorySize_;
            bufferEnd_ = memorySize_;
            readIndex_ = position;
        } else {
            // Outside the block: the next read finds nothing there.
            buffer_ = inline_;
            dataSize_ = 0;
            readIndex_ = 0;
            bufferEnd_ = position;
        }
        return;
    }
    // A file stream skips the seek when it is already at the position and fileMoved_ is clear.
    if (!fileMoved_ && position == GetPosition()) return;
    const int result = file_->Seek(position, SeekFrom_Start);
    // A failed seek leaves the window and position as they were.
    if (result < 0) return;
    fileMoved_ = false;
    readIndex_ = 0;
    dataSize_ = 0;
    bufferEnd_ = position;
    // A file that cannot go as far holds less data than its tags claim.
    if (result < position) truncated_ = true;
}

void GmvStream::SyncFilePosition() {
    if (IsMemoryStream()) return;
    // Seeks the file to the stream's position and drops the window, so the file's own position
    // matches the stream's and the next read starts there.
    const int result = file_->Seek(GetPosition(), SeekFrom_Start);
    if (result == -1) return;
    readIndex_ = 0;
    dataSize_ = 0;
    bufferEnd_ = result;
}

// ---- GmvDataBitReader -----------------------------------------------------------------

uint32_t GmvDataBitReader::ReadUInt(int bits) {
    // Gathers every byte the field touches into acc, then shifts off the bits after the field and
    // masks to its width.
    if (bits <= 0) return 0;
    if (bits > 32) bits = 32;
    // At most five bytes hold the field.
    uint64_t acc = 0;
    const unsigned span = bitPos_ + unsigned(bits);
    const unsigned bytes = (span + 7) / 8;
    for (unsigned i = 0; i < bytes; ++i) acc = acc << 8 | ByteAt(bytePos_ + i);
    // Example: with bitPos_ 5 and 6 bits, span is 11, two bytes are read and drop is 5; bytePos_
    // then advances by 1 and bitPos_ becomes 3.
    const unsigned drop = bytes * 8 - span;
    const uint32_t value = uint32_t((acc >> drop) & ((uint64_t(1) << bits) - 1));
    // A field that ends on a byte boundary moves past its last byte; otherwise that byte is still
    // partly unread.
    if (span % 8 == 0) {
        bytePos_ += bytes;
        bitPos_ = 0;
    } else {
        bytePos_ += bytes - 1;
        bitPos_ = span % 8;
    }
    return value;
}

int32_t GmvDataBitReader::ReadSInt(int bits) {
    uint32_t v = ReadUInt(bits);
    // Same sign extension as GmvStream::ReadSInt.
    if (bits > 0 && bits < 32 && (v & (1u << (bits - 1)))) v |= ~0u << bits;
    return int32_t(v);
}

void GmvDataBitReader::ReadMatrix(GMatrix2D* m) {
    // Same layout and scaling as GmvStream::ReadMatrix.
    Align();
    m->SetIdentity();
    if (ReadUInt(1)) {
        const int n = int(ReadUInt(5));
        m->M[0][0] = float(ReadSInt(n)) * (1.0f / 65536.0f);
        m->M[1][1] = float(ReadSInt(n)) * (1.0f / 65536.0f);
    }
    if (ReadUInt(1)) {
        const int n = int(ReadUInt(5));
        m->M[1][0] = float(ReadSInt(n)) * (1.0f / 65536.0f);
        m->M[0][1] = float(ReadSInt(n)) * (1.0f / 65536.0f);
    }
    const int n = int(ReadUInt(5));
    if (n > 0) {
        m->M[0][2] = float(ReadSInt(n));
        m->M[1][2] = float(ReadSInt(n));
    }
}

void GmvDataBitReader::ReadCxformRgb(GmvColorTransform* cx) {
    Align();
    const bool hasAdd = ReadUInt(1) != 0;
    const bool hasMult = ReadUInt(1) != 0;
    const int n = int(ReadUInt(4));
    // In the RGB form only three channels are read, and the alpha multiplier stays 1.0.
    for (int c = 0; c < 3; ++c) cx->M[c][0] = hasMult ? float(ReadSInt(n)) * (1.0f / 256.0f) : 1.0f;
    cx->M[3][0] = 1.0f;
    for (int c = 0; c < 3; ++c) cx->M[c][1] = hasAdd ? float(ReadSInt(n)) : 0.0f;
    // The player has always added 1.0 to alpha here; movies are made against that.
    cx->M[3][1] = hasAdd ? 1.0f : 0.0f;
}

void GmvDataBitReader::ReadCxformRgba(GmvColorTransform* cx) {
    Align();
    const bool hasAdd = ReadUInt(1) != 0;
    const bool hasMult = ReadUInt(1) != 0;
    const int n = int(ReadUInt(4));
    // Same layout and scaling as GmvStream::ReadCxformRgba.
    for (int c = 0; c < 4; ++c) cx->M[c][0] = hasMult ? float(ReadSInt(n)) * (1.0f / 256.0f) : 1.0f;
    for (int c = 0; c < 4; ++c) cx->M[c][1] = hasAdd ? float(ReadSInt(n)) : 0.0f;
}
