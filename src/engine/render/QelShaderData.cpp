/*
 * Wraps one effect, made from effect bytes in memory, from an effect file by path, or from source.
 * Each load first clears the slots and releases the old effect, so a failed load leaves the object
 * with no effect. On success LoadHandles files each top-level parameter's handle under the slot of
 * its semantic. Every setter goes through GetHandle and does nothing when the effect or the slot
 * is missing, while the Begin, pass and technique controls forward to the effect and answer false
 * when there is none.
 */
#include "engine/render/QelShaderData.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/log/QelLog.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelRender.h"
#include "platform/fs/File.h"

namespace dx = plat::d3dx;
using plat::d3d::Failed;
using plat::d3d::Result;

// Indexed by slot, so this order must stay in step with the QelSP enumeration; semantics reach
// slots only through this table.
const char* const QelShaderParam[QelSP::kCount] = {
    "ModelViewProjection", "WorldMatrix", "EyePosition", "AlphaSrcBlend", "AlphaDstBlend", "CullMode",
    "JointPalette", "SkinBlend", "DiffuseMap0", "DiffuseMap1", "DiffuseMap2", "DiffuseMap3", "NormSpecMap0",
    "NormSpecMap1", "NormSpecMap2", "NormSpecMap3", "SpecularMap", "BumpMap", "AlphaMap", "LightMap", "CubeMap",
    "SkinMap", "Membrane", "MembraneBump", "PointLightCount", "PointLightPos", "PointLightDiffuse",
    "PointLightAmbient", "PointLightAtten", "LightDirection", "FlatLightDirection", "LightDiffuse",
    "LightSpecular", "LightHeightAmbient", "RimLightColorParam", "DirLightCount", "DirLightDir",
    "DirLightDiffuse", "GlobalAmbient", "FogDistance", "FogColor", "RenderParameter", "DamageValues",
    "GlobalAlpha", "TerrainShadow", "MeshRGBA", "SkinRGB", "HairRGB", "VSRenderType", "PSRenderType",
    "EnableBump", "EnableBoneLOD", "EnableRenderChar", "EnableMixMap", "EnableMapBlend", "EnableSkinDivide",
    "EnableShadowRecv", "DiffuseBlendMap", "ReflectMap", "WorldViewMatrix", "UVCoord", "OneDBlend",
    "VolumeLineGlowTex", "EllipsoidUVAniTex", "GlowCubeMap", "GlowColor", "WorldViewCamRotate", "EllipsoidScale",
    "PLFrameTex", "PointLightEnableFrame", "PSMTransform", "PSM", "PSMColor", "ShadowDarkness", "PresnelSpecular",
};

// ClearTextures unbinds these in this order, and touches a slot only when the loaded effect
// declared it.
const int32_t kQelShaderTextureSlots[23] = {
    QelSP::DiffuseMap0,  QelSP::DiffuseMap1,       QelSP::DiffuseMap2,  QelSP::DiffuseMap3,     QelSP::NormSpecMap0,
    QelSP::NormSpecMap1, QelSP::NormSpecMap2,      QelSP::NormSpecMap3, QelSP::SpecularMap,     QelSP::ReflectMap,
    QelSP::BumpMap,      QelSP::AlphaMap,          QelSP::LightMap,     QelSP::CubeMap,         QelSP::Membrane,
    QelSP::MembraneBump, QelSP::DiffuseBlendMap,   QelSP::VolumeLineGlowTex, QelSP::GlowCubeMap, QelSP::EllipsoidUVAniTex,
    QelSP::PSM,          QelSP::PSMColor,          QelSP::PLFrameTex,
};

int32_t QelShaderParamIndex(const char* semantic) {
    // A null semantic answers kQelShaderParamNone, like an unknown one; that value lies past the
    // last slot.
    if (!semantic) return kQelShaderParamNone;
    // A linear, case-sensitive scan in slot order where the first equal name wins, so one lookup
    // costs up to kCount string comparisons.
    for (int32_t i = 0; i < QelSP::kCount; ++i)
        if (std::strcmp(QelShaderParam[i], semantic) == 0) return i;
    return kQelShaderParamNone;
}

namespace {

// The flags for effects made from memory: debug information, no validation, no optimisation, and
// not cloneable. The assertion pins their combined value.
constexpr uint32_t kFlagsFromMemory =
    dx::SHADER_DEBUG | dx::SHADER_SKIPVALIDATION | dx::SHADER_SKIPOPTIMIZATION | dx::FX_NOT_CLONEABLE;
static_assert(kFlagsFromMemory == 0x807);
// Path loads ask only for a not-cloneable effect, and source loads pass no flags at all.
constexpr uint32_t kFlagsFromPath = dx::FX_NOT_CLONEABLE;
// The line the in-memory loader's error entry names.
constexpr int kLoadCompliedLine = 163;

// %S takes the wide text; both path loaders cut their text before calling, at 255 and 511
// characters.
void ReportLoadError(const MoString& text) { QelDebugPrintHook("ShaderData Load Error(%S)\n", text); }

}  // namespace

QelShaderData::QelShaderData() = default;

// The slots go first, then the effect, since the handles only mean something for the effect that
// issued them.
QelShaderData::~QelShaderData() {
    ClearHandles();
    ReleaseEffect();
}

void QelShaderData::ReleaseEffect() { plat::d3d::SafeRelease(effect_); }

// The range check stops negative indices, kCount and kQelShaderParamNone from reading past the
// array; GetHandle(76), for example, is null.
dx::Handle QelShaderData::GetHandle(int32_t index) const {
    return index >= 0 && index < QelSP::kCount ? handles_[index] : nullptr;
}

// Also marks the slots unloaded, so IsHandlesLoaded stays false until the next LoadHandles.
void QelShaderData::ClearHandles() {
    for (dx::Handle& h : handles_) h = nullptr;
    handlesLoaded_ = false;
}

void QelShaderData::Release() {
    ClearHandles();
    ReleaseEffect();
}

// Without an effect the old slots are kept. Otherwise every slot is cleared first, so a semantic
// the new effect lacks cannot keep a stale handle.
void QelShaderData::LoadHandles() {
    if (!effect_) return;
    ClearHandles();
    dx::EffectDesc desc{};
    effect_->GetDesc(&desc);
    for (uint32_t i = 0; i < desc.Parameters; ++i) {
        // A null parent asks for the effect's i-th top-level parameter; members of structures and
        // array elements are never visited.
        const dx::Handle h = effect_->GetParameter(nullptr, i);
        dx::ParameterDesc pd{};
        const Result r = effect_->GetParameterDesc(h, &pd);
        if (Failed(r)) {
            QelLogPrintf(u"QelShaderData::LoadHandles() GetFX()->GetParameterDesc Failed (%d)", int32_t(r));
            continue;
        }
        // A parameter without a semantic cannot be matched and gets no slot.
        if (!pd.Semantic) continue;
        // A later parameter of the same semantic takes the slot.
        const int32_t slot = QelShaderParamIndex(pd.Semantic);
        // This filters out kQelShaderParamNone, which lies past kCount.
        if (slot < QelSP::kCount) handles_[slot] = h;
    }
    // Set even when no parameter matched; it means only that the scan ran.
    handlesLoaded_ = true;
}

// Reads no file, so name_ is left as it was.
bool QelShaderData::LoadComplied(const void* data, uint32_t size) {
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    if (!device) return false;
    ClearHandles();
    ReleaseEffect();
    const std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    const Result r = dx::CreateEffect(device, copy.data(), size, nullptr, nullptr, kFlagsFromMemory, nullptr, &effect_,
                                      nullptr);
    if (Failed(r)) {
        effect_ = nullptr;
        // Logs to the error log with the fixed line constant and the result code; the path loaders
        // use the debug-print hook instead.
        QelLogWriteError(u"QelLib::QelShaderData::LoadComplied", kLoadCompliedLine,
                         FormatString(u"D3DXCreateEffectFailed %d", int32_t(r)));
        return false;
    }
    LoadHandles();
    return true;
}

bool QelShaderData::LoadComplied(const MoString& path) {
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    if (!device) return false;
    ClearHandles();
    ReleaseEffect();
    std::vector<uint8_t> bytes;
    {
        plat::File file;
        if (!file.Open(path, "rb")) return false;
        const int64_t length = file.Size();
        // Refuses a size that could not be read (negative) and any size beyond the 32-bit byte
        // count CreateEffect takes.
        if (length < 0 || length > int64_t(UINT32_MAX)) return false;
        bytes.resize(size_t(length));
        // A short read refuses the file before any effect is made, and by then the old effect is
        // already released.
        if (file.Read(bytes.data(), 1, bytes.size()) != bytes.size()) return false;
    }
    std::string errors;
    const Result r = dx::CreateEffect(device, bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, kFlagsFromPath,
                                      nullptr, &effect_, &errors);
    if (Failed(r)) {
        effect_ = nullptr;
        // The path and the compiler's UTF-8 error text go into one line, which is cut to 255
        // characters before the hook.
        MoString text = FormatString(u"[QelShaderData::LoadComplied] %s, Error: %s", path, Utf8ToWide(errors.c_str()));
        if (text.size() > 255) text.resize(255);
        ReportLoadError(text);
        return false;
    }
    // name_ changes only on success, so GetName keeps the earlier path after a failed load.
    name_ = path;
    LoadHandles();
    return true;
}

bool QelShaderData::LoadFromSource(const MoString& path) {
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    if (!device) return false;
    ClearHandles();
    ReleaseEffect();
    std::string errors;
    const Result r = dx::CreateEffectFromFile(device, path, nullptr, nullptr, 0, nullptr, &effect_, &errors);
    if (Failed(r)) {
        effect_ = nullptr;
        // A failure without compiler output returns false with nothing reported.
        if (errors.empty()) return false;
        MoString text = Utf8ToWide(errors.c_str());
        if (text.size() > 511) text.resize(511);
        ReportLoadError(text);
        return false;
    }
    name_ = path;
    LoadHandles();
    return true;
}

// Touches only slots that hold a handle, so an effect that declares none of the texture semantics
// gets no call.
void QelShaderData::ClearTextures() {
    if (!effect_) return;
    for (int32_t slot : kQelShaderTextureSlots)
        if (handles_[slot]) effect_->SetTexture(handles_[slot], nullptr);
}

// Begin passes no pass-count pointer and flags 0. Each control answers false both for a missing
// effect and for a failed call.
bool QelShaderData::Begin() { return effect_ && !Failed(effect_->Begin(nullptr, 0)); }
bool QelShaderData::BeginPass(uint32_t pass) { return effect_ && !Failed(effect_->BeginPass(pass)); }
bool QelShaderData::EndPass() { return effect_ && !Failed(effect_->EndPass()); }
bool QelShaderData::End() { return effect_ && !Failed(effect_->End()); }
bool QelShaderData::CommitChanges() { return effect_ && !Failed(effect_->CommitChanges()); }
bool QelShaderData::SetTechnique(dx::Handle technique) { return effect_ && !Failed(effect_->SetTechnique(technique)); }
bool QelShaderData::SetTechnique(const char* name) { return effect_ && !Failed(effect_->SetTechnique(name)); }

// Unlike the other setters, it reports the outcome: false for a missing effect, an empty slot or a
// failed call.
bool QelShaderData::SetTexture(int32_t index, plat::d3d::BaseTexture* texture) {
    const dx::Handle h = GetHandle(index);
    return effect_ && h && !Failed(effect_->SetTexture(h, texture));
}

void QelShaderData::SetMatrix(int32_t index, const dx::Matrix& matrix) {
    // Each setter uses the same pattern: the handle is fetched first (null for an out-of-range
    // index), and the effect is called only when both the effect and the handle exist.
    if (const dx::Handle h = GetHandle(index); effect_ && h) effect_->SetMatrix(h, &matrix);
}

void QelShaderData::SetJointPalette(const dx::Matrix* matrices, uint32_t count) {
    // Always uses the JointPalette slot, reading count matrices from matrices.
    if (const dx::Handle h = GetHandle(QelSP::JointPalette); effect_ && h) effect_->SetMatrixArray(h, matrices, count);
}

void QelShaderData::SetVectorArray(int32_t index, const dx::Vector4* vectors, uint32_t count) {
    if (const dx::Handle h = GetHandle(index); effect_ && h) effect_->SetVectorArray(h, vectors, count);
}

void QelShaderData::SetVector(int32_t index, const dx::Vector4& vector) {
    if (const dx::Handle h = GetHandle(index); effect_ && h) effect_->SetVector(h, &vector);
}

// The float4 is built on the caller's stack, so two threads may set constants at once.
void QelShaderData::SetVector3(int32_t index, float x, float y, float z) { SetVector(index, dx::Vector4{x, y, z, 1.0f}); }
// Fills z and w with 1, so SetVector2(i, 0.5f, 2) sets (0.5, 2, 1, 1).
void QelShaderData::SetVector2(int32_t index, float x, float y) { SetVector(index, dx::Vector4{x, y, 1.0f, 1.0f}); }

// Exactly 16 bytes are read from bytes, whatever size the parameter declares.
void QelShaderData::SetValue16(int32_t index, const void* bytes) {
    if (const dx::Handle h = GetHandle(index); effect_ && h) effect_->SetValue(h, bytes, 16);
}

void QelShaderData::SetFloat(int32_t index, float value) {
    if (const dx::Handle h = GetHandle(index); effect_ && h) effect_->SetFloat(h, value);
}

void QelShaderData::SetInt(int32_t index, int32_t value) {
    if (const dx::Handle h = GetHandle(index); effect_ && h) effect_->SetInt(h, value);
}
