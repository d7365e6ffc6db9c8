#include "common/vdisk/GzipMember.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "common/file/MoStreamUtil.h"
#include "common/io/ByteReader.h"
#include "platform/text/Format.h"

namespace {

constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagReserved = 0xe0;
constexpr size_t kMaxOutput = UINT32_MAX;
// Deflate cannot expand more than about 1032 to 1; a length hint beyond that is a lie.
constexpr size_t kMaxDeflateRatio = 1032;
constexpr size_t kMaxHint = size_t(256) << 20;

// A growing MoStreamUtil buffer; gives itself back unless released.
class OutputBuffer {
public:
    explicit OutputBuffer(size_t capacity) : data_(MoStreamUtil::AllocBuffer(capacity)), capacity_(capacity) {}
    ~OutputBuffer() { MoStreamUtil::FreeBuffer(data_); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    bool Grow(size_t used) {
        if (capacity_ >= kMaxOutput) return false;
        const size_t wanted = std::min(std::max(capacity_ * 2, used + 4096), kMaxOutput);
        uint8_t* bigger = MoStreamUtil::AllocBuffer(wanted);
        std::memcpy(bigger, data_, used);
        MoStreamUtil::FreeBuffer(data_);
        data_ = bigger;
        capacity_ = wanted;
        return true;
    }
    uint8_t* Data() const { return data_; }
    size_t Capacity() const { return capacity_; }
    uint8_t* Release() { return std::exchange(data_, nullptr); }

private:
    uint8_t* data_;
    size_t capacity_;
};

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
    // The last member's trailer holds its length: for the usual single member that sizes the
    // output exactly, so nothing is copied while it grows.
    size_t capacity = 1024;
    if (size >= 18) {
        uint32_t hint;
        std::memcpy(&hint, data + size - 4, 4);
        capacity = std::max(capacity, std::min({size_t(hint), size * kMaxDeflateRatio, kMaxHint}));
    }
    OutputBuffer buffer(capacity);
    // One inflater per thread, reset for each member: its state and window are allocated
    // once instead of for every entry.
    thread_local Inflater inflater;
    if (!inflater.Ok()) {
        error = "zlib could not start inflating";
        return false;
    }
    z_stream& z = inflater.Stream();
    ByteReader r(data, size);
    size_t used = 0;
    for (bool first = true;; first = false) {
        if (!first) {
            if (r.AtEnd() || OnlyZeros(data + r.Offset(), r.Remaining())) break;
            if (!IsGzipMember(data + r.Offset(), r.Remaining())) {
                error = plat::FormatA("%zu bytes after the last gzip member", r.Remaining());
                return false;
            }
        }
        if (!ReadHeader(r, error)) return false;
        inflateReset(&z);
        const size_t memberStart = used;
        uLong crc = crc32(0, nullptr, 0);
        for (;;) {
            if (used == buffer.Capacity() && !buffer.Grow(used)) {
                error = "the data inflates beyond 4 GiB";
                return false;
            }
            const size_t inAt = r.Offset();
            z.next_in = const_cast<Bytef*>(data + inAt);
            z.avail_in = uInt(std::min<size_t>(r.Remaining(), UINT_MAX));
            z.next_out = buffer.Data() + used;
            z.avail_out = uInt(std::min<size_t>(buffer.Capacity() - used, UINT_MAX));
            const int ret = inflate(&z, Z_NO_FLUSH);
            const size_t produced = size_t(z.next_out - (buffer.Data() + used));
            r.Skip(size_t(z.next_in - (data + inAt)));
            crc = crc32_z(crc, buffer.Data() + used, produced);
            used += produced;
            if (ret == Z_STREAM_END) break;
            if (ret == Z_OK) continue;
            if (ret == Z_BUF_ERROR && z.avail_out == 0) continue;
            if (ret == Z_BUF_ERROR) {
                error = plat::FormatA("gzip member truncated after %zu bytes of output", used - memberStart);
            } else {
                error = plat::FormatA("corrupt deflate data (%s)", z.msg ? z.msg : "zlib error");
            }
            return false;
        }
        if (!r.Has(8)) {
            error = "gzip member truncated in its trailer";
            return false;
        }
        const uint32_t storedCrc = r.U32();
        const uint32_t storedLength = r.U32();
        if (storedCrc != uint32_t(crc)) {
            error = plat::FormatA("CRC-32 mismatch: stored 0x%08x, data 0x%08x", storedCrc, uint32_t(crc));
            return false;
        }
        if (storedLength != uint32_t(used - memberStart)) {
            error = plat::FormatA("length mismatch: stored %u, data %zu", storedLength, used - memberStart);
            return false;
        }
    }
    outSize = used;
    out = buffer.Release();
    return true;
}
