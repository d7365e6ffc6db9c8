/*
 * Builds tiny precompiled shaders for the shader tests and writes them to disk. AssembleWithTable
 * assembles one of the fixed vertex or pixel bodies together with a constant table that the caller
 * supplies, and Float4 and Sampler build that table's entries. ShaderFolder writes the bytes under
 * one folder and deletes them when it is destroyed. Its Effect() gives the effect path beside
 * which the loader looks for "<name>_v2.fso" or "<name>_v3.fso".
 */
#pragma once
// Small precompiled shaders for the shader tests: assembled with a constant table and written
// as ".fso" files beside an effect file name, as the render interface finds them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/FileSystem.h"
#include "platform/render/D3DXShader.h"

namespace vegtest {

inline std::vector<uint8_t> AssembleWithTable(const std::string& source,
                                              const std::vector<plat::d3dx::ShaderSymbol>& symbols) {
    plat::d3dx::Buffer* code = nullptr;
    plat::d3dx::Buffer* errors = nullptr;
    // The assembler's return value is ignored. A failure shows up only as an empty byte vector
    // together with the test failure raised from the error buffer.
    plat::d3dx::AssembleShader(source.c_str(), uint32_t(source.size()), symbols, 0, &code, &errors);
    std::vector<uint8_t> out;
    if (code) {
        const auto* p = static_cast<const uint8_t*>(code->GetBufferPointer());
        out.assign(p, p + code->GetBufferSize());
        code->Release();
    }
    if (errors) {
        // Error text fails the current test but does not stop it; whatever code was produced is
        // still returned.
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return out;
}

inline plat::d3dx::ShaderSymbol Float4(const char* name, uint32_t reg, uint32_t count = 1) {
    plat::d3dx::ShaderSymbol s;
    s.name = name;
    s.registerIndex = reg;
    s.registerCount = count;
    // Only a count of 4 gets the 4-by-4 matrix shape; other counts keep the symbol's default class
    // and shape.
    if (count == 4) {
        s.parameterClass = 3;
        s.rows = s.columns = 4;
    }
    return s;
}

inline plat::d3dx::ShaderSymbol Sampler(const char* name, uint32_t reg) {
    plat::d3dx::ShaderSymbol s;
    s.name = name;
    // A sampler uses its own register set, class and type, and one column, so the table lists it
    // as a sampler rather than as a float constant.
    s.registerSet = 3;
    s.registerIndex = reg;
    s.parameterClass = 4;
    s.parameterType = 12;
    s.columns = 1;
    return s;
}

// A vertex shader that transforms by c0..c3 and passes c4 on.
inline std::vector<uint8_t> TestVertexShader(bool model3, const std::vector<plat::d3dx::ShaderSymbol>& symbols) {
    // Nothing checks the symbols against the registers the body uses. The table alone decides what
    // constant lookups find.
    const std::string body = model3 ? "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\n"
                                      "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\n"
                                      "mov o1, c4\n"
                                    : "vs_2_0\ndcl_position v0\n"
                                      "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\n"
                                      "dp4 oPos.w, v0, c3\nmov oT0, c4\n";
    return AssembleWithTable(body, symbols);
}

// A pixel shader that samples s0 and scales by c1.
inline std::vector<uint8_t> TestPixelShader(bool model3, const std::vector<plat::d3dx::ShaderSymbol>& symbols) {
    const std::string body = model3 ? "ps_3_0\ndcl_texcoord v0\ndcl_2d s0\ntexld r0, v0, s0\nmul r0, r0, c1\n"
                                      "mov oC0, r0\n"
                                    : "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c1\nmov oC0, r0\n";
    return AssembleWithTable(body, symbols);
}

// Files written under one folder and removed again.
class ShaderFolder {
public:
    explicit ShaderFolder(std::string folder) : m_strFolder(std::move(folder)) {
        plat::CreateDirectories(std::u16string(m_strFolder.begin(), m_strFolder.end()) + u"/");
    }
    ~ShaderFolder() {
        // Only paths passed to Write are deleted; the folder itself stays. Remove does not take a
        // name off the list, so the destructor tries that path again.
        for (const std::string& f : m_aFiles) std::remove(f.c_str());
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = m_strFolder + "/" + name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any loader reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        m_aFiles.push_back(path);
    }
    void Remove(const std::string& name) { std::remove((m_strFolder + "/" + name).c_str()); }
    // The effect file is never written; only its folder and name are used to form shader paths.
    std::string Effect() const { return m_strFolder + "/Effects.fx"; }

private:
    std::string m_strFolder;
    std::vector<std::string> m_aFiles;
};

}  // namespace vegtest
