#include "common/vdisk/GzipMember.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "common/file/MoStreamUtil.h"
#include "common/io/ByteReader.h"
#include "common/io/Deflate.h"
#include "platform/text/Format.h"

namespace {

constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagReserved = 0xe0;
// Counting a stream whose members do not fit the declared size inflates through this.
constexpr size_t kScratchBytes = 64 * 1024;

class Inflater {
public:
    Inflater() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool Ok() const { return ok_; }
    z_stream& Stream() { return z_; }

private:
    z_stream z_{};
    bool ok_ = false;
};

// A MoStreamUtil buffer that gives itself back unless released.
class OutputBuffer {
public:
    OutputBuffer() = default;
    ~OutputBuffer() { MoStreamUtil::FreeBuffer(data_); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    bool Allocate(size_t size) {
        MoStreamUtil::FreeBuffer(std::exchange(data_, nullptr));
        try {
            data_ = MoStreamUtil::AllocBuffer(std::max<size_t>(size, 1));
        } catch (const std::bad_alloc&) {
            data_ = nullptr;
        }
        capacity_ = data_ ? size : 0;
        return data_ != nullptr;
    }
    uint8_t* Data() const { return data_; }
    size_t Capacity() const { return capacity_; }
    uint8_t* Release() { return std::exchange(data_, nullptr); }

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
};

void SkipZeroTerminated(ByteReader& r) {
    while (r.Has(1) && r.U8() != 0) {
    }
}

bool ReadHeader(ByteReader& r, std::string& error) {
    const size_t at = r.Offset();
    const uint8_t id1 = r.U8(), id2 = r.U8(), method = r.U8(), flags = r.U8();
    r.Skip(6);  // time, extra flags, operating system
    if (!r.Ok()) {
        error = plat::FormatA("truncated gzip header at offset %zu", at);
        return false;
    }
    if (id1 != 0x1f || id2 != 0x8b) {
        error = plat::FormatA("no gzip member at offset %zu", at);
        return false;
    }
    if (method != Z_DEFLATED || (flags & kFlagReserved)) {
        error = plat::FormatA("gzip member at offset %zu has method %u and flags 0x%02x", at, method, flags);
        return false;
    }
    if (flags & kFlagExtra) r.Skip(r.U16());
    if (flags & kFlagName) SkipZeroTerminated(r);
    if (flags & kFlagComment) SkipZeroTerminated(r);
    if (flags & kFlagHeaderCrc) r.Skip(2);
    if (!r.Ok()) {
        error = plat::FormatA("truncated gzip header at offset %zu", at);
        return false;
    }
    return true;
}

bool OnlyZeros(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i]) return false;
    }
    return true;
}

enum class Walk { kDone, kFailed, kNoRoom };

// Inflates every member. With `out` the bytes go there and may not pass `capacity`
// (kNoRoom when they would); without it they go through a scratch window and are only
// counted, up to `capacity`. `produced` is the total either way.
Walk WalkMembers(const uint8_t* data, size_t size, uint8_t* out, size_t capacity, size_t& produced,
                 std::string& error) {
    // One inflater per thread, reset for each member: its state and window are allocated
    // once instead of for every entry.
    thread_local Inflater inflater;
    if (!inflater.Ok()) {
        error = "zlib could not start inflating";
        return Walk::kFailed;
    }
    thread_local uint8_t scratch[kScratchBytes];
    z_stream& z = inflater.Stream();
    ByteReader r(data, size);
    size_t used = 0;
    for (bool first = true;; first = false) {
        if (!first) {
            if (r.AtEnd() || OnlyZeros(data + r.Offset(), r.Remaining())) break;
            if (!IsGzipMember(data + r.Offset(), r.Remaining())) {
                error = plat::FormatA("%zu bytes after the last gzip member", r.Remaining());
                return Walk::kFailed;
            }
        }
        if (!ReadHeader(r, error)) return Walk::kFailed;
        inflateReset(&z);
        const size_t memberStart = used;
        uLong crc = crc32(0, nullptr, 0);
        for (;;) {
            const size_t inAt = r.Offset();
            uint8_t* to = out ? out + used : scratch;
            const size_t room = out ? capacity - used : std::min(kScratchBytes, capacity - used);
            z.next_in = const_cast<Bytef*>(data + inAt);
            z.avail_in = uInt(std::min<size_t>(r.Remaining(), UINT_MAX));
            z.next_out = to;
            z.avail_out = uInt(std::min<size_t>(room, UINT_MAX));
            const int ret = inflate(&z, Z_NO_FLUSH);
            const size_t got = size_t(z.next_out - to);
            r.Skip(size_t(z.next_in - (data + inAt)));
            crc = crc32_z(crc, to, got);
            used += got;
            if (ret == Z_STREAM_END) break;
            // Z_OK means progress; Z_BUF_ERROR means none was possible: no room left, or no
            // input left.
            if (ret == Z_OK) continue;
            if (ret == Z_BUF_ERROR && room == 0) {
                if (out) return Walk::kNoRoom;
                error = plat::FormatA("the data inflates beyond %zu bytes", capacity);
                return Walk::kFailed;
            }
            if (ret == Z_BUF_ERROR) {
                error = plat::FormatA("gzip member truncated after %zu bytes of output", used - memberStart);
            } else {
                error = plat::FormatA("corrupt deflate data (%s)", z.msg ? z.msg : "zlib error");
            }
            return Walk::kFailed;
        }
        if (!r.Has(8)) {
            error = "gzip member truncated in its trailer";
            return Walk::kFailed;
        }
        const uint32_t storedCrc = r.U32();
        const uint32_t storedLength = r.U32();
        if (storedCrc != uint32_t(crc)) {
            error = plat::FormatA("CRC-32 mismatch: stored 0x%08x, data 0x%08x", storedCrc, uint32_t(crc));
            return Walk::kFailed;
        }
        if (storedLength != uint32_t(used - memberStart)) {
            error = plat::FormatA("length mismatch: stored %u, data %zu", storedLength, used - memberStart);
            return Walk::kFailed;
        }
    }
    produced = used;
    return Walk::kDone;
}

}  // namespace

bool IsGzipMember(const uint8_t* data, size_t size) { return data && size >= 2 && data[0] == 0x1f && data[1] == 0x8b; }

bool InflateGzipMembers(const uint8_t* data, size_t size, uint8_t*& out, size_t& outSize, std::string& error) {
    out = nullptr;
    outSize = 0;
    error.clear();
    if (!IsGzipMember(data, size)) {
        error = "not a gzip member";
        return false;
    }
    // Nothing can make more than deflate's best ratio allows, or more than one entry may hold.
    const size_t limit = std::min(kMaxInflatedEntryBytes, size * kMaxDeflateRatio);
    // The last member's trailer declares its length: for the usual single member that is the
    // whole output, so the buffer is allocated once at that size.
    size_t declared = 0;
    if (size >= 18) {
        uint32_t v;
        std::memcpy(&v, data + size - 4, 4);
        declared = v;
    }
    // A declared length beyond what the input can make is not believed: the output is then
    // counted first, and only what the members really make is allocated.
    OutputBuffer buffer;
    size_t produced = 0;
    Walk walk = Walk::kNoRoom;
    if (declared <= limit) {
        if (!buffer.Allocate(declared)) {
            error = plat::FormatA("no memory for %zu inflated bytes", declared);
            return false;
        }
        walk = WalkMembers(data, size, buffer.Data(), buffer.Capacity(), produced, error);
    }
    if (walk == Walk::kNoRoom) {
        // Several members, or a trailer that does not tell the truth: count the whole output
        // without keeping it, then allocate exactly that once.
        walk = WalkMembers(data, size, nullptr, limit, produced, error);
        if (walk != Walk::kDone) return false;
        if (!buffer.Allocate(produced)) {
            error = plat::FormatA("no memory for %zu inflated bytes", produced);
            return false;
        }
        walk = WalkMembers(data, size, buffer.Data(), buffer.Capacity(), produced, error);
    }
    if (walk != Walk::kDone) return false;
    outSize = produced;
    out = buffer.Release();
    return true;
}
