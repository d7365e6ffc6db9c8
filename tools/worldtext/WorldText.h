#pragma once
// worldtext: the files of the world text.
//   worldtext ttx encode IN OUT      scrambles a font into a ".ttx" (as the reader unscrambles)
//   worldtext ttx decode IN OUT      the other way (the same combination)
//   worldtext ttx info FILE [FACE]   faces, family, style and glyph count as FreeType reads them
//   worldtext cursor make OUT --rate JIFFIES --hotspot X,Y FRAME.png...
//                                    an animated cursor with one frame per PNG
//   worldtext cursor info FILE       frames, sizes, hot spots, rates and sequence as the
//                                    platform's reader reads them
//   worldtext pad --distance D [--q Q] [--scale SX,SY] [--guild G] [--title T] [--icons A,B,C,D]
//                 [--enemy] [--hp RATIO] [--market TEXT] --font PATH [--face N] [--lang CODE] NICK
//                                    lays a name pad out on the recording render device as the
//                                    renderer draws it (icons of 32 x 32 made here) and prints
//                                    the "scale", "lowering" and "matrix" lines (the last with
//                                    its 16 numbers), then
//                                    one line per quad drawn, in order: its name, texture size,
//                                    text width, four vertices (x y) and colour
//   worldtext render --font PATH [--face N] [--lang CODE] --kind nick|market|battle|balloon TEXT OUT.png
//                                    renders the text as that drawer does and writes level 0 of
//                                    its texture; prints "texture WxH", "width W" and, for a
//                                    balloon, "height H"
// The font takes the language table's arguments for the code (default 2): its ".ttx" row for
// a ".ttx", else its system font's.
// Exit codes: 0 done, 1 a file that cannot be read, written or used, 2 a bad command line.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/render/PixelFormat.h"

namespace worldtext {

constexpr int kExitDone = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

// RIFF "ACON" bytes: "anih", "rate", "seq " and one "icon" frame (a cursor file holding the
// PNG) per image, all at the rate, each with the hot spot.
std::vector<uint8_t> MakeAnimatedCursor(const std::vector<plat::d3d::RgbaImage>& frames, uint32_t rate,
                                        int32_t hotX, int32_t hotY);
// The same with frames already encoded as PNG.
std::vector<uint8_t> MakeAnimatedCursorFromPngs(const std::vector<std::vector<uint8_t>>& pngs, uint32_t rate,
                                                int32_t hotX, int32_t hotY, uint32_t width, uint32_t height);

extern const char kUsageText[];

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The pad and render commands (args[0] is "pad" or "render").
int RunPad(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace worldtext
