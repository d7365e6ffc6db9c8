#pragma once
// The test scenes rendershot draws, each through the render device only:
// - "halfpixel": the back buffer cleared to opaque red, then a 64 x 64 A8R8G8B8 texture
//   (texel (x, y) opaque white when x + y is even, opaque black otherwise) drawn with point
//   filtering on a pre-transformed quad from (-0.5, -0.5) to (63.5, 63.5). At 64 x 64 every
//   pixel equals its texel.
// - "rt-rows": a 64 x 64 render-target texture cleared to opaque blue, its rows 0 to 15
//   cleared to opaque green through a clear rectangle, then drawn with point filtering on
//   the same quad onto the back buffer. At 64 x 64, rows 0 to 15 are green, 16 to 63 blue.
// - "lit-cube": a cube under a directional light with fog, over a cleared background.
#include <string>
#include <vector>

#include "platform/render/Device.h"

namespace rendershot {

std::vector<std::string> SceneNames();
// Draws the scene into the device's back buffer and presents it; false (with `error`)
// for an unknown scene or a failed call.
bool DrawScene(const std::string& name, plat::d3d::Device* device, std::string* error);

}  // namespace rendershot
