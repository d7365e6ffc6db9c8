#pragma once
// The movie player's UTF-8 rules: sequences of 1 to 6 bytes, each malformed sequence read
// as U+FFFD without ever stopping the decoding.
#include <cstddef>
#include <cstdint>

class GUtf8 {
public:
    // The code point at *text, advancing *text past it. NUL gives 0 and stays; a lead byte
    // that starts nothing gives U+FFFD and one byte; a bad continuation byte gives U+FFFD
    // and is left for the next call; a NUL inside a sequence gives 0 (left on the NUL).
    // Overlong forms, UTF-16 surrogates and U+FFFE/U+FFFF give U+FFFD.
    static uint32_t DecodeNextChar(const char** text);
    // Writes 1-6 bytes at buffer[*position] and advances it; code points with bit 31 set
    // write nothing.
    static void EncodeChar(char* buffer, size_t* position, uint32_t codePoint);
    static size_t GetEncodedCharSize(uint32_t codePoint);
    // UTF-8 bytes needed for 16-bit text of `count` units (-1: up to its NUL).
    static size_t GetEncodedLength(const char16_t* text, ptrdiff_t count = -1);
    // Writes the UTF-8 form and a NUL.
    static void EncodeString(char* destination, const char16_t* text, ptrdiff_t count = -1);
    // Decodes up to `count` characters (-1: to the NUL); code points above U+FFFE become
    // U+FFFD. Writes a NUL unit and returns the units written before it.
    static size_t DecodeString(char16_t* destination, const char* text, ptrdiff_t count = -1);
    // The same over exactly `byteCount` bytes, which need no terminator and are never read
    // past; a NUL ends the text. The destination needs room for byteCount + 1 units.
    static size_t DecodeBytes(char16_t* destination, const char* text, size_t byteCount);
    // Characters in the text, stopping at NUL or after `byteCount` bytes (-1: no bound).
    static size_t GetLength(const char* text, ptrdiff_t byteCount = -1);
    // Byte offset of a character index (stopping early at NUL or the byte limit).
    static size_t GetByteIndex(size_t charIndex, const char* text, ptrdiff_t byteLimit = -1);
};
