#pragma once
// Writers of the engine's model files for tests, the demo and outside checks: animation
// files (".maf") and skeleton files (".mbf") from plain descriptions, laid out as the
// engine's readers read them, and the sample figure with its two animations.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modelw {

struct VectorKey {
    uint16_t frame = 0;
    float x = 0, y = 0, z = 0;
};

struct RotationKey {
    uint16_t frame = 0;
    float x = 0, y = 0, z = 0, w = 1;
};

// A track is written when `write` is set, with its count as given (count < keys.size()
// writes fewer keys than the count says only when `countOverride` is set).
template <class Key>
struct Track {
    bool write = true;
    std::vector<Key> keys;
    bool countOverride = false;
    uint16_t count = 0;
};

struct AniNode {
    uint16_t id = 0;
    std::u16string name;
    Track<VectorKey> position;
    Track<RotationKey> rotation;
    Track<VectorKey> scale;
};

struct Animation {
    uint32_t magic = 0x19741031;
    uint32_t version = 0x20051225;
    uint16_t frameCount = 0;
    uint32_t framesPerSecond = 30;
    std::vector<AniNode> nodes;
};

struct Bone {
    uint8_t kind = 1;
    uint16_t id = 0;
    uint16_t parentId = 0xFFFF;
    std::u16string name;
    std::u16string parentName;
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::array<float, 3> scale{1, 1, 1};
    bool writeTransform = true;
    // Four rows of three: the three axis rows, then the translation row.
    std::array<float, 12> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    bool writeMatrix = true;
    uint16_t extraId = 0;
    // The bone's bounds and box, which readers skip.
    bool writeBounds = true;
};

struct NamedBox {
    uint16_t id = 0;
    std::u16string name;
    std::array<float, 3> centre{0, 0, 0};
    std::array<float, 9> axes{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 3> extents{1, 1, 1};
};

struct Skeleton {
    uint32_t valueA = 0x19760601;
    uint32_t valueB = 0x20051225;
    std::vector<Bone> bones;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    std::vector<NamedBox> boxes;
};

std::vector<uint8_t> WriteAnimation(const Animation& animation);
std::vector<uint8_t> WriteSkeleton(const Skeleton& skeleton);

// The sample figure: a skeleton of a small figure 8 units tall standing on the origin, its
// bones named as the characters' bones are, one named box around it; and its animations,
// loops of 30 frames at 30 frames per second (31 keys, the last equal to the first): a walk
// that swings legs and arms, and a slow breath. Each animation has per-frame keys, one
// constant track and one 2-key track.
Skeleton SampleFigure();
Animation SampleWalk();
Animation SampleIdle();
// The demo player: a figure 16 units tall standing on the origin whose bones carry every
// name of the characters' fixed bone-id table (the Bip01 hierarchy with both clavicles,
// forearm twists, fingers, feet and toes), the dummies "DB_R" and "DB_LH" below the hands,
// "DB_L" and "DB_SR" below the forearms, and "Rider"; one named box "pc_demo".
Skeleton SampleDemoPlayer();
// The demo player's idle loop "pc_demo_idle.maf": the body breathing, the arms held a little
// away from it.
Animation SampleDemoIdle();
// The sample figure with a tail of kTailBones bones ("Bip01 Tail01" on, ids 17 to 80) hanging
// from the pelvis: 80 bones, more than one merged palette holds.
constexpr uint16_t kTailBones = 64;
Skeleton SampleTailedFigure();
// The demo sword's enchant model "sword_enchant.mbf": the bones "FX01" (the blade's middle)
// and "FX02" (near its tip) below a root "Sword" at the hand, where the sword's enchant
// records place their effects.
Skeleton SampleSwordEnchant();
// The files' names and images: "figure.mbf", "figure_idle.maf", "figure_walk.maf" and the
// tailed figure's "figure_tailed.mbf", the demo player's "pc_demo.mbf" and "pc_demo_idle.maf",
// and the sword's enchant model "sword_enchant.mbf".
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleFiles();

}  // namespace modelw
