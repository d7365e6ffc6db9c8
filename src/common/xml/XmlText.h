#pragma once
// What the game's two small XML-like readers (the mini XML reader and the effect definition
// parser) share: decoding a file's bytes and the two entities they know.
//
// The bytes of a text file as UTF-16: after the mark FF FE the rest is UTF-16LE (an odd
// last byte is dropped); otherwise an optional mark EF BB BF is passed over and the rest is
// UTF-8. Characters beyond the BMP become surrogate pairs. A malformed sequence (a
// continuation byte or an invalid byte in lead position, a bad continuation, an overlong
// form, an encoded surrogate) gives U+FFFD for its first byte and decoding goes on after
// it. What a sequence cut by the end of the input gives is the reader's choice.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/string/MoString.h"

enum class CutSequence {
    kReplace,  // U+FFFD for its first byte, then the bytes after it
    kEnd,      // the text ends before it
};

MoString DecodeTextBytes(const uint8_t* bytes, size_t length, CutSequence cut);

// "&lt;" becomes "<", then "&gt;" becomes ">"; no other entity is known.
MoString DecodeAngleEntities(std::u16string_view raw);
// The same into `out`, which holds at least raw.size() units (the result is never longer);
// returns the units written.
size_t DecodeAngleEntitiesInto(std::u16string_view raw, char16_t* out);
