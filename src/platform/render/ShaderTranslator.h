#pragma once
// Direct3D shader bytecode to a program of the seam (ProgramSource), through libmojoshader's
// GLSL output. The translation's built-in inputs and outputs become the seam's interface
// (qel_TexCoord, qel_Color0...), its sampling calls those of GLSL 3.30 core; float
// constant registers are uploaded into one array uniform in the order the translation
// packed them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/Device.h"

namespace plat::d3d {

struct TranslatedShader {
    ProgramSource program;
    // The float constants: the array uniform and, for each slot run in it, the first
    // register and the count.
    std::string constantArray;
    struct Run {
        uint32_t slot, firstRegister, count;
    };
    std::vector<Run> constantRuns;
    uint32_t constantSlots = 0;
};

// False with the translator's message in `error`.
bool TranslateBytecode(const ShaderObject& shader, TranslatedShader* out, std::string* error);

// Pixel shader 1.4 tokens as the pixel shader 2.0 program that computes the same: texture
// coordinate and sampler declarations added, texld rN, tM sampling sampler N, phase markers
// dropped, instruction lengths set, and r0 written to the colour output at the end. False
// with the reason for an instruction it does not know.
bool RewritePs14AsPs20(const std::vector<uint32_t>& in, std::vector<uint32_t>* out, std::string* error);

// Replaces whole identifiers `from` by `to` in GLSL text.
void ReplaceIdentifier(std::string* text, const std::string& from, const std::string& to);

}  // namespace plat::d3d
