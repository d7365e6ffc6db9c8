#pragma once
// The text description that `gbdwrite` turns into a game-data file. One statement a line;
// "#" starts a comment; numbers are decimal or 0x-hexadecimal.
//
//     textline Lorvane game data         the leading text line (a line feed is added)
//     version 0x07041700                 header knobs
//     mode 1
//     seed 7                             drives the blocks' state bytes
//     section 0x0100 [rows N]            starts a table section; rows N writes another count
//     text KEY TEXT...                   a text row (the rest of the line)
//     text-noterm KEY TEXT...            a text row without its zero
//     row KEY SIZE [FIELD...] [length N] a packed row of SIZE bytes, zero but for the key
//                                        and the fields: u8@OFF=V u16@OFF=V u32@OFF=V
//                                        f32@OFF=V hex@OFF=BYTES str@OFF=TEXT; length N
//                                        writes another block length
//     links [marker M] [count N]         link header knobs
//     nolinks                            the file ends after the last section
//     link TABLE KEY TARGET INDEX        a link record
#include <string>

#include "gbdtool/GbdWriter.h"

// False with "line N: reason" in `error`.
bool ParseGbdDescription(const std::string& text, GbdFile& file, std::string& error);
