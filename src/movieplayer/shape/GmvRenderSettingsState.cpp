/*
 * Binds the settings to a renderer and copies two capability words from the capabilities it
 * reports, leaving both words 0 when there is no renderer.
 */
#include "movieplayer/shape/GmvRenderSettingsState.h"

GmvRenderSettingsState::GmvRenderSettingsState(GRenderBackend* renderer, uint32_t flags)
    : GmvRendererBinding(nullptr, flags), Flags(flags) {
    SetRenderer(renderer);
}

GmvRenderSettingsState::GmvRenderSettingsState(uint32_t flags, uint32_t caps1, uint32_t caps2)
    : GmvRendererBinding(nullptr, flags), Flags(flags), Caps1(caps1), Caps2(caps2) {}

void GmvRenderSettingsState::SetRenderer(GRenderBackend* renderer) {
    ReplaceRenderer(renderer);
    // The words are cleared first so that a null renderer leaves 0 rather than the previous
    // renderer's bits.
    Caps1 = Caps2 = 0;
    if (!renderer) return;
    GRenderCapabilities caps;
    renderer->QueryCapabilities(&caps);
    Caps1 = caps.CapBits;
    Caps2 = caps.VertexFormats;
}
