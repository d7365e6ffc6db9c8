/*
 * Builds the demo effects as Effect trees for Write, plus two definition files that bind those
 * effects to a mesh node and to bones. Each effect has one root node. Particles come from emitter
 * children that carry an emission timer (tag 113) followed by particle controllers, mostly built
 * with Track, whose tag selects the class. DemoEffectFiles serialises the four effects and stores
 * the XML definitions, one as UTF-8 bytes with its mark and one as UTF-16LE.
 */
#include "cfxtool/CfxDemo.h"

namespace cfx {
namespace {

// Sets only tag, name, loop and keys. Every other field keeps the Controller defaults, so kind
// stays 0 and the class's own kind is written.
Controller Track(uint32_t tag, const std::u16string& name, bool loop, std::vector<Key> keys) {
    Controller c;
    c.tag = tag;
    c.name = name;
    c.loop = loop;
    c.keys = std::move(keys);
    return c;
}

// Copies the characters byte for byte, with no terminator.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Starts with the FF FE byte-order mark and widens each char to two bytes with a zero high byte,
// so the input must be ASCII.
std::vector<uint8_t> Utf16Le(const std::string& ascii) {
    std::vector<uint8_t> out = {0xFF, 0xFE};
    for (char c : ascii) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    return out;
}

}  // namespace

// A root node drawing cube.mmf with three looping tracks over frames 0 to 60, and one child under
// it.
Effect DemoGlow() {
    Effect e;
    e.name = u"demo_glow";
    Node root;
    root.root = true;
    root.name = u"glow";
    root.loop = 1;
    root.srcBlend = 5;
    root.destBlend = 2;
    // The mesh record is {bone, mesh, animations}: no bone and no animations, just the cube.
    root.meshes.push_back({u"", u"cube.mmf", {}});
    // Red to blue and back over two seconds, fading out and in, the texture sliding along u.
    root.controllers.push_back(Track(528, u"colour", true,
                                     {{0.0f, {1.0f, 0.2f, 0.2f, 1.0f}},
                                      {30.0f, {0.2f, 0.2f, 1.0f, 1.0f}},
                                      {60.0f, {1.0f, 0.2f, 0.2f, 1.0f}}}));
    // Alpha keys carry one value and UV keys two, against four for the colour keys; each key's
    // width follows its controller class.
    root.controllers.push_back(Track(305, u"alpha", true, {{0.0f, {1.0f}}, {30.0f, {0.25f}}, {60.0f, {1.0f}}}));
    root.controllers.push_back(Track(513, u"uv", true, {{0.0f, {1.0f, 1.0f}}, {60.0f, {3.0f, 1.0f}}}));
    // A child that the timing controller holds stopped, starts at frame 10 and stops at frame
    // 40 (the effect's Start starts the whole tree: the key at 0 stops it again at once).
    Node flash;
    flash.name = u"flash";
    // A child names its parent by the parent node's name, here the root's.
    flash.parent = u"glow";
    Controller timing;
    timing.tag = 560;
    timing.name = u"timing";
    timing.loop = false;
    timing.keys = {{0.0f, {2.0f, 0.0f, 0.0f, 0.0f}}, {10.0f, {1.0f, 0.0f, 0.0f, 0.0f}}, {40.0f, {2.0f, 0.0f, 0.0f, 0.0f}}};
    flash.controllers.push_back(timing);
    // The child's own alpha track loops every 30 frames, going 0, then 1, then back to 0.
    flash.controllers.push_back(Track(305, u"flash alpha", true, {{0.0f, {0.0f}}, {15.0f, {1.0f}}, {30.0f, {0.0f}}}));
    // Children are held by value, so flash is copied into root here; later changes to the local
    // flash would not reach the effect.
    root.children = {flash};
    e.root = root;
    return e;
}

// A bare root with one emitter child. The emitter's first controller is the emission timer, and
// the particle controllers follow it.
Effect DemoSparks() {
    Effect e;
    e.name = u"demo_sparks";
    Node root;
    root.root = true;
    root.name = u"sparks";
    Node emitter;
    emitter.type = Node::kEmitter;
    emitter.name = u"emitter";
    emitter.parent = u"sparks";
    emitter.tex0 = u"demo_spark.dds";
    emitter.srcBlend = 5;
    emitter.destBlend = 2;
    emitter.dir = {0.0f, 1.0f, 0.0f};
    // A burst upwards and outwards that gravity bends back.
    emitter.speed = {180.0f, 300.0f};
    emitter.spread = {-0.7f, 0.7f};
    emitter.vaccel = {-4.0f, -2.0f};
    emitter.life = 45.0f;
    emitter.size = {1.5f, 1.5f};
    emitter.boxMin = {-4.0f, -2.0f, -4.0f};
    emitter.boxMax = {4.0f, 6.0f, 4.0f};
    // Timer with interval 2 and end 90, and a count range of 2 to 5; start stays at its default 0.
    Controller emit;
    emit.tag = 113;
    emit.name = u"emit";
    emit.interval = 2.0f;
    emit.end = 90.0f;
    emit.minCount = 2;
    emit.maxCount = 5;
    emitter.controllers.push_back(emit);
    // The particles' own controllers: motion, a keyed path (the motion runs after it and
    // places the particle), size, spin, alpha, colour, the atlas and the axis.
    Controller move;
    // The motion controller needs no keys, so only its tag and name are set.
    move.tag = 145;
    move.name = u"move";
    emitter.controllers.push_back(move);
    // These particle tracks pass loop false, unlike the glow's root tracks. Size, spin, alpha and
    // colour all end at frame 45, the emitter's life value.
    emitter.controllers.push_back(Track(257, u"path", false, {{0.0f, {0.0f, 0.0f, 0.0f}}, {30.0f, {0.0f, 1.0f, 0.0f}}}));
    emitter.controllers.push_back(Track(273, u"size", false, {{0.0f, {1.5f, 1.5f}}, {45.0f, {0.4f, 0.4f}}}));
    emitter.controllers.push_back(Track(289, u"spin", false, {{0.0f, {0.0f}}, {45.0f, {180.0f}}}));
    emitter.controllers.push_back(Track(305, u"alpha", false, {{0.0f, {1.0f}}, {30.0f, {1.0f}}, {45.0f, {0.0f}}}));
    emitter.controllers.push_back(
        Track(321, u"colour", false, {{0.0f, {1.0f, 0.9f, 0.3f, 1.0f}}, {45.0f, {1.0f, 0.2f, 0.0f, 1.0f}}}));
    // Built by hand because it uses rows, cols and duration rather than keys.
    Controller atlas;
    atlas.tag = 337;
    atlas.name = u"atlas";
    // One frame: the whole spot (the texture is no atlas).
    atlas.rows = 1;
    atlas.cols = 1;
    atlas.duration = 30.0f;
    emitter.controllers.push_back(atlas);
    emitter.controllers.push_back(Track(353, u"turn", false, {{0.0f, {0.0f, 0.0f, 0.0f}}, {30.0f, {0.0f, 1.0f, 0.0f}}}));
    root.children = {emitter};
    e.root = root;
    return e;
}

// One root with two emitter children, the jet and the petals, each with its own flags and
// controllers.
Effect DemoFountain() {
    Effect e;
    e.name = u"demo_fountain";
    Node root;
    root.root = true;
    root.name = u"fountain";
    // A jet of streaks thrown up and pulled back down, each quad stretched along its velocity.
    Node jet;
    jet.type = Node::kEmitter;
    jet.name = u"jet";
    jet.parent = u"fountain";
    jet.tex0 = u"demo_spark.dds";
    jet.flags[7] = 1;  // velocity-aligned quads
    jet.srcBlend = 5;
    jet.destBlend = 2;
    jet.dir = {0.0f, 1.0f, 0.0f};
    jet.speed = {360.0f, 420.0f};
    jet.spread = {-0.25f, 0.25f};
    jet.vaccel = {-9.0f, -7.0f};
    jet.life = 60.0f;
    jet.size = {0.5f, 1.6f};
    jet.boxMin = {-4.0f, -2.0f, -4.0f};
    jet.boxMax = {4.0f, 8.0f, 4.0f};
    // Jet timer: interval 0.5, 2 to 3 per emission, up to frame 90.
    Controller emit;
    emit.tag = 113;
    emit.name = u"emit";
    emit.interval = 0.5f;
    emit.end = 90.0f;
    emit.minCount = 2;
    emit.maxCount = 3;
    jet.controllers.push_back(emit);
    // A keyless move controller, as in the sparks.
    Controller move;
    move.tag = 145;
    move.name = u"move";
    jet.controllers.push_back(move);
    jet.controllers.push_back(
        Track(321, u"colour", false, {{0.0f, {0.6f, 0.9f, 1.0f, 1.0f}}, {60.0f, {0.2f, 0.4f, 1.0f, 1.0f}}}));
    jet.controllers.push_back(Track(305, u"alpha", false, {{0.0f, {1.0f}}, {45.0f, {1.0f}}, {60.0f, {0.0f}}}));
    // Flat petals round the basin, lying in the ground plane and turning as they fade.
    Node petals;
    petals.type = Node::kEmitter;
    petals.name = u"petals";
    petals.parent = u"fountain";
    petals.tex0 = u"demo_spark.dds";
    petals.flags[4] = 1;  // flat quads
    petals.srcBlend = 5;
    petals.destBlend = 2;
    petals.dir = {0.0f, 1.0f, 0.0f};
    petals.speed = {0.0f, 0.0f};
    petals.spread = {-1.0f, 1.0f};
    petals.vaccel = {0.0f, 0.0f};
    petals.life = 45.0f;
    petals.size = {2.5f, 2.5f};
    petals.boxMin = {-4.0f, -1.0f, -4.0f};
    petals.boxMax = {4.0f, 1.0f, 4.0f};
    // Copies the jet's timer, so tag 113, start 0 and end 90 carry over. The jet already holds its
    // own copy, so the overrides below leave the jet unchanged.
    Controller petalEmit = emit;
    petalEmit.name = u"petal emit";
    petalEmit.interval = 4.0f;
    petalEmit.minCount = 1;
    petalEmit.maxCount = 1;
    petals.controllers.push_back(petalEmit);
    // A rotation track under tag 289, the same tag the sparks use for spin, turning 180 over the
    // petals' 45-frame life.
    petals.controllers.push_back(Track(289, u"rotate", false, {{0.0f, {0.0f}}, {45.0f, {180.0f}}}));
    petals.controllers.push_back(
        Track(321, u"colour", false, {{0.0f, {1.0f, 0.5f, 0.8f, 1.0f}}, {45.0f, {0.8f, 0.3f, 1.0f, 1.0f}}}));
    petals.controllers.push_back(Track(305, u"alpha", false, {{0.0f, {1.0f}}, {45.0f, {0.0f}}}));
    root.children = {jet, petals};
    e.root = root;
    return e;
}

// One emitter of flat rings. It sets no dir, so dir keeps its zero default, and its speed, spread
// and vaccel ranges are all zero.
Effect DemoGround() {
    Effect e;
    e.name = u"demo_ground";
    Node root;
    root.root = true;
    root.name = u"ground";
    // Rings that spread flat on the ground, drawn through the indexed path that lays them on
    // the terrain where there is one.
    Node rings;
    rings.type = Node::kEmitter;
    rings.name = u"rings";
    rings.parent = u"ground";
    rings.tex0 = u"demo_spark.dds";
    rings.flags[4] = 1;   // flat quads
    rings.flags[12] = 1;  // indexed ground quads
    rings.srcBlend = 5;
    rings.destBlend = 2;
    rings.speed = {0.0f, 0.0f};
    rings.spread = {0.0f, 0.0f};
    rings.vaccel = {0.0f, 0.0f};
    rings.life = 40.0f;
    rings.size = {1.0f, 1.0f};
    rings.boxMin = {-6.0f, -1.0f, -6.0f};
    rings.boxMax = {6.0f, 1.0f, 6.0f};
    // Only interval 10 and end 90 are set, so the count range stays at the default 1 to 1.
    Controller emit;
    emit.tag = 113;
    emit.name = u"emit";
    emit.interval = 10.0f;
    emit.end = 90.0f;
    rings.controllers.push_back(emit);
    // Scales the size keys from 1 to 8 over the rings' 40-frame life; colour and alpha end at the
    // same frame.
    rings.controllers.push_back(Track(273, u"grow", false, {{0.0f, {1.0f, 1.0f}}, {40.0f, {8.0f, 8.0f}}}));
    rings.controllers.push_back(
        Track(321, u"colour", false, {{0.0f, {0.4f, 1.0f, 0.4f, 1.0f}}, {40.0f, {0.1f, 0.8f, 0.2f, 1.0f}}}));
    rings.controllers.push_back(Track(305, u"alpha", false, {{0.0f, {1.0f}}, {40.0f, {0.0f}}}));
    root.children = {rings};
    e.root = root;
    return e;
}

// Pairs each file name with its bytes. The four effects go through Write, which keeps only the
// bytes and drops the chunk labels; the two definition texts follow.
std::vector<std::pair<std::u16string, std::vector<uint8_t>>> DemoEffectFiles() {
    // Begins with the UTF-8 byte-order mark and pairs demo_glow.cfx with mesh node "cube". It is
    // stored as raw bytes.
    const std::string meshDef =
        "\xEF\xBB\xBF<EffectDef><StartMeshFileList><MeshFileName File=\"cube.mmf\"/></StartMeshFileList>"
        "<StartAniFileList><AniFileName File=\"figure_idle.maf\"/></StartAniFileList><StartDataPair>"
        "<EffectPair EffectName=\"demo_glow.cfx\" MeshNodeName=\"cube\"/></StartDataPair></EffectDef>";
    // Pairs demo_glow.cfx with bone index 3 and demo_sparks.cfx with a bone named outright. It has
    // no mark of its own; Utf16Le adds one when storing it.
    const std::string boneDef =
        "<EffectDef><BoneFileName File=\"figure.mbf\"/><StartAniFileList><AniFileName File=\"figure_walk.maf\"/>"
        "</StartAniFileList><StartDataPair><EffectPair EffectName=\"demo_glow.cfx\" BoneIdx=\"3\"/>"
        "<EffectPair EffectName=\"demo_sparks.cfx\" BoneName=\"Bip01 R Hand\"/></StartDataPair></EffectDef>";
    return {{u"demo_glow.cfx", Write(DemoGlow()).bytes},
            {u"demo_sparks.cfx", Write(DemoSparks()).bytes},
            {u"demo_fountain.cfx", Write(DemoFountain()).bytes},
            {u"demo_ground.cfx", Write(DemoGround()).bytes},
            {u"demo_glow.ofx", Bytes(meshDef)},
            {u"demo_glow.afx", Utf16Le(boneDef)}};
}

}  // namespace cfx
