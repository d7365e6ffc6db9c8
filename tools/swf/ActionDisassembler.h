#pragma once
// Action records back to the assembler's text form: one action a line, by name, with its
// operands; jump targets become labels ("L0:") where they land on a record; function, With and
// Try bodies become braces where their sizes land on records inside the enclosing body.
// Anything else (unknown codes, payloads that do not match their layout, a record cut by the
// end of the block) is written as Raw or Bytes, so the text assembles to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace swf {

// `indent` is put before every line.
std::string Disassemble(const uint8_t* data, size_t size, const std::string& indent = "");
inline std::string Disassemble(const std::vector<uint8_t>& bytes, const std::string& indent = "") {
    return Disassemble(bytes.data(), bytes.size(), indent);
}

// A string in the text form's quotes and escapes.
std::string QuoteString(const std::string& s);

}  // namespace swf
