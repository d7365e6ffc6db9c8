#pragma once
// The demo client's effects, written with the effect writer: "demo_glow.cfx" (a root holding
// the sample cube with looping colour, alpha and UV tracks, and a child that a timing
// controller starts at frame 10 and stops at frame 40), "demo_sparks.cfx" (a root with a
// particle emitter: an emission timer and the eight particle controller classes, texture
// "demo_spark.dds"), "demo_fountain.cfx" (a jet of velocity-aligned streaks and flat petals
// turning under a rotate controller), "demo_ground.cfx" (flat rings through the indexed
// ground path), and their definition files "demo_glow.ofx" (UTF-8 with its mark) and
// "demo_glow.afx" (UTF-16LE).
#include <string>
#include <utility>
#include <vector>

#include "cfxtool/CfxModel.h"

namespace cfx {

Effect DemoGlow();
Effect DemoSparks();
Effect DemoFountain();
Effect DemoGround();
// File name and bytes of each demo file.
std::vector<std::pair<std::u16string, std::vector<uint8_t>>> DemoEffectFiles();

}  // namespace cfx
