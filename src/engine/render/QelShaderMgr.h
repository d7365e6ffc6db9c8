#pragma once
// The one shader manager: every device object the shader-driven pipeline shares, and their
// device loss and restore.
// - The predefined effects: one shader-model-3 and one shader-model-2 file per id; callers
//   ask with the model-3 id and get the model-2 variant (id + 23) below shader model 3.
// - The eleven vertex declarations of the non-mesh geometry.
// - The effect-mesh pass table and the Fx material kind table.
// - A cache of 16-bit terrain index buffers keyed by two numbers below 0x7fff.
// - Twelve post-process targets made on demand, the lake reflection and refraction
//   targets, four 512 x 512 render-to-surface helpers and a 256-pixel cube target.
// - The shader-effect objects (post-process, simple water, sky box, lake water, high
//   dynamic range), made on demand.
// - As a resource manager, the textures shaders load by name (QelShaderTxtr).
//
// Everything but the texture map is used on the main thread, inside the render step or the
// device-loss handling that the render device runs under its lock.
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "engine/render/QelHDR.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderEffect.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/resource/QelTxtrMgr.h"
#include "platform/render/D3DXRenderToSurface.h"
#include "platform/render/Device.h"

// The parameter binders of effect meshes with an Fx material.
class QelFxBinder;
class QelPSMGenerator;

class QelShaderMgr : public QelTxtrMgr {
public:
    // A model-2 id is the model-3 id plus this.
    static constexpr int32_t kModel2Offset = 23;
    static constexpr int32_t kShaderEffectKinds = 6;
    static constexpr size_t kDeclarations = 11;
    static constexpr int32_t kPPRTSlots = 12;
    static constexpr uint32_t kTerrainKeyLimit = 0x7fff;

    struct PreDefShader {
        int32_t id;
        const char16_t* file;
    };
    // The predefined files in loading order: model 3 in id order, then model 2.
    static const std::array<PreDefShader, 36>& PreDefShaders();
    struct DeclarationRow {
        const char16_t* name;
        uint32_t fvf;
    };
    static const std::array<DeclarationRow, kDeclarations>& DeclarationTable();

    QelShaderMgr();
    ~QelShaderMgr() override;
    // The shader-effect kind of the post-process object.
    static constexpr int32_t kPostProcessEffect = 0;
    static constexpr int32_t kSimpleWaterEffect = 1;
    static constexpr int32_t kSkyboxEffect = 2;
    static constexpr int32_t kLakeWaterEffect = 4;
    // The shader-effect kind of the high-dynamic-range object.
    static constexpr int32_t kHDREffect = 5;
    static QelShaderMgr* GetInstance();

    // ---- Shader textures ----
    QelRscHandle<QelRsc> Load(const MoString& name) override { return LoadTxtr(name); }
    QelRscHandle<QelShaderTxtr> LoadTxtr(const MoString& name);

    // ---- Predefined shaders ----
    // By model-3 id, with the shader-model rule; null when not loaded.
    QelShaderData* FindShader(int32_t id) const;
    plat::d3dx::Effect* FindShaderEffect(int32_t id) const;
    // The three sources in turn: the manager's files, ".\Data\shader\" + name, and the
    // first search folder + the name ending in ".h" through the source form.
    bool LoadShader(const MoString& name, int32_t id);
    bool CreatePreDefShader();

    // ---- Shared device objects ----
    // A post-process target (0 to 11), made on first use; its size goes to the out
    // arguments and `created` tells whether this call made it.
    plat::d3d::Texture* GetTexPPRT(int32_t slot, uint32_t* width, uint32_t* height, bool* created);
    // The object of a kind (0 to 5), made and initialised on first use; null for a kind
    // that has no object (3) or whose initialisation failed.
    QelShaderEffect* CreateShaderEffect(int32_t kind);
    QelShaderEffect* GetShaderEffect(int32_t kind) const;
    // The pass of an effect mesh by (link count << 24) | sub key; 0, with an error entry,
    // when the key is absent.
    int32_t FindFxMeshShaderPass(uint8_t subKey, uint16_t linkCount);
    // The class of an Fx material kind, or -1.
    int32_t FindFxMaterialClass(int32_t kind) const;
    QelFxBinder* CreateFxMaterial(int32_t kind);

    plat::d3d::IndexBuffer* FindTerrainIB(uint32_t a, uint32_t b) const;
    plat::d3d::IndexBuffer* CreateTerrainIB(uint32_t a, uint32_t b, uint32_t bytes);
    bool ReleaseTerrainIB(uint32_t a, uint32_t b);
    size_t GetTerrainIBCount() const { return terrainIB_.size(); }

    // ---- Device loss ----
    void ReleaseDeviceObjects();
    void RestoreDeviceObjects();

    // ---- Members the pipeline reads ----
    plat::d3d::VertexDeclaration* GetDeclaration(size_t index) const {
        return index < kDeclarations ? decls_[index] : nullptr;
    }
    plat::d3dx::RenderToSurface* GetRenderToSurface(size_t index) const { return index < 4 ? rts_[index] : nullptr; }
    // The sun's shadow-map generator; made with the manager.
    QelPSMGenerator* GetPSM() const { return m_pPSM.get(); }
    // The HDR chain's targets, made at every restore while the device has floating-point
    // targets; `ready` once all were made.
    QelHDRTargets& GetHDRTargets() { return hdr_; }
    plat::d3d::Texture* GetHDRTexScene() const { return hdr_.scene; }
    plat::d3d::Texture* GetLakeReflection() const { return lakeReflection_; }
    plat::d3d::Texture* GetLakeRefraction() const { return lakeRefraction_; }
    plat::d3d::CubeTexture* GetCubeTarget() const { return cube_; }
    plat::d3d::Surface* GetCubeFace(size_t face) const { return face < 6 ? cubeFaces_[face] : nullptr; }
    size_t GetShaderCount() const { return shaders_.size(); }
    // The name of the current zone's environment cube texture, which the zone sets at each
    // move.
    void SetEnvCubeTextureName(const MoString& name) { envCubeTexture_ = name; }
    const MoString& GetEnvCubeTextureName() const { return envCubeTexture_; }

protected:
    // The object of a shader-effect kind with its name; null for a kind whose class the
    // engine does not have.
    virtual QelShaderEffect* NewShaderEffect(int32_t kind, const MoString& name);

private:
    void CreateRenderToSurfaces();

    std::map<int32_t, std::unique_ptr<QelShaderData>> shaders_;
    std::map<int32_t, int32_t> fxMaterialClasses_;
    std::map<uint32_t, int32_t> fxMeshPasses_;
    plat::d3dx::RenderToSurface* rts_[4] = {};
    std::map<uint32_t, plat::d3d::IndexBuffer*> terrainIB_;
    plat::d3d::Texture* pprt_[kPPRTSlots + 1] = {};  // and one spare
    plat::d3d::Texture* lakeReflection_ = nullptr;
    plat::d3d::Texture* lakeRefraction_ = nullptr;
    QelHDRTargets hdr_;
    plat::d3d::CubeTexture* cube_ = nullptr;
    plat::d3d::Surface* cubeFaces_[6] = {};
    std::unique_ptr<QelShaderEffect> effects_[kShaderEffectKinds];
    std::unique_ptr<QelPSMGenerator> m_pPSM;
    plat::d3d::VertexDeclaration* decls_[kDeclarations] = {};
    MoString envCubeTexture_;
};
