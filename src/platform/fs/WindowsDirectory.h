#pragma once
// The Windows folder the game asks for (GetWindowsDirectoryW). Its "fonts" folder holds the
// system fonts the game opens by file name; ResolvePath (Path.h) turns those names into the
// fonts Debian ships in their place.
#include <string>
#include <string_view>

namespace plat {

inline constexpr std::u16string_view kWindowsDirectory = u"C:\\WINDOWS";
std::u16string GetWindowsDirectory();

}  // namespace plat
