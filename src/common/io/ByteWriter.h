#pragma once
// Builds little-endian byte images: packets, and the files that tools and tests write.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

class ByteWriter {
public:
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }
    size_t Size() const { return bytes_.size(); }
    // Room reserved up front lets a writer run where nothing may be allocated (a fault
    // handler): as long as Size() stays within Capacity(), no write allocates.
    void Reserve(size_t bytes) { bytes_.reserve(bytes); }
    size_t Capacity() const { return bytes_.capacity(); }
    void Clear() { bytes_.clear(); }

    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { Put(v); }
    void U32(uint32_t v) { Put(v); }
    void U64(uint64_t v) { Put(v); }
    void I8(int8_t v) { Put(v); }
    void I16(int16_t v) { Put(v); }
    void I32(int32_t v) { Put(v); }
    void I64(int64_t v) { Put(v); }
    void F32(float v) { Put(v); }
    void F64(double v) { Put(v); }
    void U16BE(uint16_t v) { Put(__builtin_bswap16(v)); }
    void U32BE(uint32_t v) { Put(__builtin_bswap32(v)); }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void Raw(std::span<const uint8_t> s) { Raw(s.data(), s.size()); }
    void Zeros(size_t n) { bytes_.resize(bytes_.size() + n, 0); }
    // A text in a fixed field of `units` UTF-16 units, cut to fit and zero-padded.
    void FixedU16(std::u16string_view s, size_t units) {
        for (size_t i = 0; i < units; ++i) U16(i < s.size() ? uint16_t(s[i]) : 0);
    }
    void FixedString(std::string_view s, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) U8(i < s.size() ? uint8_t(s[i]) : 0);
    }
    // Overwrites a value already written (sizes patched after the fact).
    void PatchU32(size_t offset, uint32_t v) { std::memcpy(bytes_.data() + offset, &v, 4); }
    void PatchU16(size_t offset, uint16_t v) { std::memcpy(bytes_.data() + offset, &v, 2); }

private:
    template <class T>
    void Put(T v) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bytes_.insert(bytes_.end(), b, b + sizeof(T));
    }
    std::vector<uint8_t> bytes_;
};
