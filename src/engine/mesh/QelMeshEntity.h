#pragma once
// A mesh entity as the render queue and its groups read it (entity types 1, 2, 16, 17, 19
// and, through QelMergeMeshEntity, 21): its sub-meshes, its mesh data (vertex buffer, link
// group, alpha, membrane number), its transparency and alpha, blend pair and colours, its
// detail level, the per-frame update, the world matrix and the bone palette. The mesh
// subsystem's entity classes implement it.
//
// The operations that take a sub-mesh answer for that piece: the same mesh data for every
// piece of an ordinary entity, the piece's own part for a merged entity, which answers null
// (or false) for a sub-mesh it does not list.
#include <cstdint>

#include "engine/scene/QelEntity.h"
#include "platform/render/D3DXMath.h"

class QelSubMesh;
class QelVertexBuffer;
class QelSceneNode;

class QelMeshEntity : public QelEntity {
public:
    using Matrix = plat::d3dx::Matrix;

    QelMeshEntity() = default;
    explicit QelMeshEntity(const MoString& name) : QelEntity(name) {}

    // ---- Sub-meshes ----
    virtual uint16_t GetSubMeshCount() const = 0;
    virtual QelSubMesh* GetSubMesh(uint16_t index) const = 0;

    // ---- Per piece ----
    // The vertex-format group: 0 rigid, 1 to 4 bone links per vertex.
    virtual uint8_t GetLinkGroup(const QelSubMesh& sub) const = 0;
    virtual QelVertexBuffer* GetVertexBuffer(const QelSubMesh& sub) const = 0;
    virtual uint16_t GetBoneCount(const QelSubMesh& sub) const = 0;
    // Writes at most `capacity` bone matrices; false (nothing written) for a piece the entity
    // does not know.
    virtual bool FillBonePalette(Matrix* palette, uint32_t capacity, const QelSubMesh& sub) = 0;
    virtual void GetWorldMatrix(Matrix* out, const QelSubMesh& sub) = 0;
    // The scene node that answers for the piece's character, second-node and GPU-effect
    // flags: the entity's own node (a merged entity's part node).
    virtual QelSceneNode* GetSubMeshNode(const QelSubMesh& sub) const { return GetOwner(); }

    // ---- The entity ----
    // The mesh's vertices carry bone links.
    virtual bool HasBoneLinks() const = 0;
    // The transparency flag and the alpha value (0 to 255) that goes with it.
    virtual bool IsTransparent() const = 0;
    virtual uint16_t GetAlphaValue() const = 0;
    // The alpha of an opaque entity drawn among transparent pieces.
    virtual float GetAlphaFloat() const = 0;
    // The mesh data's own alpha: its flag and value (0 to 255).
    virtual bool HasMeshDataAlpha() const = 0;
    virtual uint16_t GetMeshDataAlpha() const = 0;
    // The entity's own source and destination blend (D3DBLEND values).
    virtual uint32_t GetSrcBlend() const = 0;
    virtual uint32_t GetDestBlend() const = 0;
    // Red, green, blue and the fourth value of the mesh colour.
    virtual void GetMeshColour(float out[4]) const = 0;
    virtual void GetSkinColour(float out[3]) const = 0;
    virtual void GetHairColour(float out[3]) const = 0;
    // 1 full, 2 half, 3 fifth, 0 none.
    virtual int32_t GetDetailLevel() const = 0;
    // The update that runs once per frame before the entity's pieces are queued.
    virtual void UpdateWorldBox() = 0;
    // The membrane entities' alpha, kind (1, 2, others) and their mesh data's membrane
    // number (0 when it carries none).
    virtual float GetMembraneAlpha() const = 0;
    virtual int32_t GetMembraneKind() const = 0;
    virtual int32_t GetMembraneNumber() const = 0;
    // The effect meshes' Fx material kind.
    virtual int32_t GetFxMaterialKind() const = 0;
};
