#pragma once
// The bytes of an effect definition file as the UTF-16 text the definition parser reads:
// FF FE starts UTF-16LE; otherwise UTF-8, with an optional EF BB BF mark. A UTF-8 sequence
// cut by the end of the bytes ends the text there; four-byte sequences become surrogate
// pairs; a malformed sequence gives U+FFFD for its first byte. The text is zero-terminated
// (c_str()), and the parser stops at its first zero unit.
#include <cstddef>
#include <cstdint>

#include "common/string/MoString.h"

MoString FxXMLDecodeText(const uint8_t* bytes, size_t length);
