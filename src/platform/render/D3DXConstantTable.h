#pragma once
// The helper library's shader constant tables: the names, register sets and registers that a
// compiler leaves in a shader's "CTAB" comment, read from the token stream, and setters that
// write a named constant into the device's vertex or pixel shader constants. The tokens are
// checked as outside input (CheckShaderBytecode) before anything parses them; the table is
// then read through libmojoshader's parse of the same tokens.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/D3DXEffect.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

namespace plat::d3dx {

enum RegisterSet : uint32_t { RS_BOOL = 0, RS_INT4 = 1, RS_FLOAT4 = 2, RS_SAMPLER = 3 };

struct ConstantDesc {
    std::string name;
    RegisterSet registerSet = RS_FLOAT4;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    ParameterClass parameterClass = PC_VECTOR;
    uint32_t parameterType = 0;
    uint32_t rows = 0, columns = 0, elements = 0;
    // The default value's floats (four per register), empty when the table gives none.
    std::vector<float> defaults;
};

// A constant of a table: 0 is none, n the table's constant n - 1.
using ConstantHandle = uintptr_t;

class ConstantTable final : public d3d::Unknown {
public:
    d3d::ShaderStage Stage() const { return stage_; }
    uint32_t Version() const { return version_; }
    const std::vector<ConstantDesc>& Constants() const { return constants_; }

    // Only top-level constants are named: the parent must be 0.
    ConstantHandle GetConstantByName(ConstantHandle parent, const char* name) const;
    const ConstantDesc* GetConstantDesc(ConstantHandle handle) const;
    // The sampler register of a sampler constant, 0 for any other handle.
    uint32_t GetSamplerIndex(ConstantHandle handle) const;

    // Each writes the constant's float registers on the device, at most as many as it has.
    d3d::Result SetFloat(d3d::Device* device, ConstantHandle handle, float value);
    d3d::Result SetVector(d3d::Device* device, ConstantHandle handle, const Vector4* value);
    d3d::Result SetVectorArray(d3d::Device* device, ConstantHandle handle, const Vector4* values, uint32_t count);
    // A matrix of column class goes in transposed, one column a register, as the shader
    // reads it; a matrix of row class goes in as it is.
    d3d::Result SetMatrix(d3d::Device* device, ConstantHandle handle, const Matrix* value);
    // Writes every constant that has a default value.
    d3d::Result SetDefaults(d3d::Device* device);

private:
    friend d3d::Result GetShaderConstantTable(const uint32_t* function, uint32_t bytes, ConstantTable** out);
    ConstantTable() = default;
    d3d::Result WriteRegisters(d3d::Device* device, const ConstantDesc& c, const char* setter, const float* data,
                               uint32_t registers);

    d3d::ShaderStage stage_ = d3d::ShaderStage::kVertex;
    uint32_t version_ = 0;
    std::vector<ConstantDesc> constants_;
};

// The constant table of a shader's tokens (`bytes` bounds them). A stream that fails the
// bytecode checks, or has no constant table, is refused with ERR_INVALIDCALL.
d3d::Result GetShaderConstantTable(const uint32_t* function, uint32_t bytes, ConstantTable** out);

}  // namespace plat::d3dx
