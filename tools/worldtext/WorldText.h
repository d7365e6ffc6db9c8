#pragma once
// worldtext: the files of the world text.
//   worldtext ttx encode IN OUT      scrambles a font into a ".ttx" (as the reader unscrambles)
//   worldtext ttx decode IN OUT      the other way (the same combination)
//   worldtext ttx info FILE [FACE]   faces, family, style and glyph count as FreeType reads them
//   worldtext cursor make OUT --rate JIFFIES --hotspot X,Y FRAME.png...
//                                    an animated cursor with one frame per PNG
//   worldtext cursor info FILE       frames, sizes, hot spots, rates and sequence as the
//                                    platform's reader reads them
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

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace worldtext
