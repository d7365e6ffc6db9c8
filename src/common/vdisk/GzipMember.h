#pragma once
// The archive's own reader of gzip members (RFC 1952), decoded from memory with zlib's raw
// inflate and checked against each member's CRC-32 and length. Compressed archive entries
// are one or more members back to back.
#include <cstddef>
#include <cstdint>
#include <string>

// The most bytes one entry may inflate to. Every member declares its length in its trailer,
// and the output is sized from that once; an entry that declares or inflates to more is
// refused rather than grown into.
constexpr size_t kMaxInflatedEntryBytes = size_t(256) << 20;

// True when the bytes begin like a gzip member (0x1f 0x8b). Entries of the compressed kinds
// that do not are stored as they are.
bool IsGzipMember(const uint8_t* data, size_t size);

// Decodes every member into one MoStreamUtil buffer that the caller owns (`out`, `outSize`
// bytes). A damaged member (bad header, corrupt or truncated deflate data, wrong CRC-32 or
// length, bytes after the last member that are neither a member nor zero padding) fails the
// whole decode: nothing is handed out and `error` says why. So does output beyond
// kMaxInflatedEntryBytes or beyond what deflate can make of the input, and a buffer that
// cannot be allocated: the output is allocated once, at its declared size, and never grown.
bool InflateGzipMembers(const uint8_t* data, size_t size, uint8_t*& out, size_t& outSize, std::string& error);
