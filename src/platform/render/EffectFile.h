#pragma once
// Compiled effect files (the ".fso" of the game) read through libmojoshader's effect
// parser. The library trusts every offset and count of a file, so the whole layout is
// walked with bounds checks first, the way the library reads it: a file it would read past
// the end of, or whose values it would copy beyond what it allocates, is refused before the
// library sees it. Each shader inside goes through the bytecode checks as well.
//
// Not read: structure parameters, standalone preshaders (a pass whose shader is only a
// preshader) and shaders in the small-object block; such files are refused. Preshaders
// inside shaders are parsed but not run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/Device.h"

namespace plat::d3dx {

// The first word of a compiled effect file.
constexpr uint32_t kEffectFileMagic = 0xFEFF0901;

struct EffectFileShader {
    d3d::ShaderStage stage;
    std::vector<uint32_t> tokens;
    // The constant table: each constant's parameter, register set (0 bool, 1 int, 2 float,
    // 3 sampler), first register, register count and class.
    struct Constant {
        std::string name;
        uint32_t registerSet, registerIndex, registerCount, cls;
    };
    std::vector<Constant> constants;
};

struct EffectFileParam {
    std::string name, semantic;
    uint32_t cls, type, rows, columns, elements;
    std::vector<uint8_t> value;  // numeric parameters: rows x 4 floats per element
    // Samplers: their sampler states (type, value) and the texture parameter they sample,
    // found through the texture object they share (-1: none).
    std::vector<std::pair<uint32_t, uint32_t>> samplerStates;
    int32_t texture = -1;
};

struct EffectFilePass {
    std::string name;
    std::vector<std::pair<uint32_t, uint32_t>> renderStates;  // (Direct3D render state, value)
    int32_t vertexShader = -1;                                // index into the shaders
    int32_t pixelShader = -1;
};

struct EffectFileTechnique {
    std::string name;
    std::vector<EffectFilePass> passes;
};

struct EffectFile {
    std::vector<EffectFileParam> params;
    std::vector<EffectFileTechnique> techniques;
    std::vector<EffectFileShader> shaders;
};

// The file starts like a compiled effect.
bool IsEffectFile(const void* data, size_t size);
// The bounds walk alone: false with the reason when the library must not be given the file.
bool CheckEffectFile(const void* data, size_t size, std::string* error);
// Checks the file, parses it through the library and describes it; false with the reason.
bool ReadEffectFile(const void* data, size_t size, EffectFile* out, std::string* error);

}  // namespace plat::d3dx
