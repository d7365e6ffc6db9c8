#pragma once
// Stand-ins for what the render queue reads of the mesh, effect and world-text subsystems
// until those exist: vertex buffers, sub-meshes, mesh entities (plain and merged), cell
// containers, particle render entities, the particle renderer and name pads. Every value the
// queue asks for is a public field the caller sets. rqtool routes its scene files through
// them, and the engine's tests and the queue benchmark drive the queue with them.
//
// The containers, the particle renderer and the entities' Apply note what they do on the
// device's call list ("container solid 1.0 Render(...)"), so a frame's calls read in order.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fx/QelFxParticleRenderEntity.h"
#include "engine/fx/QelFxParticleRenderer.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelRenderCellContainer.h"
#include "platform/render/Device.h"

class QelShaderRenderQueue;

namespace rqtool {

using plat::d3d::BaseTexture;
using plat::d3d::Device;

// A vertex buffer; with a device it holds a real buffer (and releases it).
class TestVertexBuffer : public QelVertexBuffer {
public:
    TestVertexBuffer() = default;
    // A buffer of `vertices` vertices of `stride` bytes on the device.
    TestVertexBuffer(Device* device, uint16_t vertices, uint32_t stride);
    ~TestVertexBuffer() override;
    TestVertexBuffer(const TestVertexBuffer&) = delete;
    TestVertexBuffer& operator=(const TestVertexBuffer&) = delete;

    // The tests set the fields themselves.
    void SetCount(uint16_t count) override { vertices = count; }
    plat::d3d::Result BuildVertices(const float*, const float*, const float*, const float*, const float*,
                                    QelVertexLinkList*) override {
        return plat::d3d::OK;
    }
    plat::d3d::VertexBuffer* GetD3DVertexBuffer() const override { return buffer; }
    plat::d3d::VertexDeclaration* GetVertexDecl() const override { return declaration; }
    uint32_t GetFVF() const override { return fvf; }
    uint32_t GetStride() const override { return stride; }
    uint16_t GetVertexCount() const override { return vertices; }
    int32_t GetKind() const override { return kind; }

    plat::d3d::VertexBuffer* buffer = nullptr;
    plat::d3d::VertexDeclaration* declaration = nullptr;
    uint32_t fvf = 0;
    uint32_t stride = 32;
    uint16_t vertices = 3;
    int32_t kind = 3;
};

// A geometry part; with a device it holds a real 16-bit index buffer of its triangles.
class TestPart : public QelMaterialInfo {
public:
    TestPart() = default;
    TestPart(Device* device, uint16_t triangles);
    ~TestPart() override;
};

class TestMesh;

class TestSubMesh : public QelSubMesh {
public:
    QelMeshEntity* GetEntity() const override;
    const QelMaterialInfo* GetMaterial() const override { return part.get(); }
    BaseTexture* GetDiffuseTexture() const override { return diffuse; }
    BaseTexture* GetMembraneBumpTexture() const override { return membraneBump; }
    BaseTexture* GetBumpTexture() const override { return bumpTexture; }
    BaseTexture* GetSkinTexture() const override { return skin; }
    BaseTexture* GetUvAnimTexture() const override { return uvAnim; }
    void GetUvOffset(float* u, float* v) const override {
        *u = uv[0];
        *v = uv[1];
    }
    float GetUvBlend() const override { return uvBlend; }
    bool GetFlagA() const override { return flagA; }
    bool GetFlagB() const override { return flagB; }
    bool GetSkinDivideFlag() const override { return skinDivide; }
    bool GetMapBlendFlag() const override { return mapBlend; }
    bool GetGlowVariantFlag() const override { return glowVariant; }
    uint8_t GetContainerIndex() const override { return container; }

    TestMesh* owner = nullptr;
    std::unique_ptr<TestPart> part = std::make_unique<TestPart>();
    BaseTexture* diffuse = nullptr;
    BaseTexture* membraneBump = nullptr;
    BaseTexture* bumpTexture = nullptr;
    BaseTexture* skin = nullptr;
    BaseTexture* uvAnim = nullptr;
    float uv[2] = {0.0f, 0.0f};
    float uvBlend = 0.0f;
    bool flagA = false, flagB = false, skinDivide = false, mapBlend = false, glowVariant = false;
    uint8_t container = 0;
    // What the entity answers for this piece.
    uint8_t linkGroup = 0;
    // Its own vertex buffer (else the entity's); a merged entity does not know a piece whose
    // `known` is clear.
    QelVertexBuffer* buffer = nullptr;
    bool known = true;
    // The node that answers for it (else the entity's own).
    QelSceneNode* node = nullptr;
};

// The entity fields of both mesh kinds.
struct TestMeshFields {
    int32_t type = 2;
    std::vector<std::unique_ptr<TestSubMesh>> subs;
    QelVertexBuffer* buffer = nullptr;
    bool boneLinks = false;
    uint16_t boneCount = 0;
    bool transparent = false;
    uint16_t alpha = 255;
    float alphaFloat = 1.0f;
    bool meshDataAlpha = false;
    uint16_t meshDataAlphaValue = 255;
    uint32_t srcBlend = 5, destBlend = 6;
    float meshColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float skinColour[3] = {1.0f, 1.0f, 1.0f};
    float hairColour[3] = {0.0f, 0.0f, 0.0f};
    int32_t detailLevel = 0;
    float membraneAlpha = 1.0f;
    int32_t membraneKind = 0;
    int32_t membraneNumber = 0;
    int32_t fxMaterialKind = 0;
    // Counts of the per-frame update and of Apply (the pool's threads update at once).
    std::atomic<int32_t> updates{0};
    std::atomic<int32_t> applies{0};
    // Apply and FillBonePalette note themselves on this device's call list.
    Device* device = nullptr;
};

class TestMesh : public QelMergeMeshEntity, public TestMeshFields {
public:
    explicit TestMesh(int32_t type, const MoString& name = u"TestMesh");
    int32_t GetType() const override { return type; }

    // A sub-mesh of this entity.
    TestSubMesh& AddSubMesh(uint8_t linkGroup = 0);

    uint16_t GetSubMeshCount() const override { return uint16_t(subs.size()); }
    QelSubMesh* GetSubMesh(uint16_t index) const override { return index < subs.size() ? subs[index].get() : nullptr; }
    uint8_t GetLinkGroup(const QelSubMesh& sub) const override { return Of(sub).linkGroup; }
    QelVertexBuffer* GetVertexBuffer(const QelSubMesh& sub) const override;
    uint16_t GetBoneCount(const QelSubMesh& sub) const override { return boneCount; }
    bool FillBonePalette(Matrix* palette, uint32_t capacity, const QelSubMesh& sub) override;
    void GetWorldMatrix(Matrix* out, const QelSubMesh& sub) override;
    QelSceneNode* GetSubMeshNode(const QelSubMesh& sub) const override {
        return Of(sub).node ? Of(sub).node : GetOwner();
    }
    bool HasBoneLinks() const override { return boneLinks; }
    bool IsTransparent() const override { return transparent; }
    uint16_t GetAlphaValue() const override { return alpha; }
    float GetAlphaFloat() const override { return alphaFloat; }
    bool HasMeshDataAlpha() const override { return meshDataAlpha; }
    uint16_t GetMeshDataAlpha() const override { return meshDataAlphaValue; }
    uint32_t GetSrcBlend() const override { return srcBlend; }
    uint32_t GetDestBlend() const override { return destBlend; }
    void GetMeshColour(float out[4]) const override;
    void GetSkinColour(float out[3]) const override;
    void GetHairColour(float out[3]) const override;
    int32_t GetDetailLevel() const override { return detailLevel; }
    void UpdateWorldBox() override { ++updates; }
    float GetMembraneAlpha() const override { return membraneAlpha; }
    int32_t GetMembraneKind() const override { return membraneKind; }
    int32_t GetMembraneNumber() const override { return membraneNumber; }
    int32_t GetFxMaterialKind() const override { return fxMaterialKind; }
    const QelFxMaterial* GetFxMaterial() const override { return fxMaterial ? &*fxMaterial : nullptr; }
    bool GetMixMapFlagA() const override { return mergedMixA; }
    bool GetMixMapFlagB() const override { return mergedMixB; }
    bool GetBumpFlag() const override { return mergedBump; }
    void Apply(uintptr_t) override;

    // The effect material (`material=` of a scene line).
    std::optional<QelFxMaterial> fxMaterial;
    // The merged entity's own flags (type 21).
    bool mergedMixA = false, mergedMixB = false, mergedBump = false;

private:
    static const TestSubMesh& Of(const QelSubMesh& sub) { return static_cast<const TestSubMesh&>(sub); }
};

// A cell container: keeps its records in order and draws each with the per-record steps (the
// effect kinds' steps when `effectKind` is set), noting its Render on the call list.
class TestContainer : public QelFxRenderCellContainer {
public:
    TestContainer(std::string name, bool effectKind = false) : name_(std::move(name)), effect_(effectKind) {}

    void Clear() override { items.clear(); }
    void AddItem(QelRenderMeshItem* item) override { items.push_back(item); }
    void RemoveItem(QelRenderMeshItem* item) override;
    int32_t Render(QelCamera* camera, int32_t clearAfter, int32_t reserved) override;

    std::vector<QelRenderMeshItem*> items;
    // The effect kinds' constant steps as they ran ("skin", "shared 0", "cell 7").
    std::vector<std::string> steps;

protected:
    void SkinningStep(QelRenderMeshItem* item) override { steps.push_back("skin"); }
    void SharedConstantStep(int32_t value) override { steps.push_back("shared " + std::to_string(value)); }
    void PerCellConstantStep(QelRenderMeshItem* item, int32_t value) override {
        steps.push_back("cell " + std::to_string(value));
    }

private:
    std::string name_;
    bool effect_;
};

// Test containers in both containers of every Solid, Bump and FxGpu group of the queue,
// named by group kind, link group and container ("solid 2.1"); the FxGpu groups' take the
// effect kinds' steps.
void InstallTestContainers(QelShaderRenderQueue& queue);

class TestParticle : public QelFxParticleRenderEntity {
public:
    explicit TestParticle(const MoString& name) : QelFxParticleRenderEntity(name) {}
    uint32_t GetVertexCount() const override { return vertices; }
    uint32_t GetCellCount() const override { return cells; }
    uint8_t GetBlendKind() const override { return blend; }
    uint32_t GetTextureId() const override { return textureId; }
    void GetSortKeys(uint32_t out[4]) const override {
        for (int i = 0; i < 4; ++i) out[i] = keys[i];
    }
    void Apply(uintptr_t) override;

    uint32_t vertices = 4;
    uint32_t cells = 1;
    uint8_t blend = 0;
    uint32_t textureId = 0;
    uint32_t keys[4] = {0, 0, 0, 0};
    // Where Apply notes its name.
    std::vector<std::string>* log = nullptr;
};

// The particle renderer, published for its life; notes its steps in `log`.
class TestParticleRenderer : public QelFxParticleRenderer {
public:
    explicit TestParticleRenderer(std::vector<std::string>* log) : log_(log) { Publish(this); }
    ~TestParticleRenderer() override { Withdraw(this); }
    bool Begin() override {
        log_->push_back("Begin");
        return ready;
    }
    void Flush() override { log_->push_back("Flush"); }
    void End() override { log_->push_back("End"); }
    bool ready = true;

private:
    std::vector<std::string>* log_;
};

// An entity of any other type (name pads are type 8): counts its Apply.
class TestEntity : public QelEntity {
public:
    TestEntity(int32_t type, const MoString& name) : QelEntity(name), type_(type) {}
    int32_t GetType() const override { return type_; }
    void Apply(uintptr_t) override { ++applies; }
    int32_t applies = 0;

private:
    int32_t type_;
};

}  // namespace rqtool
