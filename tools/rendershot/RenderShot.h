#pragma once
// The rendershot command line:
//   rendershot SCENE --size WxH --out FILE.png [--window]
//   rendershot --list
// draws a named scene (RenderScenes.h) through the render device, headless on the EGL
// surfaceless platform or, with --window, in an SDL2 window, reads the back buffer back
// and writes it as an 8-bit RGB PNG. --list prints the scene names, one a line.
// Exit status: 0 written, 1 an unknown scene or a device that cannot be made (one line on
// the error stream), 2 usage.
#include <string>
#include <vector>

#include "platform/render/PixelFormat.h"

namespace rendershot {

// Writes the picture as an 8-bit RGB PNG; false with the reason in `error`.
bool WritePng(const std::string& path, const plat::d3d::RgbaImage& image, std::string* error);

int RunRenderShot(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace rendershot
