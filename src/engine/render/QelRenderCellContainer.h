#pragma once
// A cell container of the Solid, Bump and FxGpu groups: it holds the draw records its group
// hands it for the frame and draws them (the effect subsystem's render cells implement it).
// The group calls only these operations; Render runs between the group's effect Begin and
// End and answers the number of draws it issued.
//
// The per-record steps every container kind runs before a record's DrawIndexedPrimitive live
// here, so that all kinds bind alike: the vertex stream, the indices and, for the effect
// kinds, the cull rule; QelFxRenderCellContainer fixes the order of the effect kinds'
// constant steps.
#include <cstdint>

#include "platform/render/Device.h"

class QelCamera;
class QelVertexBuffer;
class QelMaterialInfo;
struct QelRenderMeshItem;

class QelRenderCellContainer {
public:
    virtual ~QelRenderCellContainer() = default;

    virtual void Clear() = 0;
    virtual void AddItem(QelRenderMeshItem* item) = 0;
    // Takes every entry of the record out; a record about to be freed leaves this way.
    virtual void RemoveItem(QelRenderMeshItem* item) = 0;
    virtual int32_t Render(QelCamera* camera, int32_t clearAfter, int32_t reserved) = 0;

    // ---- Per-record steps ----
    // The vertex buffer a record draws from: its entity's, or for a merged entity its piece's
    // (null for a piece the merged entity does not know: the record is not drawn).
    static QelVertexBuffer* VertexBufferOf(const QelRenderMeshItem& item);
    // Solid and Bump kinds: stream 0 from the buffer (offset 0, its stride); the group's
    // declaration stays.
    static plat::d3d::Result BindVertexStream(plat::d3d::Device* device, const QelVertexBuffer& buffer);
    // Effect kinds: the buffer's own declaration first, then the stream.
    static plat::d3d::Result BindFxVertexStream(plat::d3d::Device* device, const QelVertexBuffer& buffer);
    static plat::d3d::Result BindIndices(plat::d3d::Device* device, const QelMaterialInfo& part);
    // Effect kinds: no culling for a two-sided part, counter-clockwise otherwise.
    static plat::d3d::Result SetFxCull(plat::d3d::Device* device, const QelMaterialInfo& part);
};

// The effect kinds' constants for one record, in their fixed order: the kind's skinning
// step (none for the static kind, the bone palette for the animated kind), its shared
// constants with 0, then its per-record constants with the value.
class QelFxRenderCellContainer : public QelRenderCellContainer {
public:
    void PrepareCellConstants(QelRenderMeshItem* item, int32_t value) {
        SkinningStep(item);
        SharedConstantStep(0);
        PerCellConstantStep(item, value);
    }

protected:
    virtual void SkinningStep(QelRenderMeshItem* item) = 0;
    virtual void SharedConstantStep(int32_t value) = 0;
    virtual void PerCellConstantStep(QelRenderMeshItem* item, int32_t value) = 0;
};
