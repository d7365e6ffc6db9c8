/*
 * Builds the four demo effects as sections with EmitterDefs and serialises each with Write.
 * Emitter sets the common defaults and one frame asset, then each effect function overrides
 * speeds, lifetimes, rates, colours and sizes. Colours and Sizes fill the key fields of a
 * definition. The leaf model is written as X text, and the textures are white DDS spots whose RGB
 * is set over a soft blob.
 */
#include "psbtool/PsbDemo.h"

#include <cmath>
#include <cstdint>

#include "imagefixtures/ImageFixtures.h"
#include "psbtool/PsbModel.h"
#include "psbtool/XModelWriter.h"

namespace psb {

namespace {

// Render kinds written into shapeWord from bit 8 up.
constexpr int32_t kRenderDiamond = 0, kRenderSquare = 1, kRenderRibbon = 2;

Section Emitter(const std::string& name, int32_t render, const std::string& texture) {
    Section s;
    s.name = name;
    s.kind = 0;
    s.emitter.def = DefaultDef();
    EmitterDef& d = s.emitter.def;
    // Example: the ribbon kind 2 becomes shapeWord 0x200.
    d.shapeWord = uint32_t(render) << 8;
    d.param21 = 1000.0f;  // endless: the demo's effects play for the whole run
    d.emissionRate = 20.0f;
    d.maxParticles = 200;
    Asset frame;
    // Names ending ".x" become asset kind 2 and others kind 1. So "demo_leaf.x" gives 2 and
    // "demo_flame.dds" gives 1.
    frame.kind = texture.size() > 2 && texture.substr(texture.size() - 2) == ".x" ? 2 : 1;
    frame.path = texture;
    s.emitter.lists.frames.push_back(frame);
    return s;
}

// The i-th inner list fills colour[i] in order. The demo passes four keys of red, green, blue and
// alpha.
void Colours(EmitterDef& d, std::initializer_list<std::initializer_list<float>> keys) {
    int i = 0;
    for (const auto& key : keys) {
        int j = 0;
        for (float v : key) d.colour[i][j++] = v;
        ++i;
    }
}

// Both fields of each key get the same value.
void Sizes(EmitterDef& d, float start, float middle, float end) {
    d.startSize1 = d.startSize2 = start;
    d.middleSize1 = d.middleSize2 = middle;
    d.endSize1 = d.endSize2 = end;
}

Effect Flame() {
    Section s = Emitter("Flame", kRenderSquare, "demo_flame.dds");
    EmitterDef& d = s.emitter.def;
    d.blendMode = 1;  // additive
    d.speedMin = 2.0f;
    d.speedMax = 3.0f;
    d.lifeMin = 0.8f;
    d.lifeMax = 1.2f;
    d.emissionRate = 40.0f;
    Colours(d, {{1.0f, 0.9f, 0.3f, 1.0f}, {1.0f, 0.6f, 0.1f, 1.0f}, {0.9f, 0.2f, 0.05f, 0.8f}, {0.5f, 0.0f, 0.0f, 0.0f}});
    Sizes(d, 1.6f, 1.2f, 0.4f);
    Effect e;
    e.sections = {s};
    return e;
}

// The emitter travels round a ring of radius 3 in the ground plane, about one turn a second
// and a half; its slow particles trail behind it as the ribbon.
Effect Ribbon() {
    Section s = Emitter("Ribbon", kRenderRibbon, "demo_flame.dds");
    EmitterDef& d = s.emitter.def;
    d.blendMode = 1;
    d.speedMin = d.speedMax = 0.2f;
    d.lifeMin = d.lifeMax = 1.2f;
    d.emissionRate = 40.0f;
    // Turns on the travel path. The samples pushed below are the points it follows.
    d.flags |= kFrkDefTravelPath;
    d.pathFlags = 2;
    d.pathSpeed = 12.0f;
    constexpr int kRing = 24;
    // i runs to kRing inclusive, giving 25 samples. The last one, at a full turn, repeats the
    // first and closes the ring.
    for (int i = 0; i <= kRing; ++i) {
        const float a = 6.2831853f * float(i) / float(kRing);
        // y stays 0, so the ring lies in the x-z plane.
        s.emitter.path.samples.push_back({3.0f * std::cos(a), 0.0f, 3.0f * std::sin(a)});
    }
    Colours(d, {{0.3f, 0.8f, 1.0f, 1.0f}, {0.3f, 0.8f, 1.0f, 1.0f}, {0.2f, 0.4f, 1.0f, 0.8f}, {0.1f, 0.1f, 1.0f, 0.0f}});
    Sizes(d, 0.8f, 0.8f, 0.4f);
    Effect e;
    e.sections = {s};
    return e;
}

Effect Leaves() {
    Section s = Emitter("Leaves", kRenderSquare, "demo_leaf.x");
    EmitterDef& d = s.emitter.def;
    d.speedMin = 1.0f;
    d.speedMax = 2.0f;
    d.lifeMin = d.lifeMax = 2.0f;
    d.emissionRate = 6.0f;
    d.gravityFactor = 0.2f;
    Sizes(d, 0.8f, 0.8f, 0.8f);
    Effect e;
    e.sections = {s};
    return e;
}

Effect Burst() {
    Section s = Emitter("Burst", kRenderDiamond, "demo_flame.dds");
    EmitterDef& d = s.emitter.def;
    d.blendMode = 1;
    d.speedMin = 3.0f;
    d.speedMax = 5.0f;
    d.lifeMin = d.lifeMax = 0.8f;
    d.emissionRate = 30.0f;
    d.spread = 1.0f;
    Colours(d, {{1.0f, 1.0f, 1.0f, 1.0f}, {0.6f, 1.0f, 0.6f, 1.0f}, {0.2f, 1.0f, 0.2f, 0.8f}, {0.0f, 0.5f, 0.0f, 0.0f}});
    Sizes(d, 0.8f, 0.6f, 0.2f);
    // A kind-2 section named by the flame's file name makes the burst play that effect as its
    // child.
    Section child;
    child.name = "demo_flame.psb";
    child.kind = 2;
    Effect e;
    e.sections = {s, child};
    return e;
}

std::vector<uint8_t> Spot(uint8_t r, uint8_t g, uint8_t b) {
    plat::d3d::RgbaImage spot = fixtures::SoftBlob(16, 255);
    // Steps four bytes at a time and overwrites the first three of each pixel. The fourth, the
    // blob's alpha, is kept.
    for (size_t i = 0; i < spot.pixels.size(); i += 4) {
        spot.pixels[i] = r;
        spot.pixels[i + 1] = g;
        spot.pixels[i + 2] = b;
    }
    return fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, spot.width, spot.height, 1, spot.pixels);
}

}  // namespace

std::vector<DemoFile> DemoParticleFiles() {
    // The model is written as X text and stored as its bytes.
    const std::string leaf = xmodel::WriteText(xmodel::Leaf("demo_leaf.dds"));
    return {
        {u"demo_flame.psb", Write(Flame())},
        {u"demo_ribbon.psb", Write(Ribbon())},
        {u"demo_leaves.psb", Write(Leaves())},
        {u"demo_burst.psb", Write(Burst())},
        {u"demo_leaf.x", std::vector<uint8_t>(leaf.begin(), leaf.end())},
    };
}

std::vector<DemoFile> DemoParticleTextures() {
    // White spots the particles' colours tint; the leaf's texture is white too, its material
    // gives it the green.
    return {{u"demo_flame.dds", Spot(255, 255, 255)}, {u"demo_leaf.dds", Spot(255, 255, 255)}};
}

}  // namespace psb
