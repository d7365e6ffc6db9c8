#pragma once
// The demo's particle effects, written with the writer: a flame of additive squares rising
// and fading from yellow to red, a ribbon, falling leaves drawn as the X model "demo_leaf.x"
// and a burst of diamonds that plays the flame as its child effect. The effects and the model
// go into "FrkParticle.mvd", their textures into "FrkTexture.mvd".
#include <string>
#include <utility>
#include <vector>

namespace psb {

using DemoFile = std::pair<std::u16string, std::vector<uint8_t>>;

// The effect files (".psb") and the leaf model, each under its file name.
std::vector<DemoFile> DemoParticleFiles();
// The textures the effects and the model name (DDS), each under its file name.
std::vector<DemoFile> DemoParticleTextures();

}  // namespace psb
