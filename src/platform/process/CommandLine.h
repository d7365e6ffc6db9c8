#pragma once
// The program's command line as the Windows entry receives it: the arguments after the
// program's name, joined by one space, as one wide string. Arguments arrive as UTF-8 here;
// a byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
#include <string>
#include <vector>

namespace plat {

// The command line of this process.
std::u16string GetCommandLineW();
// The same for given arguments (without the program's name).
std::u16string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace plat
