#pragma once
// Direct3D shader bytecode as outside input: the checks made before a token stream is
// handed to anything that interprets it. A stream is accepted when its version token names
// a vertex shader 1.1 to 3.0 or a pixel shader 1.1 to 3.0 of the expected stage, every
// instruction (and comment) lies inside the given size, every opcode is known for that
// version, the stream ends with the end token inside the size, every register a
// declaration or a constant definition names is in range for the version, and a constant
// table comment ("CTAB") holds together: its header, its counts and every offset and name
// inside it lie within the comment.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/render/Device.h"

namespace plat::d3d {

struct ShaderBytecodeInfo {
    uint32_t version = 0;  // the version token
    uint32_t tokens = 0;   // up to and including the end token
};

// False with `error` set ("token 12: ...") when the stream is refused.
bool CheckShaderBytecode(const uint32_t* tokens, size_t bytes, ShaderStage stage, ShaderBytecodeInfo* info,
                         std::string* error);

// "vs_3_0", "ps_1_4": the name of a version token.
std::string ShaderVersionName(uint32_t version);

}  // namespace plat::d3d
