#pragma once
// A texture's request to make its automatically generated levels (the textures here make
// them when they are sampled); a recording device records it.
#include "platform/render/Device.h"

namespace plat::d3d {

void GenerateMipSubLevels(BaseTexture* texture);

}  // namespace plat::d3d
