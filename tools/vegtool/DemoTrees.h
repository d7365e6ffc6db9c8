#pragma once
// The demo's trees and grass, for the demo folder, the screen tests and the benchmarks: tree
// files made with the tree writer (a trunk of branches, leaf cards round a crown, two LODs of
// each, 360-degree billboard images and a horizontal billboard) in the game's coordinate
// system, with their textures drawn from the same colours (bark, a leaf atlas with alpha, the
// billboard images), and the grass texture (a 4 x 2 atlas of blades with alpha).
#include <cstdint>
#include <string>
#include <vector>

#include "vegtool/SrtWriter.h"

namespace vegtool {

struct DemoTreeKind {
    std::string name;        // file title: NAME.srt, NAME_bb.png
    float height = 40.0f;    // ground to crown top
    uint8_t bark[3] = {96, 64, 40};
    uint8_t leaves[3] = {40, 110, 40};
};

// The demo's tree kinds: "oak", "pine" and "birch".
const std::vector<DemoTreeKind>& DemoTreeKinds();

struct DemoFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// A tree of the kind: materials 0 bark (NAME_bark.png), 1 leaves (NAME_leaves.png), 2
// billboards (NAME_bb.png).
SrtTree MakeDemoTree(const DemoTreeKind& kind);

// Every demo tree file with every texture they name, and "grass.png": the tree archive's
// entries, all at its root.
std::vector<DemoFile> DemoForestFiles();

// The PNG files alone: each kind's three and "grass.png".
std::vector<DemoFile> DemoForestTextures();

}  // namespace vegtool
