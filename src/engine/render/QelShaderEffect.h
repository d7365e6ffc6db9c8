#pragma once
// The base of the frame-effect objects that the shader manager creates on demand and takes
// through device loss: post-process, simple water, sky box, lake water and high dynamic
// range. Each is an entity, so that the extra scene manager can hang it in a branch and
// draw it with the frame (its render operation, Apply), made with its name and a quality
// level of 1; the manager asks it to initialise once, to restore its device objects after
// every device restore and to release them on every loss. The visibility walk never hands
// this kind to the render queue.
#include <cstdint>

#include "common/string/MoString.h"
#include "engine/scene/QelEntity.h"

class QelShaderEffect : public QelEntity {
public:
    // The entity kind of the frame effects; no walk submits it.
    static constexpr int32_t kEntityKind = 30;

    explicit QelShaderEffect(const MoString& name) : QelEntity(name) {}

    int32_t GetType() const override { return kEntityKind; }
    // The frame effect's drawing; the kinds that draw give it.
    void Apply(uintptr_t pass) override {}

    // The extra draw before the frame's water list is drawn (the water's pre-pass); none of
    // the kinds needs one.
    virtual void RenderExtra() {}
    // False deletes the object again.
    virtual bool Initialize() { return true; }
    virtual bool RestoreDeviceObjects() = 0;
    virtual void ReleaseDeviceObjects() = 0;
    // Answers the level in force.
    virtual int32_t SetQualityLevel(int32_t level) {
        quality_ = level;
        return quality_;
    }

    int32_t GetQualityLevel() const { return quality_; }

protected:
    int32_t quality_ = 1;
};
