#pragma once
// The base of the frame-effect objects that the shader manager creates on demand and takes
// through device loss: post-process, simple water, sky box, lake water and high dynamic
// range. Each is made with its name and a quality level of 1; the manager asks it to
// initialise once, to restore its device objects after every device restore and to release
// them on every loss.
#include <cstdint>

#include "common/string/MoString.h"

class QelShaderEffect {
public:
    explicit QelShaderEffect(const MoString& name) : name_(name) {}
    virtual ~QelShaderEffect() = default;
    QelShaderEffect(const QelShaderEffect&) = delete;
    QelShaderEffect& operator=(const QelShaderEffect&) = delete;

    // False deletes the object again.
    virtual bool Initialize() { return true; }
    virtual bool RestoreDeviceObjects() = 0;
    virtual void ReleaseDeviceObjects() = 0;
    // Answers the level in force.
    virtual int32_t SetQualityLevel(int32_t level) {
        quality_ = level;
        return quality_;
    }

    const MoString& GetName() const { return name_; }
    int32_t GetQualityLevel() const { return quality_; }

protected:
    MoString name_;
    int32_t quality_ = 1;
};
