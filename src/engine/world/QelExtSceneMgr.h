#pragma once
// The world's scene manager for everything that is not terrain: the screen effects, the
// zone's water (cheap simple water and lakes with reflection and refraction) and the sky,
// each in a branch of its own under "RootNode": "PostProcessing", "HDR", "SimpleWater",
// "Lake", "Sky" and "Default". Each frame it collects five render lists from the branches
// and the world draws them at their places in its frame; the terrain manager fills the
// water and sky branches per zone and pushes the zone's water values through the setters.
//
// The manager owns none of the entities it lists: the water belongs to the terrain manager,
// the sky box and the screen effects to the shader manager, "Default"'s entities to whoever
// attached them. Clearing detaches, never deletes.
//
// Main (render) thread only; the root's update and the collection run from the world's
// update step.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/resource/QelRscHandle.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelSceneMgr.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

class QelCamera;
class QelEntity;
class QelLakeWater;
class QelSceneNode;
class QelShaderTxtr;
class QelSimpleWater;

class QelExtSceneMgr : public QelSceneMgr {
public:
    using EntityList = std::vector<QelEntity*>;
    using Matrix = plat::d3dx::Matrix;
    using Vector3 = plat::d3dx::Vector3;

    enum Branch : size_t { kPostProcessing = 0, kHDR, kSimpleWater, kLake, kSky, kDefault, kBranches };
    static const char16_t* BranchName(size_t branch);

    // The water draws against this far plane; the zone's own may be shorter.
    static constexpr float kWaterFar = 8000.0f;
    // A lake is reflected while its centre is this near the camera (horizontally).
    static constexpr float kReflectionRange = 700.0f;
    static constexpr float kSeaReflectionRange = 1000.0f;
    // The look direction of the reflection pass never rises above this.
    static constexpr float kMaxLookY = -0.1f;
    static constexpr float kLookAtDistance = 10.0f;
    // The refraction keeps what lies up to this far above the water surface.
    static constexpr float kRefractionRise = 2.0f;
    // The under-water distortion: the step's start, growth, end and restart, and the
    // phases' start and restart.
    static constexpr float kDistortionStart = 0.0003f;
    static constexpr float kDistortionGrowth = 0.00001f;
    static constexpr float kDistortionEnd = 0.00325f;
    static constexpr float kDistortionRestart = 0.0004f;
    static constexpr float kPhaseStart = 0.5f;
    static constexpr float kPhaseRestart = 0.425f;
    // The height that leaves every water box's height as it is.
    static constexpr float kKeepHeight = 9999.0f;
    static constexpr float kSeaFloorTile = 320.0f;
    static constexpr float kReflectionValue = 0.07f;
    // The render kinds the reflection's terrain drawer runs with: every patch from its
    // colour map for a target that asks for all water, else the usual.
    static constexpr int32_t kRenderKindAllWater = 2;
    static constexpr int32_t kRenderKindReflection = 1;
    // The render device's lake-water settings that draw the reflection's terrain and its
    // objects.
    static constexpr int32_t kQualityTerrain = 1;
    static constexpr int32_t kQualityObjects = 4;
    static constexpr uint32_t kRefractionClear = 0xff000000u;
    static constexpr uint32_t kSeaRefractionClear = 0xffffffffu;
    static constexpr const char16_t* kBumpTexture = u"WaveBump2.dds";

    explicit QelExtSceneMgr(QelWorld* owner);
    ~QelExtSceneMgr() override;

    // The root's six branches, made when missing.
    void Build();
    // Every branch's entities detached, then a new root with six empty branches.
    void Clear();
    void ResetRoot() override { Clear(); }

    // ---- Frame ----
    void CollectVisible(QelCamera* camera) override { CollectRenderLists(camera); }
    void RenderVisible(uintptr_t pass) override { RenderDefaultList(pass); }
    void CollectRenderLists(QelCamera* camera);
    // The water list from the source branch: the entities whose box the camera sees.
    void CullWater(QelCamera* camera);
    void RenderDefaultList(uintptr_t pass);
    void RenderNodes(uintptr_t pass);
    void RenderHDRList(uintptr_t pass);
    void RenderNodesNoFog(uintptr_t pass);
    void PrepareWaterList();
    // The per-frame water work before the scene: the under-water test and distortion, or
    // the reflection and refraction passes.
    void UpdateWater(QelCamera* camera);
    void DrawReflection(QelCamera* camera);
    void DrawClipPlanePass(QelCamera* camera);
    void DrawSeaFloor();

    // ---- Screen effects ----
    void TogglePostProcess(QelEntity* effect);
    void ToggleHDR(QelEntity* effect);
    bool IsPostProcessAttached() const { return m_bPostProcess != 0; }
    bool IsHDRAttached() const { return m_bHDR != 0; }

    // ---- The zone's water values (every "Lake" entity) ----
    void SetWaterColour(const float colour[4], float value1);
    void SetWaterMotion(float value2, float value3, float angle, float value4);
    void SetWaterWaves(float value5, float value6, float value7);
    void SetWaterLight(float value8, float value9, float value10);
    void SetWaterHeight(float height);
    void SetLakeFogColour();
    void SetWaterTextureName(const MoString& name);
    void SetWaterAlpha(uint8_t alpha);
    float GetWaterHeight() const;
    void SetSeaBox(const QelAABB& box) { m_SeaBox = box; }

    // ---- Device loss ----
    void WaterRelease(bool releaseBump);
    void WaterRestore();
    void RestoreLakeTexture();

    // ---- State ----
    QelSceneNode* GetBranch(size_t branch) const { return branch < kBranches ? m_Branches[branch] : nullptr; }
    const EntityList& GetDefaultList() const { return m_DefaultList; }
    const EntityList& GetPostProcessList() const { return m_PostProcessList; }
    const EntityList& GetHDRList() const { return m_HDRList; }
    const EntityList& GetWaterList() const { return m_WaterList; }
    const EntityList& GetSkyList() const { return m_SkyList; }
    QelSceneNode* WaterSource() const;
    bool IsWaterOff() const { return m_bWaterOff1 || m_bWaterOff2; }
    bool HasWater() const;
    plat::d3d::Texture* GetBumpTexture() const;
    const Matrix& GetReflectionView() const { return m_ReflectionView; }
    const QelAABB& GetSeaBox() const { return m_SeaBox; }
    float GetReflectionHeight() const { return m_fReflectionHeight; }

    // Either flag keeps the water from updating and draws the simple water in place of the
    // lakes. The first is set until the game zone clears it after a zone move.
    uint8_t m_bWaterOff1 = 1;
    uint8_t m_bWaterOff2 = 0;
    uint8_t m_bSea = 0;
    uint8_t m_bUnderWater = 0;
    uint8_t m_bInWaterBox = 0;
    float m_fWaterBoxHeight = 0.0f;
    float m_fSeaHeight = 0.0f;
    float m_fSeaFloorHeight = 0.0f;
    // The under-water distortion: its step and two phases (the post-process reads the step
    // and the first phase).
    float m_fDistortion = kDistortionStart;
    float m_fPhase1 = kPhaseStart;
    float m_fPhase2 = kPhaseStart;
    float m_fReflection = kReflectionValue;
    // The zone's water value 7, which the terrain's lake pass reads.
    float m_fLakeAlphaSlope = 0.0f;
    float m_fWindAngle = 45.0f;

private:
    template <class F>
    void ForEachLake(F&& f) const;
    template <class F>
    void ForEachSimpleWater(F&& f) const;
    static void CopyEntities(QelSceneNode* node, EntityList* list);
    // The water branch's entities as a flat list, taken again when the branch has changed.
    const EntityList& WaterEntities(QelSceneNode* source);
    void RenderList(const EntityList& list, uintptr_t pass);
    // The lake the reflection pass mirrors: the first one near the camera.
    QelLakeWater* FindNearLake(QelCamera* camera) const;
    // Clip plane 0 from a world-space plane through the inverse transpose of the camera's
    // view x projection.
    static void SetClipPlane(plat::d3d::Device* device, QelCamera* camera, const plat::d3dx::Plane& plane);

    std::array<QelSceneNode*, kBranches> m_Branches{};
    EntityList m_DefaultList, m_PostProcessList, m_HDRList, m_WaterList, m_SkyList;
    // The flat copies of "SimpleWater" (0) and "Lake" (1) and the branch's change count they
    // were taken at.
    struct WaterCopy {
        const QelSceneNode* node = nullptr;
        uint64_t revision = 0;
        EntityList entities;
    };
    std::array<WaterCopy, 2> m_WaterCopies{};
    QelRscHandle<QelShaderTxtr> m_Bump;
    QelRscHandle<QelShaderTxtr> m_Texture2;
    QelAABB m_SeaBox;
    Matrix m_ReflectionView;
    float m_fReflectionHeight = 0.0f;
    uint8_t m_bPostProcess = 0;
    uint8_t m_bHDR = 0;
};
