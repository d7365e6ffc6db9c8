#pragma once
// A particle render entity (type 15) as the render queue's particle pass reads it: the
// vertices and cells it batched this frame, its blend kind (0 drawn before the renderer's
// flush, others after), the id of its texture and four further sort keys. Apply draws the
// batch. The effect subsystem's particle render entity implements it.
#include <cstdint>

#include "engine/scene/QelEntity.h"

class QelFxParticleRenderEntity : public QelEntity {
public:
    static constexpr int32_t kType = 15;

    using QelEntity::QelEntity;
    int32_t GetType() const override { return kType; }

    virtual uint32_t GetVertexCount() const = 0;
    virtual uint32_t GetCellCount() const = 0;
    virtual uint8_t GetBlendKind() const = 0;
    // 0 without a texture.
    virtual uint32_t GetTextureId() const = 0;
    virtual void GetSortKeys(uint32_t keys[4]) const = 0;
};
