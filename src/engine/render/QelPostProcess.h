#pragma once
// The frame's finishing pass on devices with pixel shader model 2 or better: an optional
// accumulation blur that blends the previous frames over the current one (the local
// player's character asks for it through the render device's accumulation request), and a
// glow that adds a blurred copy of the frame's bright parts. It draws with the predefined
// post-process effect (shader 2, technique "PostProcess") into the shader manager's
// post-process targets 0, 1, 2, 3 and 6, and gives the device back its states from one
// state block of all states.
//
// Main (render) thread only.
#include <cstdint>

#include "engine/render/QelShaderEffect.h"

class QelPostProcess : public QelShaderEffect {
public:
    static constexpr int32_t kShader = 2;
    // A change of the accumulation request is taken only this long after the last one.
    static constexpr uint32_t kSwitchPauseMs = 500;
    // The blend fades out over this long after accumulation is switched off.
    static constexpr uint32_t kFadeMs = 800;
    static constexpr uint32_t kStartAlpha = 225;
    // The targets: the back-buffer copy, the two blur targets, the history.
    static constexpr int32_t kBackBufferTarget = 0;
    static constexpr int32_t kBlurTarget = 1;
    static constexpr int32_t kBrightTarget = 2;
    static constexpr int32_t kSpareTarget = 3;
    static constexpr int32_t kHistoryTarget = 6;

    QelPostProcess();

    bool RestoreDeviceObjects() override { return true; }
    void ReleaseDeviceObjects() override {}
    int32_t SetQualityLevel(int32_t level) override { return 1; }
    // The render operation: the frame's post-processing on a pixel-shader-2 device.
    void Apply(uintptr_t pass) override;
    void apply_2_0();

    // The texture-factor alpha of the accumulation blend at `now`; false when no blend runs.
    bool AccumulationAlpha(uint32_t now, uint32_t* alpha) const;
    // The accumulation request seen at `now`: true when the change is taken.
    bool TakeAccumulationRequest(int32_t request, uint32_t now);
    int32_t GetAccumulationState() const { return m_nAccumulation; }

private:
    uint8_t m_bReady = 1;
    int32_t m_nAccumulation = 0;
    uint32_t m_nChangeTick = 0;
    // Set by a taken change from on to off: only then does the blend fade out (the change
    // tick starts at 0, and a clock near 0 would otherwise fade a history never written).
    bool m_bFading = false;
};
