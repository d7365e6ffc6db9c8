#pragma once
// Writes compiled effect files (".fso") for tests and the demo from a small text description:
//
//     # a comment
//     param float4x4 Wvp : ModelViewProjection
//     param float4 LightDir : LightDirection
//     param texture Diffuse : DiffuseMap0
//     sampler DiffuseSampler Diffuse MINFILTER 2 MAGFILTER 2
//     technique Tech0
//     pass P0
//     state ALPHABLENDENABLE 0
//     vertexshader lit_vs_3_0
//     pixelshader lit_ps_3_0
//
// Parameter types: bool, int, float, float2, float3, float4, float4x4, texture. A
// parameter without " : semantic" has none. A sampler samples a texture parameter, with
// sampler states (ADDRESSU, ADDRESSV, MAGFILTER, MINFILTER, MIPFILTER) and their values.
// A pass takes render states by name and shaders from the built-in set (BuiltinShaders):
// small shader-model-2 and -3 programs that draw a textured surface lit by one direction.
// Their constants and sampler are named in each shader's constant table, and the effect
// must declare parameters of those names.
#include <cstdint>
#include <string>
#include <vector>

namespace fsotool {

struct BuiltinShader {
    const char* name;
    const char* description;
};
// The names a pass may use, with what each draws and which parameters it reads.
const std::vector<BuiltinShader>& BuiltinShaders();
// The bytecode of a built-in shader; empty for an unknown name.
std::vector<uint32_t> BuiltinShaderTokens(const std::string& name);

// The compiled effect file that `description` gives; false with "line N: ..." in `error`.
bool WriteEffect(const std::string& description, std::vector<uint8_t>* out, std::string* error);

}  // namespace fsotool
