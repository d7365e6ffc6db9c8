/*
 * Builds the bytes of animation (".maf") and skeleton (".mbf") files, and the sample figures that
 * `modeltool sample` writes. WriteAnimation and WriteSkeleton turn the Animation and Skeleton
 * structs into nested tagged chunks: a ChunkWriter wraps one ByteWriter, and every Begin is closed
 * by its End before the enclosing chunk's End. The sample builders fill those structs from
 * constant bone tables that give each bone's id, parent id and rest offset in its parent's frame.
 * SampleFiles pairs each output file name with its bytes.
 */
#include "modeltool/ModelWriter.h"

#include <cmath>

#include "common/file/Chunk.h"
#include "common/io/ByteWriter.h"

namespace modelw {
namespace {

// A string is its length in UTF-16 code units, not bytes, cut to 16 bits, followed by each code
// unit as a 16-bit value.
void String(ByteWriter& w, const std::u16string& s) {
    w.U16(uint16_t(s.size()));
    for (char16_t c : s) w.U16(uint16_t(c));
}

void U16Chunk(ChunkWriter& c, uint32_t tag, uint16_t value) {
    c.Begin(tag);
    c.Out().U16(value);
    c.End();
}

void StringChunk(ChunkWriter& c, uint32_t tag, const std::u16string& s) {
    c.Begin(tag);
    String(c.Out(), s);
    c.End();
}

// A track whose `write` flag is off produces no chunk at all. Otherwise the count field is `count`
// when `countOverride` is set, else the number of keys, and every key in `keys` is written after
// it either way.
template <class Key, class F>
void TrackChunk(ChunkWriter& c, uint32_t tag, const Track<Key>& track, F&& writeValue) {
    if (!track.write) return;
    c.Begin(tag);
    c.Out().U16(track.countOverride ? track.count : uint16_t(track.keys.size()));
    for (const Key& key : track.keys) {
        c.Out().U16(key.frame);
        writeValue(key);
    }
    c.End();
}

}  // namespace

// The chunks go in a fixed order: magic, version, frame count, frames per second, then one
// container chunk holding a chunk per node. Each node chunk holds its id, its name and its
// position, rotation and scale tracks, in that order.
std::vector<uint8_t> WriteAnimation(const Animation& a) {
    ByteWriter w;
    ChunkWriter c(w);
    c.U32Chunk(0x09090909, a.magic);
    c.U32Chunk(0x38383838, a.version);
    // The frame count is 16 bits wide, so it gets a hand-built chunk instead of U32Chunk.
    c.Begin(0x10381038);
    w.U16(a.frameCount);
    c.End();
    c.U32Chunk(0x12345678, a.framesPerSecond);
    c.Begin(0x89498949);
    for (const AniNode& node : a.nodes) {
        c.Begin(0x70003000);
        U16Chunk(c, 0x70003010, node.id);
        StringChunk(c, 0x70003020, node.name);
        // The comma operator fixes the order of the writes to x, y, z, which the file layout
        // depends on.
        auto vector = [&](const VectorKey& k) { w.F32(k.x), w.F32(k.y), w.F32(k.z); };
        TrackChunk(c, 0x70003030, node.position, vector);
        TrackChunk(c, 0x70003040, node.rotation, [&](const RotationKey& k) { w.F32(k.x), w.F32(k.y), w.F32(k.z), w.F32(k.w); });
        TrackChunk(c, 0x70003050, node.scale, vector);
        c.End();
    }
    c.End();
    return w.Take();
}

// The layout is two 32-bit values, then a container of bone chunks, then a container of pairs,
// then a container of named boxes.
std::vector<uint8_t> WriteSkeleton(const Skeleton& s) {
    ByteWriter w;
    ChunkWriter c(w);
    auto floats = [&](const float* values, size_t n) {
        for (size_t i = 0; i < n; ++i) w.F32(values[i]);
    };
    c.U32Chunk(0x0987DCBA, s.valueA);
    c.U32Chunk(0x0987EDCB, s.valueB);
    c.Begin(0x0987ABCD);
    for (const Bone& bone : s.bones) {
        c.Begin(0x58361100);
        // The kind byte is written raw, ahead of the bone's sub-chunks, inside the bone chunk.
        w.U8(bone.kind);
        U16Chunk(c, 0x58361101, bone.id);
        StringChunk(c, 0x58361102, bone.name);
        U16Chunk(c, 0x58361103, bone.parentId);
        StringChunk(c, 0x58361104, bone.parentName);
        // The transform, matrix and bounds chunks are each optional and are written only when the
        // bone's flag asks for them.
        if (bone.writeTransform) {
            c.Begin(0x58361201);
            floats(bone.position.data(), 3);
            floats(bone.rotation.data(), 4);
            floats(bone.scale.data(), 3);
            c.End();
        }
        if (bone.writeMatrix) {
            c.Begin(0x58361202);
            // The matrix is twelve floats: the 3x3 part row by row, followed by the translation.
            floats(bone.matrix.data(), 12);
            c.End();
        }
        if (bone.writeBounds) {
            c.Begin(0x58361301);
            // The bounds chunks carry zero-filled bodies, 24 bytes and 60 bytes long.
            w.Zeros(24);
            c.End();
            c.Begin(0x58361302);
            w.Zeros(60);
            c.End();
        }
        U16Chunk(c, 0x58361401, bone.extraId);
        c.End();
    }
    c.End();
    c.Begin(0x0975ACAD);
    for (const auto& [first, second] : s.pairs) {
        c.Begin(0x20060720);
        w.U16(first);
        w.U16(second);
        c.End();
    }
    c.End();
    c.Begin(0x0987FCAD);
    for (const NamedBox& box : s.boxes) {
        c.Begin(0x87871500);
        U16Chunk(c, 0x87871501, box.id);
        StringChunk(c, 0x87871502, box.name);
        c.Begin(0x87871503);
        floats(box.centre.data(), 3);
        floats(box.axes.data(), 9);
        floats(box.extents.data(), 3);
        c.End();
        c.End();
    }
    c.End();
    return w.Take();
}

namespace {

constexpr float kTwoPi = 6.28318530718f;
// Keys run over frames 0 through 30, so every per-frame track has 31 keys.
constexpr uint16_t kLoopFrames = 30;

struct FigureBone {
    uint16_t id;
    uint16_t parent;  // 0: the root
    const char16_t* name;
    float x, y, z;  // rest position in the parent's frame
};

// A figure 8 units tall: Bip01 at the hips, 4 units above the origin; the calves end on
// the ground and the top of the head is at 8.
constexpr FigureBone kFigure[] = {
    {1, 0, u"Bip01", 0.0f, 4.0f, 0.0f},
    {2, 1, u"Bip01 Pelvis", 0.0f, 0.0f, 0.0f},
    {3, 2, u"Bip01 Spine", 0.0f, 0.5f, 0.0f},
    {4, 3, u"Bip01 Spine1", 0.0f, 1.0f, 0.0f},
    {5, 4, u"Bip01 Neck", 0.0f, 1.2f, 0.0f},
    {6, 5, u"Bip01 Head", 0.0f, 0.6f, 0.0f},
    {7, 2, u"Bip01 L Thigh", 0.6f, -0.2f, 0.0f},
    {8, 7, u"Bip01 L Calf", 0.0f, -1.9f, 0.0f},
    {9, 2, u"Bip01 R Thigh", -0.6f, -0.2f, 0.0f},
    {10, 9, u"Bip01 R Calf", 0.0f, -1.9f, 0.0f},
    {11, 4, u"Bip01 L UpperArm", 1.0f, 1.0f, 0.0f},
    {12, 11, u"Bip01 L Forearm", 0.0f, -1.3f, 0.0f},
    {13, 12, u"Bip01 L Hand", 0.0f, -1.2f, 0.0f},
    {14, 4, u"Bip01 R UpperArm", -1.0f, 1.0f, 0.0f},
    {15, 14, u"Bip01 R Forearm", 0.0f, -1.3f, 0.0f},
    {16, 15, u"Bip01 R Hand", 0.0f, -1.2f, 0.0f},
};

// A name that is not in the table yields the table's first entry, its root bone.
template <size_t N>
const FigureBone& BoneByName(const FigureBone (&table)[N], const std::u16string& name) {
    for (const FigureBone& b : table)
        if (name == b.name) return b;
    return table[0];
}

// Returns the unit quaternion for `angle` radians about axis 0, 1 or 2 (x, y or z). For example,
// angle 0.5 gives s = sin 0.25 ≈ 0.247 and w = cos 0.25 ≈ 0.969.
RotationKey About(uint16_t frame, int axis, float angle) {
    RotationKey k;
    k.frame = frame;
    const float s = std::sin(angle * 0.5f);
    k.w = std::cos(angle * 0.5f);
    (axis == 0 ? k.x : axis == 1 ? k.y : k.z) = s;
    return k;
}

// An animated node of a figure: its rest position and unit scale as single keys.
template <size_t N>
AniNode NodeOf(const FigureBone (&table)[N], const char16_t* name) {
    // The node keeps the name it was asked for, even when BoneByName falls back to the root.
    const FigureBone& b = BoneByName(table, name);
    AniNode node;
    node.id = b.id;
    node.name = name;
    node.position.keys = {{0, b.x, b.y, b.z}};
    node.scale.keys = {{0, 1.0f, 1.0f, 1.0f}};
    return node;
}

AniNode FigureNode(const char16_t* name) { return NodeOf(kFigure, name); }

// A rotation about one axis by amplitude x wave(phase) at every frame of the loop.
template <class Wave>
void SwingEveryFrame(AniNode& node, int axis, float amplitude, Wave wave) {
    node.rotation.keys.clear();
    for (uint16_t f = 0; f <= kLoopFrames; ++f) {
        // Because of `f % kLoopFrames`, frame 30 gets the same phase as frame 0, so the loop's
        // last key matches its first. Frame 15 gets phase π.
        const float phase = kTwoPi * float(f % kLoopFrames) / float(kLoopFrames);
        node.rotation.keys.push_back(About(f, axis, amplitude * wave(phase)));
    }
}

Animation LoopOf(std::vector<AniNode> nodes) {
    Animation a;
    a.frameCount = kLoopFrames;
    // Thirty frames at 30 frames per second make each loop last one second.
    a.framesPerSecond = 30;
    a.nodes = std::move(nodes);
    return a;
}

// A skeleton from a bone table: roots of kind 2, rest matrices without rotation, one pair
// per bone and one named box.
template <size_t N>
Skeleton SkeletonOf(const FigureBone (&table)[N], const char16_t* boxName, std::array<float, 3> centre,
                    std::array<float, 3> extents) {
    // Returns null for an id missing from the table, so every parent id in a table has to name a
    // bone of that table.
    const auto byId = [&](uint16_t id) -> const FigureBone* {
        for (const FigureBone& p : table)
            if (p.id == id) return &p;
        return nullptr;
    };
    Skeleton s;
    uint16_t index = 0;
    for (const FigureBone& b : table) {
        Bone bone;
        bone.id = b.id;
        bone.name = b.name;
        // A bone whose parent is 0 is a root and gets kind 2. Every other bone gets kind 1 and
        // records its parent's id and name.
        bone.kind = b.parent == 0 ? 2 : 1;
        if (b.parent != 0) {
            bone.parentId = b.parent;
            bone.parentName = byId(b.parent)->name;
        }
        bone.position = {b.x, b.y, b.z};
        // The rest matrix: the bone's place in the model at rest (no rotation at rest).
        float wx = 0, wy = 0, wz = 0;
        // The bone's model-space rest position is the sum of the offsets up its parent chain. For
        // kFigure's "Bip01 L Calf" that is (0,-1.9,0) + (0.6,-0.2,0) + (0,0,0) + (0,4,0) =
        // (0.6,1.9,0).
        for (const FigureBone* cur = &b; cur; cur = cur->parent ? byId(cur->parent) : nullptr)
            wx += cur->x, wy += cur->y, wz += cur->z;
        // The rotation part is the identity, and the summed position fills the last three floats.
        bone.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, wx, wy, wz};
        bone.extraId = b.id;
        s.bones.push_back(bone);
        // Each pair is the bone's index in the table followed by its id, so kFigure's first pair
        // is (0, 1).
        s.pairs.emplace_back(index++, b.id);
    }
    NamedBox box;
    box.id = 0;
    box.name = boxName;
    box.centre = centre;
    box.extents = extents;
    s.boxes.push_back(box);
    return s;
}

// The demo player: 16 units tall, standing on the origin, with every bone the characters'
// fixed bone ids name (the Bip01 hierarchy with both clavicles, forearm twists, fingers,
// feet and toes), the weapon and shield dummies below the hands and forearms, and the
// rider bone.
constexpr FigureBone kDemoPlayer[] = {
    {1, 0, u"Bip01", 0.0f, 8.4f, 0.0f},
    {2, 1, u"Bip01 Pelvis", 0.0f, 0.0f, 0.0f},
    {3, 2, u"Bip01 Spine", 0.0f, 0.6f, 0.0f},
    {4, 3, u"Bip01 Spine1", 0.0f, 1.2f, 0.0f},
    {5, 4, u"Bip01 Spine2", 0.0f, 1.2f, 0.0f},
    {6, 5, u"Bip01 Neck", 0.0f, 1.4f, 0.0f},
    {7, 6, u"Bip01 Head", 0.0f, 0.8f, 0.0f},
    {8, 6, u"Bip01 L Clavicle", 0.4f, -0.2f, 0.0f},
    {9, 8, u"Bip01 L UpperArm", 1.0f, 0.0f, 0.0f},
    {10, 9, u"Bip01 L Forearm", 0.0f, -2.6f, 0.0f},
    {11, 10, u"Bip01 L ForeTwist", 0.0f, -1.2f, 0.0f},
    {12, 10, u"Bip01 L Hand", 0.0f, -2.4f, 0.0f},
    {13, 12, u"Bip01 L Finger0", 0.2f, -0.4f, -0.2f},
    {14, 12, u"Bip01 L Finger1", 0.0f, -0.6f, 0.0f},
    {15, 14, u"Bip01 L Finger2", 0.0f, -0.4f, 0.0f},
    {16, 2, u"Bip01 L Thigh", 0.8f, -0.4f, 0.0f},
    {17, 16, u"Bip01 L Calf", 0.0f, -3.8f, 0.0f},
    {18, 17, u"Bip01 L Foot", 0.0f, -3.6f, 0.0f},
    {19, 18, u"Bip01 L Toe0", 0.0f, -0.4f, -0.8f},
    {20, 6, u"Bip01 R Clavicle", -0.4f, -0.2f, 0.0f},
    {21, 20, u"Bip01 R UpperArm", -1.0f, 0.0f, 0.0f},
    {22, 21, u"Bip01 R Forearm", 0.0f, -2.6f, 0.0f},
    {23, 22, u"Bip01 R ForeTwist", 0.0f, -1.2f, 0.0f},
    {24, 22, u"Bip01 R Hand", 0.0f, -2.4f, 0.0f},
    {25, 24, u"Bip01 R Finger0", -0.2f, -0.4f, -0.2f},
    {26, 24, u"Bip01 R Finger1", 0.0f, -0.6f, 0.0f},
    {27, 26, u"Bip01 R Finger2", 0.0f, -0.4f, 0.0f},
    {28, 2, u"Bip01 R Thigh", -0.8f, -0.4f, 0.0f},
    {29, 28, u"Bip01 R Calf", 0.0f, -3.8f, 0.0f},
    {30, 29, u"Bip01 R Foot", 0.0f, -3.6f, 0.0f},
    {31, 30, u"Bip01 R Toe0", 0.0f, -0.4f, -0.8f},
    {32, 24, u"DB_R", 0.0f, -0.6f, 0.0f},
    {33, 12, u"DB_LH", 0.0f, -0.6f, 0.0f},
    {34, 10, u"DB_L", 0.4f, -1.2f, 0.0f},
    {35, 22, u"DB_SR", -0.4f, -1.2f, 0.0f},
    {36, 1, u"Rider", 0.0f, 0.0f, 0.0f},
};

}  // namespace

// The box's centre sits at height 4 with a half height of 4, so it spans the 8-unit figure from
// the ground to the top of the head.
Skeleton SampleFigure() { return SkeletonOf(kFigure, u"figure", {0.0f, 4.0f, 0.0f}, {1.6f, 4.0f, 0.6f}); }

// The box is centred at height 8 with a half height of 8, covering the 16-unit player from 0 to
// 16.
Skeleton SampleDemoPlayer() { return SkeletonOf(kDemoPlayer, u"pc_demo", {0.0f, 8.0f, 0.0f}, {3.2f, 8.0f, 1.6f}); }

// The demo sword's enchant model, hung on the right hand's node as the sword is: its effect
// bones on the blade, "FX01" at the middle and "FX02" near the tip.
constexpr FigureBone kSwordEnchant[] = {
    {1, 0, u"Sword", 0.0f, 0.0f, 0.0f},
    {2, 1, u"FX01", 0.0f, -2.6f, 0.0f},
    {3, 1, u"FX02", 0.0f, -4.0f, 0.0f},
};

Skeleton SampleSwordEnchant() {
    // The box runs from the sword's root at 0 down to -4.6, which takes in FX02 at -4.
    return SkeletonOf(kSwordEnchant, u"sword_enchant", {0.0f, -2.3f, 0.0f}, {0.5f, 2.3f, 0.3f});
}

Skeleton SampleTailedFigure() {
    Skeleton s = SampleFigure();
    // Pair indices carry on after the figure's 16 bones, and tail ids start at 17.
    uint16_t index = uint16_t(s.bones.size());
    // Each tail bone hangs 0.1 behind and 0.05 below the last one, from the pelvis.
    std::array<float, 3> at{0.0f, 4.0f, 0.0f};
    for (uint16_t k = 1; k <= kTailBones; ++k) {
        Bone bone;
        bone.id = uint16_t(16 + k);
        // For k below 10 the name takes a leading zero, so k = 3 gives "Bip01 Tail03". From 10 on
        // the name gets two digits, so k = 12 gives "Bip01 Tail12".
        bone.name = k < 10 ? u"Bip01 Tail0" + std::u16string(1, char16_t(u'0' + k)) : u"Bip01 Tail";
        if (k >= 10) bone.name += std::u16string(1, char16_t(u'0' + k / 10)) + char16_t(u'0' + k % 10);
        bone.kind = 1;
        // The first tail bone hangs from the pelvis (id 2). Each later one hangs from the previous
        // tail bone, which `s.bones.back()` still holds because the current bone has not been
        // pushed yet.
        bone.parentId = k == 1 ? 2 : uint16_t(bone.id - 1);
        bone.parentName = k == 1 ? std::u16string(u"Bip01 Pelvis") : s.bones.back().name;
        bone.position = {0.0f, -0.05f, 0.1f};
        // `at` starts at the pelvis's model position (0,4,0) and moves by each offset before it is
        // used. The first tail bone is therefore at (0,3.95,0.1) and the second at (0,3.9,0.2).
        at = {at[0], at[1] - 0.05f, at[2] + 0.1f};
        bone.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, at[0], at[1], at[2]};
        bone.extraId = bone.id;
        s.bones.push_back(bone);
        s.pairs.emplace_back(index++, bone.id);
    }
    return s;
}

Animation SampleWalk() {
    std::vector<AniNode> nodes;
    AniNode root = FigureNode(u"Bip01");
    root.position.keys.clear();
    for (uint16_t f = 0; f <= kLoopFrames; ++f) {
        const float phase = kTwoPi * float(f % kLoopFrames) / float(kLoopFrames);
        // The hips bob twice per loop around height 4. At frames 0 and 15 the height is 4.1, and
        // at frame 7 it is about 4 + 0.1·cos(2.93) ≈ 3.90.
        root.position.keys.push_back({f, 0.0f, 4.0f + 0.1f * std::cos(2.0f * phase), 0.0f});
    }
    // The constant track: three equal keys.
    root.rotation.keys = {{0, 0, 0, 0, 1}, {15, 0, 0, 0, 1}, {30, 0, 0, 0, 1}};
    nodes.push_back(root);
    // Thighs and arms swing fully forward and back at the loop's start and middle.
    auto swingWave = [](float p) { return std::cos(p); };
    // The bend wave is 0 at the loop's start and 2 at frame 15, so the left calf bends up to 0.3 ×
    // 2 = 0.6 radians mid-loop. bendBack has the opposite timing and peaks at frames 0 and 30.
    auto bend = [](float p) { return 1.0f - std::cos(p); };
    auto bendBack = [](float p) { return 1.0f + std::cos(p); };
    const struct {
        const char16_t* name;
        float amplitude;
        int wave;  // 0 swing, 1 bend, 2 bend back
    } swings[] = {
        {u"Bip01 L Thigh", 0.5f, 0},     {u"Bip01 R Thigh", -0.5f, 0},    {u"Bip01 L Calf", 0.3f, 1},
        {u"Bip01 R Calf", 0.3f, 2},      {u"Bip01 L UpperArm", -0.4f, 0}, {u"Bip01 R UpperArm", 0.4f, 0},
    };
    // Each swinging bone keeps its rest position and unit scale keys from FigureNode, and only its
    // rotation track is replaced by the per-frame keys.
    for (const auto& swing : swings) {
        AniNode node = FigureNode(swing.name);
        if (swing.wave == 0) SwingEveryFrame(node, 0, swing.amplitude, swingWave);
        if (swing.wave == 1) SwingEveryFrame(node, 0, swing.amplitude, bend);
        if (swing.wave == 2) SwingEveryFrame(node, 0, swing.amplitude, bendBack);
        nodes.push_back(node);
    }
    // The 2-key track: only its first key counts.
    AniNode head = FigureNode(u"Bip01 Head");
    head.scale.keys = {{0, 1.0f, 1.0f, 1.0f}, {30, 1.2f, 1.2f, 1.2f}};
    nodes.push_back(head);
    return LoopOf(std::move(nodes));
}

Animation SampleIdle() {
    std::vector<AniNode> nodes;
    AniNode root = FigureNode(u"Bip01");
    root.position.keys.clear();
    for (uint16_t f = 0; f <= kLoopFrames; ++f) {
        const float phase = kTwoPi * float(f % kLoopFrames) / float(kLoopFrames);
        // The idle breath is a single sine with an amplitude of 0.03, peaking at height 4.03 a
        // quarter of the way through the loop (frame 7.5).
        root.position.keys.push_back({f, 0.0f, 4.0f + 0.03f * std::sin(phase), 0.0f});
    }
    nodes.push_back(root);
    AniNode chest = FigureNode(u"Bip01 Spine1");
    SwingEveryFrame(chest, 0, 0.05f, [](float p) { return std::sin(p); });
    nodes.push_back(chest);
    AniNode left = FigureNode(u"Bip01 L UpperArm");
    SwingEveryFrame(left, 2, 0.05f, [](float p) { return std::sin(p); });
    nodes.push_back(left);
    AniNode right = FigureNode(u"Bip01 R UpperArm");
    SwingEveryFrame(right, 2, -0.05f, [](float p) { return std::sin(p); });
    nodes.push_back(right);
    // The constant track: three equal keys; the 2-key track: the neck's position.
    AniNode head = FigureNode(u"Bip01 Head");
    // The middle key sits at frame 10 rather than in the middle of the loop, so the three equal
    // keys are unevenly spaced.
    head.rotation.keys = {{0, 0, 0, 0, 1}, {10, 0, 0, 0, 1}, {30, 0, 0, 0, 1}};
    nodes.push_back(head);
    AniNode neck = FigureNode(u"Bip01 Neck");
    // The neck keys begin at the neck's rest offset of 1.2 and end 0.1 higher at frame 30.
    neck.position.keys = {{0, 0.0f, 1.2f, 0.0f}, {30, 0.0f, 1.3f, 0.0f}};
    nodes.push_back(neck);
    return LoopOf(std::move(nodes));
}

Animation SampleDemoIdle() {
    std::vector<AniNode> nodes;
    AniNode root = NodeOf(kDemoPlayer, u"Bip01");
    root.position.keys.clear();
    for (uint16_t f = 0; f <= kLoopFrames; ++f) {
        const float phase = kTwoPi * float(f % kLoopFrames) / float(kLoopFrames);
        // The demo player's hips rest at 8.4, and the breath doubles the figure's amplitude to
        // 0.06 to match its doubled height.
        root.position.keys.push_back({f, 0.0f, 8.4f + 0.06f * std::sin(phase), 0.0f});
    }
    nodes.push_back(root);
    AniNode chest = NodeOf(kDemoPlayer, u"Bip01 Spine1");
    SwingEveryFrame(chest, 0, 0.04f, [](float p) { return std::sin(p); });
    nodes.push_back(chest);
    const struct {
        const char16_t* name;
        float amplitude;
    } arms[] = {{u"Bip01 L UpperArm", 0.08f}, {u"Bip01 R UpperArm", -0.08f}};
    for (const auto& arm : arms) {
        AniNode node = NodeOf(kDemoPlayer, arm.name);
        // Held a little away from the body, swaying with the breath.
        SwingEveryFrame(node, 2, arm.amplitude, [](float p) { return 1.0f + 0.5f * std::sin(p); });
        nodes.push_back(node);
    }
    return LoopOf(std::move(nodes));
}

// Each entry is a file name paired with its complete file bytes. The list includes
// "figure_tailed.mbf" alongside the figure, the demo player and the sword enchant files.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleFiles() {
    return {
        {"figure.mbf", WriteSkeleton(SampleFigure())},
        {"figure_idle.maf", WriteAnimation(SampleIdle())},
        {"figure_walk.maf", WriteAnimation(SampleWalk())},
        {"figure_tailed.mbf", WriteSkeleton(SampleTailedFigure())},
        {"pc_demo.mbf", WriteSkeleton(SampleDemoPlayer())},
        {"pc_demo_idle.maf", WriteAnimation(SampleDemoIdle())},
        {"sword_enchant.mbf", WriteSkeleton(SampleSwordEnchant())},
    };
}

}  // namespace modelw
