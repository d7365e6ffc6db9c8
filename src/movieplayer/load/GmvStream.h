#pragma once
// The tag stream of a movie file: bit fields in SWF order (most significant bit first),
// little-endian integers, floats, strings, the MATRIX, RECT, colour and colour-transform
// records, and tag headers with a two-level stack (a sprite's tags inside a DefineSprite).
// It reads a GFile through a 512-byte buffer of its own, or a block of memory the caller
// owns and that it never writes.
//
// A movie file is outside input. Reads past the end of the data give zero bytes and never
// fail on the spot, but a stream remembers that the data came up short (IsTruncated), and a
// tag header it cannot trust (a negative length, an end beyond the enclosing tag or the
// data, a third nesting level) is refused: the tag is not opened and the stream is marked
// failed (HasFailed), which sticks. The tag loop checks both after every tag.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GColor.h"
#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "movieplayer/load/GmvLogSink.h"

class GMemoryHeap;
class GmvParseOptions;

// An open tag: its 10-bit type, where its header begins, its body length and where its
// body begins.
struct GmvTagDesc {
    uint32_t TagType = 0;
    int32_t TagOffset = 0;
    int32_t TagLength = 0;
    int32_t TagDataOffset = 0;
};

class GmvStream {
public:
    static constexpr int kBufferSize = 512;
    static constexpr int kMaxTagDepth = 2;
    // The first step of ReadArrivingBytes over a file; each next one doubles.
    static constexpr size_t kArrivalStep = 0x10000;

    // Over a file (which may be null until Initialize).
    GmvStream(GFile* file, GMemoryHeap* heap, GmvLogSink* log, GmvParseOptions* options);
    // Over `size` bytes the caller owns and keeps alive; positions are offsets into them.
    GmvStream(const uint8_t* data, int size, GMemoryHeap* heap, GmvLogSink* log, GmvParseOptions* options);
    virtual ~GmvStream();
    GmvStream(const GmvStream&) = delete;
    GmvStream& operator=(const GmvStream&) = delete;

    // Binds the stream to another file (or none) and starts afresh at the file's position.
    void Initialize(GFile* file, GmvLogSink* log, GmvParseOptions* options);
    void Shutdown();

    GmvLogSink* GetLog() const { return log_; }
    GFile* GetFile() const { return file_; }
    bool IsVerboseParse() const { return (parseFlags_ & 0x01) != 0; }
    bool IsVerboseParseAction() const { return (parseFlags_ & 0x02) != 0; }
    bool IsVerboseParseShape() const { return (parseFlags_ & 0x10) != 0; }
    const GString& GetFileName() const { return fileName_; }

    // ---- Buffering ----
    // Makes at least `minBytes` (at most 512) readable; false when fewer were really there
    // (the rest reads as zeros and the stream counts as truncated).
    bool FillBuffer(int minBytes);
    bool RefillBuffer() { return FillBuffer(1); }

    // ---- Byte-level reads (byte-aligned, little-endian) ----
    uint8_t ReadU8() {
        Align();
        if (dataSize_ - readIndex_ < 1) FillBuffer(1);
        return buffer_[readIndex_++];
    }
    uint16_t ReadU16() {
        Align();
        if (dataSize_ - readIndex_ < 2) FillBuffer(2);
        const uint8_t* p = buffer_ + readIndex_;
        readIndex_ += 2;
        return uint16_t(p[0] | p[1] << 8);
    }
    uint32_t ReadU32() {
        Align();
        if (dataSize_ - readIndex_ < 4) FillBuffer(4);
        const uint8_t* p = buffer_ + readIndex_;
        readIndex_ += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int8_t ReadS8() { return int8_t(ReadU8()); }
    int16_t ReadS16() { return int16_t(ReadU16()); }
    int32_t ReadS32() { return int32_t(ReadU32()); }
    float ReadFloat();
    GColor ReadRgb();
    GColor ReadRgba();
    // Bytes up to a NUL (which is not stored), and no further than the open tag's end (a
    // missing NUL is warned of once); always true.
    bool ReadString(GString* out);
    // An 8-bit length and that many bytes; false (and an empty string) for length 0.
    bool ReadStringWithLength(GString* out);
    // An 8-bit length and that many bytes in a new NUL-terminated block of `heap` that the
    // caller frees; null for length 0 or when the block cannot be had.
    char* ReadStringWithLength(GMemoryHeap* heap);
    // Copies `length` bytes; whatever the file does not deliver is zero-filled (and counts
    // as positions). Returns the bytes that were really there.
    int ReadToBuffer(uint8_t* destination, int length);
    // Reads `length` bytes into `out`, which grows in bounded steps only as the bytes really
    // arrive: a compressed file may declare a tag far longer than the data it inflates to,
    // and nothing is sized from that claim. False (the stream truncated, `out` holding what
    // came) when the data ends first.
    bool ReadArrivingBytes(std::vector<uint8_t>* out, int32_t length);

    // ---- Bit-level reads ----
    uint32_t ReadUInt(int bits);
    uint32_t ReadUInt1() { return ReadUInt(1); }
    int32_t ReadSInt(int bits);
    void Align() {
        pendingBits_ = 0;
        bitBuffer_ = 0;
    }

    // ---- Records ----
    void ReadMatrix(GMatrix2D* m);
    void ReadRect(GRect<float>* r);
    void ReadCxformRgba(GmvColorTransform* cx);

    // ---- Tags ----
    // Reads a tag header and opens the tag; returns its type. A header that cannot be
    // trusted opens nothing and fails the stream.
    uint32_t OpenTag();
    uint32_t OpenTag(GmvTagDesc* desc);
    // Moves to the end of the innermost open tag, whatever its loader read.
    void CloseTag();
    // The innermost open tag's end, 0 outside tags.
    int32_t GetTagEndPosition() const { return tagDepth_ > 0 ? tagEnds_[tagDepth_ - 1] : 0; }
    int GetTagDepth() const { return tagDepth_; }
    // Bytes from the position to the innermost open tag's end (0 outside tags or past it).
    int32_t GetTagBytesLeft() const;
    // Where tags opened outside any other must end: the end of the data. A memory stream
    // starts with its block's size, a file stream unlimited (the 32-bit position range).
    void SetDataLimit(int32_t end) { dataLimit_ = end; }
    int32_t GetDataLimit() const { return dataLimit_; }

    // ---- Positioning ----
    int32_t GetPosition() const { return bufferEnd_ - dataSize_ + readIndex_; }
    void SetPosition(int32_t position);
    // Puts the file where the stream stands, before the file is handed to another reader.
    void SyncFilePosition();
    // Another reader moved the file: the next repositioning must seek.
    void SetFileMoved() { fileMoved_ = true; }

    // ---- Failures ----
    bool HasFailed() const { return failed_; }
    bool IsTruncated() const { return truncated_; }
    // Why the stream failed ("" when it did not) and the tag it was refusing.
    const char* GetFailureReason() const { return failureReason_; }
    uint32_t GetFailureTagType() const { return failureTagType_; }
    int32_t GetFailureTagOffset() const { return failureTagOffset_; }
    // Marks the stream failed (the first reason is kept).
    void Fail(const char* reason, uint32_t tagType, int32_t tagOffset);

    // ---- Logging ----
    template <class... Args>
    void LogError(plat::AFormat<Args...> format, const Args&... args) {
        if (log_) log_->LogError(format, args...);
    }
    template <class... Args>
    void LogWarning(plat::AFormat<Args...> format, const Args&... args) {
        if (log_) log_->LogWarning(format, args...);
    }
    // Parse traces produce no output in this player.
    template <class... Args>
    void LogParse(plat::AFormat<Args...>, const Args&...) {}

private:
    bool IsMemoryStream() const { return memoryData_ != nullptr || file_ == nullptr; }
    // The memory stream ran out: it reads zeros from its own buffer from here on.
    void SwitchToZeros(int32_t keep);

    GmvLogSink* log_ = nullptr;
    GmvParseOptions* parseOptions_ = nullptr;
    uint32_t parseFlags_ = 0;
    GFile* file_ = nullptr;
    uint8_t bitBuffer_ = 0;
    uint8_t pendingBits_ = 0;
    GStringDH fileName_;
    int32_t tagEnds_[kMaxTagDepth] = {0, 0};
    int tagDepth_ = 0;
    int32_t dataLimit_ = INT32_MAX;
    int32_t readIndex_ = 0;
    int32_t dataSize_ = 0;
    int32_t bufferEnd_ = 0;
    bool fileMoved_ = false;
    bool failed_ = false;
    bool truncated_ = false;
    const char* failureReason_ = "";
    uint32_t failureTagType_ = 0;
    int32_t failureTagOffset_ = 0;
    const uint8_t* buffer_;
    const uint8_t* memoryData_ = nullptr;
    int32_t memorySize_ = 0;
    uint8_t inline_[kBufferSize];
};

// Reads bit fields, matrices and colour transforms straight from a record kept in memory
// (the stored body of a PlaceObject tag). Callers read the byte-aligned fields at the start
// themselves and then set the byte position past them. Reads past `size` give zero bits and
// mark the reader failed.
class GmvDataBitReader {
public:
    GmvDataBitReader(const uint8_t* data, size_t size, size_t bytePosition = 0)
        : data_(data), size_(data ? size : 0), bytePos_(bytePosition) {}

    uint32_t ReadUInt(int bits);
    int32_t ReadSInt(int bits);
    void Align() {
        if (bitPos_) {
            ++bytePos_;
            bitPos_ = 0;
        }
    }
    void ReadMatrix(GMatrix2D* m);
    // RGB form: the alpha multiply is 1.0, and with HasAdd the alpha add term is 1.0 too.
    void ReadCxformRgb(GmvColorTransform* cx);
    void ReadCxformRgba(GmvColorTransform* cx);

    size_t GetBytePosition() const { return bytePos_; }
    unsigned GetBitPosition() const { return bitPos_; }
    void SetBytePosition(size_t position) {
        bytePos_ = position;
        bitPos_ = 0;
    }
    bool HasFailed() const { return failed_; }

private:
    uint8_t ByteAt(size_t i) {
        if (i < size_) return data_[i];
        failed_ = true;
        return 0;
    }

    const uint8_t* data_;
    size_t size_;
    size_t bytePos_;
    unsigned bitPos_ = 0;
    bool failed_ = false;
};
