#pragma once
// Text listing of a movie file for swfdump: the header, every tag (type and length, sprites
// indented) and the disassembled actions of DoAction, DoInitAction, clip actions and button
// actions. The file is outside input: every read is bounded, and a file that does not hold
// together stops the listing with an error after what could be listed.
#include <cstdint>
#include <string>
#include <vector>

namespace swf {

bool DumpMovie(const std::vector<uint8_t>& file, std::string& out, std::string& error);

// Name of a tag code, or null for codes the listing does not name.
const char* TagName(uint16_t code);

}  // namespace swf
