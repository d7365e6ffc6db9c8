#pragma once
// The PNG writer of the platform's own pictures (the headless runs' frame captures): apart
// from the image codec's header, which most of the engine includes.
#include <cstdint>
#include <vector>

#include "platform/render/PixelFormat.h"

namespace plat::d3dx {

// An opaque 8-bit RGB PNG file of RGBA pixels (alpha ignored); false for an empty image.
bool EncodePng(const d3d::RgbaImage& image, std::vector<uint8_t>* out);

}  // namespace plat::d3dx
