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

#include "platform/render/Device.h"
#include "platform/render/PixelFormat.h"

namespace rendershot {

// A device with an X8R8G8B8 back buffer of the size and a D24S8 depth-stencil buffer,
// windowed (on `window`, or headless when null); null when it cannot be made.
plat::d3d::Device* CreateFrameDevice(plat::d3d::Direct3D* d3d, uint32_t width, uint32_t height, plat::HWND window);
// The device's back buffer as 8-bit RGBA; false when it cannot be read.
bool ReadFrame(plat::d3d::Device* device, plat::d3d::RgbaImage* frame);

// Writes the picture as an 8-bit RGB PNG; false with the reason in `error`.
bool WritePng(const std::string& path, const plat::d3d::RgbaImage& image, std::string* error);

int RunRenderShot(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace rendershot
