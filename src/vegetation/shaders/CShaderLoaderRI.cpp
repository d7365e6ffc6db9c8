/*
 * Loads precompiled vertex and pixel shader object files into techniques, looks up their named
 * constants and writes values and textures to them. CShaderLoaderRI::Load switches the loader to
 * precompiled mode and builds the macro table. CShaderTechniqueRI::Load then goes through
 * GetVertexShader and GetPixelShader into GetShader. GetShader builds the file name with
 * PrecompiledFileName, reads the file and creates the shader and its constant table on the
 * installed device. CShaderConstantRI::Init caches one handle per stage, and each Set call reads
 * those handles and fetches the device on every call.
 */
#include "vegetation/shaders/CShaderLoaderRI.h"

#include <cstring>
#include <memory>

#include "common/vdisk/MoDataFile.h"
#include "vegetation/core/Memory.h"
#include "vegetation/render/DX9.h"
#include "vegetation/textures/CTextureRI.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

using namespace plat::d3d;
using plat::d3dx::ConstantTable;

namespace {

// Nulling after the release makes a second call harmless, as happens when Load's Release precedes
// the destructor's.
template <class T>
void ReleaseInterface(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The whole file in a tracked block: through the data-file opener, else from disk with the
// library's own reader. Null when it cannot be read whole.
uint8_t* ReadShaderFile(const char* path, uint32_t& size) {
    // Zeroed first so every failure path also reports a size of zero.
    size = 0;
    if (std::unique_ptr<MoDataFile> file = OpenDataFile(path)) {
        // An invalid file counts as length -1, so it is treated like an empty file: both return
        // null.
        const int32_t length = file->IsValid() ? file->GetLength() : -1;
        if (length <= 0) return nullptr;
        uint8_t* block = TrackedNewBytes(size_t(length));
        if (!block) return nullptr;
        // A short read frees the block, so the caller never gets a partially filled buffer.
        if (file->Read(block, length) != length) {
            TrackedDeleteBytes(block);
            return nullptr;
        }
        size = uint32_t(length);
        return block;
    }
    // The disk reader is tried only when the opener returns no file, not when an opened file fails
    // to read.
    return CCore::LoadFileIntoBuffer(path, size);
}

bool GetShader(const char* effectFile, const char* entry, CShaderLoaderRI& loader, CShaderTechniqueRI& technique,
               bool vertex) {
    if (!effectFile || !entry) {
        if (vertex)
            CCore::SetError("CShaderLoader360::GetVertexShader, pFilename");
        else
            CCore::SetError("CShaderLoader360::GetPixelShader, pFilename");
        return false;
    }
    // Cleared so the check at the end reports only this call's failure.
    loader.ErrorText().Clear();
    bool ok = false;
    uint8_t* code = nullptr;
    uint32_t size = 0;
    // Only precompiled shaders exist here: there is no compiler behind the source mode.
    if (loader.IsPrecompiled()) {
        CStrBuf256 path;
        // A name too long for the buffer makes this false, which leaves `code` null.
        if (CShaderLoader360::PrecompiledFileName(effectFile, entry, DX9::ShaderModel3(), path))
            code = ReadShaderFile(path.c_str(), size);
    }
    if (code) {
        Device* device = DX9::Device();
        // The file bytes are handed over as 32-bit shader tokens, while `size` stays in bytes.
        const auto* tokens = reinterpret_cast<const uint32_t*>(code);
        bool created = false;
        // With no device installed `created` stays false and the reason text is set.
        if (device) {
            if (vertex)
                created = Succeeded(device->CreateVertexShader(tokens, size, &technique.m_pVertexShader));
            else
                created = Succeeded(device->CreatePixelShader(tokens, size, &technique.m_pPixelShader));
        }
        if (created) {
            // A reference to the technique's own field, so the constant table is stored straight
            // into the technique.
            ConstantTable*& table = vertex ? technique.m_pVertexConstants : technique.m_pPixelConstants;
            if (Failed(plat::d3dx::GetShaderConstantTable(tokens, size, &table))) {
                if (vertex)
                    CCore::SetError("CShaderLoader360::GetVertexShader, D3DXGetShaderConstantTable failed");
                else
                    CCore::SetError("CShaderLoader360::GetPixelShader, D3DXGetShaderConstantTable failed");
            }
            // Success needs the constant table too; a created shader without one still returns
            // false but stays in the technique until Release.
            ok = table != nullptr;
        } else {
            loader.ErrorText() = "DirectX did not report a reason";
        }
        // The file block is freed whether or not creation succeeded.
        TrackedDeleteBytes(code);
    } else {
        loader.ErrorText() = "DirectX did not report a reason";
    }
    // Any failure above leaves error text, so it is reported once here with the entry name.
    if (loader.ErrorText().Length() > 0)
        CCore::SetError("Failed to compile '%s': %s\n", entry, loader.ErrorText().c_str());
    return ok;
}

}  // namespace

// ---- CShaderLoaderRI ----

CShaderLoaderRI::~CShaderLoaderRI() { TrackedDeleteArray(m_pMacros); }

bool CShaderLoaderRI::Load(const CArray<CStrBuf256>& defines) {
    // Defines come as name/value pairs, for example {"LEAVES", "1"}.
    if (defines.size() % 2 != 0) {
        CCore::SetError("CShaderLoaderRI::Load, array of defines must have an even number of elements");
        return false;
    }
    // Set before allocating, so even a failed allocation leaves the loader in precompiled mode.
    m_bPrecompiled = true;
    TrackedDeleteArray(m_pMacros);
    // There is one slot more than there are pairs: 4 defines give 3 slots, of which the loop fills
    // slots 0 and 1. The macros keep pointers into `defines`, so those strings must outlive them.
    m_pMacros = TrackedNewArray<SShaderMacro>(defines.size() / 2 + 1);
    if (!m_pMacros) {
        CCore::SetError("Shader compilation error, %s\n", m_strError.c_str());
        return false;
    }
    // The `i + 1` bound keeps the value index inside the array.
    for (uint32_t i = 0; i + 1 < defines.size(); i += 2) {
        m_pMacros[i / 2].m_pName = defines[i].c_str();
        m_pMacros[i / 2].m_pDefinition = defines[i + 1].c_str();
    }
    return true;
}

// ---- CShaderTechniqueRI ----

bool CShaderTechniqueRI::Load(CShaderLoaderRI& loader, const char* effectFile, const char* vertexEntry,
                              const char* pixelEntry) {
    // A reload after a device reset must not leave the old objects behind.
    Release();
    // Null entries print as empty, so entries "LeafVS" and null give the name "LeafVS/".
    m_strName.Format("%s/%s", vertexEntry ? vertexEntry : "", pixelEntry ? pixelEntry : "");
    // Both stages are always attempted, without short-circuiting, so a pixel failure is reported
    // even after a vertex failure.
    const bool vs = CShaderLoader360::GetVertexShader(effectFile, vertexEntry, loader, *this);
    const bool ps = CShaderLoader360::GetPixelShader(effectFile, pixelEntry, loader, *this);
    return vs && ps;
}

// Setting the defaults writes each table's declared default values; the method returns false only
// when no device is installed.
bool CShaderTechniqueRI::Bind() const {
    Device* device = DX9::Device();
    if (!device) return false;
    device->SetVertexShader(m_pVertexShader);
    if (m_pVertexConstants) m_pVertexConstants->SetDefaults(device);
    device->SetPixelShader(m_pPixelShader);
    if (m_pPixelConstants) m_pPixelConstants->SetDefaults(device);
    return true;
}

void CShaderTechniqueRI::Release() {
    ReleaseInterface(m_pVertexShader);
    ReleaseInterface(m_pPixelShader);
    ReleaseInterface(m_pVertexConstants);
    ReleaseInterface(m_pPixelConstants);
}

// ---- CShaderLoader360 ----

bool CShaderLoader360::PrecompiledFileName(const char* effectFile, const char* entry, bool shaderModel3,
                                           CStrBuf256& out) {
    const char* slash = std::strrchr(effectFile, '/');
    const char* backslash = std::strrchr(effectFile, '\\');
    // The later of the two separators marks where the folder ends.
    const char* last = slash > backslash ? slash : backslash;
    const size_t folder = last ? size_t(last - effectFile) + 1 : 0;
    const char* model = shaderModel3 ? "_v3" : "_v2";
    // The 3 counts the "_v3"/"_v2" suffix and the 4 counts ".fso".
    if (folder + std::strlen(entry) + 3 + 4 > CStrBuf256::c_uiMaxLength) return false;
    char path[256];
    std::memcpy(path, effectFile, folder);
    path[folder] = '\0';
    // Example: "fx/Tree.fx" with entry "Leaf" under shader model 3 gives folder length 3 and
    // "fx/Leaf_v3.fso".
    out.Format("%s%s%s.fso", static_cast<const char*>(path), entry, model);
    return true;
}

bool CShaderLoader360::GetVertexShader(const char* effectFile, const char* entry, CShaderLoaderRI& loader,
                                       CShaderTechniqueRI& technique) {
    return GetShader(effectFile, entry, loader, technique, true);
}

bool CShaderLoader360::GetPixelShader(const char* effectFile, const char* entry, CShaderLoaderRI& loader,
                                      CShaderTechniqueRI& technique) {
    return GetShader(effectFile, entry, loader, technique, false);
}

// ---- constants ----

bool CShaderTechniqueDirectX9::GetConstant(const CShaderTechniqueRI& technique, CShaderConstantRI& constant,
                                           const char* name, int32_t shaders) {
    // Handles are cleared before any return, so a failed lookup leaves no stale handle. The
    // constant is still marked looked up, so later writes return false rather than silently
    // succeeding.
    constant.m_hVertex = constant.m_hPixel = 0;
    constant.m_pTechnique = &technique;
    constant.m_bLookedUp = true;
    if (!name) {
        CCore::SetError("CShaderTechniqueDirectX9::GetConstant, pName");
        return false;
    }
    // A missing vertex table is reported, but the pixel lookup still runs.
    if (!technique.m_pVertexConstants)
        CCore::SetError("CShaderTechniqueDirectX9::GetConstant, can't get constant [%s]; vertex shader was not compiled",
                        name);
    else if (technique.m_pVertexShader && (shaders == SHADER_VERTEX || shaders == SHADER_BOTH))
        constant.m_hVertex = technique.m_pVertexConstants->GetConstantByName(0, name);
    if (!technique.m_pPixelConstants) {
        CCore::SetError("CShaderTechniqueDirectX9::GetConstant, can't get constant [%s]; shader was not compiled", name);
    } else if (technique.m_pPixelShader && (shaders == SHADER_PIXEL || shaders == SHADER_BOTH)) {
        constant.m_hPixel = technique.m_pPixelConstants->GetConstantByName(0, name);
        // Finding the pixel handle is enough for success; otherwise the result rests on the vertex
        // handle, and the error below appears only when neither stage has the constant.
        if (constant.m_hPixel) return true;
    }
    if (!constant.m_hVertex) CCore::SetError("CShaderTechniqueDirectX9::GetConstant, failed to find HLSL constant [%s]\n", name);
    return constant.m_hVertex != 0;
}

bool CShaderConstantRI::Init(const char* name, const CShaderTechniqueRI& technique, int32_t shaders) {
    // A null name is stored as empty; the lookup then fails on the null check.
    m_strName = name ? name : "";
    return CShaderTechniqueDirectX9::GetConstant(technique, *this, name, shaders);
}

// Once reset, every Set call returns true without touching the device.
void CShaderConstantRI::Reset() {
    m_hVertex = m_hPixel = 0;
    m_pTechnique = nullptr;
    m_bLookedUp = false;
}

template <class Write>
bool CShaderConstantRI::WriteBoth(Write write) const {
    // A constant never looked up (its condition is off) is not read by any shader drawn.
    if (!m_bLookedUp) return true;
    Device* device = DX9::Device();
    // Once looked up, a constant without any handle fails every write.
    if (!device || !m_pTechnique || (!m_hVertex && !m_hPixel)) return false;
    // When both stages are written, the result is that of the pixel write.
    bool ok = false;
    if (m_hVertex && m_pTechnique->m_pVertexConstants)
        ok = Succeeded(write(*m_pTechnique->m_pVertexConstants, device, m_hVertex));
    if (m_hPixel && m_pTechnique->m_pPixelConstants)
        ok = Succeeded(write(*m_pTechnique->m_pPixelConstants, device, m_hPixel));
    return ok;
}

bool CShaderConstantRI::Set4f(float x, float y, float z, float w) const {
    const plat::d3dx::Vector4 v{x, y, z, w};
    return WriteBoth([&](ConstantTable& t, Device* d, plat::d3dx::ConstantHandle h) { return t.SetVector(d, h, &v); });
}

bool CShaderConstantRI::Set1f(float x) const {
    return WriteBoth([&](ConstantTable& t, Device* d, plat::d3dx::ConstantHandle h) { return t.SetFloat(d, h, x); });
}

// `values` must hold `count` × 4 floats, read as consecutive four-float vectors.
bool CShaderConstantRI::SetArray4f(const float* values, uint32_t count) const {
    const auto* v = reinterpret_cast<const plat::d3dx::Vector4*>(values);
    return WriteBoth(
        [&](ConstantTable& t, Device* d, plat::d3dx::ConstantHandle h) { return t.SetVectorArray(d, h, v, count); });
}

bool CShaderConstantRI::SetMatrix(const float* matrix) const {
    plat::d3dx::Matrix m;
    float* out = &m._11;
    // The input is transposed: element c×4+r lands in row r, column c, so matrix[4] becomes m._12.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = matrix[c * 4 + r];
    return WriteBoth([&](ConstantTable& t, Device* d, plat::d3dx::ConstantHandle h) { return t.SetMatrix(d, h, &m); });
}

bool CShaderConstantRI::SetTexture(const CTextureRI& texture) const {
    if (!m_bLookedUp) return true;
    Device* device = DX9::Device();
    if (!device || !m_pTechnique || (!m_hVertex && !m_hPixel)) return false;
    bool ok = false;
    int vertexSampler = -1;
    const ConstantTable* tables[2] = {m_pTechnique->m_pVertexConstants, m_pTechnique->m_pPixelConstants};
    const plat::d3dx::ConstantHandle handles[2] = {m_hVertex, m_hPixel};
    for (int i = 0; i < 2; ++i) {
        if (!handles[i] || !tables[i]) continue;
        // Each stage reports its own sampler index for the handle.
        const uint32_t s = tables[i]->GetSamplerIndex(handles[i]);
        ok = Succeeded(device->SetTexture(s, texture.Texture()));
        // A sampler index below 4 is also bound to the matching vertex texture sampler, and that
        // result replaces `ok`.
        if (s < 4) {
            ok = Succeeded(device->SetTexture(VERTEXTEXTURESAMPLER0 + s, texture.Texture()));
            vertexSampler = int(s);
        }
    }
    // When both stages qualify, only the last vertex sampler recorded gets point filtering without
    // mipmaps.
    if (vertexSampler >= 0) {
        const uint32_t sampler = VERTEXTEXTURESAMPLER0 + uint32_t(vertexSampler);
        device->SetSamplerState(sampler, SAMP_MINFILTER, TEXF_POINT);
        device->SetSamplerState(sampler, SAMP_MAGFILTER, TEXF_POINT);
        device->SetSamplerState(sampler, SAMP_MIPFILTER, TEXF_NONE);
    }
    return ok;
}

}  // namespace Dendra
