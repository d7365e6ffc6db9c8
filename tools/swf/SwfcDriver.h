#pragma once
// The swfc command line:
//   swfc [--swf-version V] [--frame-rate R] [--size WxH] [--compress] [--symbol NAME=FILE.as]...
//        [--bitmap NAME=FILE.ppm]... [--label FRAME=NAME]... [--rect WxH]... [--field VARIABLE=WxH]...
//        [--text X,Y=TEXT]...
//        -o OUT.swf SCRIPT...
// Each SCRIPT (".as" source, or ".asm" in the assembler's text form) becomes the DoAction of one
// frame, in order. Each --symbol adds an exported one-frame sprite whose DoInitAction is that
// file's code. Each --label names frame FRAME (counted from 0, one frame per SCRIPT). Each
// --bitmap adds the binary PPM image FILE as an exported lossless bitmap. Each --rect adds a
// DefineShape3 rectangle of W x H pixels at the origin with one solid fill. Each --field adds an
// input text field of W x H pixels with a border and the player's default font, bound to the
// script variable VARIABLE and placed in the first frame as VARIABLE_field, one under the
// other from (10, 10) pixels. Each --text adds a static text (DefineText2, 12 pixels, black,
// '|' between lines) placed on the first frame at X,Y pixels, at the depths after the fields
// in order; one DefineFont2 of DejaVu Sans holds the characters they use. Bitmaps take the
// first ids, then the symbols, the rectangles, the fields, the font and the texts.
// Defaults: version 8, 24 frames per second, 800x600. The output is written only when
// everything compiled.
#include <string>
#include <vector>

namespace swf {

enum SwfcStatus { SwfcWritten = 0, SwfcCompileError = 1, SwfcUsageError = 2 };

// Runs swfc over `args` (without the program name); messages go to `messages`.
int RunSwfc(const std::vector<std::string>& args, std::string& messages);
// The usage text, with the exit codes.
const char* SwfcUsage();

}  // namespace swf
