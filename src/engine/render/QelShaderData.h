#pragma once
// One effect of the shader-driven pipeline and the engine's fixed vocabulary of effect
// parameters. Every effect file tags its parameters with semantics from one table of 75
// names; when an effect is made, the handle of each top-level parameter goes to the slot
// of its semantic, and the engine sets parameters by slot from then on. A semantic that an
// effect does not use leaves its slot empty, and setting it does nothing.
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/render/D3DXEffect.h"

// The slots of the semantic table, by name.
namespace QelSP {
enum : int32_t {
    ModelViewProjection, WorldMatrix, EyePosition, AlphaSrcBlend, AlphaDstBlend, CullMode, JointPalette, SkinBlend,
    DiffuseMap0, DiffuseMap1, DiffuseMap2, DiffuseMap3, NormSpecMap0, NormSpecMap1, NormSpecMap2, NormSpecMap3,
    SpecularMap, BumpMap, AlphaMap, LightMap, CubeMap, SkinMap, Membrane, MembraneBump, PointLightCount,
    PointLightPos, PointLightDiffuse, PointLightAmbient, PointLightAtten, LightDirection, FlatLightDirection,
    LightDiffuse, LightSpecular, LightHeightAmbient, RimLightColorParam, DirLightCount, DirLightDir,
    DirLightDiffuse, GlobalAmbient, FogDistance, FogColor, RenderParameter, DamageValues, GlobalAlpha,
    TerrainShadow, MeshRGBA, SkinRGB, HairRGB, VSRenderType, PSRenderType, EnableBump, EnableBoneLOD,
    EnableRenderChar, EnableMixMap, EnableMapBlend, EnableSkinDivide, EnableShadowRecv, DiffuseBlendMap,
    ReflectMap, WorldViewMatrix, UVCoord, OneDBlend, VolumeLineGlowTex, EllipsoidUVAniTex, GlowCubeMap, GlowColor,
    WorldViewCamRotate, EllipsoidScale, PLFrameTex, PointLightEnableFrame, PSMTransform, PSM, PSMColor,
    ShadowDarkness, PresnelSpecular,
    kCount
};
}  // namespace QelSP

// The semantic names, indexed by slot (narrow and case-sensitive).
extern const char* const QelShaderParam[QelSP::kCount];
// What QelShaderParamIndex answers for a semantic outside the table.
constexpr int32_t kQelShaderParamNone = 76;
// The slot of a semantic by exact comparison in slot order, or kQelShaderParamNone.
int32_t QelShaderParamIndex(const char* semantic);

// The texture slots ClearTextures unbinds, in its order (SkinMap is not among them).
extern const int32_t kQelShaderTextureSlots[23];

class QelShaderData {
public:
    QelShaderData();
    ~QelShaderData();
    QelShaderData(const QelShaderData&) = delete;
    QelShaderData& operator=(const QelShaderData&) = delete;

    // ---- Loading ----
    // From the bytes of an effect file in memory; a failure is an error entry of the log.
    bool LoadComplied(const void* data, uint32_t size);
    // From an effect file by path; a failure goes to the debug-print hook.
    bool LoadComplied(const MoString& path);
    // From the source form by path; a failure goes to the debug-print hook.
    bool LoadFromSource(const MoString& path);
    // Rebuilds the slots from the current effect's top-level parameters.
    void LoadHandles();
    void ClearHandles();
    // Unbinds every texture slot of the clearing list that the effect declares.
    void ClearTextures();
    // The device-loss step: the handles and the effect go, the object stays.
    void Release();

    // ---- Effect controls: true when the effect exists and the call succeeded ----
    bool Begin();
    bool BeginPass(uint32_t pass);
    bool EndPass();
    bool End();
    bool CommitChanges();
    bool SetTechnique(plat::d3dx::Handle technique);
    bool SetTechnique(const char* name);

    // ---- Parameters by slot: nothing without the effect or the parameter ----
    bool SetTexture(int32_t index, plat::d3d::BaseTexture* texture);
    void SetMatrix(int32_t index, const plat::d3dx::Matrix& matrix);
    void SetJointPalette(const plat::d3dx::Matrix* matrices, uint32_t count);
    void SetVectorArray(int32_t index, const plat::d3dx::Vector4* vectors, uint32_t count);
    void SetVector(int32_t index, const plat::d3dx::Vector4& vector);
    // (x, y, z, 1).
    void SetVector3(int32_t index, float x, float y, float z);
    // (x, y, 1, 1).
    void SetVector2(int32_t index, float x, float y);
    // 16 raw bytes: a float4 or a colour.
    void SetValue16(int32_t index, const void* bytes);
    void SetFloat(int32_t index, float value);
    // Also the boolean switches (0 or 1).
    void SetInt(int32_t index, int32_t value);

    plat::d3dx::Effect* GetFX() const { return effect_; }
    // The handle in a slot; null when empty or out of range.
    plat::d3dx::Handle GetHandle(int32_t index) const;
    bool HasParam(int32_t index) const { return GetHandle(index) != nullptr; }
    bool IsHandlesLoaded() const { return handlesLoaded_; }
    // The path the effect was loaded from; empty when it came from memory.
    const MoString& GetName() const { return name_; }

private:
    void ReleaseEffect();

    MoString name_;
    plat::d3dx::Effect* effect_ = nullptr;
    bool handlesLoaded_ = false;
    plat::d3dx::Handle handles_[QelSP::kCount] = {};
};
