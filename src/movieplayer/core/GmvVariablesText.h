#pragma once
// The text of a variables file as a load hands it on: the byte-order mark tells UTF-16 of
// either order or UTF-8 (the mark dropped), anything else is UTF-8 as it stands; then every
// "%" with two hexadecimal digits becomes that byte ("+" stays, a "%" without two digits
// stays as it is).
#include <cstddef>
#include <cstdint>
#include <string>

std::string GmvDecodeVariablesText(const uint8_t* bytes, size_t size);
// Percent-decoding alone.
std::string GmvPercentDecode(const std::string& text);
