#pragma once
// The render interface's shaders: precompiled vertex and pixel shader files (".fso") named
// after their entry points, loaded in pairs into techniques, and their inputs set through the
// shaders' constant tables by handle.
#include <cstdint>

#include "platform/render/D3DXConstantTable.h"
#include "platform/render/Device.h"
#include "vegetation/core/CArray.h"
#include "vegetation/core/CStrBuf.h"

namespace Dendra {

class CTextureRI;

struct SShaderMacro {
    const char* m_pName = nullptr;
    const char* m_pDefinition = nullptr;
};

class CShaderLoaderRI {
public:
    CShaderLoaderRI() = default;
    CShaderLoaderRI(const CShaderLoaderRI&) = delete;
    CShaderLoaderRI& operator=(const CShaderLoaderRI&) = delete;
    virtual ~CShaderLoaderRI();

    // Name and value pairs; the macros point at the strings, which must outlive the loader's
    // next Load.
    bool Load(const CArray<CStrBuf256>& defines);

    bool IsPrecompiled() const { return m_bPrecompiled; }
    const SShaderMacro* Macros() const { return m_pMacros; }
    CStrBuf256& ErrorText() { return m_strError; }

private:
    CStrBuf256 m_strError;
    SShaderMacro* m_pMacros = nullptr;
    bool m_bPrecompiled = false;
};

class CShaderTechniqueRI {
public:
    CShaderTechniqueRI() = default;
    CShaderTechniqueRI(const CShaderTechniqueRI&) = delete;
    CShaderTechniqueRI& operator=(const CShaderTechniqueRI&) = delete;
    virtual ~CShaderTechniqueRI() { Release(); }

    // Loads both shaders of effectFile's folder (the technique's old objects go first).
    bool Load(CShaderLoaderRI& loader, const char* effectFile, const char* vertexEntry, const char* pixelEntry);
    // Sets both shaders and puts their tables' defaults back; true.
    bool Bind() const;
    void Release();

    const CStrBuf256& Name() const { return m_strName; }
    bool IsLoaded() const { return m_pVertexShader && m_pPixelShader; }

    plat::d3d::VertexShader* m_pVertexShader = nullptr;
    plat::d3d::PixelShader* m_pPixelShader = nullptr;
    plat::d3dx::ConstantTable* m_pVertexConstants = nullptr;
    plat::d3dx::ConstantTable* m_pPixelConstants = nullptr;

private:
    CStrBuf256 m_strName;
};

// Reads a precompiled shader beside the effect file and creates it into a technique.
class CShaderLoader360 {
public:
    static bool GetVertexShader(const char* effectFile, const char* entry, CShaderLoaderRI& loader,
                                CShaderTechniqueRI& technique);
    static bool GetPixelShader(const char* effectFile, const char* entry, CShaderLoaderRI& loader,
                               CShaderTechniqueRI& technique);
    // The file of an entry: the effect's folder + entry + "_v3" or "_v2" + ".fso".
    static bool PrecompiledFileName(const char* effectFile, const char* entry, bool shaderModel3, CStrBuf256& out);
};

enum EShaderStages : int32_t { SHADER_VERTEX = 0, SHADER_PIXEL = 1, SHADER_BOTH = 2 };

// One named constant of a technique, by its handles in the vertex and pixel shader tables.
class CShaderConstantRI {
public:
    CShaderConstantRI() = default;
    virtual ~CShaderConstantRI() = default;

    // Looks the name up in the technique's shaders.
    bool Init(const char* name, const CShaderTechniqueRI& technique, int32_t shaders);
    // Forgets a lookup, as for a constant whose condition is off: writes then do nothing and
    // do not fail.
    void Reset();
    // A constant the program writes without ever naming it: every write fails.
    void SetUnnamed() {
        Reset();
        m_bLookedUp = true;
    }

    bool Set4f(float x, float y, float z, float w) const;
    bool Set4fv(const float* v) const { return Set4f(v[0], v[1], v[2], v[3]); }
    bool Set3f(float x, float y, float z) const { return Set4f(x, y, z, 0.0f); }
    bool Set3fv(const float* v) const { return Set4f(v[0], v[1], v[2], 0.0f); }
    bool Set2f(float x, float y) const { return Set4f(x, y, 0.0f, 0.0f); }
    bool Set1f(float x) const;
    bool SetArray4f(const float* values, uint32_t count) const;
    // Row-major, written transposed.
    bool SetMatrix(const float* matrix) const;
    bool SetTexture(const CTextureRI& texture) const;

    bool IsLookedUp() const { return m_bLookedUp; }
    bool IsFound() const { return m_hVertex || m_hPixel; }
    plat::d3dx::ConstantHandle VertexHandle() const { return m_hVertex; }
    plat::d3dx::ConstantHandle PixelHandle() const { return m_hPixel; }
    const CStrBuf256& Name() const { return m_strName; }

private:
    friend class CShaderTechniqueDirectX9;
    template <class Write>
    bool WriteBoth(Write write) const;

    plat::d3dx::ConstantHandle m_hVertex = 0;
    plat::d3dx::ConstantHandle m_hPixel = 0;
    const CShaderTechniqueRI* m_pTechnique = nullptr;
    CStrBuf256 m_strName;
    bool m_bLookedUp = false;
};

class CShaderTechniqueDirectX9 {
public:
    static bool GetConstant(const CShaderTechniqueRI& technique, CShaderConstantRI& constant, const char* name,
                            int32_t shaders);
};

}  // namespace Dendra
