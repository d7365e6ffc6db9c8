#pragma once
// The one bounded reader for outside bytes (files, archive entries, packets). It reads
// little-endian values at a cursor or at an offset, never past the end, and a failure is
// sticky: after the first short read every further read yields zero and Ok() stays false,
// so a caller may read a whole record and check once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t Size() const { return size_; }
    size_t Offset() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == size_; }
    const uint8_t* Data() const { return data_; }
    void Fail() { ok_ = false; }

    // True when n more bytes can be read at the cursor.
    bool Has(size_t n) const { return ok_ && n <= size_ - pos_; }
    // True when `count` elements of `elemSize` bytes fit in what remains; otherwise fails.
    // Use before sizing anything from a count read out of the input.
    bool CheckCount(uint64_t count, size_t elemSize) {
        if (ok_ && (elemSize == 0 || count <= (size_ - pos_) / elemSize)) return true;
        ok_ = false;
        return false;
    }

    bool Seek(size_t offset) {
        if (!ok_ || offset > size_) return ok_ = false;
        pos_ = offset;
        return true;
    }
    bool Skip(size_t n) {
        if (!Has(n)) return ok_ = false;
        pos_ += n;
        return true;
    }

    bool Bytes(void* dst, size_t n) {
        if (!Has(n)) {
            if (n) std::memset(dst, 0, n);
            return ok_ = false;
        }
        if (n) std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // Reads up to n bytes into dst: as many as are left, the rest of dst zeroed. Formats
    // whose missing bytes count as zero read this way; a short read does not fail the
    // reader. Returns how many bytes were there.
    size_t BytesUpTo(void* dst, size_t n) {
        const size_t got = ok_ ? (n < size_ - pos_ ? n : size_ - pos_) : 0;
        if (got) std::memcpy(dst, data_ + pos_, got);
        if (n > got) std::memset(static_cast<uint8_t*>(dst) + got, 0, n - got);
        pos_ += got;
        return got;
    }
    // Reads up to n bytes into dst as BytesUpTo does, but leaves the rest of dst as it was:
    // formats whose fields keep their old value where the data ends read this way.
    size_t BytesUpToKeep(void* dst, size_t n) {
        const size_t got = ok_ ? (n < size_ - pos_ ? n : size_ - pos_) : 0;
        if (got) std::memcpy(dst, data_ + pos_, got);
        pos_ += got;
        return got;
    }
    // A value from the bytes that are left, the missing ones counting as zero. False, with
    // `out` unchanged, when not one byte of it is there.
    template <class T>
    bool UpTo(T& out) {
        uint8_t bytes[sizeof(T)];
        if (BytesUpTo(bytes, sizeof bytes) == 0) return false;
        std::memcpy(&out, bytes, sizeof bytes);
        return true;
    }

    // A value whose bytes are all there. When fewer are left, `out` keeps the value it had
    // and the cursor moves to the end, so every later field of the record keeps its own too
    // (formats that read known fields from a body cut short). The reader does not fail.
    template <class T>
    bool Whole(T& out) {
        if (!Has(sizeof(T))) {
            if (ok_) pos_ = size_;
            return false;
        }
        std::memcpy(&out, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    // A view of the next n bytes (empty and failed when they are not there).
    std::span<const uint8_t> Span(size_t n) {
        if (!Has(n)) {
            ok_ = false;
            return {};
        }
        std::span<const uint8_t> s(data_ + pos_, n);
        pos_ += n;
        return s;
    }
    // A reader over the next n bytes; the cursor moves past them.
    ByteReader Sub(size_t n) {
        std::span<const uint8_t> s = Span(n);
        ByteReader r(s.data(), s.size());
        if (!ok_) r.ok_ = false;
        return r;
    }

    uint8_t U8() { return Read<uint8_t>(); }
    uint16_t U16() { return Read<uint16_t>(); }
    uint32_t U32() { return Read<uint32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
    int8_t I8() { return Read<int8_t>(); }
    int16_t I16() { return Read<int16_t>(); }
    int32_t I32() { return Read<int32_t>(); }
    int64_t I64() { return Read<int64_t>(); }
    float F32() { return Read<float>(); }
    double F64() { return Read<double>(); }
    uint16_t U16BE() { return uint16_t(Swap(Read<uint16_t>())); }
    uint32_t U32BE() { return Swap(Read<uint32_t>()); }

    // Reads at an absolute offset without moving the cursor; out of range fails.
    template <class T>
    T At(size_t offset) {
        T v{};
        if (!ok_ || offset > size_ || sizeof(T) > size_ - offset) {
            ok_ = false;
            return v;
        }
        std::memcpy(&v, data_ + offset, sizeof(T));
        return v;
    }

    // A fixed field of `units` UTF-16 units; the text ends at the first zero or the field's end.
    std::u16string FixedU16(size_t units) {
        std::u16string s;
        if (!CheckCount(units, 2)) return s;
        for (size_t i = 0; i < units; ++i) {
            const char16_t c = char16_t(U16());
            if (c == 0) {
                Skip((units - i - 1) * 2);
                break;
            }
            s += c;
        }
        return s;
    }
    // A fixed field of `bytes` narrow characters, ending at the first zero or the field's end.
    std::string FixedString(size_t bytes) {
        std::span<const uint8_t> s = Span(bytes);
        size_t n = 0;
        while (n < s.size() && s[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(s.data()), n);
    }

private:
    template <class T>
    T Read() {
        T v{};
        Bytes(&v, sizeof(T));
        return v;
    }
    static uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
    static uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
};
