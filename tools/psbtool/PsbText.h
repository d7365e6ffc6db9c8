#pragma once
// The psbtool's text description of an effect file, and the dump of a relocated one in the
// same form (so a dump can be built again).
#include <string>

#include "psbtool/PsbModel.h"

struct FrkEffectFile;

namespace psb {

// Parses a description; on failure answers false with "line N: reason" in error.
bool Parse(const std::string& text, Effect* out, std::string* error);
// Prints the model as a description, every field on its own line.
std::string Print(const Effect& effect);
// Rebuilds the model from a file the library relocated, reading it through the library.
Effect FromRelocated(const FrkEffectFile* file);

}  // namespace psb
