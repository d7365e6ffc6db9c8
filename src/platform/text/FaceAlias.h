#pragma once
// The Windows face names that the game's font settings and its movies ask for, with the
// family Debian ships in their place. Every lookup of a face by name goes through this one
// table, so that the font map's names resolve the same way everywhere.
#include <string>
#include <string_view>

namespace plat {

// The family standing in for a Windows face name (UTF-8, compared ignoring ASCII case), or
// null when the name has no alias.
const char* FaceAliasFor(std::string_view windowsFace);

// The family standing in for a font file of the Windows "fonts" folder ("TAHOMA.TTF"; ASCII
// case ignored), or null.
const char* FontFileFamilyFor(std::string_view windowsFontFile);
// The native file of that family (found through fontconfig), or empty.
std::string NativeFontFileFor(std::string_view windowsFontFile);
// The native file of an installed family's regular face, or empty.
std::string NativeFontFileOfFamily(std::string_view family);

}  // namespace plat
