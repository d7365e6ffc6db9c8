#pragma once
// The drawable entity of one mesh node of a model file: one sub-mesh per sub-mesh record of
// the node, with its textures; the world box and oriented box that follow the owner scene
// node; the light lists gathered for the box; the bone palette filled from the owner's
// skeleton instance; and the colour, alpha, blend and shader values the render path reads.
// Six kinds derive from it (QelCpuMeshEntity.h, QelShaderMeshEntity.h, QelPlainMeshEntity.h);
// the factory picks one by the requested type and the mesh manager's skinning mode
// (QelMeshFactory.h). The merged entity (type 21) derives from it too.
//
// What the render queue and its groups read are the virtual getters under "For the render
// queue"; they stay virtual, so the queue's tests drive it with entities of their own. The
// operations that take a sub-mesh answer for that piece: the same mesh data for every piece
// of an ordinary entity, the piece's own part for a merged entity.
//
// Ownership: the scene node owns its entities. An entity owns its sub-meshes, the bone-node
// table and the light lists; it borrows the mesh node data (held by the mesh data the scene
// node keeps in its mesh map), the skeleton instance, the lights and the nodes.
//
// Locks: the entity lock guards the sub-mesh list (each append, the release of the list, and
// the two first-texture operations); the rest runs on the thread that owns the scene node.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/mesh/QelFxMaterial.h"
#include "engine/scene/QelEntity.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

class QelSubMesh;
class QelVertexBuffer;
class QelSceneNode;
class QelExportedMesh;
class QelSkeletonInst;
class QelBoneNode;

class QelMeshEntity : public QelEntity {
public:
    using Matrix = plat::d3dx::Matrix;
    static constexpr uint16_t kDefaultAlphaValue = 80;
    // D3DBLEND_SRCALPHA and D3DBLEND_INVSRCALPHA.
    static constexpr uint32_t kDefaultSrcBlend = 5;
    static constexpr uint32_t kDefaultDestBlend = 6;
    // The texture-flag word: the sub-meshes took their "_un" or their "_en" texture.
    static constexpr uint32_t kTextureUn = 0x1;
    static constexpr uint32_t kTextureEn = 0x2;
    // The message of a null sub-mesh record, and the one that lets a missing diffuse pass.
    static constexpr char16_t kNullRecordMessage[] = u"QelMeshEntity::AttachMeshNodeData() : Index Buffer NULL Error";
    static constexpr char16_t kSkipMessage[] = u"skip";
    // The debug view of the normals: opaque white lines.
    static constexpr uint32_t kNormalColour = 0xFFFFFFFFu;

    QelMeshEntity();
    explicit QelMeshEntity(const MoString& name);
    // The sub-meshes released, then the lists and the entity base.
    ~QelMeshEntity() override;

    // ---- The entity base's operations ----
    // The unused hook of the base's render slot: empty in every kind.
    void Apply(uintptr_t pass) override {}
    // The world box brought up to date (UpdateWorldBox), then answered.
    QelAABB* GetBoundBox() override;
    // The slab test of the world oriented box, with its distance; false without an owner.
    bool PickRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    // The face picks, forwarded to the mesh's vertex buffer with this entity (false without
    // mesh data, vertex buffer or vertices): the ray with its hit point and normal (the base's
    // slot is named IntersectSquare), the ray with its distance only, and the swept quad.
    bool IntersectSquare(const Vector3& origin, const Vector3& direction, Vector3* hitPoint, Vector3* normal,
                         float* distance) override;
    bool IntersectRayFaces(const Vector3& origin, const Vector3& direction, float* distance) override;
    bool IntersectSquareFaces(const Vector3& c1, const Vector3& c2, const Vector3& c3, const Vector3& c4,
                              const Vector3& direction, Vector3* hitPoint, Vector3* normal, float* distance) override;
    // The scene node's draw setting: the alpha override and the alpha value.
    void SetDrawSetting(uint8_t on, uint16_t alpha) override { SetAlphaOverride(on, alpha); }
    // Assigns the light lists (range lights first, as the scene node hands them): the
    // automatic gathering stops.
    void SetLights(const QelLightList& rangeLights, const QelLightList& pointLights) override;
    // Clears both light stamps, so the next UpdateLights gathers again.
    void ResetLights() override;

    // ---- The mesh entity's own operations ----
    virtual void SetFactorF(float value) { m_fFactorF = value; }
    virtual float GetFactorF() const { return m_fFactorF; }
    // Type 19 keeps the pair; the other kinds answer 0 and ignore the setters.
    virtual void SetPairValue1(uint16_t value) {}
    virtual uint16_t GetPairValue1() const { return 0; }
    virtual void SetPairValue2(uint16_t value) {}
    virtual uint16_t GetPairValue2() const { return 0; }
    // The mesh's local oriented box moved by the owner's world matrix, kept as the entity's
    // oriented box.
    virtual void GetWorldOBB(QelOBB* out);
    virtual void GetLocalOBB(QelOBB* out) const;
    virtual void GetLocalAABB(QelAABB* out) const;
    // With a skeleton instance its bone boxes, else the entity base's oriented box.
    virtual void DrawBoneBoxes();
    // With a skeleton instance its bones as points.
    virtual void DrawSkeleton();
    // A line from every vertex along its normal, in the entity's world frame.
    virtual void DrawNormals();
    virtual void SetAlphaOverride(uint8_t on, uint16_t alpha) {
        m_bAlphaOverride = on;
        m_nAlphaValue = alpha;
    }
    virtual void SetBlend(uint32_t source, uint32_t destination) {
        m_nSrcBlend = source;
        m_nDestBlend = destination;
    }
    virtual void SetShadingFlag(uint8_t on) { m_bShadingFlag = on; }
    virtual void SetFlag2(uint8_t on) { m_bFlag2 = on; }
    virtual void SetParameterVectorA(float x, float y, float z, float w);
    virtual void SetFlag3(uint8_t on) { m_bFlag3 = on; }
    virtual void SetParameterVectorB(float x, float y, float z, float w);
    virtual void SetMeshColor(float r, float g, float b);
    virtual void SetMeshAlpha(float alpha) { m_fMeshAlpha = alpha; }
    virtual uint8_t GetFlag6() const { return m_bFlag6; }
    // Flag 6: a merged entity draws this entity's sub-meshes.
    void SetFlag6(uint8_t on) { m_bFlag6 = on; }
    // One sub-mesh per sub-mesh record of the data (see the source for the texture rules);
    // false on a null record (message, when given, "QelMeshEntity::AttachMeshNodeData() :
    // Index Buffer NULL Error") and on a missing diffuse texture unless the message held
    // "skip" or the data lets missing textures pass (message then the texture's name).
    // namesOnly: the sub-meshes record their names and load nothing.
    virtual bool AttachMeshNodeData(QelExportedMesh* data, bool namesOnly, MoString* message);
    // Whether the mesh data's creation byte is set.
    virtual bool GetCreationFlag() const;
    virtual uint32_t GetValue() const { return 0; }
    virtual void SetValue(uint32_t value) {}

    // ---- For the render queue ----
    virtual uint16_t GetSubMeshCount() const { return m_nSubMeshCount; }
    virtual QelSubMesh* GetSubMesh(uint16_t index) const;
    // The vertex-format group: the mesh's bone links per vertex, 0 rigid to 4.
    virtual uint8_t GetLinkGroup(const QelSubMesh& sub) const;
    virtual QelVertexBuffer* GetVertexBuffer(const QelSubMesh& sub) const;
    virtual uint16_t GetBoneCount(const QelSubMesh& sub) const { return m_nBoneCount; }
    // The skinning matrices of the mesh's bones in its bone-list order, at most `capacity`;
    // false (nothing written) for a sub-mesh not in the list. A rigid mesh gets identities;
    // without a skeleton instance, or for a bone the skeleton lacks, the owner's world matrix.
    virtual bool FillBonePalette(Matrix* palette, uint32_t capacity, const QelSubMesh& sub);
    // The identity for a skinned entity (its vertices reach the world through the bones),
    // else the owner's world matrix.
    virtual void GetWorldMatrix(Matrix* out, const QelSubMesh& sub);
    // The scene node that answers for the piece's character, second-node and GPU-effect
    // flags: the entity's own node (a merged entity's part node).
    virtual QelSceneNode* GetSubMeshNode(const QelSubMesh& sub) const { return GetOwner(); }
    virtual bool HasBoneLinks() const;
    // The alpha override and the alpha value (0 to 255) that goes with it.
    virtual bool IsTransparent() const { return m_bAlphaOverride != 0; }
    virtual uint16_t GetAlphaValue() const { return m_nAlphaValue; }
    // The alpha of an entity drawn without the override or a blended material.
    virtual float GetAlphaFloat() const { return m_fAlpha; }
    // The mesh data's own alpha: render value B present, and its value.
    virtual bool HasMeshDataAlpha() const;
    virtual uint16_t GetMeshDataAlpha() const;
    virtual uint32_t GetSrcBlend() const { return m_nSrcBlend; }
    virtual uint32_t GetDestBlend() const { return m_nDestBlend; }
    // The mesh colour with the mesh alpha as its fourth value.
    virtual void GetMeshColour(float out[4]) const;
    // The first three floats of shader vectors 1 ("SkinRGB") and 2 ("HairRGB").
    virtual void GetSkinColour(float out[3]) const;
    virtual void GetHairColour(float out[3]) const;
    // 1 full, 2 half, 3 fifth, 0 none: the detail level the scene node gave.
    virtual int32_t GetDetailLevel() const { return m_nDetailLevel; }
    // Recomputes the world box when the owner's world matrix changed (word by word): the
    // mesh's local box, scaled by the bound scale about its centre, moved corner by corner.
    virtual void UpdateWorldBox();
    // Factor F; pair value 1 (type 19); render value A's value when present, else 0.
    virtual float GetMembraneAlpha() const { return m_fFactorF; }
    virtual int32_t GetMembraneKind() const { return GetPairValue1(); }
    virtual int32_t GetMembraneNumber() const;
    // No entity of the mesh kinds carries an effect material.
    virtual int32_t GetFxMaterialKind() const { return 0; }
    // The effect material the effect cells draw the entity with: none for the mesh kinds; the
    // effect mesh kinds (16 and 17) keep the render settings their effect node hands them.
    virtual const QelFxMaterial* GetFxMaterial() const { return nullptr; }
    virtual void SetFxRenderSettings(const QelFxMaterial& settings) {}

    // ---- Non-virtual ----
    // The light lists for the world box, gathered while the light manager's counters differ
    // from the stamps, unless SetLights assigned them.
    void UpdateLights();
    // The first sub-mesh's diffuse texture by name, under the lock: false without sub-meshes,
    // else true whatever the sub-mesh answered. And its release.
    bool SetFirstDiffuseTex(const MoString& name);
    void ReleaseFirstDiffuseTex();
    // Under the lock: every sub-mesh deleted, the count 0, the bone-node table forgotten.
    void ReleaseSubMeshes();

    QelExportedMesh* GetMeshNodeData() const { return m_pMeshNodeData; }
    uint16_t GetEntityBoneCount() const { return m_nBoneCount; }
    QelSkeletonInst* GetSkeletonInst() const { return m_pSkeletonInst; }
    void SetSkeletonInst(QelSkeletonInst* skeleton) { m_pSkeletonInst = skeleton; }
    void SetDetailLevel(int32_t level) { m_nDetailLevel = level; }
    // The customize mark: kTextureUn (first colour) and kTextureEn (second colour).
    uint32_t GetTextureFlags() const { return m_nTextureFlags; }
    void SetTextureFlags(uint32_t flags) { m_nTextureFlags = flags; }
    // The slot of the player part that made the entity (written by the part).
    uint16_t GetPartField() const { return m_nPartField; }
    void SetPartField(uint16_t part) { m_nPartField = part; }
    // An entity that keeps its own mesh colour when its part is tinted.
    bool KeepsColour() const { return m_bKeepColour != 0; }
    void SetKeepColour(bool on) { m_bKeepColour = on ? 1 : 0; }
    uint8_t GetDynamicTextures() const { return m_bDynamicTextures; }
    void SetDynamicTextures(uint8_t on) { m_bDynamicTextures = on; }
    float GetBoundScale() const { return m_fBoundScale; }
    void SetBoundScale(float scale) { m_fBoundScale = scale; }
    uint8_t GetShadingFlag() const { return m_bShadingFlag; }
    // A hidden entity stays in the queue but the shader cells draw none of its sub-meshes;
    // so does an entity whose mesh data is hidden.
    bool IsHidden() const { return m_bHidden != 0; }
    void SetHidden(uint8_t on) { m_bHidden = on; }
    bool IsDrawHidden() const;
    void SetAlphaFloat(float alpha) { m_fAlpha = alpha; }
    void SetShaderVector1(float x, float y, float z, float w);
    void SetShaderVector2(float x, float y, float z, float w);
    // The sum of parameter vectors A and B whose flags are set ("DamageValues").
    void GetParameterSum(float out[4]) const;
    bool AreLightsAssigned() const { return m_bLightsAssigned != 0; }
    const QelLightList& GetPointLights() const { return m_PointLights; }
    const QelLightList& GetRangeLights() const { return m_RangeLights; }
    QelThreadLock& GetLock() { return m_Lock; }

protected:
    // The world box from a local box (scaled by the bound scale about its centre, moved
    // corner by corner), recomputed only when the owner's world matrix changed.
    void MoveBoxToWorld(QelAABB local);
    // The normal lines of `count` vertices of `stride` bytes from the buffer.
    void DrawNormalLines(plat::d3d::VertexBuffer* vertices, uint32_t stride, uint16_t count);
    // The palette fill of every caller, at most `capacity` matrices.
    void WriteBonePalette(Matrix* palette, uint32_t capacity);
    bool Contains(const QelSubMesh& sub) const;

    // What the entity base of the system keeps and the landed QelEntity does not.
    int32_t m_nDetailLevel = 0;
    uint32_t m_nTextureFlags = 0;
    uint16_t m_nPartField = 0;
    uint8_t m_bKeepColour = 0;

    std::vector<std::unique_ptr<QelSubMesh>> m_SubMeshes;
    uint16_t m_nSubMeshCount = 0;
    QelExportedMesh* m_pMeshNodeData = nullptr;
    QelSkeletonInst* m_pSkeletonInst = nullptr;
    // The skeleton instance (and its generation of bones) the bone-node table was built for.
    QelSkeletonInst* m_pTableSkeleton = nullptr;
    uint64_t m_nTableGeneration = 0;
    std::vector<QelBoneNode*> m_BoneNodeTable;
    float m_ParameterA[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_ParameterB[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_MeshColour[3] = {0.0f, 0.0f, 0.0f};
    uint16_t m_nBoneCount = 0;
    uint8_t m_bAlphaOverride = 0;
    uint16_t m_nAlphaValue = kDefaultAlphaValue;
    uint16_t m_nReserved16[3] = {0, 0, 0};
    uint32_t m_nSrcBlend = kDefaultSrcBlend;
    uint32_t m_nDestBlend = kDefaultDestBlend;
    float m_fFactorF = 1.0f;
    uint8_t m_bFlag1 = 1;
    uint8_t m_bFlag2 = 0;
    uint8_t m_bFlag3 = 0;
    uint8_t m_bFlag4 = 1;
    Matrix m_CachedWorld{};
    uint8_t m_bLightsAssigned = 0;
    QelLightList m_PointLights;
    int32_t m_nPointStamp = 0;
    QelLightList m_RangeLights;
    int32_t m_nRangeStamp = 0;
    uint8_t m_bShadingFlag = 0;
    float m_fFactorG = 1.0f;
    float m_ShaderVector1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_ShaderVector2[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fAlpha = 1.0f;
    uint8_t m_bFlag5 = 0;
    uint8_t m_bFlag6 = 0;
    uint8_t m_bDynamicTextures = 0;
    uint8_t m_bHidden = 0;
    float m_fMeshAlpha = 1.0f;
    float m_fBoundScale = 1.0f;
    QelThreadLock m_Lock;
    // One line per entity about a palette smaller than the mesh's bone list.
    bool m_bPaletteWarned = false;
};
