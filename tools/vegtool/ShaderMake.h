#pragma once
// The project's own vegetation shaders: vertex and pixel programs in shader assembly for every
// entry the tree and grass renderers load, assembled with their constant tables into the
// precompiled files the render interface reads (ENTRY_v2.fso for shader model 2, ENTRY_v3.fso
// for model 3). Every constant sits at one register in every program that reads it.
//
// The programs are written for the game's coordinate system (left-handed, Y up).
#include <cstdint>
#include <string>
#include <vector>

namespace vegtool {

struct ShaderFile {
    std::string name;  // e.g. "BranchVertex_v3.fso"
    std::vector<uint8_t> bytes;
};

// The entries, in pairs: "BranchVertex", "BranchPixel", ... "GrassVertex", "GrassPixel".
const std::vector<std::string>& VegetationShaderEntries();

// Every shader of one model (2 or 3), assembled; false with the assembler's message when one
// does not assemble.
bool MakeVegetationShaders(int model, std::vector<ShaderFile>* out, std::string* error);

}  // namespace vegtool
