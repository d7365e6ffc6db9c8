#pragma once
// What a single file name may be. Names the game builds from outside text (an account name
// in a user-data path) are checked here, against the rules of both systems the client's
// folders live on, so a name never escapes its folder and a folder copied between them
// keeps its files.
#include <string_view>

namespace plat {

// True when `name` can be one file name on Windows as well as here: not empty, at most 255
// units, no path separator, none of  < > : " | ? *  and no control character, no unpaired
// surrogate, not "." or "..", not ending in a dot or a blank (Windows drops those), and not a
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, with or without extension).
bool IsValidFileName(std::u16string_view name);

}  // namespace plat
