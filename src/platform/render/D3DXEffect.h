#pragma once
// The helper library's effects: techniques made of passes, and top-level parameters with a
// name, a semantic and a type, set by handle; techniques are chosen by handle or by name.
// Every call is recorded on the device ("effect#4.BeginPass(0)").
//
// An effect is created from a compiled effect file (EffectFile.h: its parameters, its
// techniques and its passes with their render states and bytecode shaders, whose constants
// and samplers the effect fills from the parameters at each pass and commit), or from a
// description of the project's own, one declaration per line:
//
//     effect 1
//     param float4x4 WorldViewProj : ModelViewProjection
//     param float4 Lights[4] : PointLightPos
//     param texture Diffuse : DiffuseMap0
//     technique Tech0
//     pass P0
//     pass P1
//
// Types: bool, int, float, float2, float3, float4, float4x4, texture. A parameter without
// " : semantic" has none. Lines starting with '#' are comments.
//
// A project effect stands for one effect file. It names the file's stem, and its passes
// carry their state assignments and the sampler each texture parameter binds to:
//
//     file object_v3_0
//     technique Tech0
//     pass P0
//     state ALPHABLENDENABLE 1
//     sampler Diffuse 0 MINFILTER 2 MAGFILTER 2
//
// Its programs (a vertex and a fragment program per pass, GLSL in the program seam's
// dialect) are registered under (file stem, technique, pass index) and embedded in the
// build. A pass's program declares the effect's parameters as uniforms of the same name
// (matrices in the row-vector convention: `v * M`), its texture parameters as samplers,
// and its vertex inputs by usage and index ("in vec4 POSITION0;", "in vec2 TEXCOORD0;").
// Without programs the description still serves a backend that does not need them; on one
// that does, a pass without its programs fails the creation.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/render/D3DXShader.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

namespace plat::d3dx {

struct EffectHandleTag;
using Handle = const EffectHandleTag*;

enum ParameterClass : uint32_t { PC_SCALAR = 0, PC_VECTOR = 1, PC_MATRIX_ROWS = 2, PC_MATRIX_COLUMNS = 3, PC_OBJECT = 4 };
enum ParameterType : uint32_t {
    PT_BOOL = 1, PT_INT = 2, PT_FLOAT = 3, PT_STRING = 4, PT_TEXTURE = 5, PT_TEXTURE1D = 6, PT_TEXTURE2D = 7,
    PT_TEXTURE3D = 8, PT_TEXTURECUBE = 9, PT_SAMPLER = 10, PT_SAMPLER1D = 11, PT_SAMPLER2D = 12, PT_SAMPLER3D = 13,
    PT_SAMPLERCUBE = 14, PT_PIXELSHADER = 15, PT_VERTEXSHADER = 16
};
inline bool IsTextureParameter(ParameterType t) { return t >= PT_TEXTURE && t <= PT_TEXTURECUBE; }

struct EffectDesc {
    uint32_t Parameters;
    uint32_t Techniques;
};

struct TechniqueDesc {
    const char* Name;
    uint32_t Passes;
};

struct ParameterDesc {
    const char* Name;
    const char* Semantic;  // null without one
    ParameterClass Class;
    ParameterType Type;
    uint32_t Rows;
    uint32_t Columns;
    uint32_t Elements;  // 0 when not an array
    uint32_t Bytes;
};

constexpr uint32_t FX_NOT_CLONEABLE = 0x800;

// The programs of one pass of a project effect.
struct ProjectPassPrograms {
    std::string technique;
    uint32_t pass;
    std::string vertex;
    std::string fragment;
};

// A project effect embedded in the build: its description (above) and its programs.
struct ProjectEffect {
    std::string stem;
    std::string description;
    std::vector<ProjectPassPrograms> programs;
};

// Registers an effect (replacing one of the same stem, compared case-blind).
void RegisterProjectEffect(ProjectEffect effect);
// The effect of a file stem ("object_v3_0"); null when none is registered.
const ProjectEffect* FindProjectEffect(std::string_view stem);
// The programs of (stem, technique, pass index); null when there are none.
const ProjectPassPrograms* FindPassPrograms(std::string_view stem, std::string_view technique, uint32_t pass);

class Effect : public d3d::Unknown {
public:
    d3d::Result GetDesc(EffectDesc* out);
    // Top-level parameters only (`parent` null); null past the end.
    Handle GetParameter(Handle parent, uint32_t index);
    Handle GetParameterByName(Handle parent, const char* name);
    Handle GetParameterBySemantic(Handle parent, const char* semantic);
    d3d::Result GetParameterDesc(Handle parameter, ParameterDesc* out);
    Handle GetTechnique(uint32_t index);
    Handle GetTechniqueByName(const char* name);
    d3d::Result GetTechniqueDesc(Handle technique, TechniqueDesc* out);
    Handle GetCurrentTechnique() const { return current_; }

    d3d::Result SetTechnique(Handle technique);
    d3d::Result SetTechnique(const char* name);
    d3d::Result Begin(uint32_t* passes, uint32_t flags);
    d3d::Result BeginPass(uint32_t pass);
    d3d::Result CommitChanges();
    d3d::Result EndPass();
    d3d::Result End();

    d3d::Result SetValue(Handle parameter, const void* data, uint32_t bytes);
    d3d::Result SetMatrix(Handle parameter, const Matrix* matrix);
    d3d::Result SetMatrixArray(Handle parameter, const Matrix* matrices, uint32_t count);
    d3d::Result SetVector(Handle parameter, const Vector4* vector);
    d3d::Result SetVectorArray(Handle parameter, const Vector4* vectors, uint32_t count);
    d3d::Result SetFloat(Handle parameter, float value);
    d3d::Result SetInt(Handle parameter, int32_t value);
    d3d::Result SetBool(Handle parameter, bool value);
    d3d::Result SetTexture(Handle parameter, d3d::BaseTexture* texture);
    d3d::Result GetValue(Handle parameter, void* data, uint32_t bytes);
    d3d::Result GetTexture(Handle parameter, d3d::BaseTexture** out);

    d3d::Result OnLostDevice();
    d3d::Result OnResetDevice();
    d3d::Result GetDevice(d3d::Device** out);
    const std::string& Tag() const { return tag_; }

private:
    friend d3d::Result CreateEffect(d3d::Device*, const void*, uint32_t, const void*, void*, uint32_t, void*,
                                    Effect**, std::string*);
    friend struct EffectBuilder;
    struct Param {
        std::string name, semantic;
        ParameterClass cls;
        ParameterType type;
        uint32_t rows, columns, elements;
        std::vector<uint8_t> value;
        d3d::BaseTexture* texture = nullptr;
    };
    struct Pass {
        std::string name;
        std::vector<std::pair<uint32_t, uint32_t>> renderStates;  // (state, value)
        struct SamplerBinding {
            size_t param;
            uint32_t unit;
            std::vector<std::pair<uint32_t, uint32_t>> states;  // (sampler state, value)
        };
        std::vector<SamplerBinding> samplers;
        d3d::VertexShader* vertex = nullptr;
        d3d::PixelShader* pixel = nullptr;
        // Bytecode shaders: the registers each parameter fills, per stage.
        struct Constant {
            size_t param;
            uint32_t registerIndex, registerCount;
            bool columns;  // a matrix kept by columns
        };
        std::vector<Constant> constants[2];
    };
    struct Technique {
        std::string name;
        std::vector<Pass> passes;
    };
    // The states a technique's passes change, as they were at Begin.
    struct Saved {
        std::vector<std::pair<uint32_t, uint32_t>> renderStates;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> samplerStates;  // (unit, state, value)
        std::vector<std::pair<uint32_t, d3d::BaseTexture*>> textures;
        d3d::VertexShader* vertex = nullptr;
        d3d::PixelShader* pixel = nullptr;
        bool shaders = false;
        bool active = false;
    };
    Effect(d3d::Device* device, std::string tag);
    ~Effect() override;
    Param* FindParam(Handle h);
    const Technique* FindTechnique(Handle h) const;
    void Record(const std::string& call);
    d3d::Result Set(Handle parameter, const char* what, const void* data, uint32_t bytes);
    // Hands the parameters to the current pass's programs and binds its textures.
    void ApplyParameters(const Pass& pass);
    std::vector<float> Registers(const Param& p, const Pass::Constant& c) const;
    void SaveStates(const Technique& t);
    void RestoreStates();
    std::string BindPrograms(std::string_view stem);

    d3d::Device* device_;
    std::string tag_;
    std::vector<Param> params_;
    std::vector<Technique> techniques_;
    Handle current_ = nullptr;
    bool begun_ = false;
    int32_t pass_ = -1;
    Saved saved_;
};

// Creates an effect from file data: a compiled effect file or a description (above), told
// apart by their first bytes; anything else, and a compiled file that its checks or the
// parser refuse, fails with ERR_INVALIDDATA and a message in `errors` when given. With
// flags 0, CreateEffectFromFile takes `path` as the effect's source, which is not compiled
// here: the project effect of the file's stem answers it. `defines`, `include`
// and `pool` must be null.
d3d::Result CreateEffect(d3d::Device* device, const void* data, uint32_t size, const void* defines, void* include,
                         uint32_t flags, void* pool, Effect** out, std::string* errors);
d3d::Result CreateEffectFromFile(d3d::Device* device, std::u16string_view path, const void* defines, void* include,
                                 uint32_t flags, void* pool, Effect** out, std::string* errors);

}  // namespace plat::d3dx
