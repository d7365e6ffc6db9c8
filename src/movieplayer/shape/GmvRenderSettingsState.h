#pragma once
// How the shape pipeline draws for the renderer of state 1: the curve tolerance, the
// rendering flags (edge anti-aliasing among them), the screen width at or below which a
// stroke goes straight to the anti-aliased stroker, and the renderer's two capability words.
#include <cstdint>

#include "movieplayer/load/GmvRendererBinding.h"

class GmvRenderSettingsState : public GmvRendererBinding {
public:
    enum : uint32_t {
        Flag_EdgeAA = 0x10,
        Flag_AlphaEdges = 0x20,
        Flag_NoCulling = 0x100,
        StrokeMode_Mask = 0x3,
    };
    enum : uint32_t { Cap_EdgeAA = 0x100, Cap_EdgeAAComplex = 0x200, Cap_NoTexturedAA = 0x1000 };
    static constexpr float kDefaultCurveTolerance = 1.0f;
    static constexpr float kDefaultStrokeThreshold = 1.2f;

    GmvRenderSettingsState(GRenderBackend* renderer, uint32_t flags);
    // Without renderer: the capability words as given (the shape loader's temporary state
    // passes all ones).
    GmvRenderSettingsState(uint32_t flags, uint32_t caps1, uint32_t caps2);

    // Reads the capability words from the renderer; both 0 without one.
    void SetRenderer(GRenderBackend* renderer);

    uint32_t GetFlags() const { return Flags; }
    bool HasCap(uint32_t bit) const { return (Caps1 & bit) != 0; }

    float CurveTolerance = kDefaultCurveTolerance;
    uint32_t Flags;
    float StrokeThreshold = kDefaultStrokeThreshold;
    uint32_t Caps1 = 0;
    uint32_t Caps2 = 0;
};
