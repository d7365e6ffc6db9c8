#pragma once
// The helper library's shader assembler: Direct3D shader assembly text (vs_1_1 to 3_0,
// ps_1_1 to 3_0, with definitions, phases, co-issued instructions, modifiers, swizzles and
// write masks) into the token stream that the device's CreateVertexShader and
// CreatePixelShader take. The assembler is libmojoshader's. Each assembly is told to the
// installed render system with its text, so the recording system lists it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/Device.h"

namespace plat::d3dx {

// Compiler and assembler flags. Debug information is never carried by the tokens here; the
// flag is accepted and recorded.
constexpr uint32_t SHADER_DEBUG = 0x1;
constexpr uint32_t SHADER_SKIPVALIDATION = 0x2;
constexpr uint32_t SHADER_SKIPOPTIMIZATION = 0x4;

// A block of bytes handed out by the helper library (the assembled tokens, or the error
// text ending with a zero byte).
class Buffer final : public d3d::Unknown {
public:
    static Buffer* Create(const void* data, size_t size);
    void* GetBufferPointer() { return bytes_.data(); }
    uint32_t GetBufferSize() const { return uint32_t(bytes_.size()); }

private:
    Buffer() = default;
    std::vector<uint8_t> bytes_;
};

// `defines` and `include` must be null (the movie player's programs use neither). On
// success `shader` receives the tokens; on a syntax error the result is ERR_INVALIDCALL
// and `errors` (when not null) receives the messages, one line each ("line 3: Unknown
// instruction 'foo'").
d3d::Result AssembleShader(const char* source, uint32_t length, const void* defines, void* include, uint32_t flags,
                           Buffer** shader, Buffer** errors);

// A constant the assembled tokens name in their constant table ("CTAB"), as a compiler
// would have left it.
struct ShaderSymbol {
    std::string name;
    uint32_t registerSet = 2;  // 0 bool, 1 int4, 2 float4, 3 sampler
    uint32_t registerIndex = 0;
    uint32_t registerCount = 1;
    uint32_t parameterClass = 1;  // 0 scalar, 1 vector, 2 matrix rows, 3 matrix columns, 4 object
    uint32_t parameterType = 3;   // 3 float, 12 sampler2D
    uint32_t rows = 1, columns = 4, elements = 1;
};
// As above, with a constant table of `symbols` in the tokens. Only the tools use it.
d3d::Result AssembleShader(const char* source, uint32_t length, const std::vector<ShaderSymbol>& symbols,
                           uint32_t flags, Buffer** shader, Buffer** errors);

}  // namespace plat::d3dx
