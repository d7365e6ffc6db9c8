#pragma once
// The project effects of the predefined effect files the mesh render groups and the blob
// shadows draw with, in both shader-model variants ("object_v3_0", "skinning2_v2_0",
// "Glow_v3_0", "Misc_v2_0", "terrain_v3_0", "Skybox_v3_0", "LakeWater_v2_0", ...). The
// effect registry holds them from its first use.
#include <vector>

#include "platform/render/D3DXEffect.h"

namespace plat::d3dx {

std::vector<ProjectEffect> PredefinedProjectEffects();

}  // namespace plat::d3dx
