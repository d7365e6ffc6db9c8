#pragma once
// The Windows face names that the game's font settings and its movies ask for, with the
// family Debian ships in their place. Every lookup of a face by name goes through this one
// table, so that the font map's names resolve the same way everywhere.
#include <string_view>

namespace plat {

// The family standing in for a Windows face name (UTF-8, compared ignoring ASCII case), or
// null when the name has no alias.
const char* FaceAliasFor(std::string_view windowsFace);

}  // namespace plat
